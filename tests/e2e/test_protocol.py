"""The backend's lines drive the window; restarts, quits and the stop at the deadline."""
import os
import time
import unittest

from harness import ShellTestCase, wait_for

READY = [{"say": "ETAPE Préparation…"}, {"sleep": 0.3}, {"say": "ETAPE Connexion au serveur…"},
         {"sleep": 0.3}, {"say": "PRET {base}"}]
QUIT_PAGE = READY + [{"sleep": 1.5}, {"say": "OUVRIR {base}/quitter/"}]


class Protocol(ShellTestCase):
    def test_pret_moves_the_maximized_window_to_the_dashboard(self):
        inst = self.instance(scenario={"script": READY})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.assertTrue(wait_for(lambda: "/dashboard/" in inst.http_paths()), inst.stderr())
        self.assertTrue(wait_for(lambda: inst.title(window) == "Tableau de bord"))
        self.assertTrue(wait_for(lambda: "MAXIMIZED_VERT" in inst.wm_state(window)))
        self.assertIn("MAXIMIZED_HORZ", inst.wm_state(window))
        self.check_pause_before(inst, "PRET", "/dashboard/")

    def check_pause_before(self, inst, line, path):
        # The page gets its quarter of a second between the line and the move; a busy machine
        # only makes the gap longer.
        self.assertGreaterEqual(inst.request_time(path) - inst.said_time(line), 0.25)

    def test_restart_request_stops_the_backend_and_starts_a_new_process(self):
        inst = self.instance(scenario={"script": READY + [
            {"first_launch": [{"sleep": 0.5}, {"say": "REDEMARRER"}]}]})
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc, 30), 0, inst.stderr())
        self.assertIn("ARRET", inst.stdin_lines())
        launches = wait_for(lambda: len(inst.launches()) >= 2 and inst.launches())
        self.assertTrue(launches, inst.launches())
        first, second = launches[0], launches[1]
        self.assertNotEqual(first["pid"], second["pid"])
        self.assertNotEqual(second["ppid"], proc.pid)
        self.assertTrue(wait_for(lambda: inst.windows(second["ppid"])))
        self.assertTrue(inst.alive(second["ppid"]))

    def test_backend_and_restarted_program_get_the_environment_as_received(self):
        # The CPU renderer sets an engine switch for this process alone.
        inst = self.instance(scenario={"script": READY + [
            {"first_launch": [{"sleep": 0.5}, {"say": "REDEMARRER"}]}]},
            env={"OMBELUNE_RENDERER": "cpu"})
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc, 30), 0, inst.stderr())
        launches = wait_for(lambda: len(inst.launches()) >= 2 and inst.launches())
        self.assertTrue(launches, inst.launches())
        with open("/proc/%d/environ" % launches[1]["ppid"], "rb") as f:
            restarted = dict(entry.decode().split("=", 1) for entry in f.read().split(b"\0")
                             if entry)
        self.assertEqual(restarted, inst.env)
        for launch in launches:
            self.assertNotIn("WEBKIT_DISABLE_DMABUF_RENDERER", launch["env"])
            self.assertEqual(launch["env"]["OMBELUNE_RENDERER"], "cpu")

    def test_quit_marker_sends_arret_and_exits_0(self):
        inst = self.instance(scenario={"script": QUIT_PAGE})
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc, 30), 0, inst.stderr())
        self.assertIn("ARRET", inst.stdin_lines())
        self.assertIn("/quitter/", inst.http_paths())
        self.check_pause_before(inst, "OUVRIR", "/quitter/")

    def check_killed_at_the_deadline(self, seconds, env=None):
        inst = self.instance(scenario={"script": QUIT_PAGE, "ignore_arret": True}, env=env)
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        ended = time.monotonic()
        backend = inst.launches()[0]["pid"]
        self.assertTrue(wait_for(lambda: not inst.alive(backend)))
        self.assertEqual(inst.stdin_lines()[:2], ["ARRET", "<EOF>"])
        # Measured from the quit page, which the backend served before the stop began: an
        # earlier kill would show as a shorter time, a busy machine only as a longer one.
        self.assertGreaterEqual(ended - inst.request_time("/quitter/"), seconds)

    def test_backend_ignoring_arret_is_killed_at_the_deadline(self):
        self.check_killed_at_the_deadline(2, env={"OMBELUNE_TEST_STOP_SECONDS": "2"})

    @unittest.skipUnless(os.environ.get("OMB_SLOW_TESTS", "1") == "1", "slow test disabled")
    def test_backend_ignoring_arret_is_killed_after_90_seconds(self):
        self.check_killed_at_the_deadline(90)


if __name__ == "__main__":
    unittest.main()
