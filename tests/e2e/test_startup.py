"""Start-up, the backend launch, a failed launch, the end of the backend's output, second launch."""
import os
import unittest

from harness import ShellTestCase, run, wait_for

QUIET = {"script": [{"say": "ETAPE Préparation…"}]}
# The program's own start-up report, asked for with OMBELUNE_STARTUP_TIMES=1.
PAGE_LOADED = "startup: first page loaded"


class Startup(ShellTestCase):
    def picture(self, inst, window, name):
        """A picture of the startup page once it has loaded; nothing is asserted on it."""
        self.assertTrue(wait_for(lambda: PAGE_LOADED in inst.stderr()), inst.stderr())
        inst.screenshot(window, name)

    def test_normal_start_launches_the_backend_with_its_arguments(self):
        inst = self.instance(scenario=QUIET, env={"OMBELUNE_STARTUP_TIMES": "1"})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        launch = wait_for(inst.launches)
        self.assertEqual(len(launch), 1)
        self.assertEqual(launch[0]["argv"],
                         [os.path.join(inst.res, "runtime", "lanceur.py"), "demarrer"])
        self.assertEqual(os.path.realpath(launch[0]["cwd"]), os.path.realpath(inst.res))
        self.assertEqual(inst.title(window), "Ombelune Desktop")
        # Desktops tie the window to com.ombelune.locale.desktop by its class.
        self.assertEqual(run("xprop", "-id", window, "WM_CLASS").stdout.strip(),
                         'WM_CLASS(STRING) = "com.ombelune.locale", "com.ombelune.locale"')
        geometry = inst.geometry(window)
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), ("920", "580"))
        self.picture(inst, window, "main-window.png")
        self.assertIsNone(proc.poll())

    def test_missing_runtime_leaves_the_window_and_closing_it_ends_with_0(self):
        inst = self.instance(with_python=False, env={"OMBELUNE_STARTUP_TIMES": "1"})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.picture(inst, window, "launch-failure.png")  # the page's error panel with the reason
        self.assertEqual(inst.launches(), [])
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
        self.assertIsNotNone(inst.main_window(first), inst.stderr())
        self.assertTrue(wait_for(lambda: len(inst.launches()) == 1))
        second = inst.start()
        self.assertEqual(inst.wait_exit(second), 0)
        self.assertIsNone(first.poll(), inst.stderr())
        self.assertTrue(wait_for(lambda: len(inst.windows(first)) == 1), inst.windows(first))
        self.assertEqual(inst.windows(second), [])
        self.assertEqual(len(inst.launches()), 1)
        self.assertIsNone(first.poll())


if __name__ == "__main__":
    unittest.main()
