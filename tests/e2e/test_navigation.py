"""Outside links go to the system's handler; the close request asks first, then stops cleanly."""
import time
import unittest

from harness import ShellTestCase, run, wait_for
from xdg import install_recorder, opened

READY = [{"say": "PRET {base}"}]


def keys(window, *names):
    run("xdotool", "windowactivate", "--sync", window)
    time.sleep(0.3)
    for name in names:
        run("xdotool", "key", "--clearmodifiers", name)
        time.sleep(0.2)


class OutsideLinks(ShellTestCase):
    def clicked(self, link_id):
        inst = self.instance(scenario={"script": READY + [
            {"sleep": 1.5}, {"say": "OUVRIR {base}/clic/%s/" % link_id}]})
        log = install_recorder(inst)
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.assertTrue(wait_for(lambda: inst.title(window) == "Clic"), inst.stderr())
        return inst, window, log

    def test_links_with_an_outside_scheme_go_to_the_default_handler(self):
        for link_id, url in [("exterieur", "https://example.com/"),
                             ("injoignable", "https://injoignable.invalid/"),
                             ("courriel", "mailto:contact@example.com")]:
            with self.subTest(link_id):
                inst, window, log = self.clicked(link_id)
                self.assertTrue(wait_for(lambda: url in opened(log)), opened(log))
                time.sleep(0.5)
                self.assertEqual(inst.title(window), "Clic")

    def test_file_link_does_nothing(self):
        inst, window, log = self.clicked("fichier")
        time.sleep(2)
        self.assertEqual(opened(log), [])
        self.assertEqual(inst.title(window), "Clic")


class CloseRequest(ShellTestCase):
    def ready(self, language=None):
        inst = self.instance(scenario={"script": READY}, language=language)
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.assertTrue(wait_for(lambda: inst.title(window) == "Tableau de bord"), inst.stderr())
        return inst, proc, window

    def test_confirming_with_the_keyboard_stops_the_backend_and_exits_0(self):
        inst, proc, window = self.ready()
        inst.request_close(window)
        time.sleep(3)  # the backdrop's blur takes a while to paint under software rendering
        self.assertIsNone(proc.poll())
        inst.screenshot(window, "quit-overlay-fr.png")
        keys(window, "Tab", "Return")
        self.assertEqual(inst.wait_exit(proc, 30), 0, inst.stderr())
        self.assertIn("ARRET", inst.stdin_lines())

    def test_escape_dismisses_and_the_program_stays(self):
        inst, proc, window = self.ready()
        inst.request_close(window)
        time.sleep(1)
        keys(window, "Escape")
        time.sleep(1)
        self.assertIsNone(proc.poll())
        self.assertNotIn("ARRET", inst.stdin_lines())
        # Asked again, the overlay is back and still works.
        inst.request_close(window)
        time.sleep(1)
        keys(window, "Tab", "Return")
        self.assertEqual(inst.wait_exit(proc, 30), 0)

    def test_arabic_overlay_picture(self):
        inst, proc, window = self.ready(language="ar")
        inst.request_close(window)
        time.sleep(3)
        inst.screenshot(window, "quit-overlay-ar.png")
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main()
