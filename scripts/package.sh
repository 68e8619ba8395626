#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build/) and checks it the way a
# user meets it: the file list against what it must hold, lintian without errors, the man
# pages clean under groff -ww, and the programs run from the unpacked package.
#
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j"$(nproc)" --target zarvex zarvex-windows zarvex-unit zarvex_man_pages zarvex_changelog
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(Zarvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$build/zarvex_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package.sh: $deb was not made" >&2; exit 1; }
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# Every file the package must hold (directories aside).
expected=(
    ./usr/bin/zarvex
    ./usr/bin/zarvex-unit
    ./usr/lib/zarvex/zarvex-windows
    ./usr/share/applications/zarvex.desktop
    ./usr/share/icons/hicolor/scalable/apps/zarvex.svg
    ./usr/share/bash-completion/completions/zarvex
    ./usr/share/man/man1/zarvex.1.gz
    ./usr/share/man/man1/zarvex-unit.1.gz
    ./usr/share/man/man5/zarvex-script.5.gz
    ./usr/share/doc/zarvex/README.md
    ./usr/share/doc/zarvex/copyright
    ./usr/share/doc/zarvex/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/zarvex.png")
done
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
    echo "package.sh: the package's files differ from the expected list (< expected, > packaged):" >&2
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
    exit 1
fi
echo "package: $(echo "$actual" | wc -l) files, as expected"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
# Release bundles read tar through libarchive and check signatures through OpenSSL.
for library in libarchive13 libssl3; do
    [[ $depends == *"$library"* ]] || { echo "package.sh: the package does not depend on $library" >&2; exit 1; }
done

# lintian: errors fail; warnings are listed.
lintian --fail-on error --tag-display-limit 0 "$deb"

# The man pages as man shows them: no groff warnings.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for page in "$unpacked"/usr/share/man/man*/*.gz; do
    warnings=$(zcat "$page" | groff -ww -man -Tutf8 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "package.sh: groff warns on $(basename "$page"):" >&2
        echo "$warnings" >&2
        exit 1
    fi
done
echo "package: man pages clean under groff -ww"

# The programs from the unpacked package.
zarvex=$unpacked/usr/bin/zarvex
"$zarvex" --version
[ "$("$zarvex" --version)" = "zarvex $version" ] || { echo "package.sh: wrong --version" >&2; exit 1; }
"$zarvex" --help >/dev/null
"$unpacked/usr/bin/zarvex-unit" --help >/dev/null
# With a display, zarvex hands over to the windowed program in the package; a display that
# cannot be reached then makes that program fail, instead of zarvex saying it is missing.
said=$(cd "$unpacked" && ulimit -c 0 && DISPLAY=:zarvex-none QT_QPA_PLATFORM= "$zarvex" 2>&1 || true)
if [[ $said == *"windows cannot be opened"* ]]; then
    echo "package.sh: zarvex did not find zarvex-windows in the package: $said" >&2
    exit 1
fi
bash -n "$unpacked/usr/share/bash-completion/completions/zarvex"
# The scripting guide's examples, checked by the packaged program: clean, but the mistakes.
examples=$unpacked/examples
scripts/guide-examples.sh "$examples" >/dev/null
for script in "$examples"/*.sld; do
    [[ $script == *-mistake.sld ]] && continue
    "$zarvex" check --strict "$script"
done
echo "package: ok"
