_TC "^M"
_PC "%"
_QC "VER^M"
_IL "9" _SC "X"
_DQ "go?"
_DO _LD
_DC _FI
_LT N
_LF empty.bin
_LA 0
_LV date
_LD
_ST "RESET"
_DY 3
