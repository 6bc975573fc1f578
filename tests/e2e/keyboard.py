"""Key presses for the program's windows, sent only once the target is known to have the keyboard:
a key sent earlier goes to whichever window had it, and is lost for the test."""
from harness import run, wait_for


def focused_window():
    """The X window that has the input focus (its top-level client window)."""
    return run("xdotool", "getwindowfocus").stdout.strip()


def take_keyboard(window):
    """Asks the window manager to activate `window`; true once X gives it the input focus."""
    run("xdotool", "windowactivate", window)
    return bool(wait_for(lambda: focused_window() == window))


def press(*keys):
    """Keys to the window that has the input focus, one after the other, in this order."""
    run("xdotool", "key", "--clearmodifiers", *keys)
