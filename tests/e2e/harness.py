"""Runs the real program under the test display with the stand-in backend, each run in a folder
of its own (resource folder, XDG folders, PROGRAMDATA, records)."""
import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import sys
import urllib.parse

BINARY = os.environ["OMB_BINARY"]
SOURCE = os.environ["OMB_SOURCE_DIR"]
sys.path.append(os.path.join(SOURCE, "tests", "fixtures"))
import xdg_open_recorder  # noqa: E402 (found through the path above)

ARTIFACTS = os.environ.get("OMB_ARTIFACTS", os.path.join(SOURCE, "artifacts"))
# One limit per test (per program run, when a test runs several), far beyond what it takes on a
# slow and busy machine: only a fault reaches it. Every wait without a limit of its own ends there.
TEST_LIMIT = float(os.environ.get("OMB_TEST_LIMIT", "300"))
_test_deadline = None
# "wayland": each run gets a headless compositor of its own instead of the shared X display.
WAYLAND = os.environ.get("OMB_E2E_DISPLAY", "x11") == "wayland"
# What the program writes once its window is on screen (asked for with OMBELUNE_STARTUP_TIMES=1).
WINDOW_MAPPED = "startup: window mapped"


def remaining():
    """Seconds left before the current test's limit (a whole limit outside a test)."""
    if _test_deadline is None:
        return TEST_LIMIT
    return max(0.0, _test_deadline - time.monotonic())


