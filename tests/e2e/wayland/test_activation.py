"""A second launch on Wayland brings the running window forward with the launcher's activation
token: the compositor gives the keyboard only for the user's own action, which the token
stands for."""
import os
import select
import subprocess
import unittest

from harness import ARTIFACTS, remaining, wait_for
from test_lifecycle import TITLE, WaylandTestCase

# Builds with the tests (tests/e2e/wayland_activation.c).
HELPER = os.environ["OMB_WAYLAND_ACTIVATION"]
HELPER_TITLE = "activation helper"
KEY_A = 0x61


class ActivationHelper:
    """A client of the compositor that takes the keyboard and, on a key pressed in its window,
    obtains an activation token as a launcher does."""

    def __init__(self, env):
        self.proc = subprocess.Popen([HELPER], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], remaining())
        return self.proc.stdout.readline().strip() if ready else None

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class SecondLaunch(WaylandTestCase):
    def test_launch_with_a_launchers_token_shows_and_focuses_the_window(self):
        inst = self.instance(scenario={"script": [{"say": "ETAPE Préparation…"}]})
        first = self.start_shown(inst)
        [window] = inst.compositor.shown(TITLE)
        self.assertTrue(wait_for(lambda: inst.compositor.focused() == window),
                        inst.compositor.toplevels())

        # Another client takes the keyboard; a key pressed in it gets a launcher's token.
        env = dict(os.environ, **inst.compositor.program_env())
        env.pop("DISPLAY", None)
        helper = ActivationHelper(env)
        self.addCleanup(helper.stop)
        self.assertEqual(helper.line(), "shown")
        focused_helper = wait_for(lambda: (inst.compositor.focused() or None) and
                                  inst.compositor.focused().title == HELPER_TITLE)
        self.assertTrue(focused_helper, inst.compositor.toplevels())
        inst.compositor.press(KEY_A)
        token = helper.line()
        self.assertTrue(token, "no activation token")

        second = inst.start({"XDG_ACTIVATION_TOKEN": token})
        self.assertEqual(inst.wait_exit(second), 0, inst.stderr(1))
        # The running window has the keyboard again, in front of the helper.
        self.assertTrue(wait_for(lambda: inst.compositor.focused() == window),
                        inst.compositor.toplevels())
        self.assertEqual(inst.compositor.shown(TITLE), [window])
        self.assertIsNone(first.poll(), inst.stderr())
        self.assertEqual(len(inst.launches()), 1)
        # The program used the launcher's token, as the compositor received it.
        log = inst.compositor.log()
        self.assertIn('activate("%s"' % token, log)
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "wayland-activation-compositor.log"), "w") as f:
            f.write(log)


if __name__ == "__main__":
    unittest.main()
