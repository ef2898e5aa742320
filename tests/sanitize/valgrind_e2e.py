"""valgrind memcheck over one end-to-end run of each program, on Xvfb with
real input: a store, a recall and the close of the bar; a typed answer in
askline, with an initial text and without; a "Menu" in askyes;
flashnote's own countdown; a choice by a key in askpick; waitbar's input
to its end. No invalid read or write and no use of an uninitialised value
may show up."""
import os
import re
import time
import unittest

from helpers import Bar, Output
from xsession import BIN, XSession, finish, temp_dir

OK_CELL = (60, 120, 60)  # askline's, at its bottom right
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "valgrind.supp")


def memcheck(log):
    return ["valgrind", "--tool=memcheck", "--leak-check=no", "--track-origins=yes",
            "--num-callers=40", "--child-silent-after-fork=yes",
            "--suppressions=" + SUPPRESSIONS, "--log-file=" + log]


class Memcheck(unittest.TestCase):
    def setUp(self):
        self.folder, cleanup = temp_dir()
        self.addCleanup(cleanup)
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)

    def assertClean(self, log):
        with open(log) as f:
            report = f.read()
        summary = re.search(r"ERROR SUMMARY: (\d+) errors", report)
        self.assertIsNotNone(summary, report)
        self.assertEqual(summary.group(1), "0", report)

    def dialog(self, name, args, stdin=None, drawn=None):
        """Starts a dialog under memcheck; drawn: ((x, y), rgb), a point of
        the screen and its colour once the first frame is there."""
        log = os.path.join(self.folder, name + ".log")
        p = self.x.start(memcheck(log) + [os.path.join(BIN, name)] + args, stdin=stdin)
        Output(p.stderr)
        wid = self.x.wait_window(p, 60)[0]
        if drawn:
            # Elementary 1.7 maps the window before its first frame, and
            # what is typed until then does not reach the field.
            (x, y), rgb = drawn
            self.assertEqual(self.x.wait_pixel(x, y, rgb, timeout=60), rgb)
        self.x.xdotool("windowfocus", "--sync", wid)
        return p, log

    def finish(self, p):
        return finish(p, timeout=60, close=10, stderr=False)[:2]

    def test_lensrail(self):
        log = os.path.join(self.folder, "lensrail.log")
        path = os.path.join(self.folder, "af.txt")
        with open(path, "w") as f:
            f.write("10\n20\n30\n40\n50\n60\n")
        # A long press time that leaves room for memcheck's slowness.
        bar = Bar(self.x, folder=self.folder, prefix=memcheck(log),
                       args=["6", "45", "3000", "128", path], lens=940)
        try:
            bar.hold(1, 4)
            bar.tap(0)
            self.assertEqual(bar.close(), 0)
        finally:
            bar.kill()
        with open(path) as f:
            self.assertEqual(f.read(), "10\n940\n30\n40\n50\n60\n")
        self.assertIn("cap iq af mv 255 -930 128", bar.log())
        self.assertClean(log)

    def test_askline(self):
        # With an initial text and with none: the field starts otherwise.
        for args, written in ((["File name?", "OK", "CANCEL", "img_"], b"img_abc"), ([], b"abc")):
            with self.subTest(args=args):
                p, log = self.dialog("askline", args, drawn=((700, 150), OK_CELL))
                self.x.type("abc")
                self.x.key("KP_Enter")
                self.assertEqual(self.finish(p), (0, written))
                self.assertClean(log)

    def test_askyes(self):
        p, log = self.dialog("askyes", ["Delete?", "Yes", "No"])
        self.x.key("Menu")
        self.assertEqual(self.finish(p), (255, b""))
        self.assertClean(log)

    def test_flashnote(self):
        p, log = self.dialog("flashnote", ["Saved", "2"])
        self.x.key("Up")
        self.assertEqual(self.finish(p), (0, b"Key: Up\n"))
        self.assertClean(log)

    def test_askpick(self):
        p, log = self.dialog("askpick", ["ISO?", "100", "<b>200</b>", "400"])
        self.x.key("Right")
        self.x.key("Return")
        self.assertEqual(self.finish(p), (0, b"<b>200</b>"))
        self.assertClean(log)

    def test_waitbar(self):
        read_end, write_end = os.pipe()
        p, log = self.dialog("waitbar", ["Copying...", "Stop"], read_end)
        os.close(read_end)
        os.write(write_end, b"20\n# half\n" + b"x" * 100000 + b"\n50\n#" + b"y" * 300 + b"\n70")
        time.sleep(2)
        os.close(write_end)
        self.assertEqual(self.finish(p), (0, b""))
        self.assertClean(log)


if __name__ == "__main__":
    unittest.main()
