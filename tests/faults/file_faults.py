"""Fault table: position files that are missing, a directory, unreadable,
huge, broken in their bytes, or as editors save them. The bar, on Xvfb with real input, must come
up, take from each line what its number gives, and after a hold on "6"
save the table whole; a file it cannot read it must never overwrite."""
import os
import stat
import unittest

from helpers import Bar, unprivileged
from xsession import XSession, temp_dir

LENS = 940
LINES = "".join("%d\n" % n for n in range(1, 100001)).encode()

ROWS = [
    # name, file content (None: no file, "dir": a directory),
    # mode, unprivileged, what must happen, the file after a hold on "6"
    # ("kept": unchanged, bytes and mode), move after a tap on "1"
    ("missing", None, 0o644, False, "defaults; the hold creates the file",
     "1000\n1000\n1000\n1000\n1000\n940\n", 60),
    ("a directory", "dir", 0o755, False, "defaults; the directory stays as it is",
     "dir", 60),
    ("unreadable", b"10\n20\n30\n40\n50\n60\n", 0o000, True,
     "defaults; the file, which the bar cannot open, is kept", "kept", 60),
    ("100,000 lines", LINES, 0o644, False,
     "the first lines fill the slots; the save keeps the lines after the 6th",
     "1\n2\n3\n4\n5\n940\n" + LINES[LINES.index(b"\n7\n") + 1:].decode(), 1 - LENS),
    ("a 10 MB line", b"42" + b"x" * (10 << 20) + b"\n-7\n", 0o644, False,
     "the long line gives its leading number", "42\n-7\n1000\n1000\n1000\n940\n", 42 - LENS),
    ("NUL bytes", b"5\n12\x0034\n-3\n", 0o644, False,
     "not a table: defaults, and the file is kept", "kept", 60),
    ("UTF-16, as an editor saves \"Unicode\"", "120\n-40\n".encode("utf-16"), 0o644, False,
     "not a table: defaults, and the file is kept", "kept", 60),
    ("a byte-order mark", b"\xef\xbb\xbf120\n-40\n", 0o644, False,
     "the mark is skipped, and kept by the save",
     "\ufeff120\n-40\n1000\n1000\n1000\n940\n", 120 - LENS),
    ("carriage returns alone", b"120\r-40\r7\r8\r9\r10\r11\r", 0o644, False,
     "each ends a line", "120\n-40\n7\n8\n9\n940\n11\r", 120 - LENS),
    ("CRLF", b"120\r\n-40\r\n7\r\n", 0o644, False, "the carriage return ends the number",
     "120\n-40\n7\n1000\n1000\n940\n", 120 - LENS),
    ("no final line end", b"120\n-40", 0o644, False, "the last line is still taken",
     "120\n-40\n1000\n1000\n1000\n940\n", 120 - LENS),
    ("numbers beyond int", b"99999999999999999999\n-99999999999999999999\n", 0o644, False,
     "clamped to the int range", "2147483647\n-2147483648\n1000\n1000\n1000\n940\n",
     2147483647 - LENS),
    ("empty", b"", 0o644, False, "defaults", "1000\n1000\n1000\n1000\n1000\n940\n", 60),
]


class FileFaults(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, content, mode, unpriv, must, after, move in ROWS:
                with self.subTest(name, must=must):
                    folder, cleanup = temp_dir()
                    self.addCleanup(cleanup)
                    path = os.path.join(folder, "af.txt")
                    if content == "dir":
                        os.mkdir(path)
                    elif content is not None:
                        with open(path, "wb") as f:
                            f.write(content)
                        os.chmod(path, mode)
                    bar = Bar(x, folder=folder, prefix=unprivileged() if unpriv else (),
                              lens=LENS)
                    try:
                        bar.hold(5)
                        bar.tap(0)
                        self.assertEqual(bar.close(), 0)
                    finally:
                        bar.kill()
                    moves = [l for l in bar.log() if l.startswith("cap iq af mv")]
                    self.assertEqual(moves, ["cap iq af mv 255 %d 128" % move])
                    if after == "dir":
                        self.assertTrue(os.path.isdir(path))
                    elif after == "kept":
                        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), content)
                    else:
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), after.encode())


if __name__ == "__main__":
    unittest.main()
