"""Start-up, the backend launch, a failed launch, the end of the backend's output, second launch."""
import os
import re
import subprocess
import unittest

from harness import ShellTestCase, run, wait_for
from remote_page import Inspector
import startup_page

QUIET = {"script": [{"say": "ETAPE Préparation…"}]}
SCREEN = (1600, 1000)  # the test display's
# Another window over the screen's left side: the window manager then puts a window that does
# not place itself in the middle of the free area to the right, 250 px off the screen's middle.
BLOCKER = ("xmessage", "-title", "ombelune-test-blocker", "-geometry", "500x900+0+0", "autre")
# What a launcher hands a program in DESKTOP_STARTUP_ID (X11 startup notification).
STARTUP_ID = "ombelune-test-launcher-4242-host-ombelune-desktop-1"


class Startup(ShellTestCase):
    def block_left_side(self):
        blocker = subprocess.Popen(BLOCKER, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(blocker.wait)
        self.addCleanup(blocker.kill)
        shown = wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                     "^ombelune-test-blocker$").stdout.strip())
        self.assertTrue(shown, "the blocking window never showed")

    def check_opens_centred_at_its_own_size(self, inst, window):
        self.assertEqual(inst.title(window), "Ombelune Desktop")
        self.assertNotIn("MAXIMIZED", inst.wm_state(window))
        g = inst.geometry(window)
        self.assertEqual((g["WIDTH"], g["HEIGHT"]), ("920", "580"))
        # Centred: the frame's middle is the screen's, give or take the difference between the
        # frame's top and bottom edges; the window manager alone would put it 250 px right.
        x, y, width, height = inst.frame(window)
        self.assertLessEqual(abs(x + width / 2 - SCREEN[0] / 2), 20, inst.frame(window))
        self.assertLessEqual(abs(y + height / 2 - SCREEN[1] / 2), 20, inst.frame(window))
        hints = run("xprop", "-id", window, "WM_NORMAL_HINTS").stdout
        self.assertRegex(hints, r"minimum size: 760 by 480")
        self.assertNotRegex(hints, r"maximum size")

    def test_normal_start_launches_the_backend_with_its_arguments(self):
        self.block_left_side()
        inst = self.instance(scenario=QUIET)
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        launch = wait_for(inst.launches)
        self.assertEqual(len(launch), 1)
        self.assertEqual(launch[0]["argv"],
                         [os.path.join(inst.res, "runtime", "lanceur.py"), "demarrer"])
        self.assertEqual(os.path.realpath(launch[0]["cwd"]), os.path.realpath(inst.res))
        self.check_opens_centred_at_its_own_size(inst, window)
        # Desktops tie the window to com.ombelune.locale.desktop by its class.
        self.assertEqual(run("xprop", "-id", window, "WM_CLASS").stdout.strip(),
                         'WM_CLASS(STRING) = "com.ombelune.locale", "com.ombelune.locale"')
        self.assertIsNone(proc.poll())

    def test_main_window_geometry_is_never_kept_for_the_next_run(self):
        self.block_left_side()
        inst = self.instance(scenario={"script": [{"hold": "quitter"},
                                                  {"say": "OUVRIR {base}/quitter/"}]})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        run("xdotool", "windowsize", "--sync", window, "800", "500")
        run("xdotool", "windowmove", "--sync", window, "30", "40")
        self.assertTrue(wait_for(lambda: inst.geometry(window)["WIDTH"] == "800"),
                        inst.geometry(window))
        # A clean quit, when the program saves the geometry of its windows.
        inst.release("quitter")
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        saved = [os.path.join(folder, name)
                 for folder, _, names in os.walk(inst.env["XDG_CONFIG_HOME"])
                 for name in names if "window-state" in name]
        self.assertNotIn("principale", "".join(open(path).read() for path in saved))
        inst.env["OMB_STANDIN_SCENARIO"] = '{"script": []}'
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr(1))
        self.check_opens_centred_at_its_own_size(inst, window)

    def test_missing_runtime_shows_why_leaves_the_window_and_closing_it_ends_with_0(self):
        inst = self.instance(with_python=False, env=startup_page.ENV)
        inspector = Inspector()
        proc = inst.start(inspector.env())
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.assertEqual(inst.launches(), [])
        self.assertEqual(startup_page.shown_errors(inspector),
                         [startup_page.missing_runtime_text(inst)], inst.stderr())
        # Still there after the failure: it ends when asked to, and only then.
        self.assertIsNone(proc.poll())
        inst.request_close(window)
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())

    def test_end_of_backend_output_exits_with_1(self):
        inst = self.instance(scenario={"script": [{"say": "ETAPE Préparation…"}, {"sleep": 0.5},
                                                  {"exit": 0}]})
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc), 1)

    def test_backend_crash_exits_with_1(self):
        inst = self.instance(scenario={"script": [{"sleep": 0.5}, {"exit": 139}]})
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc), 1)

    def test_second_launch_exits_0_and_leaves_one_window(self):
        inst = self.instance(scenario=QUIET)
        first = inst.start()
        window = inst.main_window(first)
        self.assertIsNotNone(window, inst.stderr())
        self.assertTrue(wait_for(lambda: len(inst.launches()) == 1))
        # As from a terminal, then as from a launcher that gives the launch its startup id.
        launches = [(None, {}), (STARTUP_ID, {"DESKTOP_STARTUP_ID": STARTUP_ID})]
        for index, (startup_id, env) in enumerate(launches, start=1):
            with self.subTest(startup_id=startup_id):
                run("xdotool", "windowminimize", "--sync", window)
                self.assertTrue(wait_for(lambda: "HIDDEN" in inst.wm_state(window)),
                                inst.wm_state(window))
                second = inst.start(env)
                self.assertEqual(inst.wait_exit(second), 0)
                self.assertIsNone(first.poll(), inst.stderr())
                # The running one comes back into view, in front, with the keyboard.
                self.assertTrue(wait_for(lambda: "HIDDEN" not in inst.wm_state(window)),
                                inst.wm_state(window))
                self.assertTrue(wait_for(lambda: run("xdotool", "getactivewindow").stdout.strip()
                                         == window), run("xdotool", "getactivewindow").stdout)
                self.assertTrue(wait_for(lambda: len(inst.windows(first)) == 1),
                                inst.windows(first))
                self.assertEqual(inst.windows(second), [])
                self.assertEqual(len(inst.launches()), 1)
                self.assertIsNone(first.poll())
                if startup_id:
                    # The launch's id reached the window: the launcher's feedback ends with it.
                    self.assertIn('"%s"' % startup_id,
                                  run("xprop", "-id", window, "_NET_STARTUP_ID").stdout)

    def test_window_carries_the_icon_at_every_installed_size(self):
        inst = self.instance(scenario=QUIET)
        window = inst.main_window(inst.start())
        self.assertIsNotNone(window, inst.stderr())
        # Read whole: xprop stops at 250,000 bytes unless told, before the 256 x 256 image.
        icons = run("xprop", "-len", "1000000", "-id", window, "_NET_WM_ICON").stdout
        sizes = [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icons)]
        self.assertEqual(sorted(sizes), [(32, 32), (48, 48), (128, 128), (256, 256)],
                         icons[:200])


if __name__ == "__main__":
    unittest.main()
