#!/usr/bin/env python3
"""Start-up figures of the program next to a bare GTK + WebKit window on the same kind of page.

usage: startup_figures.py PROGRAM BARE_PROGRAM [RUNS]
PROGRAM is the shell's executable (it is laid out with the demo backend in a temporary folder and
run with OMBELUNE_STARTUP_TIMES=1); BARE_PROGRAM is bench/startup_program. Needs a display.
Prints, for each, the median over RUNS (default 5) of the time from process start to the window
being mapped and to the first page having loaded, and the median peak resident memory of the
program's own process (VmHWM; the engine's web and network processes come on top)."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PATTERN = re.compile(r"startup: (window mapped|first page loaded) after (\d+) ms")


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def one_run(argv, env, stream):
    out = tempfile.TemporaryFile()
    proc = subprocess.Popen(argv, env=env, stdout=out if stream == "stdout" else subprocess.DEVNULL,
                            stderr=out if stream == "stderr" else subprocess.DEVNULL)
    figures, peak = {}, 0
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and len(figures) < 2:
        value = peak_kib(proc.pid)
        if value:
            peak = max(peak, value)
        out.seek(0)
        figures = dict(PATTERN.findall(out.read().decode()))
        if proc.poll() is not None and len(figures) < 2:
            break
        time.sleep(0.01)
    time.sleep(0.3)
    value = peak_kib(proc.pid)
    if value:
        peak = max(peak, value)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    return (int(figures.get("window mapped", -1)), int(figures.get("first page loaded", -1)),
            peak / 1024)


def report(name, runs):
    mapped, loaded, peak = zip(*runs)
    print("%-28s mapped %5.0f ms   loaded %5.0f ms   peak RSS %5.0f MiB   (%d runs)"
          % (name, statistics.median(mapped), statistics.median(loaded), statistics.median(peak),
             len(runs)))


def main():
    program, bare = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    shell_runs, bare_runs = [], []
    for _ in range(count):
        root = tempfile.mkdtemp(prefix="omb-startup-")
        subprocess.run([os.path.join(HERE, "..", "demo", "layout.sh"), program,
                        os.path.join(root, "app")], check=True)
        env = dict(os.environ, OMBELUNE_STARTUP_TIMES="1", HOME=root,
                   XDG_RUNTIME_DIR=root, XDG_CONFIG_HOME=root + "/config",
                   XDG_DATA_HOME=root + "/data", XDG_CACHE_HOME=root + "/cache")
        shell_runs.append(one_run([os.path.join(root, "app", "ombelune-desktop")], env, "stderr"))
        bare_runs.append(one_run([bare], dict(os.environ, HOME=root), "stdout"))
        subprocess.run(["pkill", "-f", os.path.join(root, "app")], check=False)
        shutil.rmtree(root, ignore_errors=True)
    report("Ombelune Desktop", shell_runs)
    report("bare GTK + WebKit window", bare_runs)


if __name__ == "__main__":
    main()
