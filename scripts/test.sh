#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test on a display of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBELUNE_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# A display of our own; a session bus that does not exist so nothing autolaunches one.
source "$root/scripts/xvfb.sh"
start_xvfb
start_wm || echo "tests that need a window manager will fail" >&2
trap 'stop_wm; stop_xvfb' EXIT
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent NO_AT_BRIDGE=1
export OMB_ARTIFACTS="$root/artifacts"
mkdir -p "$OMB_ARTIFACTS"

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
