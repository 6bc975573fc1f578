#!/usr/bin/env bash
# Runs the whole test suite several times in a row from a clean clone of the current commit, on a
# machine made small or busy, to show that no test depends on the machine's speed:
#   scripts/test-under-load.sh two-cores     the suite on two CPUs (taskset -c 0,1)
#   scripts/test-under-load.sh busy [N]      N CPU-bound processes beside it (default: 2 per CPU)
# RUNS (default 3) sets the number of runs. The clone is built once, without the load; each run
# then goes through scripts/test.sh under it. Prints one line per run; keeps the logs, removes the
# clone. Uncommitted changes are not in the clone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
runs=${RUNS:-3}
case "$mode" in
  two-cores) ;;
  busy) busy_count=${2:-$((2 * $(nproc)))} ;;
  *)
    echo "usage: $0 two-cores | busy [N]" >&2
    exit 2
    ;;
esac

work=$(mktemp -d /tmp/omb-load.XXXXXX)
logs="$work/logs"
mkdir -p "$logs"
busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  busy_pids=()
}
trap 'stop_busy; rm -rf "$work/src"; echo "logs: $logs"' EXIT
trap 'exit 130' INT TERM

commit=$(git -C "$root" rev-parse HEAD)
git clone -q --no-checkout "$root" "$work/src"
git -C "$work/src" checkout -q "$commit"
echo "commit $(git -C "$work/src" log -1 --format='%h %s')"
echo "clone in $work/src; building once (no load)"
"$work/src/scripts/test.sh" -R '^$' >"$logs/build.log" 2>&1 || {
  echo "build failed, see $logs/build.log" >&2
  exit 1
}

if [ "$mode" = busy ]; then
  for _ in $(seq "$busy_count"); do
    (while :; do :; done) &
    busy_pids+=($!)
  done
  echo "load: $busy_count busy processes on $(nproc) CPUs"
else
  echo "load: the suite on CPUs 0 and 1 only"
fi

failed=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  before=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s)
  if [ "$mode" = two-cores ]; then
    taskset -c 0,1 "$work/src/scripts/test.sh" >"$log" 2>&1 && rc=0 || rc=$?
  else
    "$work/src/scripts/test.sh" >"$log" 2>&1 && rc=0 || rc=$?
  fi
  seconds=$(($(date +%s) - start))
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1 || true)
  [ "$rc" -eq 0 ] || failed=$((failed + 1))
  echo "run $run/$runs ($mode): exit $rc, ${summary:-no summary}, ${seconds} s, load average before: $before"
  grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run)\)' "$log" || true
done
stop_busy
echo "$((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ]
