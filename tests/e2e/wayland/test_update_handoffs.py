"""Both update hand-offs on a Wayland desktop (headless mutter): the process ends with code 0
once the installer has started, and a failed hand-off restarts the program. Dialogs are answered
with keys typed through the compositor, once it has given them the keyboard."""
import os
import unittest

from update_feed import read_installer_record, write_installer
from harness import wait_for
from test_updates import INSTALL_ARGUMENTS, READY, TITLE, UpdateTestCase

RETURN = 0xFF0D


class WaylandUpdates(UpdateTestCase):
    def begin(self, inst):
        proc = inst.start()
        shown = wait_for(lambda: inst.compositor.shown("Tableau de bord") or
                         proc.poll() is not None)
        self.assertTrue(shown and proc.poll() is None,
                        (inst.compositor.toplevels(), inst.stderr()))
        return proc, shown[0]

    def answer_next_dialog(self, inst, proc, seen=()):
        """Waits for a dialog of ours that is not in `seen`, and for the keyboard to be in it;
        presses Return there; returns the dialog."""
        fresh = wait_for(lambda: [t for t in inst.compositor.shown(TITLE) if t not in seen])
        self.assertTrue(fresh, (inst.compositor.toplevels(), inst.stdin_lines(), inst.stderr()))
        dialog = fresh[0]
        self.assertTrue(wait_for(lambda: inst.compositor.focused() == dialog),
                        (inst.compositor.toplevels(), inst.stderr()))
        inst.compositor.press(RETURN)
        return dialog

    def test_confirmed_online_update_ends_with_0_once_the_installer_runs(self):
        inst, proc, main = self.launch(READY)
        self.answer_next_dialog(inst, proc)
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        record = inst.feed.wait_installer_record()
        self.assertTrue(record, "the installer did not run; stderr:\n" + inst.stderr())
        self.assertEqual(record["args"], INSTALL_ARGUMENTS)
        self.assertEqual(inst.stdin_lines()[:2], ["SAUVEGARDE", "ARRET"])

    def announce(self, inst, path):
        line = "MAJ_FICHIER " + path
        self.set_script(inst, READY + [{"first_launch": [{"sleep": 0.5}, {"say": line}]}])

    def test_announced_installer_hand_off_ends_with_0(self):
        inst = self.prepare([], version="1.4.16")
        path = os.path.join(inst.root, "Installeur.sh")
        record = write_installer(path, inst)
        self.announce(inst, path)
        proc, main = self.begin(inst)
        self.answer_next_dialog(inst, proc)
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        found = wait_for(lambda: read_installer_record(record))
        self.assertTrue(found, "the installer did not run; stderr:\n" + inst.stderr())
        self.assertEqual(found["exe"], path)
        self.assertEqual(found["args"], INSTALL_ARGUMENTS)
        self.assertEqual(found["backend"], "gone")

    def test_failed_hand_off_warns_then_restarts(self):
        inst = self.prepare([], version="1.4.16")
        self.announce(inst, os.path.join(inst.root, "absent", "Installeur manquant.sh"))
        proc, main = self.begin(inst)
        confirmation = self.answer_next_dialog(inst, proc)
        self.answer_next_dialog(inst, proc, seen=[confirmation])
        before = len(inst.compositor.toplevels()[0])
        launches = wait_for(lambda: len(inst.launches()) >= 2 and inst.launches())
        self.assertTrue(launches, inst.stderr())
        self.assertNotEqual(launches[1]["ppid"], proc.pid)
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        self.assertTrue(wait_for(lambda: inst.compositor.shown_since(
            before, ("Ombelune Desktop", "Tableau de bord"))), inst.compositor.toplevels())
        self.assertTrue(inst.alive(launches[1]["ppid"]))
        self.assertIsNone(inst.feed.installer_record())


if __name__ == "__main__":
    unittest.main()
