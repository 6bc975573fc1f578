"""Both update paths of the real program: the online update from the feed (through a local CONNECT
proxy to a local HTTPS server) and the installer file that the backend announces."""
import json
import os
import re
import unittest

from update_feed import (HOST, LocalFeed, drop_interpreter_line, read_installer_record,
                         write_installer)
from harness import ShellTestCase, group_members, run, wait_for
from keyboard import press, take_keyboard

TITLE = "Mise à jour d'Ombelune Desktop"
DIALOG_ROLE = "ombelune-message-dialog"
READY = [{"say": "ETAPE Préparation…"}, {"sleep": 0.3}, {"say": "PRET {base}"}]
# Each release of "ouvrir-N" lets the backend open another page, and each page starts another
# check that asks again: a later event that would come after whatever the check before it did.
NEXT_PAGES = [{"hold": "ouvrir-1"}, {"say": "OUVRIR {base}/page2/"},
              {"hold": "ouvrir-2"}, {"say": "OUVRIR {base}/dashboard/"}]
INSTALL_ARGUMENTS = ["/P", "/UPDATE", "/R"]
CARD_COLOUR = (0x1f, 0x29, 0x37)  # the progress card's background
BACKING_UP = "Sauvegarde avant la mise à jour…"
DOWNLOADING = "Téléchargement de la mise à jour 1.4.17"


class UpdateTestCase(ShellTestCase):
    def prepare(self, script, backup_reply="SAUVEGARDE_OK", backup_hold=None, **feed):
        inst = self.instance(env={"LANGUAGE": "fr_FR"})
        self.set_script(inst, script, backup_reply, backup_hold)
        inst.feed = LocalFeed(self, inst, **feed)
        return inst

    @staticmethod
    def set_script(inst, script, backup_reply="SAUVEGARDE_OK", backup_hold=None):
        inst.env["OMB_STANDIN_SCENARIO"] = json.dumps({
            "script": script, "backup_reply": backup_reply, "backup_hold": backup_hold,
            "probe": True})

    def begin(self, inst):
        proc = inst.start()
        main = wait_for(lambda: [w for w in inst.windows(proc)
                                 if inst.title(w) == "Tableau de bord"])
        self.assertTrue(main, inst.stderr())
        return proc, main[0]

    def launch(self, script, backup_reply="SAUVEGARDE_OK", backup_hold=None, **feed):
        inst = self.prepare(script, backup_reply, backup_hold, **feed)
        return (inst,) + self.begin(inst)

    # --- dialogs ----------------------------------------------------------------------------
    @staticmethod
    def dialogs(inst, proc):
        found = []
        for w in inst.windows(proc):
            role = run("xprop", "-id", w, "WM_WINDOW_ROLE").stdout
            if '"%s"' % DIALOG_ROLE in role:
                found.append(w)
        return found

    def wait_dialog(self, inst, proc, seen=()):
        """A dialog of ours that was not among `seen`; its title must be the update title."""
        fresh = wait_for(lambda: [w for w in self.dialogs(inst, proc) if w not in seen])
        self.assertTrue(fresh, "no dialog; stdin %s; stderr:\n%s" % (inst.stdin_lines(),
                                                                     inst.stderr()))
        self.assertEqual(inst.title(fresh[0]), TITLE)
        return fresh[0]

    def answer(self, inst, proc, dialog, *keys):
        """Answers like a user at the keyboard, once the dialog has it."""
        self.assertTrue(take_keyboard(dialog), (dialog, inst.stderr()))
        press(*keys)
        self.assertTrue(wait_for(lambda: dialog not in inst.windows(proc)),
                        "dialog %s still open after %s" % (dialog, keys))

    def next_check(self, inst, proc, hold, seen):
        """Lets the backend open its next page; the check that follows asks again."""
        inst.release(hold)
        return self.wait_dialog(inst, proc, seen=seen)

    # --- the progress card ------------------------------------------------------------------
    @staticmethod
    def card_shown(inst, window, name):
        """Whether the card's background shows at its place, 20 px from the bottom-right corner
        (the dashboard is left to right); the screenshot goes into the artifacts."""
        run("xdotool", "windowraise", window)  # above any dialog
        path = inst.screenshot(window, name)
        size = run("convert", path, "-format", "%w %h", "info:").stdout.split()
        if len(size) != 2:
            return False
        x, y = int(size[0]) - 20 - 180, int(size[1]) - 20 - 5
        pixel = run("convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:").stdout
        values = [float(v) for v in re.findall(r"[\d.]+", pixel)[:3]]
        return len(values) == 3 and all(abs(a - b) <= 3 for a, b in zip(values, CARD_COLOUR))

    def card_ever_shown(self, inst):
        return any(state["carte"] for state in inst.page_states())

    def assert_second_launch_hands_over(self, inst):
        """A second launch now ends with code 0 and starts no backend of its own."""
        launches = len(inst.launches())
        second = inst.start()
        self.assertEqual(inst.wait_exit(second), 0, inst.stderr(len(inst.procs) - 1))
        # A backend that it had started would have recorded its launch by the time its process
        # group is empty.
        self.assertTrue(wait_for(lambda: not group_members(second.pid)))
        self.assertEqual(len(inst.launches()), launches)

    def assert_backend_runs_on(self, inst, proc):
        self.assertIsNone(proc.poll(), inst.stderr())
        self.assertNotIn("ARRET", inst.stdin_lines())
        self.assertTrue(inst.alive(inst.launches()[0]["pid"]))
        self.assertEqual(len(inst.launches()), 1)
        self.assertIsNone(inst.feed.installer_record())


