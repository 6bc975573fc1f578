#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test on a display of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests

build="$root/build-test"
# The benchmarks are built with the tests (not run): a change cannot break them unseen.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBELUNE_TESTS=ON \
  -DOMBELUNE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# The fuzz targets, compiled (not run) by clang with libFuzzer in a build folder of their own.
fuzz="$root/build-fuzz"
cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBELUNE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$fuzz" -j"$(nproc)" --target fuzz_targets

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
