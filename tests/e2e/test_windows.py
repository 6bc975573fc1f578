"""Pop-up windows, links to new windows, downloads and their dialogs."""
import os
import time
import unittest

from harness import ShellTestCase, run, wait_for
from xdg import install_recorder, opened

READY = [{"say": "PRET {base}"}]


def click(*link_ids, pause=1.5):
    actions = list(READY)
    for link_id in link_ids:
        actions += [{"sleep": pause}, {"say": "OUVRIR {base}/clic/%s/" % link_id}]
    return {"script": actions}


class Windows(ShellTestCase):
    def start(self, scenario, **kw):
        inst = self.instance(scenario=scenario, **kw)
        downloads = os.path.join(inst.root, "Téléchargements")
        os.makedirs(downloads)
        with open(os.path.join(inst.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
        inst.downloads = downloads
        inst.env["LANGUAGE"] = "fr_FR"
        log = install_recorder(inst)
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertIsNotNone(window, inst.stderr())
        return inst, proc, window, log

    def titles(self, inst, proc):
        return sorted(inst.title(w) for w in inst.windows(proc))

    def test_blob_and_blank_documents_get_popups_of_their_own(self):
        inst, proc, window, _ = self.start(click("blob", "vide"))
        self.assertTrue(wait_for(lambda: self.titles(inst, proc) ==
                                 ["Clic", "Document blob", "Fenêtre vide"], 30),
                        self.titles(inst, proc))

    def test_popup_that_closes_itself_goes_away(self):
        inst, proc, window, _ = self.start(click("blob-ferme"))
        self.assertTrue(wait_for(lambda: "Se ferme" in self.titles(inst, proc), 30))
        self.assertTrue(wait_for(lambda: self.titles(inst, proc) == ["Clic"], 15),
                        self.titles(inst, proc))

    def test_new_window_link_to_the_application_moves_the_main_window(self):
        inst, proc, window, _ = self.start(click("nouvel-onglet"))
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2", 30))
        self.assertEqual(len(inst.windows(proc)), 1)

    def test_download_is_saved_and_opened_from_the_dialog(self):
        inst, proc, window, log = self.start(click("facture"))
        saved = os.path.join(inst.downloads, "facture.pdf")
        self.assertTrue(wait_for(lambda: os.path.exists(saved), 30), os.listdir(inst.downloads))
        dialog = wait_for(lambda: [w for w in inst.windows(proc)
                                   if inst.title(w) == "Téléchargement"], 15)
        self.assertTrue(dialog, self.titles(inst, proc))
        inst.screenshot(dialog[0], "download-dialog.png")
        run("xdotool", "windowactivate", "--sync", dialog[0])
        time.sleep(0.3)
        run("xdotool", "key", "Return")
        self.assertTrue(wait_for(lambda: any(saved in line for line in opened(log)), 15),
                        opened(log))

    def test_taken_name_gets_a_free_one(self):
        inst, proc, window, log = self.start(click("facture"), )
        open(os.path.join(inst.downloads, "facture.pdf"), "w").close()
        # The file above exists before the click, which comes 1.5 s after the dashboard.
        self.assertTrue(wait_for(lambda: os.path.exists(
            os.path.join(inst.downloads, "facture (1).pdf")), 30), os.listdir(inst.downloads))

    def test_failed_download_shows_a_warning(self):
        inst, proc, window, log = self.start(click("manquant"))
        dialog = wait_for(lambda: [w for w in inst.windows(proc)
                                   if inst.title(w) == "Téléchargement"], 30)
        self.assertTrue(dialog, self.titles(inst, proc))
        inst.screenshot(dialog[0], "download-failed.png")

    def test_popup_geometry_is_restored_in_a_later_run(self):
        inst, proc, window, _ = self.start(click("blob"))
        popup = wait_for(lambda: [w for w in inst.windows(proc)
                                  if inst.title(w) == "Document blob"], 30)
        self.assertTrue(popup)
        run("xdotool", "windowsize", "--sync", popup[0], "640", "420")
        run("xdotool", "windowmove", "--sync", popup[0], "200", "150")
        time.sleep(0.5)
        before = inst.geometry(popup[0])
        run("wmctrl", "-i", "-c", popup[0])
        self.assertTrue(wait_for(lambda: len(inst.windows(proc)) == 1, 10))
        os.killpg(proc.pid, 9)
        proc.wait()
        proc = inst.start()
        popup = wait_for(lambda: [w for w in inst.windows(proc)
                                  if inst.title(w) == "Document blob"], 30)
        self.assertTrue(popup)
        time.sleep(0.5)
        after = inst.geometry(popup[0])
        self.assertEqual((after["WIDTH"], after["HEIGHT"]), (before["WIDTH"], before["HEIGHT"]))
        self.assertEqual((after["X"], after["Y"]), (before["X"], before["Y"]))


if __name__ == "__main__":
    unittest.main()
