#!/usr/bin/env bash
# Installs the Debian packages Zarvex builds, tests and runs with (with --bench, also the
# profiler the benchmarks are examined with). Idempotent and quiet when everything is
# present already.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    libgtest-dev fonts-dejavu-core fonts-dejavu-extra
    scdoc dpkg-dev lintian groff-base
    libqt6sql6-sqlite libqt6sql6-psql postgresql libpq-dev
    libarchive-dev libssl-dev
    ser2net libxml2-utils
    xvfb xdotool
    libcpp-httplib-dev libsqlite3-dev
    chromium chromium-driver python3-selenium
)
# --bench: also what the benchmarks' profiling needs (perf, to see where the station's CPU goes).
if [ "${1:-}" = --bench ]; then
    packages+=(linux-perf)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
