#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite: every test in a normal build,
# the Debian package, then one clang build with AddressSanitizer + UndefinedBehaviorSanitizer
# that runs the tests of the loader's own code (not the windows') and the fuzzers for a fixed
# time. Warnings are errors in both builds. The time of each stage is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"

stage_times=()
stage=""
stage_started=0
begin_stage() {
    end_stage
    stage=$1
    stage_started=$SECONDS
    echo "== $stage"
}
end_stage() {
    [ -n "$stage" ] || return 0
    stage_times+=("$(printf '%-34s %5d s' "$stage" $((SECONDS - stage_started)))")
    stage=""
}
print_stage_times() {
    local status=$?
    end_stage
    echo "== time per stage"
    printf '   %s\n' "${stage_times[@]}"
    printf '   %-34s %5d s\n' total "$SECONDS"
    exit "$status"
}
trap print_stage_times EXIT

begin_stage "dependencies"
bash scripts/install-deps.sh

jobs=$(nproc)
# Most test programs spend their time waiting on units, ports and servers, not computing:
# twice as many at once as there are cores.
test_jobs=$((jobs * 2))
# ccache (CMakeLists.txt uses it when present) keys on paths relative to the checkout, so
# that a fresh clone in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

begin_stage "normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEX_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
begin_stage "normal tests"
ctest --test-dir build --output-on-failure -j"$test_jobs"

begin_stage "Debian package"
bash scripts/package.sh build

# One clang build serves the sanitizer tests and the fuzzers (scripts/fuzz.sh configures the
# same folder the same way), so the loader's code is compiled once for both.
begin_stage "sanitizer build (ASan + UBSan)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZARVEX_SANITIZE=ON -DZARVEX_FUZZ=ON -DZARVEX_WERROR=ON \
    -DZARVEX_WINDOW_TESTS=OFF -DZARVEX_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
begin_stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$test_jobs"

begin_stage "fuzzing (bounded)"
FUZZ_BUILD=build-asan bash scripts/fuzz.sh