class OnlineUpdate(UpdateTestCase):
    def test_confirmed_update_backs_up_stops_the_backend_then_runs_the_signed_installer(self):
        inst, proc, main = self.launch(READY, backup_hold="sauvegarde", hold_download=True)
        dialog = self.wait_dialog(inst, proc)
        inst.screenshot(dialog, "update-confirmation.png")
        self.assertEqual(inst.stdin_lines(), [])
        self.answer(inst, proc, dialog, "Return")

        # The backup's answer waits for the test: meanwhile the card says so, on screen.
        self.assertTrue(wait_for(lambda: "SAUVEGARDE" in inst.stdin_lines()), inst.stderr())
        self.assertTrue(inst.wait_page(lambda s: s["carte"] == [BACKING_UP, ""]),
                        inst.page_state())
        self.assertTrue(wait_for(lambda: self.card_shown(inst, main, "update-progress.png")),
                        "no progress card on screen; stderr:\n" + inst.stderr())
        inst.release("sauvegarde")
        # The installer's first piece moves the bar; the rest waits for the test. The updater
        # gives the whole download 15 s, so this looks at the page, quicker than a picture.
        self.assertTrue(inst.wait_page(lambda s: s["carte"] and s["carte"][0] == DOWNLOADING and
                                       re.match(r"\d+ %", s["carte"][1])), inst.page_state())
        self.assertEqual(inst.stdin_lines(), ["SAUVEGARDE"])
        inst.feed.release_download()

        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        record = inst.feed.wait_installer_record()
        self.assertTrue(record, "the installer did not run; stderr:\n" + inst.stderr())
        self.assertEqual(record["args"], INSTALL_ARGUMENTS)
        self.assertEqual(record["arret"], "seen")  # started only after the backend was told
        self.assertEqual(record["backend"], "gone")  # ... and had ended
        self.assertTrue(record["exe"].startswith(inst.env["TMPDIR"] + os.sep), record["exe"])
        self.assertEqual(inst.stdin_lines()[:2], ["SAUVEGARDE", "ARRET"])
        self.assertEqual(len(inst.launches()), 1)
        # The feed and the installer, both through the proxy, both for the download host.
        self.assertEqual(inst.feed.tunnels(), ["%s:443" % HOST] * 2)

    def test_installer_that_cannot_start_keeps_the_program_single_until_it_restarts(self):
        inst, proc, main = self.launch(READY, interpreter=False)
        confirmation = self.wait_dialog(inst, proc)
        self.answer(inst, proc, confirmation, "Return")
        warning = self.wait_dialog(inst, proc, seen=[confirmation])
        self.assertEqual(inst.stdin_lines()[:2], ["SAUVEGARDE", "ARRET"])
        self.assertIsNone(inst.feed.installer_record())
        self.assert_second_launch_hands_over(inst)
        self.answer(inst, proc, warning, "Return")
        self.assertTrue(wait_for(lambda: len(inst.launches()) == 2), inst.stderr())

    def test_later_leaves_everything_as_it_was_until_the_next_ouvrir(self):
        inst, proc, main = self.launch(READY + NEXT_PAGES)
        first = self.wait_dialog(inst, proc)
        self.answer(inst, proc, first, "Escape")
        # The address the backend opens next starts another check, which asks again.
        second = self.next_check(inst, proc, "ouvrir-1", seen=[first])
        self.assertEqual(inst.stdin_lines(), [])
        self.assertFalse(self.card_ever_shown(inst))
        self.assertFalse(self.card_shown(inst, main, "update-later.png"))
        self.answer(inst, proc, second, "Tab", "Return")  # the other button
        third = self.next_check(inst, proc, "ouvrir-2", seen=[first, second])
        self.assertEqual(inst.stdin_lines(), [])
        self.assertFalse(self.card_ever_shown(inst))
        self.assert_backend_runs_on(inst, proc)
        self.assertEqual(len(inst.feed.tunnels()), 3)  # three checks, no download
        self.answer(inst, proc, third, "Escape")

    def refused(self, shot, **launch):
        """Confirms the update, then expects a warning while the backend and the program run on
        and the card is gone."""
        inst, proc, main = self.launch(READY + NEXT_PAGES, **launch)
        confirmation = self.wait_dialog(inst, proc)
        self.answer(inst, proc, confirmation, "Return")
        warning = self.wait_dialog(inst, proc, seen=[confirmation])
        inst.screenshot(warning, shot)
        self.assertEqual(inst.stdin_lines(), ["SAUVEGARDE"])
        self.assertTrue(inst.wait_page(lambda s: s["carte"] is None), inst.page_state())
        self.assertTrue(wait_for(lambda: not self.card_shown(inst, main, "card-" + shot)))
        self.answer(inst, proc, warning, "Return")
        # The program runs on: the backend's next page starts another check, which asks again.
        again = self.next_check(inst, proc, "ouvrir-1", seen=[confirmation, warning])
        self.assertEqual(inst.stdin_lines(), ["SAUVEGARDE"])
        self.assert_backend_runs_on(inst, proc)
        self.answer(inst, proc, again, "Escape")
        return inst

    def test_failed_backup_warns_and_keeps_the_backend(self):
        inst = self.refused("update-backup-failed.png", backup_reply="SAUVEGARDE_ECHEC")
        self.assertEqual(len(inst.feed.tunnels()), 2)  # two checks, nothing downloaded

    def test_installer_with_a_bad_signature_is_not_run(self):
        inst = self.refused("update-bad-signature.png", signature="other-data")
        self.assertEqual(len(inst.feed.tunnels()), 3)  # a check, the refused download, a check

    def test_feed_without_a_newer_version_shows_nothing(self):
        for version in ("1.4.16", "1.4.15"):
            with self.subTest(version):
                inst, proc, main = self.launch(READY + NEXT_PAGES, version=version)
                # The check has been answered once its tunnel has closed.
                self.assertTrue(wait_for(lambda: inst.feed.tunnels("CLOSED")), inst.stderr())
                # A newer version for the next check: its dialog is the first and only one.
                inst.feed.offer("1.4.17")
                dialog = self.next_check(inst, proc, "ouvrir-1", seen=[])
                self.assertEqual(self.dialogs(inst, proc), [dialog])
                self.assertEqual(len(inst.feed.tunnels()), 2)
                self.assertEqual(inst.stdin_lines(), [])
                self.assertFalse(self.card_ever_shown(inst))
                self.assertIsNone(proc.poll())
                self.answer(inst, proc, dialog, "Escape")
            self.doCleanups()


