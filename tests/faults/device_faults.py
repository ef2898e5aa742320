"""Fault table: a device tool that is missing, fails, stays silent, hangs,
floods, prints NUL bytes or a position beyond the int range (no position). The bar, on
Xvfb with real input, must keep running, store and move only with a
position it could read, and close with status 0."""
import os
import unittest

from helpers import Bar, table
from xsession import XSession, temp_dir

FILE = [-10, 1000, 30, 40, 50, 60]
LENS = 940

ROWS = [
    # name, program, reply, what must happen,
    # slot 2 in the file after a hold (None: file unchanged),
    # move command after a tap on "1" (None: no move)
    ("missing", "lensrail-no-tool", "ok",
     "nothing stored, nothing moved, bar goes on", None, None),
    ("exits 1", "lensrail-simulated", "fail",
     "nothing stored, nothing moved, bar goes on", None, None),
    ("silent", "lensrail-simulated", "silent",
     "nothing stored, nothing moved, bar goes on", None, None),
    ("hangs 3 s", "lensrail-simulated", "hang",
     "bar waits for it, then stores and moves nothing", None, None),
    ("prints 1 MB", "lensrail-simulated", "flood",
     "the first line's position is used, the rest is not read",
     LENS, "cap iq af mv 255 %d 128" % (-10 - LENS)),
    ("prints NUL bytes", "lensrail-simulated", "nul",
     "the line ends at the NUL: no position, nothing stored or moved", None, None),
    ("number beyond int", "lensrail-simulated", "huge",
     "no usable position: nothing stored, nothing moved, bar goes on", None, None),
]


class DeviceFaults(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, program, reply, must, stored, move in ROWS:
                with self.subTest(name, must=must):
                    folder, cleanup = temp_dir()
                    self.addCleanup(cleanup)
                    path = os.path.join(folder, "af.txt")
                    with open(path, "w") as f:
                        f.write(table(FILE))
                    bar = Bar(x, folder=folder, program=program, lens=LENS)
                    try:
                        bar.set("reply", reply)
                        bar.hold(1)
                        bar.tap(0)
                        self.assertEqual(bar.close(), 0)
                    finally:
                        bar.kill()
                    stored_table = list(FILE)
                    if stored is not None:
                        stored_table[1] = stored
                    with open(path) as f:
                        self.assertEqual(f.read(), table(stored_table))
                    moves = [l for l in bar.log() if l.startswith("cap iq af mv")]
                    self.assertEqual(moves, [move] if move else [])
                    if program == "lensrail-no-tool":
                        self.assertEqual(bar.log(), [])


if __name__ == "__main__":
    unittest.main()
