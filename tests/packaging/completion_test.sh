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
touch load.sld other.sld image.bin LoaderDefault.ini release.zvb line.key line.pub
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

# offered WANTED LINE_DESCRIPTION 'words...' FUNCTION WORD...: each word offered (WANTED=yes) or
# none of them offered (WANTED=no).
offered() {
    local wanted=$1 what=$2 words=$3
    shift 3
    local got word
    got=" $(complete_line "$@")"
    for word in $words; do
        local present=no
        [[ $got == *" $word "* ]] && present=yes
        if [ "$present" != "$wanted" ]; then
            [ "$wanted" = yes ] && echo "FAIL: $what: '$word' not offered; got:$got"
            [ "$wanted" = no ] && echo "FAIL: $what: '$word' offered; got:$got"
            failures=$((failures + 1))
        fi
    done
}
expect() { offered yes "$@"; }
refuse() { offered no "$@"; }

expect "subcommands" "run check ports station results bundle serve" _zarvex zarvex ""
expect "serve options" "--results --listen --token-file --runs-root --help" _zarvex zarvex serve --
expect "a token file" "line.key" _zarvex zarvex serve --token-file ""
refuse "runs roots are folders" "load.sld" _zarvex zarvex serve --runs-root ""
expect "run options" "--port --baud --answer --json --transcript --events --reconnect --verbose" _zarvex zarvex run --
expect "an events file" "load.sld image.bin" _zarvex zarvex run load.sld --events ""
expect "answer values" "ok cancel" _zarvex zarvex run load.sld --answer ""
expect "scripts" "load.sld other.sld" _zarvex zarvex run ""
refuse "scripts only" "image.bin LoaderDefault.ini" _zarvex zarvex run ""
expect "check takes scripts and settings" "load.sld LoaderDefault.ini" _zarvex zarvex check ""
expect "check formats" "text json" _zarvex zarvex check load.sld --format ""
expect "ports" "COM1 COM16 tcp:// rfc2217:// usb: sim" _zarvex zarvex run load.sld --port ""
expect "a remote port by prefix" "rfc2217://" _zarvex zarvex run load.sld -p rf
expect "a COM port by prefix" "COM1 COM10" _zarvex zarvex run load.sld -p COM1
expect "slot ports" "a=COM1 a=sim" _zarvex zarvex station load.sld --slot a=
expect "results formats" "table csv json" _zarvex zarvex results --format ""
expect "results actions" "import push migrate" _zarvex zarvex results ""
expect "results import options" "--results" _zarvex zarvex results import out --
refuse "results import: no list options" "--since --format" _zarvex zarvex results import out --
expect "results filters" "--unit --label --serial --since" _zarvex zarvex results --
expect "a JUnit file" "load.sld image.bin" _zarvex zarvex station load.sld --junit ""
expect "bundles run too" "load.sld release.zvb" _zarvex zarvex run ""
expect "bundle actions" "create keygen verify" _zarvex zarvex bundle ""
expect "create options" "-o --settings --label --sign" _zarvex zarvex bundle create load.sld -
refuse "create options only" "--key --require-signature" _zarvex zarvex bundle create load.sld -
expect "verify options" "--key" _zarvex zarvex bundle verify release.zvb --
expect "public keys" "line.pub" _zarvex zarvex run release.zvb --require-signature ""
refuse "public keys only" "line.key load.sld" _zarvex zarvex bundle verify release.zvb --key ""
expect "private keys" "line.key" _zarvex zarvex bundle create load.sld --sign ""
expect "unit options" "--pty --tcp --listen-host --loader-mode --reenumerate" _zarvex_unit zarvex-unit --

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "completion: all checks passed"