def wait_for(predicate, timeout=None, interval=0.05):
    """The first true value of `predicate`, or its last value once the test's limit (or
    `timeout`) has passed."""
    deadline = time.monotonic() + (remaining() if timeout is None else timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(interval)


def live_processes():
    """(pid, name, fields) of each live process: fields are the /proc stat fields after the name
    (state, parent, group, ...); zombies are left out."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        # The name may itself hold parentheses and spaces: it ends at the last ")".
        head, _, tail = stat.rpartition(")")
        fields = tail.split()
        if fields[0] != "Z":
            yield int(entry), head[head.index("(") + 1:], fields


def group_members(group):
    """Live processes of a process group."""
    return [pid for pid, _, fields in live_processes() if int(fields[2]) == group]


def run(*args, **kw):
    # Bounded too: an X tool that waits for a window that never comes must not hang the test.
    kw.setdefault("timeout", max(remaining(), 10))
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


class Instance:
    """One folder with a resource layout; start() may be called several times (second launch)."""

    def __init__(self, scenario=None, with_python=True, language=None, env=None):
        self.root = tempfile.mkdtemp(prefix="omb-e2e-")
        self.res = os.path.join(self.root, "Ombelune Desktop")
        self.record = os.path.join(self.root, "record")
        os.makedirs(self.record)
        os.makedirs(os.path.join(self.res, "runtime"))
        self.exe = os.path.join(self.res, "ombelune-desktop")
        try:
            os.link(BINARY, self.exe)
        except OSError:
            shutil.copy2(BINARY, self.exe)
        # The web-process module, where the program looks for it: beside itself.
        modules = os.path.join(os.path.dirname(BINARY), "web-process")
        if os.path.isdir(modules):
            shutil.copytree(modules, os.path.join(self.res, "web-process"))
        shutil.copy(os.path.join(SOURCE, "demo", "lanceur.py"), os.path.join(self.res, "runtime"))
        if with_python:
            os.makedirs(os.path.join(self.res, "python"))
            shutil.copy(os.path.join(SOURCE, "demo", "python.exe"), os.path.join(self.res, "python"))
        self.env = dict(os.environ)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_RUNTIME_DIR", "PROGRAMDATA"):
            path = os.path.join(self.root, name.lower())
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        self.env.update({
            "OMB_STANDIN_RECORD": self.record,
            "OMB_STANDIN_SCENARIO": json.dumps(scenario or {}),
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
            "NO_AT_BRIDGE": "1",
            # The page's background feed and the update check name the maker's server: in tests
            # they reach a closed local port unless a test routes them to a stand-in.
            "https_proxy": "http://127.0.0.1:9",
            "HTTPS_PROXY": "http://127.0.0.1:9",
        })
        if language is not None:
            folder = os.path.join(self.env["PROGRAMDATA"], "Ombelune")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "langue.txt"), "w") as f:
                f.write(language)
        self.env.update(env or {})
        self.procs = []
        self.compositor = None

    # --- process -------------------------------------------------------------------------
    def start(self, env=None):
        """Starts the program once more; `env` adds to the instance's environment for this run
        alone."""
        if WAYLAND and self.compositor is None:
            from wayland import Compositor
            self.compositor = Compositor(self.env["XDG_RUNTIME_DIR"], self.env,
                                         os.path.join(self.root, "compositor.log"), wait_for)
            self.env.pop("DISPLAY", None)
            self.env.update(self.compositor.program_env())
            self.env["OMBELUNE_STARTUP_TIMES"] = "1"
        with open(os.path.join(self.root, "stderr-%d.log" % len(self.procs)), "wb") as log:
            proc = subprocess.Popen([self.exe], env=dict(self.env, **(env or {})), cwd=self.root,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True)
        self.procs.append(proc)
        return proc

    def wait_exit(self, proc, timeout=None):
        try:
            return proc.wait(remaining() if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            return None

    def release(self, name):
        """Lets the stand-in go on past its hold `name` (see demo/lanceur.py)."""
        folder = os.path.join(self.record, "released")
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, name), "w").close()

    def stderr(self, index=0):
        with open(os.path.join(self.root, "stderr-%d.log" % index), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def cleanup(self):
        # Every session a shell started, restarted shells included: WebKit's helper processes
        # outlive a shell that ended by itself and must not write into the folder once it goes.
        groups = {p.pid for p in self.procs} | {launch["ppid"] for launch in self.launches()}
        for group in groups:
            if group_members(group):
                try:
                    os.killpg(group, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for launch in self.launches():
            try:
                os.kill(launch["pid"], signal.SIGKILL)
            except ProcessLookupError:
                pass
        for proc in self.procs:
            proc.wait()
        wait_for(lambda: not any(group_members(g) for g in groups), 60)
        if self.compositor is not None:
            self.compositor.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def record_opened(self):
        """From the next start on, every URL or file the program hands to the system is recorded
        instead of opened (tests/fixtures/xdg_open_recorder.py): the record's path, for
        xdg_open_recorder.recorded()."""
        log = os.path.join(self.record, "opened.log")
        changes = xdg_open_recorder.install(log, self.env["XDG_DATA_HOME"],
                                            self.env["XDG_CONFIG_HOME"], self.root)
        for name, value in changes.items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        return log

    # --- records of the stand-in backend --------------------------------------------------
    def _lines(self, name):
        try:
            with open(os.path.join(self.record, name), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def launches(self):
        return [json.loads(line) for line in self._lines("launch.log")]

    def stdin_lines(self):
        return self._lines("stdin.log")

    def http_paths(self):
        return self._lines("http.log")

    def request_time(self, path):
        """The monotonic time (shared by all processes) at which `path` was first served."""
        for line in self._lines("http-times.log"):
            when, _, served = line.partition(" ")
            if served == path:
                return float(when)
        return None

    def said_time(self, prefix):
        """The monotonic time at which the stand-in had written its first line starting with
        `prefix`."""
        for line in self._lines("said-times.log"):
            when, _, said = line.partition(" ")
            if said.startswith(prefix):
                return float(when)
        return None

    # --- the page's state, reported by the stand-in's probe ("probe": true) ---------------
    def page_states(self):
        """Every state the pages reported, oldest first: {"clavier", "actif", "quitter",
        "calme", "carte", "bureau"}."""
        reports = []
        for path in self.http_paths():
            if path.startswith("/etat/"):
                place, _, query = path[len("/etat/"):].partition("?")
                document, _, number = place.partition("/")
                # Pages in the order they began, each page's reports in their own order.
                reports.append(((float(document), int(number)),
                                json.loads(urllib.parse.unquote(query))))
        return [state for _, state in sorted(reports, key=lambda report: report[0])]

    def page_state(self):
        """The latest state the page reported, or None before the first report."""
        states = self.page_states()
        return states[-1] if states else None

    def wait_page(self, predicate):
        """The first reported state for which `predicate` holds; None at the test's limit."""
        def matching():
            state = self.page_state()
            return state if state is not None and predicate(state) else None
        return wait_for(matching)

    # --- windows ---------------------------------------------------------------------------
    @staticmethod
    def alive(pid):
        # A process can be reaped between any two of these steps: gone is not alive.
        try:
            os.kill(pid, 0)
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except (ProcessLookupError, FileNotFoundError):
            return False

    def windows(self, proc):
        pid = proc if isinstance(proc, int) else proc.pid
        found = run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).stdout.split()
        return [w for w in found if w]

    def main_window(self, proc):
        windows = wait_for(lambda: self.windows(proc))
        return windows[0] if windows else None

    @staticmethod
    def title(window):
        return run("xdotool", "getwindowname", window).stdout.rstrip("\n")

    @staticmethod
    def wm_state(window):
        return run("xprop", "-id", window, "_NET_WM_STATE").stdout

    @staticmethod
    def geometry(window):
        out = run("xdotool", "getwindowgeometry", "--shell", window).stdout
        return dict(line.split("=", 1) for line in out.split())

    @staticmethod
    def frame(window):
        """The window's frame as the window manager placed it: (x, y, width, height) on the
        screen, from the client area's absolute place and the frame's extents."""
        info = run("xwininfo", "-id", window).stdout
        def field(name):
            found = re.search(r"%s:\s*(-?\d+)" % name, info)
            return int(found.group(1)) if found else 0
        extents = run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout.partition("=")[2]
        left, right, top, bottom = ([int(v) for v in extents.split(",")] if extents.strip()
                                    else [0, 0, 0, 0])
        return (field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
                field("Width") + left + right, field("Height") + top + bottom)

    @staticmethod
    def request_close(window):
        # A real close request through the window manager (WM_DELETE_WINDOW).
        run("wmctrl", "-i", "-c", window)

    @staticmethod
    def screenshot(window, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        # From the root window: a capture of the window alone misses the engine's composited
        # layers (anything animated).
        g = Instance.geometry(window)
        run("import", "-window", "root", path)
        run("convert", path, "-crop", "%sx%s+%s+%s" % (g["WIDTH"], g["HEIGHT"], g["X"], g["Y"]),
            "+repage", path)
        return path


class PrivateDisplay:
    """An Xvfb display and an openbox window manager for one test program (scripts/xvfb.sh):
    keyboard input and window focus are then never shared with tests that run beside it."""

    def __init__(self):
        self.errors = tempfile.TemporaryFile(mode="w+")
        # The helper stops both once its input closes: at stop(), or when this process ends.
        self.helper = subprocess.Popen(
            ["bash", os.path.join(SOURCE, "scripts", "xvfb.sh"), "serve"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors, text=True)
        atexit.register(self.stop)
        line = self.helper.stdout.readline().strip()
        if not line.startswith("DISPLAY="):
            self.stop()
            self.errors.seek(0)
            raise RuntimeError("the test display did not start: " + self.errors.read().strip())
        self.name = line.partition("=")[2]
        os.environ["DISPLAY"] = self.name

    def stop(self):
        if self.helper.poll() is None:
            self.helper.stdin.close()
            self.helper.wait()


_display = None


class ShellTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global _display
        if _display is None and not WAYLAND:
            _display = PrivateDisplay()

    def setUp(self):
        self.restart_limit()

    @staticmethod
    def restart_limit():
        global _test_deadline
        _test_deadline = time.monotonic() + TEST_LIMIT

    def instance(self, **kw):
        # Each run of the program gets the whole limit: a test may run several, one per case.
        self.restart_limit()
        inst = Instance(**kw)
        self.addCleanup(inst.cleanup)
        return inst
