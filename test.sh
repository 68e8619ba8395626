#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite twice: in a normal build
# and in an AddressSanitizer + UndefinedBehaviorSanitizer build. Warnings are errors in both.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh

jobs=$(nproc)
# ccache (CMakeLists.txt uses it when present) keys on paths relative to the checkout, so
# that a fresh clone in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEX_WERROR=ON
echo "== Debian package"
bash scripts/package.sh build
echo "== sanitizer build (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DZARVEX_SANITIZE=ON -DZARVEX_WERROR=ON
if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing (bounded)"
    bash scripts/fuzz.sh
fi
