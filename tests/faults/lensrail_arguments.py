"""Bad-input table: lensrail's five arguments. A 1st argument that gives
no buttons prints the usage text; any other bar comes up with its buttons
(at most 40) and ends with status 0 on a close request, whatever its other
settings are."""
import errno
import os
import subprocess
import unittest

from helpers import BAD_ARGUMENTS, USAGE, Output, in_folder
from xsession import BIN, XSession, temp_dir

LENSRAIL = os.path.join(BIN, "lensrail-simulated")

# name: the number of buttons it gives as the 1st argument (0: usage)
BUTTONS = {"longest": 40, "invalid UTF-8": 0, "markup": 0, "empty": 0,
           "beyond 64 bits": 40, "below -2^64": 40, "nan": 0, "inf": 0}


class LensrailArguments(unittest.TestCase):
    def setUp(self):
        self.folder, cleanup = temp_dir()
        self.addCleanup(cleanup)
        self.env = {"ST_SIM_DIR": self.folder}

    def test_one_megabyte_never_reaches_the_bar(self):
        with self.assertRaises(OSError) as e:
            subprocess.run([LENSRAIL, b"9" * (1 << 20)], timeout=20)
        self.assertEqual(e.exception.errno, errno.E2BIG)

    def test_number_of_buttons(self):
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                buttons = BUTTONS[name]
                with self.subTest(name, buttons=buttons):
                    p = x.start(in_folder(self.folder) + [LENSRAIL, value], env=self.env)
                    out = Output(p.stdout)
                    Output(p.stderr)
                    if buttons == 0:
                        self.assertEqual(p.wait(20), 0)
                        out.thread.join(5)
                        self.assertEqual(out.text(), USAGE)
                        continue
                    wid, left, top, width, height = x.wait_window(p, 20)
                    self.assertEqual(width, 540 // (buttons + 1) * (buttons + 1))
                    x.close_request(wid)
                    self.assertEqual(p.wait(20), 0)

    def test_every_other_setting(self):
        # height, long press, speed and file name all from the same text
        with XSession() as x:
            for name, value in BAD_ARGUMENTS:
                with self.subTest(name):
                    p = x.start(in_folder(self.folder) + [LENSRAIL, "6", value, value, value, value],
                                env=self.env)
                    Output(p.stdout), Output(p.stderr)
                    wid = x.wait_window(p, 20)[0]
                    x.close_request(wid)
                    self.assertEqual(p.wait(20), 0)
            # Nothing but the simulator's own files: the bar writes only on a store.
            self.assertEqual(sorted(os.listdir(self.folder)), ["environment", "log"])


if __name__ == "__main__":
    unittest.main()
