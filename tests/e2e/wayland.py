"""A headless Wayland compositor (mutter) for one run of the program, and what it reports.

The compositor listens in the run's own XDG_RUNTIME_DIR and has a session bus of its own
(dbus-run-session), on which its remote-desktop interface types keys. It logs every request it
receives and every event it sends (WAYLAND_DEBUG=server): that log is what the tests read for the
windows that the program shows, their titles and application ids, and which one has the keyboard.
"""
import os
import re
import signal
import stat
import subprocess

SOCKET = "wayland-omb"
MONITOR = "1400x900"
KEYS_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wayland_keys.py")
# The remote-desktop helper needs GObject introspection, which Debian's own Python has.
SYSTEM_PYTHON = "/usr/bin/python3"
SHIFT = 0xFFE1
# The compositor's own key for closing the window that has the keyboard: Alt+F4.
CLOSE_KEYS = ("ffe9+", 0xFFC1, "ffe9-")

_REQUEST = re.compile(r"^\[[ \d.]+\]\s+(->)?\s*(\w+)@(\d+)\.(\w+)\((.*)\)$")
_NEW_ID = re.compile(r"new id (\w+)@(\d+)")
_OBJECT = re.compile(r"(\w+)@(\d+)")
_TEXT = re.compile(r'^"(.*)"$')


class Toplevel:
    """A window as the compositor saw it: xdg_toplevel requests and the surface's events."""

    def __init__(self, index, surface):
        self.index = index  # the order of creation in the run: which window it is
        self.surface = surface
        self.title = None
        self.app_id = None
        self.shown = False  # the compositor put its surface on an output
        self.closed = False

    def __eq__(self, other):
        return isinstance(other, Toplevel) and other.index == self.index

    def __hash__(self):
        return self.index

    def __repr__(self):
        return "Toplevel(%r, app_id=%r, shown=%s, closed=%s)" % (self.title, self.app_id,
                                                                  self.shown, self.closed)


class Compositor:
    def __init__(self, runtime_dir, env, log_path, wait_for):
        self.runtime_dir = runtime_dir
        self.log_path = log_path
        self.socket = os.path.join(runtime_dir, SOCKET)
        self.bus_file = os.path.join(runtime_dir, "compositor-bus")
        env = dict(env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.update({"XDG_RUNTIME_DIR": runtime_dir, "WAYLAND_DEBUG": "server"})
        with open(log_path, "wb") as log:
            # The session bus's address goes to a file before mutter starts on that bus.
            self.proc = subprocess.Popen(
                ["dbus-run-session", "--", "sh", "-c",
                 'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$0" && exec "$@"', self.bus_file,
                 "mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", MONITOR,
                 "--wayland-display", SOCKET],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)
        self.keys = None
        ready = wait_for(lambda: self.proc.poll() is not None or self.listening())
        if not ready or self.proc.poll() is not None:
            tail = self.log()[-2000:]
            self.stop()
            raise RuntimeError("the compositor did not start (exit %s): %s"
                               % (self.proc.poll(), tail))
        # The seat gets its keyboard with the first key typed; clients that start later bind it
        # at once, and the compositor then tells them where the keyboard is.
        self.press(SHIFT)

    def listening(self):
        try:
            return stat.S_ISSOCK(os.stat(self.socket).st_mode) and os.path.exists(self.bus_file)
        except FileNotFoundError:
            return False

    def program_env(self):
        """What the program needs to reach this compositor, and no X display."""
        return {"WAYLAND_DISPLAY": SOCKET, "GDK_BACKEND": "wayland",
                "XDG_RUNTIME_DIR": self.runtime_dir}

    def stop(self):
        if self.keys is not None:
            if self.keys.poll() is None:
                self.keys.kill()
            self.keys.wait()
            self.keys.stdin.close()
            self.keys.stdout.close()
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # --- what the compositor saw ---------------------------------------------------------
    def toplevels(self):
        """Every window of the run in the order they were made; and the one that has the
        keyboard, or None."""
        xdg_surfaces, by_id, by_surface, found, focus = {}, {}, {}, [], None
        for line in self.log().splitlines():
            m = _REQUEST.match(line)
            if not m:
                continue
            event, interface, number, message, args = m.groups()
            if interface == "xdg_wm_base" and message == "get_xdg_surface":
                objects = _OBJECT.findall(args)
                if len(objects) == 2:
                    xdg_surfaces[objects[0][1]] = objects[1][1]
            elif interface == "xdg_surface" and message == "get_toplevel":
                new = _NEW_ID.search(args)
                if new and number in xdg_surfaces:
                    toplevel = Toplevel(len(found), xdg_surfaces[number])
                    by_id[new.group(2)] = toplevel
                    by_surface[toplevel.surface] = toplevel
                    found.append(toplevel)
            elif interface == "xdg_toplevel" and number in by_id:
                toplevel = by_id[number]
                text = _TEXT.match(args)
                if message == "set_title" and text:
                    toplevel.title = text.group(1)
                elif message == "set_app_id" and text:
                    toplevel.app_id = text.group(1)
                elif message == "destroy" and not event:
                    toplevel.closed = True
                    del by_id[number]
                    if focus is toplevel:
                        focus = None
            elif interface == "wl_surface" and event and message == "enter":
                if number in by_surface and "wl_output" in args:
                    by_surface[number].shown = True
            elif interface == "wl_keyboard" and event and message == "enter":
                surface = _OBJECT.search(args)
                focus = by_surface.get(surface.group(2)) if surface else None
            elif interface == "wl_keyboard" and event and message == "leave":
                focus = None
        return found, focus

    def shown(self, title=None):
        """Open windows on screen, with `title` when given."""
        return [t for t in self.toplevels()[0]
                if t.shown and not t.closed and (title is None or t.title == title)]

    def shown_since(self, count, titles):
        """Windows on screen made after the first `count` of the run, with one of `titles`
        (a process that ends leaves its windows behind in the log)."""
        return [t for t in self.shown() if t.index >= count and t.title in titles]

    def focused(self):
        return self.toplevels()[1]

    # --- the keyboard ----------------------------------------------------------------------
    def press(self, *keysyms):
        """Types keys into the window that has the keyboard, in order: X keysym numbers, or
        texts "<hex>+" (pressed only) and "<hex>-" (released only) for a modifier held."""
        if self.keys is None:
            env = dict(os.environ)
            with open(self.bus_file) as f:
                env["DBUS_SESSION_BUS_ADDRESS"] = f.read().strip()
            self.keys = subprocess.Popen([SYSTEM_PYTHON, KEYS_HELPER], env=env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True)
            if self.keys.stdout.readline().strip() != "ready":
                raise RuntimeError("the compositor's remote desktop did not start")
        self.keys.stdin.write(" ".join(k if isinstance(k, str) else "%x" % k
                                       for k in keysyms) + "\n")
        self.keys.stdin.flush()
        if self.keys.stdout.readline().strip() != "sent":
            raise RuntimeError("the compositor did not take the keys")
