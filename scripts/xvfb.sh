# Sourced: start_xvfb starts Xvfb on a display number the server picks itself (so parallel runs
# never race for one) and exports DISPLAY; stop_xvfb stops it by process id.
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
  # Limits far beyond what a busy machine needs: only a broken server reaches them.
  for _ in $(seq 1200); do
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

# A light window manager, for maximize and real close requests.
start_wm() {
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  for _ in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "the window manager did not start; tests that need one will fail" >&2
  return 0
}

stop_wm() {
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  return 0
}
