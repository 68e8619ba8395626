#!/usr/bin/env bash
# The bash completion, driven the way bash drives it: COMP_WORDS and COMP_CWORD set, the
# completion function called, COMPREPLY compared with what a user must be offered.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
shopt -s extglob
# shellcheck source=/dev/null
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch load.sld other.sld image.bin LoaderDefault.ini
failures=0

# complete FUNCTION WORD... : the words of the line, the last one being completed.
complete_line() {
    local fn=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$fn" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

# expect LINE_DESCRIPTION 'offered words...' FUNCTION WORD...: each expected word offered.
expect() {
    local what=$1 wanted=$2
    shift 2
    local got
    got=" $(complete_line "$@")"
    local word
    for word in $wanted; do
        if [[ $got != *" $word "* ]]; then
            echo "FAIL: $what: '$word' not offered; got:$got"
            failures=$((failures + 1))
        fi
    done
}

# refuse LINE_DESCRIPTION 'words...' FUNCTION WORD...: none of the words offered.
refuse() {
    local what=$1 unwanted=$2
    shift 2
    local got
    got=" $(complete_line "$@")"
    local word
    for word in $unwanted; do
        if [[ $got == *" $word "* ]]; then
            echo "FAIL: $what: '$word' offered; got:$got"
            failures=$((failures + 1))
        fi
    done
}

expect "subcommands" "run check ports station results" _zarvex zarvex ""
expect "run options" "--port --baud --answer --json --transcript --reconnect" _zarvex zarvex run --
expect "answer values" "ok cancel" _zarvex zarvex run load.sld --answer ""
expect "scripts" "load.sld other.sld" _zarvex zarvex run ""
refuse "scripts only" "image.bin LoaderDefault.ini" _zarvex zarvex run ""
expect "check takes scripts and settings" "load.sld LoaderDefault.ini" _zarvex zarvex check ""
expect "check formats" "text json" _zarvex zarvex check load.sld --format ""
expect "ports" "COM1 COM16 tcp:// usb: sim" _zarvex zarvex run load.sld --port ""
expect "a COM port by prefix" "COM1 COM10" _zarvex zarvex run load.sld -p COM1
expect "slot ports" "a=COM1 a=sim" _zarvex zarvex station load.sld --slot a=
expect "results formats" "table csv json" _zarvex zarvex results --format ""
expect "results push" "push" _zarvex zarvex results ""
expect "unit options" "--pty --tcp --loader-mode --reenumerate" _zarvex_unit zarvex-unit --

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "completion: all checks passed"
