#!/usr/bin/env bash
# Every folder of src/ includes only itself and the folders below it. Reads the #include
# lines and prints each one that reaches sideways or upwards.
set -euo pipefail
src=${1:?usage: layers_test.sh SRC_DIR}
cd "$src"

# What each folder may include besides itself.
allowed() {
    case $1 in
    events | unit) echo "" ;;
    platform | release) echo "events unit" ;;
    link) echo "events unit platform" ;;
    upload) echo "events unit platform link" ;;
    script) echo "events unit platform link upload" ;;
    app/common) echo "events unit platform release link upload script" ;;
    app/record | app/settings) echo "events unit platform release link upload script app/common" ;;
    app/loader) echo "events unit platform release link upload script app/common app/record app/settings" ;;
    app/unit_data) echo "events unit platform release link upload script app/common app/record" ;;
    app/*) echo "events unit platform release link upload script app/common app/record app/settings app/loader app/unit_data" ;;
    *) echo "ANY" ;;
    esac
}

bad=0
while IFS= read -r file; do
    # Parameter expansion, not dirname: a process per include line made this take 40 s.
    folder=${file%/*}
    [[ $folder == app/* ]] || folder=${folder%%/*}
    rules=$(allowed "$folder")
    [[ $rules == ANY ]] && continue
    while IFS= read -r target; do
        tfolder=.
        [[ $target == */* ]] && tfolder=${target%/*}
        [[ $tfolder == app/* ]] || tfolder=${tfolder%%/*}
        [[ $tfolder == "$folder" || $tfolder == . ]] && continue
        ok=0
        for r in $rules; do [[ $tfolder == "$r" ]] && ok=1; done
        if ((!ok)); then
            echo "$file includes $target: $folder may not include $tfolder"
            bad=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find events unit platform release link upload script app -name '*.h' -o -name '*.cpp' | sort)

# The windows build on the loader and the shared modules, never on a command's files (the
# station board shows the station, so app/station is theirs to use).
while IFS=: read -r file line target; do
    echo "$file:$line includes $target: the windows include no command's files"
    bad=1
done < <(grep -rnE '^#include "app/(run|check|ports|results|bundle|serve)/' ui | sed 's/#include //')

# The link, the upload and the script engine reach a person only through the Operator seam
# (messages, questions) and the events (status, progress, busy, what the unit sends, the steps
# of opening a link); the window depends on them, never the reverse. None of them includes a
# widget's header, names a window, dialog, view or terminal type, or calls what fills a box,
# moves the focus, enables a control or shows or hides a window. Comments are left out. The
# progress window's display (upload/progress.h) is the one seam of that shape still below the
# window: the progress window's own tests build it as it is.
window_header='#include *<(QtWidgets/)?(QtWidgets|Q(Widget|Dialog|MainWindow|LineEdit|PushButton|Label|MessageBox|Application|Action|Menu|MenuBar|StatusBar|ProgressBar|TextEdit|PlainTextEdit|CheckBox|ComboBox|FileDialog|FontDialog|InputDialog|[A-Za-z]*Layout))>'
window_type='(^|[^A-Za-z0-9_])(Terminal|[A-Z][A-Za-z0-9]*(Window|Dialog|Widget|View|Terminal))([^A-Za-z0-9_]|$)'
window_call='(^|[^A-Za-z0-9_])(focus[A-Za-z]*|[a-z][A-Za-z]*Box|set(Controls|Buttons?|Menus?|Window|Dialog)[A-Za-z]*Enabled|set[A-Za-z]*Visible|is[A-Za-z]*Visible|(show|hide)[A-Za-z]*(Dialog|Window)|resetAndHide) *\('
while IFS= read -r file; do
    [[ $file == upload/progress.h ]] && continue
    while IFS= read -r hit; do
        echo "$file:$hit: a window interface below the window; publish an event or use the Operator seam"
        bad=1
    done < <(sed 's|//.*||' "$file" | grep -nE "$window_header|$window_type|$window_call" || true)
done < <(find link upload script -name '*.h' -o -name '*.cpp' | sort)

# A fault is reported as an outcome where it is known; an exception is caught only by a
# program's entry (main, the loader's program, a thread's entry), never turned into a
# unit's fault on the way.
while IFS=: read -r file line _; do
    case $file in
    main.cpp | windows_main.cpp | app/loader/loader_program.cpp) ;;
    *)
        echo "$file:$line catches std::exception: report the fault as an outcome where it is known"
        bad=1
        ;;
    esac
done < <(grep -rnE 'catch *\( *(const *)?std::exception' --include='*.cpp' --include='*.h' . | sed 's|^\./||')
exit $bad
