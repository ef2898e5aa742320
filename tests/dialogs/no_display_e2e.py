"""The dialogs without a display: one line on standard error and status 1,
which a script cannot take for OK (0) or CANCEL (255)."""
import os
import subprocess
import tempfile
import unittest

from dialog_session import end_of, program_path


class NoDisplay(unittest.TestCase):
    def test_each_dialog_ends_with_status_one(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        for program, args in (("askline", ["File name?", "OK", "CANCEL", "abc"]),
                              ("askyes", ["Delete all?"]),
                              ("flashnote", ["Saved", "-1"])):
            with self.subTest(program):
                with tempfile.TemporaryFile() as err:
                    p = subprocess.Popen([program_path(program)] + args, env=env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=err)
                    try:
                        self.assertEqual(end_of(p, timeout=30), (1, b""))
                    finally:
                        if p.poll() is None:
                            p.kill()
                            p.wait()
                    err.seek(0)
                    lines = err.read().splitlines()
                self.assertIn(b"%s: cannot open a window (no display?)" % program.encode(), lines)


if __name__ == "__main__":
    unittest.main()
