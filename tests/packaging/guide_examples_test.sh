#!/usr/bin/env bash
# The scripting guide cannot rot: every script in it passes `zarvex check --strict` and runs
# to exit status 0 against the virtual unit (`--port sim`, with the options its "; sim:" line
# gives); every mistake it shows fails `zarvex check --strict`; every shell example runs to
# exit status 0 in the folder of the scripts, with this zarvex first on the PATH.
#   guide_examples_test.sh ZARVEX SOURCE_DIR
set -uo pipefail
zarvex=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/guide-examples.sh" "$work" "$source_dir/docs/scripting.md" >/dev/null || exit 1
failures=0
count=0
for script in "$work"/*.sld; do
    count=$((count + 1))
    name=$(basename "$script")
    if [[ $name == *-mistake.sld ]]; then
        if "$zarvex" check --strict "$script" >/dev/null 2>&1; then
            echo "FAIL: $name: zarvex check finds nothing in a mistake of the guide"
            failures=$((failures + 1))
        fi
        continue
    fi
    if ! out=$("$zarvex" check --strict "$script" 2>&1); then
        echo "FAIL: $name: zarvex check is not clean:"
        echo "$out"
        failures=$((failures + 1))
    fi
    port=sim
    options=$(sed -n 's/^; sim: *//p' "$script" | head -n 1)
    [ -n "$options" ] && port="sim:$options"
    if ! out=$("$zarvex" run "$script" --port "$port" --quiet --progress none 2>&1); then
        echo "FAIL: $name: zarvex run --port $port did not end with 0:"
        echo "$out"
        failures=$((failures + 1))
    fi
done
for example in "$work"/*.sh; do
    [ -e "$example" ] || continue
    count=$((count + 1))
    if ! out=$(cd "$work" && PATH="$(dirname "$zarvex"):$PATH" bash -euo pipefail "$example" 2>&1); then
        echo "FAIL: $(basename "$example"): the shell example did not end with 0:"
        echo "$out"
        failures=$((failures + 1))
    fi
done
if [ "$count" -eq 0 ]; then
    echo "FAIL: no scripts found in the guide"
    exit 1
fi
[ "$failures" -eq 0 ] || exit 1
echo "guide: $count scripts and examples checked"
