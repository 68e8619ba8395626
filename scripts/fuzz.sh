#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each on its seed corpus with
# its dictionary, then prints per target: executions, executions per second of wall time
# and per second of CPU time (one core), and crashes.
#
#   scripts/fuzz.sh              every target within FUZZ_BUDGET seconds of wall time in all
#                                (default 90), as many at once as there are cores; FUZZ_SECONDS
#                                sets each target's time instead
#   scripts/fuzz.sh --long H     all targets at once for H hours (a decimal is fine); a crash
#                                is counted and the target starts again, its corpus kept in
#                                build-fuzz/corpus/<target>
#
# Crash inputs land in build-fuzz/artifacts/<target>/; replay one with
#   ASAN_OPTIONS=detect_leaks=0 build-fuzz/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(script_fuzz config_fuzz receive_fuzz options_fuzz bundle_fuzz telnet_fuzz)
declare -A max_len=([script_fuzz]=4096 [config_fuzz]=4096 [receive_fuzz]=16384 [options_fuzz]=512
    [bundle_fuzz]=16384 [telnet_fuzz]=16384)

long_hours=""
if [ "${1:-}" = "--long" ]; then
    long_hours=${2:?"--long takes a number of hours"}
fi

# FUZZ_BUILD names the build folder; ./test.sh passes its sanitizer build, configured the
# same way, so that the loader's code is compiled once for the sanitizer tests and the fuzzers.
build=${FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZARVEX_SANITIZE=ON -DZARVEX_FUZZ=ON -DZARVEX_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

# Short allocation stacks and a small quarantine keep the sanitizer's cost per run low;
# replaying a crash input without these options gives the full report.
export ASAN_OPTIONS=detect_leaks=0:malloc_context_size=2:quarantine_size_mb=8
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
stats=$(mktemp -d)
trap 'rm -rf "$stats"' EXIT

# Runs one target for $2 seconds in corpus folder $3; a crash ends a round and, with
# $4 = again, the next round goes on with the time left. Writes "execs cpu_seconds crashes".
run_target() {
    local target=$1 seconds=$2 corpus=$3 again=$4
    # Absolute: a target may change its working folder while a run lasts.
    local artifacts=$PWD/$build/artifacts/$target/
    mkdir -p "$corpus" "$artifacts"
    local end=$((SECONDS + seconds)) execs=0 crashes=0 cpu=0 log=$stats/$target.log
    while :; do
        local left=$((end - SECONDS))
        [ "$left" -gt 0 ] || break
        local status=0
        /usr/bin/time -f "%U %S" -o "$stats/$target.time" \
            "./$build/fuzz/$target" "$corpus" "fuzz/corpus/$target" \
            -dict="fuzz/$target.dict" -max_len="${max_len[$target]}" -max_total_time="$left" \
            -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 \
            -artifact_prefix="$artifacts" >"$log" 2>&1 || status=$?
        local ran
        ran=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
        execs=$((execs + ${ran:-0}))
        cpu=$(tail -n 1 "$stats/$target.time" | awk -v c="$cpu" '{print c + $1 + $2}')
        if [ "$status" -ne 0 ]; then
            crashes=$((crashes + 1))
            grep -E "^==[0-9]+==ERROR|runtime error|ALARM|Test unit written" "$log" | head -n 4 >&2 || true
            [ "$again" = again ] || break
        fi
    done
    echo "$execs $cpu $crashes $seconds" >"$stats/$target.result"
}

if [ -z "$long_hours" ]; then
    parallel=$(nproc)
    seconds=${FUZZ_SECONDS:-$((${FUZZ_BUDGET:-90} * parallel / ${#targets[@]}))}
    running=0
    for target in "${targets[@]}"; do
        run_target "$target" "$seconds" "$stats/corpus-$target" once &
        running=$((running + 1))
        if [ "$running" -ge "$parallel" ]; then
            wait -n
            running=$((running - 1))
        fi
    done
    wait
else
    seconds=$(awk -v h="$long_hours" 'BEGIN {printf "%d", h * 3600}')
    for target in "${targets[@]}"; do
        run_target "$target" "$seconds" "$build/corpus/$target" again &
    done
    wait
fi

printf '%-14s %10s %12s %10s %12s %8s\n' target seconds executions "exec/s" "exec/cpu-s" crashes
total=0
failed=0
for target in "${targets[@]}"; do
    read -r execs cpu crashes seconds <"$stats/$target.result"
    awk -v t="$target" -v e="$execs" -v c="$cpu" -v k="$crashes" -v s="$seconds" \
        'BEGIN {printf "%-14s %10d %12d %10.0f %12.0f %8d\n", t, s, e, e / s, (c > 0 ? e / c : 0), k}'
    total=$((total + execs))
    [ "$crashes" -eq 0 ] || failed=1
done
echo "total executions: $total"
exit "$failed"
