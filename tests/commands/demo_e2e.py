"""tools/demo with the built bar (CAMSCRIPT_BIN): without a display, on a
virtual display of its own that it names, the first free one from 1 or the
one that --display gives, tapping by itself; with a display, the bar on it
until the user closes it, with no line of the X libraries that says nothing
to the user."""
import os
import re
import subprocess
import unittest

from helpers import Bar, free_display, kill_if_running, wait_descendant
from xsession import BIN, XSession, finish, temp_dir

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEMO = os.path.join(ROOT, "tools", "demo")
# What the demo's own taps and holds leave in the position file.
TAPPED = "1000\n1200\n1000\n800\n1000\n1000\n"


class Demo(unittest.TestCase):
    def setUp(self):
        self.tmp, cleanup = temp_dir()
        self.addCleanup(cleanup)
        self.env = dict(os.environ, CAMSCRIPT_BIN=os.path.abspath(BIN), TMPDIR=self.tmp)
        self.env.pop("DISPLAY", None)
        self.folder = os.path.join(self.tmp, "lensrail-demo")

    def said_display(self, out):
        """The display that the demo says it runs on; the simulator saw it too."""
        found = re.search(r"^demo: the bar runs on a virtual display of its own, :(\d+), "
                          r"and taps itself$", out, re.M)
        self.assertTrue(found, out)
        with open(os.path.join(self.folder, "environment")) as f:
            self.assertIn("DISPLAY=':%s'" % found.group(1), f.read())
        with open(os.path.join(self.folder, "af_positions.txt")) as f:
            self.assertEqual(f.read(), TAPPED)
        return int(found.group(1))

    def test_without_a_display_a_free_one_of_its_own(self):
        r = subprocess.run([DEMO], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(self.said_display(r.stdout), 0)

    def test_display_of_your_choice(self):
        number = free_display()
        for args in (["--display", str(number)], ["--display=:%d" % number]):
            with self.subTest(args):
                r = subprocess.run([DEMO] + args, env=self.env, capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.said_display(r.stdout), number)

    def test_on_your_display_until_closed(self):
        with XSession() as x:
            # A group of its own: nothing of it outlives a failed test.
            demo = subprocess.Popen([DEMO], env=dict(x.env, **self.env), start_new_session=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(kill_if_running, demo.pid, True)
            x.procs.append(demo)
            window = x.wait_window(wait_descendant(demo.pid, "lensrail-simulated", 30),
                                   timeout=20)
            bar = Bar.attach(x, self.folder, window, 6)
            bar.settle_focus()  # its start's device tool commands are done
            x.click(*bar.centre(6))  # "X"
            status, out, err = finish(demo, timeout=10)
            self.assertEqual(status, 0, err)
            self.assertIn(b"Tap a button to recall its position", out)
            self.assertNotIn(b"DPMS", err)


if __name__ == "__main__":
    unittest.main()
