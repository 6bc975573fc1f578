"""Outside links go to the system's handler; the close request asks first, then stops cleanly."""
import unittest

from harness import ShellTestCase, wait_for
from keyboard import press, take_keyboard
from xdg_open_recorder import recorded

READY = [{"say": "PRET {base}"}]


class OutsideLinks(ShellTestCase):
    def clicked(self, link_id, then=()):
        """A run whose page has clicked `link_id`; the stand-in then goes on with `then`."""
        inst = self.instance(scenario={"probe": True, "script": READY + [
            {"served": "/dashboard/"}, {"say": "OUVRIR {base}/clic/%s/" % link_id}] + list(then)})
        log = inst.record_opened()
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.assertTrue(wait_for(lambda: "/clique/%s" % link_id in inst.http_paths()),
                        (inst.http_paths(), inst.stderr()))
        return inst, window, log

    def assert_page_stays(self, inst, window):
        # The clicked page still answers after the click: the keyboard moves to its first link.
        self.assertTrue(take_keyboard(window), inst.stderr())
        self.assertTrue(inst.wait_page(lambda s: s["clavier"]), inst.page_state())
        press("Tab")
        self.assertTrue(inst.wait_page(lambda s: s["actif"] == "A"), inst.page_state())
        self.assertEqual(inst.title(window), "Clic")

    def test_links_with_an_outside_scheme_go_to_the_default_handler(self):
        for link_id, url in [("exterieur", "https://example.com/"),
                             ("injoignable", "https://injoignable.invalid/"),
                             ("courriel", "mailto:contact@example.com")]:
            with self.subTest(link_id):
                inst, window, log = self.clicked(link_id)
                self.assertTrue(wait_for(lambda: url in recorded(log)), recorded(log))
                self.assert_page_stays(inst, window)
                self.assertEqual(recorded(log), [url])
            self.doCleanups()  # each case's program goes before the next starts

    def test_file_link_does_nothing(self):
        # A mail link clicked afterwards reaches the handler: the file link never went there.
        inst, window, log = self.clicked("fichier", then=[
            {"hold": "suivant"}, {"say": "OUVRIR {base}/clic/courriel/"}])
        self.assert_page_stays(inst, window)
        inst.release("suivant")
        self.assertTrue(wait_for(lambda: recorded(log)), inst.stderr())
        self.assertEqual(recorded(log), ["mailto:contact@example.com"])


class CloseRequest(ShellTestCase):
    def ready(self, language=None):
        inst = self.instance(scenario={"script": READY, "probe": True}, language=language)
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        self.assertTrue(wait_for(lambda: inst.title(window) == "Tableau de bord"), inst.stderr())
        self.assertTrue(take_keyboard(window), inst.stderr())
        return inst, proc, window

    def ask_to_close(self, inst, window):
        """A close request; returns once the overlay is there with the keyboard on its first
        button."""
        inst.request_close(window)
        self.assertTrue(inst.wait_page(lambda s: s["quitter"] == "ouvert" and s["clavier"] and
                                       s["actif"] == "omq-rester"),
                        (inst.page_state(), inst.stderr()))

    def confirm_with_the_keyboard(self, inst):
        press("Tab")
        self.assertTrue(inst.wait_page(lambda s: s["actif"] == "omq-fermer" and s["clavier"]),
                        inst.page_state())
        press("Return")

    def test_confirming_with_the_keyboard_stops_the_backend_and_exits_0(self):
        inst, proc, window = self.ready()
        self.ask_to_close(inst, window)
        self.assertIsNone(proc.poll())
        self.confirm_with_the_keyboard(inst)
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        self.assertIn("ARRET", inst.stdin_lines())

    def test_escape_dismisses_and_the_program_stays(self):
        inst, proc, window = self.ready()
        self.ask_to_close(inst, window)
        press("Escape")
        self.assertTrue(inst.wait_page(lambda s: s["quitter"] == ""), inst.page_state())
        # Asked again, the overlay is back: no quit began, since a quit under way shows none.
        self.ask_to_close(inst, window)
        self.assertIsNone(proc.poll())
        self.assertNotIn("ARRET", inst.stdin_lines())
        # ... and it still works.
        self.confirm_with_the_keyboard(inst)
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())


if __name__ == "__main__":
    unittest.main()