class AnnouncedInstaller(UpdateTestCase):
    # No release on the feed: these runs see only the installer that the backend announces.
    @staticmethod
    def announce(path):
        line = "MAJ_FICHIER " + path if path else "MAJ_FICHIER"
        return READY + [{"first_launch": [{"sleep": 0.5}, {"say": line}]}]

    def test_announced_path_reaches_the_installer_unchanged(self):
        inst = self.prepare([], version="1.4.16")
        folder = os.path.join(inst.root, 'Mise à jour "v2" $HOME \'x\'')
        os.makedirs(folder)
        path = os.path.join(folder, 'Installeur $1 "Ombelune".sh')
        record = write_installer(path, inst)
        self.set_script(inst, self.announce(path))
        proc, main = self.begin(inst)
        dialog = self.wait_dialog(inst, proc)
        inst.screenshot(dialog, "update-file-confirmation.png")
        self.answer(inst, proc, dialog, "Return")
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        found = wait_for(lambda: read_installer_record(record))
        self.assertTrue(found, "the installer did not run; stderr:\n" + inst.stderr())
        self.assertEqual(found["exe"], path)
        self.assertEqual(found["maj_exe"], path)
        self.assertEqual(found["args"], INSTALL_ARGUMENTS)
        self.assertEqual(found["arret"], "seen")
        self.assertEqual(found["backend"], "gone")
        self.assertEqual(inst.stdin_lines()[:2], ["SAUVEGARDE", "ARRET"])
        self.assertEqual(len(inst.launches()), 1)

    def test_installer_that_cannot_start_is_reported_then_the_program_restarts(self):
        def not_executable(inst):
            path = os.path.join(inst.root, "Installeur.sh")
            write_installer(path, inst)
            os.chmod(path, 0o644)
            return path

        def without_interpreter(inst):
            path = os.path.join(inst.root, "Installeur.sh")
            write_installer(path, inst)
            drop_interpreter_line(path)
            return path

        cases = [
            ("missing", lambda inst: os.path.join(inst.root, "absent", "Installeur manquant.sh")),
            ("without-interpreter", without_interpreter),
            ("empty", lambda inst: ""),
            ("not-executable", not_executable),
        ]
        for name, make_path in cases:
            with self.subTest(name):
                self.check_failed_hand_off(name, make_path)
            self.doCleanups()  # each case's processes go before the next starts

    def check_failed_hand_off(self, name, make_path):
        inst = self.prepare([], version="1.4.16")
        self.set_script(inst, self.announce(make_path(inst)))
        proc, main = self.begin(inst)
        confirmation = self.wait_dialog(inst, proc)
        self.answer(inst, proc, confirmation, "Return")
        warning = self.wait_dialog(inst, proc, seen=[confirmation])
        inst.screenshot(warning, "update-file-%s.png" % name)
        self.assertEqual(inst.stdin_lines()[:2], ["SAUVEGARDE", "ARRET"])
        # The warning waits for its answer: still there with the keyboard, and no restart yet.
        self.assertTrue(take_keyboard(warning), inst.stderr())
        self.assertIsNone(proc.poll(), inst.stderr())
        self.assertEqual(len(inst.launches()), 1)
        self.assert_second_launch_hands_over(inst)
        self.assertTrue(take_keyboard(warning), inst.stderr())
        press("Return")
        launches = wait_for(lambda: len(inst.launches()) >= 2 and inst.launches())
        self.assertTrue(launches, inst.stderr())
        self.assertNotEqual(launches[1]["ppid"], proc.pid)
        self.assertNotEqual(launches[1]["pid"], launches[0]["pid"])
        self.assertIsNotNone(inst.wait_exit(proc))
        self.assertTrue(wait_for(lambda: inst.windows(launches[1]["ppid"])))
        self.assertIsNone(inst.feed.installer_record())


if __name__ == "__main__":
    unittest.main()
