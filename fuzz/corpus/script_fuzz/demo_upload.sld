_TC "^M"
_QC "VER"
_LP 1
_LF image.bin
_LA 8000
_LV demo-1.0
_AG "2" _LD
_CS "2.06" _DM "yes"
_WP
_FI
