#!/usr/bin/env python3
"""Start-up figures of the program next to a bare GTK + WebKit window on the same page.

usage: startup_figures.py BUILD_DIR [RUNS] [--chromium]
BUILD_DIR holds ombelune-desktop, bench/startup_program and bench/first_paint_probe (a build
with -DOMBELUNE_BENCH=ON). Needs a display without a window manager. The program runs with the
demo backend laid out beside it in a temporary folder; the bare window shows the same startup
page with the same renderer choice. Both start under the same probe, alternating, RUNS times
(default 5), and the medians are printed: process start to the window being mapped and to the
page's first paint as the X server sees it, and the resident memory of the whole process tree
(web and network processes included, the backend left out) one second after that paint. With
--chromium, `chromium --app` on the same files joins the alternation, for reference."""
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import idle_cost  # noqa: E402
import proctree  # noqa: E402

MEMORY_DELAY = 1.0


def one_run(who, build):
    run = idle_cost.start(who, "startup", build, {})
    try:
        pid = run.pid()
        mapped = run.wait_line("mapped")
        painted = run.wait_line("painted")
        if pid is None or mapped is None or painted is None:
            return None
        time.sleep(MEMORY_DELAY)
        rss = proctree.memory_total(proctree.snapshot(pid, idle_cost.BACKEND_MARK), "rss")
        return mapped, painted, rss / 1024
    finally:
        run.stop()
        shutil.rmtree(run.root, ignore_errors=True)


def main():
    args = [a for a in sys.argv[1:] if a != "--chromium"]
    build = args[0]
    count = int(args[1]) if len(args) > 1 else 5
    whos = ["program", "bare"] + (["chromium"] if "--chromium" in sys.argv else [])
    runs = {who: [] for who in whos}
    for index in range(count):
        order = whos if index % 2 == 0 else list(reversed(whos))
        for who in order:
            figures = one_run(who, build)
            if figures is None:
                print("run %d: %s did not paint" % (index + 1, who), file=sys.stderr)
            else:
                runs[who].append(figures)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print("Start-up, medians of %d alternating runs (load average at the end: %s)" % (count, load))
    chromium = "chromium" in runs
    print("| | Ombelune Desktop | bare WebKitGTK window, same page | ratio |"
          + (" Chromium --app, same page |" if chromium else ""))
    print("|---|---|---|---|" + ("---|" if chromium else ""))
    if not all(runs.values()):
        return
    rows = [("process start → window mapped", 0, "%.0f ms"),
            ("process start → first paint of the startup page", 1, "%.0f ms"),
            ("process-tree RSS at first paint + 1 s", 2, "%.0f MiB")]
    for label, column, unit in rows:
        value = {who: statistics.median(r[column] for r in runs[who]) for who in runs}
        print("| %s | %s | %s | %.2f |%s" % (
            label, unit % value["program"], unit % value["bare"],
            value["program"] / value["bare"], (" %s |" % (unit % value["chromium"])) if chromium
            else ""))


if __name__ == "__main__":
    main()
