"""The program on a Wayland desktop (headless mutter): its window as the compositor sees it, and
every way it ends, with the exit codes it has on X11."""
import json
import os
import unittest

from harness import WINDOW_MAPPED, ShellTestCase, wait_for
from remote_page import Inspector
import startup_page
from wayland import CLOSE_KEYS

APP_ID = "com.ombelune.locale"
TITLE = "Ombelune Desktop"
DASHBOARD = "Tableau de bord"
READY = [{"say": "ETAPE Préparation…"}, {"sleep": 0.3}, {"say": "PRET {base}"}]


class WaylandTestCase(ShellTestCase):
    def start_shown(self, inst, env=None):
        """Starts the program; returns it once the compositor shows its main window."""
        proc = inst.start(env)
        # The startup page, or already the application when the backend was quick.
        shown = wait_for(lambda: inst.compositor.shown_since(0, (TITLE, DASHBOARD)) or
                         proc.poll() is not None)
        self.assertIsNone(proc.poll(), inst.stderr())
        self.assertTrue(shown, (inst.compositor.toplevels(), inst.stderr()))
        # ... and the program saw its window mapped.
        self.assertTrue(wait_for(lambda: WINDOW_MAPPED in inst.stderr()), inst.stderr())
        return proc

    def assert_ends(self, inst, proc, code):
        """The process ends with `code` within the test's limit (on Wayland a faulty exit hangs
        for ever: the limit turns it into a failure)."""
        self.assertEqual(inst.wait_exit(proc), code, inst.stderr())


class Window(WaylandTestCase):
    def test_main_window_is_shown_with_the_application_id(self):
        inst = self.instance(scenario={"script": [{"say": "ETAPE Préparation…"}]})
        proc = self.start_shown(inst)
        [window] = inst.compositor.shown()
        # What the compositor received: desktops match it to com.ombelune.locale.desktop.
        self.assertEqual(window.app_id, APP_ID)
        launch = wait_for(inst.launches)
        self.assertEqual(launch[0]["argv"],
                         [os.path.join(inst.res, "runtime", "lanceur.py"), "demarrer"])
        self.assertIsNone(proc.poll())


class Exits(WaylandTestCase):
    def test_every_exit_ends_the_process_with_its_code(self):
        # Each end waits until the window shows the application, a page at rest: a program
        # whose loop sleeps in the compositor's socket is where the quit used to hang.
        cases = [
            ("end of the backend's output", [{"exit": 0}], 1),
            ("backend crash", [{"exit": 139}], 1),
            ("quit marker, safe close", [{"say": "OUVRIR {base}/quitter/"}], 0),
        ]
        for name, end, code in cases:
            with self.subTest(name):
                inst = self.instance(scenario={"script": READY + [{"hold": "fin"}] + end})
                proc = self.start_shown(inst)
                self.assertTrue(wait_for(lambda: inst.compositor.shown(DASHBOARD)),
                                inst.compositor.toplevels())
                inst.release("fin")
                self.assert_ends(inst, proc, code)
                if code == 0:
                    self.assertIn("ARRET", inst.stdin_lines())
            self.doCleanups()

    def test_closing_the_window_after_a_failed_launch_exits_0(self):
        inst = self.instance(with_python=False, env=startup_page.ENV)
        inspector = Inspector()
        proc = self.start_shown(inst, inspector.env())
        [window] = inst.compositor.shown(TITLE)
        self.assertEqual(startup_page.shown_errors(inspector),
                         [startup_page.missing_runtime_text(inst)], inst.stderr())
        self.assertTrue(wait_for(lambda: inst.compositor.focused() == window),
                        inst.compositor.toplevels())
        self.assertIsNone(proc.poll())
        inst.compositor.press(*CLOSE_KEYS)  # a close request from the compositor
        self.assert_ends(inst, proc, 0)
        self.assertEqual(inst.launches(), [])

    def test_second_launch_exits_0_and_the_first_runs_on(self):
        inst = self.instance(scenario={"script": [{"say": "ETAPE Préparation…"}]})
        first = self.start_shown(inst)
        self.assertTrue(wait_for(lambda: len(inst.launches()) == 1), inst.stderr())
        second = inst.start()
        self.assertEqual(inst.wait_exit(second), 0, inst.stderr(1))
        self.assertIsNone(first.poll())
        self.assertEqual(len(inst.compositor.shown(TITLE)), 1)
        self.assertEqual(len(inst.launches()), 1)

    def test_restart_request_starts_a_new_process_whose_window_is_shown(self):
        inst = self.instance(scenario={"script": READY + [
            {"first_launch": [{"hold": "redemarrer"}, {"say": "REDEMARRER"}]}]})
        proc = self.start_shown(inst)
        before = len(inst.compositor.toplevels()[0])
        inst.release("redemarrer")
        self.assert_ends(inst, proc, 0)
        self.assertIn("ARRET", inst.stdin_lines())
        launches = wait_for(lambda: len(inst.launches()) >= 2 and inst.launches())
        self.assertTrue(launches, inst.stderr())
        restarted = launches[1]["ppid"]
        self.assertNotEqual(restarted, proc.pid)
        # The new process's own window is on screen.
        self.assertTrue(wait_for(lambda: inst.compositor.shown_since(
            before, (TITLE, DASHBOARD))), inst.compositor.toplevels())
        self.assertTrue(inst.alive(restarted))


class PopupState(WaylandTestCase):
    def test_popup_state_has_its_size_and_no_made_up_position(self):
        # A pop-up opens, then the backend's quit page ends the run: its state is saved on the
        # way out. Wayland tells no client where its windows are.
        script = READY + [{"served": "/dashboard/"}, {"say": "OUVRIR {base}/clic/blob/"},
                          {"served": "/clique/blob"}, {"hold": "quitter"},
                          {"say": "OUVRIR {base}/quitter/"}]
        inst = self.instance(scenario={"script": script})
        proc = self.start_shown(inst)
        self.assertTrue(wait_for(lambda: inst.compositor.shown("Document blob")),
                        inst.compositor.toplevels())
        inst.release("quitter")
        self.assert_ends(inst, proc, 0)
        path = os.path.join(inst.env["XDG_CONFIG_HOME"], APP_ID, ".window-state.json")
        with open(path) as f:
            saved = json.load(f)
        [(label, state)] = saved.items()
        self.assertEqual((state["x"], state["y"]), (0, 0), saved)  # no position
        self.assertGreater(state["width"], 0)
        self.assertGreater(state["height"], 0)


if __name__ == "__main__":
    unittest.main()
