#!/usr/bin/env python3
"""Figures of the backend output reader under a flood of "ETAPE" lines.

usage: reader_figures.py [--runs N] [--lines N[,N...]] [--before COMMIT] [NAME=]PROGRAM ...
Each PROGRAM is a build of bench/reader_program (several builds, e.g. before and after a change,
are run in turn, run by run, so that they share the machine's load). --before COMMIT builds
reader_program from that commit of this repository as well (in a folder of the temporary folder
named after the commit, kept for the next run) and shows it first, as "before". Needs a display
with a window manager. Runs each program --runs times (default 3) for each line count (default
100000,1000000), each run in fresh per-user folders, and prints the median of each figure with
its smallest and largest value, and the load average before and after."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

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
    "until the toolkit saw that ping ms",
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
    # Hook calls the page had not taken yet give way to later ones: it ran at most one per line,
    # and the last step it shows is the last line's.
    ran, _, step = figures.get("page report", "").partition(":")
    if not ran.isdigit() or not 0 < int(ran) <= lines or step != "Préparation… %d" % (lines - 1):
        sys.exit("%s, %d lines: the page reports %r" % (program, lines, figures.get("page report")))
    result = {name: float(figures[name]) for name in SHOWN}
    result["hook calls the page ran"] = float(ran)
    result["program peak - idle MiB"] = result["program peak MiB"] - result["program idle MiB"]
    result["web process peak - idle MiB"] = (result["web process peak MiB"]
                                             - result["web process idle MiB"])
    return result


def build_before(commit):
    """reader_program as `commit` builds it: its tree exported and built with the bench on."""
    full = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--verify", commit + "^{commit}"],
                          capture_output=True, text=True, check=True).stdout.strip()
    root = os.path.join(tempfile.gettempdir(), "omb-reader-before-" + full[:12])
    tree, build = os.path.join(root, "src"), os.path.join(root, "build")
    program = os.path.join(build, "bench", "reader_program")
    if not os.path.exists(os.path.join(tree, "CMakeLists.txt")):
        os.makedirs(tree, exist_ok=True)
        archive = subprocess.Popen(["git", "-C", SOURCE, "archive", full], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", tree], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            sys.exit("cannot export " + commit)
    subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DOMBELUNE_TESTS=OFF", "-DOMBELUNE_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j3", "--target", "reader_program"], check=True,
                   stdout=subprocess.DEVNULL)
    return program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", default="100000,1000000")
    parser.add_argument("--before", metavar="COMMIT")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    programs = [p.split("=", 1) if "=" in p else [p, p] for p in args.programs]
    if args.before:
        programs.insert(0, ["before " + args.before[:12], build_before(args.before)])
    names = [name for name, _ in programs]
    for lines in [int(n) for n in args.lines.split(",")]:
        print("\n%d lines, %d runs each, median (min .. max); load average before: %s"
              % (lines, args.runs, load()))
        results = {name: [] for name in names}
        for _ in range(args.runs):
            for name, program in programs:
                results[name].append(one_run(program, lines))
        print("%-44s" % "" + "".join("%-30s" % name for name in names))
        for figure in SHOWN + ["hook calls the page ran", "program peak - idle MiB",
                               "web process peak - idle MiB"]:
            cells = []
            for name in names:
                values = [r[figure] for r in results[name]]
                cells.append("%8.1f (%.1f .. %.1f)"
                             % (statistics.median(values), min(values), max(values)))
            print("%-44s" % figure + "".join("%-30s" % c for c in cells))
        print("load average after: %s" % load())


if __name__ == "__main__":
    main()
