"""Stay during start-up: the overlay's Stay loads "/dashboard/" on the startup page's origin,
which is the startup page again; it starts afresh and the backend's lines still reach it."""
import unittest

from harness import ShellTestCase, wait_for
from keyboard import press, take_keyboard
from pixels import capture

HELD = [{"hold": "debut"},  # until the page has defined its hooks
        {"say": "ETAPE Démarrage d'Ombelune…"},  # level 78
        {"hold": "rester"},
        {"say": "ETAPE Création des tables…"},  # level 62 on a page that starts at 6
        {"hold": "erreur"},
        {"say": "ERREUR La base de données est introuvable."},
        {"hold": "fin"}]
TRACK = 440  # the panel's bar at the default window size


def fill(r, g, b):
    """The bar's fill: light blue to brand blue, not dimmed by anything over it."""
    return b >= 200 and g >= 150 and r <= 110


def stay_button(r, g, b):
    """The overlay's Stay button: #1ea0e6 to #0b5fc0."""
    return r <= 45 and 85 <= g <= 165 and 185 <= b <= 235 and b - g >= 60


def error_red(r, g, b):
    """The error panel's border and title: #ff6b6b and #ff8a8a."""
    return r >= 230 and 90 <= g <= 150 and 90 <= b <= 150


class StartupStay(ShellTestCase):
    def test_stay_starts_the_page_afresh_and_the_backend_still_reaches_it(self):
        inst = self.instance(scenario={"script": HELD})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())

        def bar():
            # The panel's rows: the word-mark above is blue too.
            return capture(window).widest(fill, top=0.7)

        # The script draws the bar once it has run, and it defines the hooks in the same go.
        self.assertTrue(wait_for(lambda: bar() > 0.1 * TRACK), inst.stderr())
        inst.release("debut")
        self.assertTrue(wait_for(lambda: bar() >= 0.7 * TRACK), bar())
        inst.request_close(window)
        self.assertTrue(wait_for(lambda: capture(window).count(stay_button) >= 1500),
                        inst.stderr())
        self.assertTrue(take_keyboard(window), inst.stderr())
        press("Return")  # the focused button: Stay
        # The page starts over: its bar shows again (wider than the percentage beside it), creeping
        # from 0 towards 20 % at most, which the script draws (so its hooks are defined) only on
        # a styled page.
        fresh = wait_for(lambda: 0.1 * TRACK < bar() <= 0.3 * TRACK)
        inst.screenshot(window, "startup-after-stay.png")
        self.assertTrue(fresh, bar())

        inst.release("rester")
        self.assertTrue(wait_for(lambda: bar() >= 0.55 * TRACK), bar())
        inst.release("erreur")
        self.assertTrue(wait_for(lambda: capture(window).count(error_red) >= 60))
        inst.screenshot(window, "startup-after-stay-error.png")
        self.assertIsNone(proc.poll())
        self.assertNotIn("ARRET", inst.stdin_lines())


if __name__ == "__main__":
    unittest.main()
