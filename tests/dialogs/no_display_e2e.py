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
DIALOGS = (("askline", ["File name?", "OK", "CANCEL", "abc"]),
           ("askyes", ["Delete all?"]),
           ("flashnote", ["Saved", "-1"]))


def without_display(**extra):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "EINA_LOG_BACKTRACE"):
        env.pop(name, None)
    return dict(env, **extra)


class NoDisplay(unittest.TestCase):
    def test_no_back_traces_unless_the_environment_asks_for_them(self):
        # How many lines a back trace takes is the toolkit's: the runs are
        # compared with one whose environment turns the traces off.
        for program, args in DIALOGS:
            with self.subTest(program):
                off = self.lines(program, args, without_display(EINA_LOG_BACKTRACE="-1"))
                unset = self.lines(program, args, without_display())
                asked = self.lines(program, args, without_display(EINA_LOG_BACKTRACE="1"))
                self.assertEqual(len(unset), len(off), b"\n".join(unset).decode(errors="replace"))
                self.assertLessEqual(len(unset), MOST_LINES)
                self.assertGreater(len(asked), len(off))

    def lines(self, program, args, env):
        """The program's standard error lines, once it has ended with status
        1, its own line among them."""
        with tempfile.TemporaryFile() as err:
            p = subprocess.Popen([program_path(program)] + args, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
            try:
                self.assertEqual(end_of(p, timeout=30), (1, b""))
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            err.seek(0)
            lines = err.read().splitlines()
        self.assertIn(b"%s: cannot open a window (no display?)" % program.encode(), lines)
        return lines


if __name__ == "__main__":
    unittest.main()
