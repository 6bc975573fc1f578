"""A display of our own (Xvfb with openbox) for tests that answer dialogs with the keyboard.

The key presses go to whichever window has the focus; on a display shared with other test files
run at the same time, their keys could answer our dialogs and ours theirs.
"""
import os
import subprocess
import time


class PrivateDisplay:
    def __init__(self):
        self.procs = []
        self.previous = None
        self.changed = False

    def start(self):
        read, write = os.pipe()
        try:
            # Xvfb picks a free display number itself and writes it to the descriptor.
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                     "1600x1000x24", "-nolisten", "tcp"], pass_fds=(write,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write)
        self.procs.append(xvfb)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.previous, self.changed = os.environ.get("DISPLAY"), True
        os.environ["DISPLAY"] = ":" + number
        self.procs.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            wm = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                capture_output=True, text=True).stdout
            if "window id" in wm:
                break
            time.sleep(0.1)

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.procs = []
        if not self.changed:
            return
        self.changed = False
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous
