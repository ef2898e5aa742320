"""waitbar end to end: the built dialog on Xvfb with evilwm, its standard
input a pipe that the test writes, the bar read by pixels, taps and keys
through XTest, and its exit status."""
import os
import subprocess
import threading
import time
import unittest

from dialog_session import PATIENCE, Dialog, command, end_of, process_name
from helpers import Output, temp_folder, wait_descendant
from xsession import XSession, finish, wait_until

BACKGROUND, TRACK, FILL, CANCEL = (0, 20, 30), (20, 40, 60), (60, 120, 60), (120, 0, 0)
# The bar is 700 by 40 pixels, 10 from the window's sides, in the second
# 80-pixel row: each percent 7 pixels.
BAR_Y = 120
CANCEL_CENTRE = (360, 200)


def fill_end(percent):
    """The first column right of the fill at percent."""
    return 10 + 7 * percent


class Waitbar:
    """A waitbar whose standard input the test writes."""

    def __init__(self, x, *args):
        self.x = x
        read_end, self.input = os.pipe()
        self.dialog = Dialog(x, "waitbar", args, drawn=((20, BAR_Y), TRACK), stdin=read_end)
        os.close(read_end)

    def write(self, data):
        os.write(self.input, data)

    def end_input(self):
        if self.input is not None:
            os.close(self.input)
            self.input = None

    def shows(self, percent):
        """Whether the bar shows percent (after waiting up to 5 s for it)."""
        d = self.dialog
        ends = [(fill_end(percent) - 1, FILL)] if percent > 0 else []
        ends += [(fill_end(percent), TRACK)] if percent < 100 else []
        for at, rgb in ends:
            d.pixel(at, BAR_Y, rgb)
        return all(self.x.pixel(d.left + at, d.top + BAR_Y) == rgb for at, rgb in ends)

    def finish(self):
        self.end_input()
        return self.dialog.finish()


def reds(d, name):
    return {c for c in d.colours(name, 0, 0, 720, 80) if c[0] > 200 and c[1] < 60 and c[2] < 60}


