"""A page that never answers holds back nothing the backend's lines ask for: the end of the
output, a restart, an announced installer and the backup's answer all take effect."""
import os
import unittest

from update_feed import read_installer_record, write_installer
from harness import wait_for
from test_updates import UpdateTestCase

# The main window on a page that is busy for good, then a flood of hook calls.
BUSY = [{"say": "OUVRIR {base}/occupe/"}, {"served": "/occupee"}, {"flood": 6000}]


class BusyPage(UpdateTestCase):
    def test_end_of_output_exits_1(self):
        cases = [("end", {"exit": 3}), ("not-utf8", {"raw": "ETAPE \xff\n"})]
        for name, end in cases:
            with self.subTest(name):
                inst = self.instance(scenario={"script": BUSY + [end, {"hold": "jamais"}]})
                proc = inst.start()
                self.assertEqual(inst.wait_exit(proc), 1, inst.stderr())
            self.doCleanups()

    def test_restart_request_restarts(self):
        inst = self.instance(scenario={"script": [
            {"first_launch": BUSY + [{"say": "REDEMARRER"}]}]})
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        self.assertIn("ARRET", inst.stdin_lines())
        self.assertTrue(wait_for(lambda: len(inst.launches()) == 2), inst.launches())

    def test_announced_installer_and_the_backup_answer_go_through(self):
        inst = self.prepare([], version="1.4.16")
        path = os.path.join(inst.root, "Installeur.sh")
        record = write_installer(path, inst)
        self.set_script(inst, BUSY + [{"say": "MAJ_FICHIER " + path}])
        inst.env["OMB_STANDIN_SCENARIO"] = inst.env["OMB_STANDIN_SCENARIO"][:-1] + \
            ', "backup_flood": 6000}'
        proc = inst.start()
        self.answer(inst, proc, self.wait_dialog(inst, proc), "Return")
        self.assertEqual(inst.wait_exit(proc), 0, inst.stderr())
        found = wait_for(lambda: read_installer_record(record))
        self.assertTrue(found, "the installer did not run; stderr:\n" + inst.stderr())
        self.assertEqual(inst.stdin_lines()[:2], ["SAUVEGARDE", "ARRET"])


if __name__ == "__main__":
    unittest.main()
