#!/usr/bin/env bash
# The test display: Xvfb and the openbox window manager, in one place for every user.
#
# Sourced (scripts/test.sh, scripts/run-demo.sh): start_xvfb starts Xvfb on a display number the
# server picks itself (so parallel runs never race for one) and exports DISPLAY; start_wm starts
# the window manager on it; stop_wm and stop_xvfb stop them by process id.
#
# Run as `xvfb.sh serve` (the end-to-end harness, one display per test program): starts both,
# writes "DISPLAY=:<n>" on standard output, and stops both once its standard input closes.

# Limits far beyond what a busy machine needs: only a broken server reaches them.
_XVFB_POLLS=1200 # of 0.1 s

start_xvfb() {
  local fifo n
  fifo=$(mktemp -u /tmp/omb-xvfb.XXXXXX)
  mkfifo -m 600 "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  n=$(timeout 120 head -n 1 "$fifo" || true)
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":${n}"
  for _ in $(seq "$_XVFB_POLLS"); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not answer" >&2
  return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  return 0
}

_wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# A light window manager, for maximize and real close requests. One that ends before it has
# taken the display is started again; what it said goes into the failure message.
start_wm() {
  local log said="" status
  log=$(mktemp /tmp/omb-wm.XXXXXX)
  for _ in 1 2 3; do
    openbox >"$log" 2>&1 &
    WM_PID=$!
    for _ in $(seq "$_XVFB_POLLS"); do
      if _wm_running; then
        rm -f "$log"
        return 0
      fi
      kill -0 "$WM_PID" 2>/dev/null || break
      sleep 0.1
    done
    # Alive but not on the display after the whole limit: starting another would not help.
    kill -0 "$WM_PID" 2>/dev/null && break
    status=0
    wait "$WM_PID" || status=$?
    said+="exit $status: $(tail -c 500 "$log" | tr '\n' ' ')"$'; '
  done
  echo "the window manager did not start on $DISPLAY (${said%; })" >&2
  rm -f "$log"
  return 1
}

stop_wm() {
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  if [ "${1:-}" != serve ]; then
    echo "usage: $0 serve   (or source it for start_xvfb, start_wm, stop_wm, stop_xvfb)" >&2
    exit 2
  fi
  trap 'stop_wm; stop_xvfb' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  start_xvfb || exit 1
  start_wm || exit 1
  echo "DISPLAY=$DISPLAY"
  cat >/dev/null # until the harness closes our input, or ends
fi