class WaitbarTests(unittest.TestCase):
    def test_layout_at_origin(self):
        for args, height in ((("Copying...",), 160), (("Copying...", "Stop"), 240)):
            with self.subTest(args=args), XSession() as x:
                w = Waitbar(x, *args)
                d = w.dialog
                self.assertEqual((d.left, d.top, d.width, d.height), (0, 0, 720, height))
                # Below the top edge, which EFL 1.7's default background shades.
                for at, rgb in (((4, 40), BACKGROUND), ((715, 76), BACKGROUND),
                                ((5, BAR_Y), BACKGROUND), ((10, 100), TRACK),
                                ((709, 139), TRACK), ((714, BAR_Y), BACKGROUND)):
                    self.assertEqual(d.pixel(*at, rgb), rgb, at)
                if height == 240:
                    for at in ((6, 166), (713, 233)):
                        self.assertEqual(d.pixel(*at, CANCEL), CANCEL, at)
                    w.write(b"40\n# Copying 4 of 10\n")
                    self.assertTrue(w.shows(40))
                    d.screenshot("waitbar.png")
                self.assertEqual(w.finish(), (0, b""))

    def test_whole_numbers_set_the_bar(self):
        steps = [  # line, percentage shown after it
            (b"50", 50), (b"0", 0), (b"1", 1), (b"99", 99), (b"100", 100), (b"150", 100),
            (b"30", 30), (b"-3", 0), (b"64", 64), (b"abc", 64), (b"4.5", 64), (b"64%", 64),
            (b" 12 ", 12), (b"# 80", 12), (b"77\r", 77), (b"00000000000000000000042", 42),
        ]
        with XSession() as x:
            w = Waitbar(x, "Copying...")
            for line, percent in steps:
                w.write(line + b"\n")
                self.assertTrue(w.shows(percent), (line, percent))
            self.assertEqual(w.finish(), (0, b""))

    def test_hash_lines_set_the_message(self):
        with XSession() as x:
            w = Waitbar(x, "Copying...")
            d = w.dialog
            self.assertFalse(reds(d, "waitbar-message-0.png"))
            # The message is markup, as the one on the command line.
            w.write(b"# <color=#ff0000>Card full</color>\n")
            self.assertTrue(wait_until(lambda: reds(d, "waitbar-message-1.png"), 5 * PATIENCE))
            w.write(b"# plain again\n")
            self.assertTrue(wait_until(lambda: not reds(d, "waitbar-message-2.png"), 5 * PATIENCE))
            self.assertEqual(w.finish(), (0, b""))

    def test_the_end_of_input_ends_it(self):
        folder = temp_folder(self)
        file = os.path.join(folder, "input")
        with open(file, "wb") as f:
            f.write(b"10\n# a file\n90")
        cases = [  # what standard input is, and what comes before its end
            ("pipe", b"20\n# half\n50\n"),
            ("pipe", b"no line end at the end: 70"),
            ("pipe", b""),
            ("file", None),
            ("/dev/null", None),
        ]
        for kind, data in cases:
            with self.subTest(kind, data=data), XSession() as x:
                if kind == "pipe":
                    w = Waitbar(x, "Copying...")
                    w.write(data)
                    self.assertEqual(w.finish(), (0, b""))
                    continue
                with open(file if kind == "file" else kind, "rb") as f:
                    p = x.start(command("waitbar") + ["Copying..."], stdin=f)
                self.assertEqual(end_of(p, 10), (0, b""))

    def test_input_that_cannot_be_read_gives_one(self):
        # A folder, or standard input closed: no end of a loop to report.
        folder = temp_folder(self)
        for given, reason in (("folder", b"Is a directory"), ("closed", b"Bad file descriptor")):
            with self.subTest(given), XSession() as x:
                argv = command("waitbar") + ["Copying..."]
                fd = os.open(folder if given == "folder" else os.devnull, os.O_RDONLY)
                if given == "closed":
                    argv = ["sh", "-c", 'exec "$@" <&-', "sh"] + argv
                p = x.start(argv, stdin=fd)
                os.close(fd)
                status, out, err = finish(p, 10 * PATIENCE)
                self.assertEqual((status, out), (1, b""))
                self.assertIn(b"waitbar: cannot read standard input: " + reason, err.splitlines())

    def test_cancel_menu_and_close_end_it(self):
        cases = [  # arguments, what the user does
            (("Copying...", "Stop"), "CANCEL"),
            (("Copying...", "Stop"), "Menu"),
            (("Copying...",), "Menu"),
            (("Copying...", "Stop"), "close"),
            (("Copying...",), "close"),
        ]
        for args, action in cases:
            with self.subTest(args=args, action=action), XSession() as x:
                w = Waitbar(x, *args)
                w.write(b"30\n")
                self.assertTrue(w.shows(30))
                if action == "CANCEL":
                    w.dialog.click(*CANCEL_CENTRE)
                elif action == "close":
                    x.close_request(w.dialog.wid)
                else:
                    x.key(action)
                # Ended with its input still open.
                self.assertEqual(w.dialog.finish(), (255, b""))
                w.end_input()

    def test_other_keys_end_nothing(self):
        with XSession() as x:
            w = Waitbar(x, "Copying...", "Stop")
            for key in ("Return", "KP_Enter", "space", "Tab", "Escape", "1"):
                x.key(key)
            self.assertTrue(w.dialog.running_after(1))
            self.assertEqual(w.finish(), (0, b""))

    def test_a_loop_in_a_script(self):
        # The loop ends, and waitbar with it; or CANCEL ends waitbar, and the
        # loop's next line breaks the pipe, which ends the loop.
        cases = [
            ("for i in 1 2 3 4 5; do sleep 0.2; echo $((i * 20)); echo \"# shot $i\"; done",
             False, b"status 0\n"),
            ("i=0; while :; do i=$((i + 1)); echo $((i % 101)); done", True, b"status 255\n"),
            ("while :; do echo 50; sleep 0.1; done", True, b"status 255\n"),
        ]
        for loop, cancel, printed in cases:
            with self.subTest(loop), XSession() as x:
                shell = x.start(["sh", "-c", '(%s) | "$@" Busy Stop; echo "status $?"' % loop,
                                 "sh"] + command("waitbar"))
                out = Output(shell.stdout)
                if cancel:
                    pid = wait_descendant(shell.pid, process_name("waitbar"), 10 * PATIENCE)
                    _, left, top, _, _ = x.wait_window(pid, 20 * PATIENCE)
                    x.click(left + CANCEL_CENTRE[0], top + CANCEL_CENTRE[1])
                self.assertEqual(shell.wait(20 * PATIENCE), 0)
                out.wait_for(b"status ", 5)
                self.assertEqual(out.text(), printed)

    def test_a_flood_of_input(self):
        with XSession() as x:
            w = Waitbar(x, "Copying...", "Stop")
            pid = w.dialog.proc.pid
            before = peak_memory(pid)
            # 64 MB without a line end, NUL bytes, then a million lines and
            # a last percentage: it keeps up, in the memory it had.
            w.write(b"# " + b"x" * (64 << 20) + b"\n")
            w.write(b"4\x002\n#\x00\n" + b"".join(b"%d\n" % (i % 100) for i in range(10 ** 6)))
            w.write(b"77\n")
            self.assertTrue(w.shows(77))
            self.assertLess(peak_memory(pid) - before, 16 << 20)

            # Input that never ends, as fast as the pipe takes it: CANCEL
            # still ends it at once, and the writer gets a broken pipe.
            broken = []

            def flood():
                try:
                    while True:
                        os.write(w.input, b"50\n# busy\n" * 4096)
                except BrokenPipeError:
                    broken.append(True)

            writer = threading.Thread(target=flood, daemon=True)
            writer.start()
            self.assertTrue(w.shows(50))
            w.dialog.click(*CANCEL_CENTRE)
            self.assertEqual(w.dialog.finish(), (255, b""))
            writer.join(5 * PATIENCE)
            self.assertEqual(broken, [True])
            w.end_input()


def peak_memory(pid):
    """The peak resident memory of pid so far, in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM for %d" % pid)


if __name__ == "__main__":
    unittest.main()
