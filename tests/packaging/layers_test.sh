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
