"""Pop-up windows, links to new windows, downloads and their dialogs."""
import json
import os
import unittest
import urllib.parse

from harness import ShellTestCase, run, wait_for
from keyboard import press, take_keyboard
from xdg_open_recorder import recorded

READY = [{"say": "PRET {base}"}]


def click(*link_ids):
    """Each link clicked in a page of its own, the next once the click before has happened."""
    actions = READY + [{"served": "/dashboard/"}]
    for link_id in link_ids:
        actions += [{"say": "OUVRIR {base}/clic/%s/" % link_id},
                    {"served": "/clique/%s" % link_id}]
    return {"script": actions}


class Windows(ShellTestCase):
    def start(self, scenario, existing=(), **kw):
        """A run with its own download folder, where the files named in `existing` are already
        there when the program starts."""
        inst = self.instance(scenario=scenario, **kw)
        downloads = os.path.join(inst.root, "Téléchargements")
        os.makedirs(downloads)
        for name in existing:
            open(os.path.join(downloads, name), "w").close()
        with open(os.path.join(inst.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
        inst.downloads = downloads
        inst.env["LANGUAGE"] = "fr_FR"
        log = inst.record_opened()
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        return inst, proc, window, log

    def titles(self, inst, proc):
        return sorted(inst.title(w) for w in inst.windows(proc))

    def window_titled(self, inst, proc, title):
        found = wait_for(lambda: [w for w in inst.windows(proc) if inst.title(w) == title])
        self.assertTrue(found, (title, self.titles(inst, proc), inst.stderr()))
        return found[0]

    def open_saved_invoice(self, inst, proc, log):
        """Waits for facture.pdf in the download folder, presses the default button of the
        dialog that tells of it, and waits for the file to be handed to the system: its path."""
        saved = os.path.join(inst.downloads, "facture.pdf")
        self.assertTrue(wait_for(lambda: os.path.exists(saved)), os.listdir(inst.downloads))
        dialog = self.window_titled(inst, proc, "Téléchargement")
        self.assertTrue(take_keyboard(dialog), inst.stderr())
        press("Return")
        self.assertTrue(wait_for(lambda: any(saved in line for line in recorded(log))),
                        recorded(log))
        return saved

    def test_blob_and_blank_documents_get_popups_of_their_own(self):
        inst, proc, window, _ = self.start(dict(click("blob", "vide"), probe=True), language="en")
        self.assertTrue(wait_for(lambda: self.titles(inst, proc) ==
                                 ["Clic", "Document blob", "Fenêtre vide"]),
                        self.titles(inst, proc))
        # The desktop global, in the main window's page and in the pop-up's.
        desktop = {"version": os.environ["OMB_VERSION"], "edition": "locale",
                   "plateforme": "windows", "langue": "en"}
        state = inst.wait_page(lambda s: s.get("bureau") and s["bureau"]["classe"])
        self.assertEqual(state and state["bureau"],
                         {"globale": desktop, "figee": True, "classe": True}, inst.page_states())
        reports = wait_for(lambda: [p for p in inst.http_paths() if p.startswith("/bureau?")])
        self.assertTrue(reports, inst.http_paths())
        self.assertEqual(json.loads(urllib.parse.unquote(reports[0].partition("?")[2])), desktop)

    def test_popup_that_closes_itself_goes_away(self):
        scenario = dict(click("blob-ferme"), popup_close_hold="fermer-popup")
        inst, proc, window, _ = self.start(scenario)
        # The pop-up waits for the test's word before it closes itself.
        self.window_titled(inst, proc, "Se ferme")
        inst.release("fermer-popup")
        self.assertTrue(wait_for(lambda: self.titles(inst, proc) == ["Clic"]),
                        self.titles(inst, proc))

    def test_new_window_link_to_the_application_moves_the_main_window(self):
        inst, proc, window, _ = self.start(click("nouvel-onglet"))
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2"), inst.stderr())
        self.assertEqual(len(inst.windows(proc)), 1)

    def test_download_is_saved_and_opened_from_the_dialog(self):
        inst, proc, window, log = self.start(click("facture"))
        self.open_saved_invoice(inst, proc, log)

    def test_taken_name_gets_a_free_one(self):
        inst, proc, window, log = self.start(click("facture"), existing=["facture.pdf"])
        self.assertTrue(wait_for(lambda: os.path.exists(
            os.path.join(inst.downloads, "facture (1).pdf"))), os.listdir(inst.downloads))

    def test_failed_download_shows_a_warning(self):
        # Both download dialogs bear the same title; only the one for a saved file opens it when
        # its default button is pressed. A download that works comes after the failed one.
        scenario = click("manquant")
        scenario["script"] += [{"hold": "ensuite"}, {"say": "OUVRIR {base}/clic/facture/"}]
        inst, proc, window, log = self.start(scenario)
        warning = self.window_titled(inst, proc, "Téléchargement")
        self.assertTrue(take_keyboard(warning), inst.stderr())
        press("Return")
        self.assertTrue(wait_for(lambda: warning not in inst.windows(proc)),
                        self.titles(inst, proc))
        inst.release("ensuite")
        saved = self.open_saved_invoice(inst, proc, log)
        self.assertEqual([line for line in recorded(log) if saved not in line], [])

    def test_popup_geometry_is_the_place_asked_for_then_restored_in_a_later_run(self):
        inst, proc, window, _ = self.start(click("blob"))
        popup = self.window_titled(inst, proc, "Document blob")
        # First where the page asked for it (left=40,top=50), its frame included, which the
        # engine tells only once the window is ready to show; at the pop-ups' own size, not
        # the one asked for (300 x 200).
        self.assertTrue(wait_for(lambda: inst.frame(popup)[:2] == (40, 50)), inst.frame(popup))
        self.assertEqual(self.geometry(inst, popup)[2:], ("1100", "800"))
        run("xdotool", "windowsize", "--sync", popup, "640", "420")
        run("xdotool", "windowmove", "--sync", popup, "200", "150")
        # The program sees the new geometry before the close request, which X delivers later.
        self.assertTrue(wait_for(lambda: self.geometry(inst, popup)[2:] == ("640", "420")),
                        inst.geometry(popup))
        before = self.geometry(inst, popup)
        run("wmctrl", "-i", "-c", popup)
        self.assertTrue(wait_for(lambda: len(inst.windows(proc)) == 1), self.titles(inst, proc))
        os.killpg(proc.pid, 9)
        proc.wait()
        proc = inst.start()
        popup = self.window_titled(inst, proc, "Document blob")
        self.assertTrue(wait_for(lambda: self.geometry(inst, popup) == before),
                        (inst.geometry(popup), before))

    @staticmethod
    def geometry(inst, window):
        g = inst.geometry(window)
        return tuple(g.get(k) for k in ("X", "Y", "WIDTH", "HEIGHT"))


if __name__ == "__main__":
    unittest.main()
