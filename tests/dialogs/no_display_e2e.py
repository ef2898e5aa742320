"""The dialogs without a display: one line on standard error and status 1,
which a script cannot take for OK (0) or CANCEL (255). The toolkit's own
error lines come before it, but not its back traces unless asked for."""
import os
import subprocess
import tempfile
import unittest

from dialog_session import end_of, program_path


# Some 15 error lines of the toolkit come before the program's own.
MOST_LINES = 20


def without_display(**extra):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "EINA_LOG_BACKTRACE"):
        env.pop(name, None)
    return dict(env, **extra)


class NoDisplay(unittest.TestCase):
    def test_each_dialog_ends_with_status_one(self):
        self.check(without_display(), lambda lines: self.assertLessEqual(
            len(lines), MOST_LINES, b"\n".join(lines).decode(errors="replace")))

    def test_back_traces_when_the_environment_asks_for_them(self):
        self.check(without_display(EINA_LOG_BACKTRACE="1"),
                   lambda lines: self.assertGreater(len(lines), MOST_LINES))

    def check(self, env, count):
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
                count(lines)


if __name__ == "__main__":
    unittest.main()
