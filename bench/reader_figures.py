#!/usr/bin/env python3
"""Figures of the backend output reader under a flood of "ETAPE" lines.

usage: reader_figures.py PROGRAM [RUNS] [LINES ...]
PROGRAM is bench/reader_program. Needs a display with a window manager. Runs it RUNS times
(default 3) for each line count (default 100000 and 1000000), each run in fresh per-user folders,
and prints the median of each figure with its smallest and largest value, and the load average
before and after."""
import os
import re
import statistics
import subprocess
import sys
import tempfile

FIGURE = re.compile(r"^(.+?) = (.+)$")
SHOWN = [
    "reader read all lines ms",
    "main loop ran last hook call ms",
    "page ran last hook ms",
    "longest stall input priority ms",
    "main thread busy in longest input stall ms",
    "longest stall drawing priority ms",
    "main thread busy in longest drawing stall ms",
    "longest loop turn ms",
    "main thread busy in longest turn ms",
    "main thread blocked in longest turn",
    "main thread preempted in longest turn",
    "busiest loop turn cpu ms",
    "busiest loop turn ms",
    "longest ping answer ms",
    "pings answered",
    "quiet: longest stall input priority ms",
    "quiet: longest stall drawing priority ms",
    "quiet: longest loop turn ms",
    "quiet: busiest loop turn cpu ms",
    "quiet: longest ping answer ms",
    "program idle MiB",
    "program peak MiB",
    "web process idle MiB",
    "web process peak MiB",
]
RUN_LIMIT_S = 900  # only a hung run reaches it


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def one_run(program, lines):
    with tempfile.TemporaryDirectory(prefix="omb-reader-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
                   XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
                   XDG_RUNTIME_DIR=home)
        out = subprocess.run([program, str(lines)], env=env, capture_output=True, text=True,
                             timeout=RUN_LIMIT_S, check=True).stdout
    figures = dict(m.groups() for m in map(FIGURE.match, out.splitlines()) if m)
    expected = "%d:Préparation… %d" % (lines, lines - 1)
    if figures.get("page report") != expected:
        sys.exit("run of %d lines: the page reports %r, not %r"
                 % (lines, figures.get("page report"), expected))
    return {name: float(figures[name]) for name in SHOWN}


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sizes = [int(n) for n in sys.argv[3:]] or [100000, 1000000]
    print("load average before: %s" % load())
    for lines in sizes:
        results = [one_run(program, lines) for _ in range(runs)]
        print("\n%d lines, %d runs: median (min .. max)" % (lines, runs))
        for name in SHOWN:
            values = [r[name] for r in results]
            print("  %-36s %9.1f  (%.1f .. %.1f)"
                  % (name, statistics.median(values), min(values), max(values)))
        growth = [r["program peak MiB"] - r["program idle MiB"] for r in results]
        web_growth = [r["web process peak MiB"] - r["web process idle MiB"] for r in results]
        print("  %-36s %9.1f" % ("program peak - idle MiB", statistics.median(growth)))
        print("  %-36s %9.1f" % ("web process peak - idle MiB", statistics.median(web_growth)))
    print("\nload average after: %s" % load())


if __name__ == "__main__":
    main()
