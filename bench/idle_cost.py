#!/usr/bin/env python3
"""What the window costs while it waits: the startup page with steps shown and the backend held
before PRET, the launch-failure panel (no backend) and the closing panel (a restart request
from a backend that ignores ARRET), each for the program and for a bare WebKitGTK window
showing the same page in the same state, alternating.

usage: idle_cost.py BUILD_DIR [--rounds N] [--seconds S]
                    [--states startup,failure,closing[,application]]
                    [--who program,bare[,chromium]] [--renderers cpu,gpu] [--env NAME=VALUE ...]
BUILD_DIR holds ombelune-desktop, bench/startup_program and bench/first_paint_probe (a build
with -DOMBELUNE_BENCH=ON). Needs a display without a window manager. After the page's first
paint and a settling time (entrance animations done), samples the CPU time, context switches
and memory of the program and every process it started (web and network processes included;
the stand-in backend left out, since its work is not the window's) over S seconds (60).
Prints one table of medians over N rounds (3), for each renderer choice (OMBELUNE_RENDERER: cpu
paints pages on the CPU with the page's motion sampled, gpu keeps the engine's accelerated
default with continuous motion, which without a GPU emulates OpenGL on the CPU; "auto" lets the
programs choose). --env sets a variable for the programs. The
"application" state is the program alone on the stand-in's web application after PRET.
"chromium" runs `chromium --app` on the same files served over local HTTP, the page global
and the state's hook call added by a small script, for reference."""
import argparse
import functools
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import proctree  # noqa: E402

SETTLE_SECONDS = 4.0
BACKEND_MARK = "lanceur.py"
HOLD = {"sleep": 1e6}
STEPS = [{"say": "ETAPE Préparation…"}, {"sleep": 0.3},
         {"say": "ETAPE Démarrage de la base de données…"}]
LAUNCH_FAILURE = "Lanceur introuvable ou bloqué : python/python.exe introuvable"
VERSION = "1.4.16"

# state: (stand-in scenario or None for no backend, the same state for the bare window)
STATES = {
    "startup": ({"script": STEPS + [HOLD]},
                "etape('Préparation…'); etape('Démarrage de la base de données…')"),
    "failure": (None, "erreur(%s)" % json.dumps(LAUNCH_FAILURE, ensure_ascii=False)),
    "closing": ({"script": STEPS + [{"sleep": 1.0}, {"say": "REDEMARRER"}, HOLD],
                 "ignore_arret": True}, "fermeture('')"),
    "application": ({"script": [{"say": "PRET {base}"}, HOLD]}, None),
}
LABELS = {"startup": "startup page, steps shown", "failure": "launch-failure panel",
          "closing": "closing panel", "application": "web application"}


