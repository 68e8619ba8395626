#!/usr/bin/env bash
# Writes the scripts of docs/scripting.md into a folder, so that they can be checked and run:
# each ```sld block as NN.sld (or as NAME with ```sld NAME) and each ```sld-mistake block as
# NN-mistake.sld, each ```sh example block as NN.sh (commands to run in that folder), and
# every image file that an `_LF` line names (but missing.bin) as a few kilobytes of bytes.
#
#   scripts/guide-examples.sh DIR [GUIDE]
set -euo pipefail
dir=${1:?"guide-examples.sh needs a folder"}
guide=${2:-"$(dirname "$0")/../docs/scripting.md"}
mkdir -p "$dir"
awk -v dir="$dir" '
    /^```sld(-mistake)?( [A-Za-z0-9_.-]+[.]sld)?$/ {
        n++
        if ($0 ~ / /)
            file = dir "/" substr($0, index($0, " ") + 1)
        else
            file = sprintf("%s/%02d%s.sld", dir, n, ($0 ~ /mistake/) ? "-mistake" : "")
        inside = 1
        next
    }
    /^```sh example$/ {
        n++
        file = sprintf("%s/%02d.sh", dir, n)
        inside = 1
        next
    }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print > file }
' "$guide"
for name in $(sed -n 's/^_LF \(.*\)$/\1/p' "$dir"/*.sld | sort -u); do
    [ "$name" = missing.bin ] && continue
    head -c 4096 /dev/urandom >"$dir/$name"
done
ls "$dir"/*.sld
