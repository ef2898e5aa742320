"""Bad-input table: every argument of each dialog. Each dialog must come up
and end as its keys say, with its answer intact (askpick's choice as it was
given; waitbar reads the text as a line too);
flashnote's seconds end it at once when they are 0 and keep it up when
they clamp to the far ends of the int32 range."""
import errno
import os
import select
import subprocess
import time
import unittest

from helpers import BAD_ARGUMENTS, Output
from xsession import BIN, XSession

# name: what askline writes for OK when every argument is that text (None:
# whatever markup the toolkit makes of it), and whether flashnote stays up.
ROWS = {
    "longest": (b"9" * 254, True),
    "invalid UTF-8": (None, False),
    "markup": (None, False),
    "empty": (b"", False),
    "beyond 64 bits": (b"99999999999999999999999", True),
    "below -2^64": (b"-99999999999999999999999", True),
    "nan": (b"nan", False),
    "inf": (b"inf", True),
}


def program(name):
    return os.path.join(BIN, name)


def answer(p, timeout=20):
    """(status, standard output) once p has ended and closed its output."""
    status = p.wait(timeout)
    out, fd = b"", p.stdout.fileno()
    while select.select([fd], [], [], 5)[0]:
        chunk = os.read(fd, 65536)
        if not chunk:
            return status, out
        out += chunk
    raise AssertionError("standard output still open after the end")


class DialogArguments(unittest.TestCase):
    def test_one_megabyte_never_reaches_a_dialog(self):
        for name in ("askline", "askyes", "flashnote", "askpick", "waitbar"):
            with self.subTest(name), self.assertRaises(OSError) as e:
                subprocess.run([program(name), b"9" * (1 << 20)], timeout=20)
            self.assertEqual(e.exception.errno, errno.E2BIG)

    def test_askline(self):
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                written = ROWS[name][0]
                with self.subTest(name, written=written):
                    p = x.start([program("askline")] + [value] * 5)
                    Output(p.stderr)
                    wid = x.wait_window(p, 20)[0]
                    x.xdotool("windowfocus", "--sync", wid)
                    x.key("KP_Enter")
                    status, out = answer(p)
                    self.assertEqual(status, 0)
                    if written is not None:
                        self.assertEqual(out, written)

    def test_askyes(self):
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                with self.subTest(name):
                    p = x.start([program("askyes")] + [value] * 3)
                    Output(p.stderr)
                    wid = x.wait_window(p, 20)[0]
                    x.xdotool("windowfocus", "--sync", wid)
                    x.key("Menu")
                    self.assertEqual(answer(p), (255, b""))

    def test_flashnote(self):
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                stays = ROWS[name][1]
                with self.subTest(name, stays=stays):
                    p = x.start([program("flashnote"), value, value])
                    Output(p.stderr)
                    if stays:
                        wid = x.wait_window(p, 20)[0]
                        time.sleep(1)
                        self.assertIsNone(p.poll())
                        x.xdotool("windowfocus", "--sync", wid)
                        x.key("Menu")
                    self.assertEqual(answer(p), (0, b""))

    def test_askpick(self):
        # The message and eight choices, all that text; "1" chooses the
        # first, written whole and as it is.
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                with self.subTest(name):
                    p = x.start([program("askpick")] + [value] * 9)
                    out = Output(p.stdout)
                    Output(p.stderr)
                    wid = x.wait_window(p, 20)[0]
                    x.xdotool("windowfocus", "--sync", wid)
                    x.key("1")
                    self.assertEqual(p.wait(20), 0)
                    out.thread.join(5)
                    self.assertEqual(out.text(), value)

    def test_waitbar(self):
        # The message and CANCEL's text, and a line of input with the text
        # and a "#" line of it: "Menu" ends it all the same.
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                with self.subTest(name):
                    read_end, write_end = os.pipe()
                    p = x.start([program("waitbar"), value, value], stdin=read_end)
                    os.close(read_end)
                    Output(p.stderr)
                    wid = x.wait_window(p, 20)[0]
                    os.write(write_end, value + b"\n#" + value + b"\n")
                    x.xdotool("windowfocus", "--sync", wid)
                    x.key("Menu")
                    self.assertEqual(answer(p), (255, b""))
                    os.close(write_end)


if __name__ == "__main__":
    unittest.main()