class Run:
    """One program under the first-paint probe, in a folder of its own."""

    def __init__(self, argv, env, root, server=None):
        self.root = root
        self.server = server
        self.out = open(os.path.join(root, "probe.out"), "w+")
        self.err = open(os.path.join(root, "probe.err"), "w+")
        self.probe = subprocess.Popen(argv, env=env, stdout=self.out, stderr=self.err,
                                      stdin=subprocess.DEVNULL, start_new_session=True)

    def failure(self):
        self.err.seek(0)
        return "probe exit %s, %s" % (self.probe.poll(), self.err.read().strip()[-300:])

    def lines(self):
        self.out.seek(0)
        return dict(line.split(" ", 1) for line in self.out.read().splitlines() if " " in line)

    def wait_line(self, key, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.lines().get(key)
            if value is not None:
                return float(value)
            if self.probe.poll() is not None:
                return None
            time.sleep(0.02)
        return None

    def pid(self):
        value = self.wait_line("pid")
        return int(value) if value is not None else None

    def stop(self):
        pid = self.lines().get("pid")
        tree = proctree.descendants(int(pid)) if pid else []
        tree += proctree.mentioning(self.root)  # helpers that left the tree (crash handlers)
        try:
            os.killpg(self.probe.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        for p in tree:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.probe.wait()
        self.out.close()
        self.err.close()
        if self.server:
            self.server.shutdown()
            self.server.server_close()


def folder_env(root, extra):
    env = dict(os.environ)
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                 "PROGRAMDATA"):
        path = os.path.join(root, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env.update({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent", "NO_AT_BRIDGE": "1",
                # The page's background feed must not leave the machine.
                "https_proxy": "http://127.0.0.1:9", "HTTPS_PROXY": "http://127.0.0.1:9"})
    env.update(extra)
    return env


def serve_page(root, script):
    """The page's files with the page global and the state's hook call added, over HTTP."""
    page = os.path.join(root, "page")
    shutil.copytree(os.path.join(HERE, "..", "startup_page"), page)
    with open(os.path.join(page, "etat.js"), "w", encoding="utf-8") as f:
        f.write("window.__OMBELUNE_DESKTOP__ = Object.freeze({ version: '%s', langue: '' });\n"
                "addEventListener('load', function () { %s });\n" % (VERSION, script))
    index = os.path.join(page, "index.html")
    with open(index, encoding="utf-8") as f:
        text = f.read()
    with open(index, "w", encoding="utf-8") as f:
        f.write(text.replace("<link ", '<script src="etat.js"></script>\n  <link ', 1))
    handler = functools.partial(QuietHandler, directory=page)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start(who, state, build, extra_env):
    root = tempfile.mkdtemp(prefix="omb-idle-")
    scenario, script = STATES[state]
    probe = os.path.join(build, "bench", "first_paint_probe")
    if who == "chromium":
        server = serve_page(root, script)
        url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
        argv = [probe, "--background", "ffffff", "chromium", "--no-sandbox", "--no-first-run",
                "--no-default-browser-check", "--password-store=basic", "--disable-crash-reporter",
                "--user-data-dir=" + os.path.join(root, "chromium"), "--window-size=920,580",
                "--app=" + url]
        return Run(argv, folder_env(root, extra_env), root, server)
    if who == "program":
        app = os.path.join(root, "app")
        subprocess.run([os.path.join(HERE, "..", "demo", "layout.sh"),
                        os.path.join(build, "ombelune-desktop"), app], check=True)
        if scenario is None:
            shutil.rmtree(os.path.join(app, "python"))
        record = os.path.join(root, "record")
        os.makedirs(record)
        env = folder_env(root, dict(extra_env, OMB_STANDIN_RECORD=record,
                                    OMB_STANDIN_SCENARIO=json.dumps(scenario or {})))
        argv = [probe, os.path.join(app, "ombelune-desktop")]
    else:
        env = folder_env(root, extra_env)
        argv = [probe, os.path.join(build, "bench", "startup_program"), script]
    return Run(argv, env, root)


def recorded(run, name, line):
    log = os.path.join(run.root, "record", name)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(log) and line in open(log).read().split("\n"):
            return True
        time.sleep(0.05)
    return False


def reached(run, who, state):
    """Waits until the window shows the state: for the program's closing panel, until the shell
    has asked the backend to stop (it shows the panel first); for the application, until it
    was requested."""
    if who == "program" and state == "closing":
        return recorded(run, "stdin.log", "ARRET")
    if who == "program" and state == "application":
        return recorded(run, "http.log", "/dashboard/")
    return True


def measure(who, state, build, seconds, extra_env):
    run = start(who, state, build, extra_env)
    try:
        pid = run.pid()
        painted = run.wait_line("painted")
        if pid is None or painted is None or not reached(run, who, state):
            print("%s on the %s: %s" % (who, state, run.failure()), file=sys.stderr)
            return None
        time.sleep(SETTLE_SECONDS)
        before = proctree.snapshot(pid, BACKEND_MARK)
        started = time.monotonic()
        time.sleep(seconds)
        after = proctree.snapshot(pid, BACKEND_MARK)
        elapsed = time.monotonic() - started
        total, by_kind = proctree.difference(before, after)
        return {
            "painted": painted,
            "cpu": total["cpu"], "percent": 100 * total["cpu"] / elapsed,
            "switches": total["switches"] / elapsed,
            "kinds": {k: 100 * v["cpu"] / elapsed for k, v in by_kind.items()},
            "private0": proctree.memory_total(before, "private") / 1024,
            "private1": proctree.memory_total(after, "private") / 1024,
            "rss1": proctree.memory_total(after, "rss") / 1024,
            "web0": proctree.memory_total(before, "private", "web") / 1024,
            "web1": proctree.memory_total(after, "private", "web") / 1024,
        }
    finally:
        run.stop()
        shutil.rmtree(run.root, ignore_errors=True)


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--states", default="startup,failure,closing")
    parser.add_argument("--who", default="program,bare")
    parser.add_argument("--renderers", default="cpu,gpu")
    parser.add_argument("--env", action="append", default=[])
    args = parser.parse_args()
    extra_env = dict(item.split("=", 1) for item in args.env)
    states = args.states.split(",")
    whos = args.who.split(",")
    renderers = args.renderers.split(",")
    results = {}
    for round_index in range(args.rounds):
        for renderer in renderers:
            env = dict(extra_env)
            if renderer != "auto":
                env["OMBELUNE_RENDERER"] = renderer
            for state in states:
                # Alternate who goes first, so that a change in the machine's load hits both.
                order = whos if round_index % 2 == 0 else list(reversed(whos))
                for who in order:
                    if STATES[state][1] is None and who != "program":
                        continue
                    figures = measure(who, state, args.build, args.seconds, env)
                    if figures is None:
                        print("round %d: %s on the %s (%s) did not paint or reach its state"
                              % (round_index + 1, who, state, renderer), file=sys.stderr)
                        continue
                    results.setdefault((renderer, state, who), []).append(figures)
                    print("round %d %-4s %-8s %-8s %6.1f %% of a core, %6.0f switches/s; "
                          "by process: %s"
                          % (round_index + 1, renderer, state, who, figures["percent"],
                             figures["switches"], ", ".join(
                                 "%s %.1f %%" % kv for kv in sorted(figures["kinds"].items()))),
                          file=sys.stderr, flush=True)

    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print("Idle cost over %.0f s after first paint + %.0f s, medians of %d rounds "
          "(load average at the end: %s; variables: %s)"
          % (args.seconds, SETTLE_SECONDS, args.rounds, load, " ".join(args.env) or "none"))
    print("| Renderer | State | Program | CPU-s | % of a core | context switches/s | tree private "
          "MiB (start → end) | web process private MiB (start → end) | tree RSS MiB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for renderer in renderers:
        for state in states:
            for who in whos:
                runs = results.get((renderer, state, who))
                if not runs:
                    continue
                print("| %s | %s | %s | %.1f | %.1f %% | %.0f | %.0f → %.0f | %.0f → %.0f | %.0f |"
                      % (renderer, LABELS[state], who, median(runs, "cpu"),
                         median(runs, "percent"),
                         median(runs, "switches"), median(runs, "private0"),
                         median(runs, "private1"), median(runs, "web0"), median(runs, "web1"),
                         median(runs, "rss1")))


if __name__ == "__main__":
    main()
