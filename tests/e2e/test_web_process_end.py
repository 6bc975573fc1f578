"""A window whose web process ends (a crash, an out-of-memory kill, the engine's own kill) shows
its page again once, and stays closable whatever happens to that process afterwards."""
import os
import signal
import unittest

from harness import ShellTestCase, live_processes, run, wait_for

PAGE2 = [{"say": "OUVRIR {base}/page2/"}]
DIALOG_ROLE = "ombelune-message-dialog"
CANNOT_DRAW = "Le contenu de la fenêtre n'a pas pu être dessiné :"


def message_dialogs(inst, proc):
    """The program's message dialogs on screen."""
    return [w for w in inst.windows(proc)
            if '"%s"' % DIALOG_ROLE in run("xprop", "-id", w, "WM_WINDOW_ROLE").stdout]


def children(pid, name_prefix):
    """The program's helper processes whose name begins with `name_prefix`."""
    return [child for child, name, fields in live_processes()
            if int(fields[1]) == pid and name.startswith(name_prefix)]


class WebProcessEnd(ShellTestCase):
    def kill_helpers(self, inst, proc, name_prefix):
        pids = wait_for(lambda: children(proc.pid, name_prefix))
        self.assertTrue(pids, inst.stderr())
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: not any(inst.alive(p) for p in pids)))

    def close_until_it_exits(self, inst, proc, window):
        """Close requests, one at a time, until the program ends: the program may learn of the
        process's end after a request already went out."""
        def closed():
            inst.request_close(window)
            return inst.wait_exit(proc, 0.5) is not None
        self.assertTrue(wait_for(closed), inst.stderr())
        return proc.returncode

    def test_page_comes_back_once_then_the_window_still_closes_safely(self):
        inst = self.instance(scenario={"script": PAGE2})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2"), inst.stderr())

        self.kill_helpers(inst, proc, "WebKitWebProces")
        self.assertTrue(wait_for(lambda: inst.http_paths().count("/page2/") == 2),
                        inst.http_paths())
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2"), inst.stderr())
        inst.screenshot(window, "page-back-after-its-web-process-ended.png")

        # Ends again: the window stays as it is, and a close request stops the backend.
        self.kill_helpers(inst, proc, "WebKitWebProces")
        self.assertEqual(self.close_until_it_exits(inst, proc, window), 0)
        self.assertEqual(inst.stdin_lines()[:1], ["ARRET"])
        self.assertEqual(inst.http_paths().count("/page2/"), 2)

    def test_redirect_to_a_file_address_leaves_the_page_shown_before(self):
        # The engine ends the web process of a main frame redirected to a file: address.
        inst = self.instance(scenario={"script": PAGE2 + [
            {"served": "/page2/"}, {"hold": "suite"}, {"say": "OUVRIR {base}/vers-fichier/"}]})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2"), inst.stderr())
        inst.release("suite")
        self.assertTrue(wait_for(lambda: "/vers-fichier/" in inst.http_paths()))
        self.assertTrue(wait_for(lambda: inst.http_paths().count("/page2/") == 2),
                        inst.http_paths())
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2"), inst.stderr())
        inst.screenshot(window, "page-back-after-a-redirect-to-a-file.png")

    def test_network_process_that_ends_is_started_again_by_the_engine(self):
        inst = self.instance(scenario={"script": PAGE2 + [
            {"hold": "suite"}, {"say": "OUVRIR {base}/dashboard/"}]})
        proc = inst.start()
        window = inst.main_window(proc)
        self.assertTrue(wait_for(lambda: inst.title(window) == "Page 2"), inst.stderr())
        self.kill_helpers(inst, proc, "WebKitNetworkP")
        inst.release("suite")
        # The next page loads: the engine started a network process again by itself.
        self.assertTrue(wait_for(lambda: inst.title(window) == "Tableau de bord"), inst.stderr())

    def test_window_whose_web_process_never_draws_says_why_then_closes_safely(self):
        # EGL broken as a whole: every web process ends as it starts, on the CPU renderer (this
        # machine has no render node) as on the GPU one.
        broken_egl = {"EGL_PLATFORM": "invalid", "__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent",
                      "LANGUAGE": "fr"}
        cases = [("cpu", {}, "dessin par le processeur (CPU)"),
                 ("gpu", {"OMBELUNE_RENDERER": "gpu"}, "accéléré par la carte graphique (GPU)")]
        for name, env, renderer in cases:
            with self.subTest(name):
                inst = self.instance(scenario={"script": PAGE2}, env=dict(broken_egl, **env))
                proc = inst.start()
                dialogs = wait_for(lambda: message_dialogs(inst, proc))
                self.assertTrue(dialogs, inst.stderr())
                [dialog] = dialogs
                self.assertEqual(inst.title(dialog), "Ombelune Desktop")
                said = CANNOT_DRAW + " le processus d'affichage s'est arrêté avant la première " \
                    "page (arrêt brutal). Rendu essayé : %s. Fermez la fenêtre pour quitter " \
                    "Ombelune.\n" % renderer
                self.assertIn("Ombelune Desktop: " + said, inst.stderr())
                inst.screenshot(dialog, "cannot-draw-message-%s.png" % name)
                [window] = [w for w in inst.windows(proc) if w != dialog]
                self.assertTrue(wait_for(lambda: inst.launches()), inst.stderr())
                self.assertEqual(self.close_until_it_exits(inst, proc, window), 0)
                self.assertIn("ARRET", inst.stdin_lines())
                self.assertEqual(inst.stderr().count(CANNOT_DRAW), 1, inst.stderr())
            self.doCleanups()

if __name__ == "__main__":
    unittest.main()
