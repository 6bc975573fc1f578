#!/usr/bin/env bash
# Installs, builds, lays out the resource folder with the demo backend, and runs the shell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
headless=
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1
# What building and running need; a display of its own only where there is none.
"$root/scripts/install-deps.sh" ${headless:+--display}
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBELUNE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ombelune-desktop omb_navigation_module
"$root/demo/layout.sh" "$build/ombelune-desktop" "$build/run"
if [ -n "$headless" ]; then
  source "$root/scripts/xvfb.sh"
  start_xvfb
  start_wm || echo "the shell runs without a window manager" >&2
  echo "No display: the shell runs on the Xvfb display $DISPLAY started for it." >&2
  echo "Look at it with: DISPLAY=$DISPLAY import -window root shot.png" >&2
  trap 'stop_wm; stop_xvfb' EXIT
  trap 'exit 130' INT TERM
  "$build/run/ombelune-desktop" "$@" &
  wait $!
else
  exec "$build/run/ombelune-desktop" "$@"
fi
