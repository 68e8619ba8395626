#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and runs every one of them. Each prints its
# figures as ratios measured in the same run; nothing here passes or fails on a figure.
#
#   bench/run.sh                 all benchmarks
#   bench/run.sh checksum_bench  only the named ones
#
# ZARVEX_BENCH_UPLOAD_MIB sets the image size of upload_memory_bench (default 1024;
# 1 GiB over TCP takes about 20 minutes because Ethernet blocks are paced by sleeps).
# ZARVEX_SOAK_UPLOADS sets the uploads of soak (default 500, the full soak: one loader
# process, random images of 0 to 2 MiB, pseudo-terminal and TCP in turn, a fault every
# tenth; about 10 s an upload, so well over an hour). soak exits 1 when a failure was
# reported as success.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZARVEX_BENCH_BUILD:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for src in bench/*.cpp; do
        names+=("$(basename "$src" .cpp)")
    done
fi
cmake --build "$build" --target zarvex zarvex-unit "${names[@]}"

for name in "${names[@]}"; do
    echo "== $name"
    args=()
    if [ "$name" = upload_memory_bench ]; then
        args=("${ZARVEX_BENCH_UPLOAD_MIB:-1024}")
    elif [ "$name" = soak ]; then
        args=(--uploads "${ZARVEX_SOAK_UPLOADS:-500}")
    fi
    "$build/bench/$name" "${args[@]}" || echo "$name: exited with status $?"
done
