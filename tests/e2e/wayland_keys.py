"""Types keys into mutter through its remote-desktop interface, on the session bus of the
environment. A session lives as long as the connection that made it, so this process stays:
it prints "ready" once the session has started, then reads lines of hexadecimal keysyms and
presses and releases each in turn, printing "sent" after each line. A keysym followed by "+" is
only pressed, by "-" only released (modifiers held around other keys)."""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.gnome.Mutter.RemoteDesktop"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, args=None):
    return bus.call_sync(NAME, path, interface, method, args, None, Gio.DBusCallFlags.NONE, -1,
                         None)


session = call("/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession").unpack()[0]
call(session, NAME + ".Session", "Start")
print("ready", flush=True)
for line in sys.stdin:
    for keysym in line.split():
        states = {"+": (True,), "-": (False,)}.get(keysym[-1], (True, False))
        for pressed in states:
            call(session, NAME + ".Session", "NotifyKeyboardKeysym",
                 GLib.Variant("(ub)", (int(keysym.rstrip("+-"), 16), pressed)))
    print("sent", flush=True)
