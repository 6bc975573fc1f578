"""Per-user folders, and the single-instance lock when the session has no runtime folder."""
import os
import signal
import stat
import unittest

from harness import ShellTestCase, group_members, wait_for

IDENTIFIER = "com.ombelune.locale"  # config/app_context.h
QUIET = {"script": [{"say": "ETAPE Préparation…"}]}


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class PrivateFolders(ShellTestCase):
    def test_without_a_runtime_folder_one_backend_and_folders_for_the_user_alone(self):
        inst = self.instance(scenario=QUIET)
        del inst.env["XDG_RUNTIME_DIR"]
        first = inst.start()
        self.assertIsNotNone(inst.main_window(first), inst.stderr())
        self.assertTrue(wait_for(lambda: len(inst.launches()) == 1))
        second = inst.start()
        self.assertEqual(inst.wait_exit(second), 0, inst.stderr(1))
        # A backend that the second run had started would have recorded its launch by the time
        # the run's process group is empty.
        self.assertTrue(wait_for(lambda: not group_members(second.pid)))
        self.assertEqual(len(inst.launches()), 1)
        self.assertIsNone(first.poll(), inst.stderr())
        cache = os.path.join(inst.env["XDG_CACHE_HOME"], IDENTIFIER)
        for folder in (os.path.join(inst.env["XDG_DATA_HOME"], IDENTIFIER), cache,
                       os.path.join(cache, "instance")):
            with self.subTest(folder=folder):
                self.assertEqual(oct(mode(folder)), oct(0o700))

    def test_without_any_private_place_nothing_starts(self):
        inst = self.instance(scenario=QUIET)
        del inst.env["XDG_RUNTIME_DIR"]
        # The lock's folder in the cache is a link: not a place the user alone controls.
        elsewhere = os.path.join(inst.root, "elsewhere")
        os.makedirs(elsewhere)
        cache = os.path.join(inst.env["XDG_CACHE_HOME"], IDENTIFIER)
        os.makedirs(cache)
        os.symlink(elsewhere, os.path.join(cache, "instance"))
        proc = inst.start()
        self.assertEqual(inst.wait_exit(proc), -signal.SIGABRT, inst.stderr())
        err = inst.stderr()
        self.assertIn("Ombelune Desktop n'a pas pu démarrer: ", err)
        self.assertIn("single-instance lock", err)
        self.assertIn(os.path.join(cache, "instance"), err)
        self.assertEqual(inst.launches(), [])
        self.assertEqual(os.listdir(elsewhere), [])


if __name__ == "__main__":
    unittest.main()
