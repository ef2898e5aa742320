"""Smoke test of an installed tree: the programs from CAMSCRIPT_BIN on
Xvfb with evilwm, with real input. Run by tools/install-smoke (a DESTDIR
staging), tools/package (the Debian package, /usr/bin) and tools/cross-build
(the armhf programs under qemu-arm).

  CAMSCRIPT_BIN       folder of the programs under test
  CAMSCRIPT_EMULATOR  command line put before each program (qemu-arm -L ROOT)
  CAMSCRIPT_LENSRAIL  the bar's file name in that folder (default lensrail)
  CAMSCRIPT_DEVICE    "sim" when that bar runs tools/st-sim: a tap must then
                      reach the simulator; otherwise only the window and X
  CAMSCRIPT_ONLY      names of the programs to test, blank-separated
  CAMSCRIPT_DRAWS     "no" when the toolkit of the runtime under test neither
                      draws nor takes the pointer in a window that the
                      window manager manages (Debian 11's EFL under
                      qemu-arm): the window, keys and statuses are checked,
                      not colours or taps
"""
import os
import shlex
import time
import unittest

from helpers import ASKYES_BACKGROUND, CELL
from xsession import BIN, XSession, finish, temp_dir

EMULATOR = shlex.split(os.environ.get("CAMSCRIPT_EMULATOR", ""))
LENSRAIL = os.environ.get("CAMSCRIPT_LENSRAIL", "lensrail")
SIMULATED = os.environ.get("CAMSCRIPT_DEVICE") == "sim"
PROGRAMS = ["lensrail", "askline", "askyes", "flashnote", "askpick", "waitbar"]
ONLY = os.environ.get("CAMSCRIPT_ONLY", " ".join(PROGRAMS)).split()
DRAWS = os.environ.get("CAMSCRIPT_DRAWS", "yes") != "no"
# Emulated programs start slowly.
WAIT = 60 if EMULATOR else 15
# A point of each dialog, its colour once drawn and its window's size:
# askline's OK cell, askyes's background, the cell of askpick's second
# choice, the right end of waitbar's bar.
DRAWN = {"askline": ((700, 150), (60, 120, 60), (720, 160)),
         "askyes": ASKYES_BACKGROUND + ((720, 160),),
         "askpick": ((370, 90), (20, 40, 60), (720, 240)),
         "waitbar": ((700, 120), (20, 40, 60), (720, 240))}


def command(name, *args):
    return EMULATOR + [os.path.join(BIN, name)] + list(args)


def only(name):
    return unittest.skipUnless(name in ONLY, "not asked for")


def drawn(test):
    return unittest.skipUnless(DRAWS, "the toolkit neither draws nor takes taps here")(test)


class Smoke(unittest.TestCase):
    @only("lensrail")
    @drawn
    def test_lensrail_shows_its_themed_bar_and_closes(self):
        sim, cleanup = temp_dir()
        self.addCleanup(cleanup)
        positions = os.path.join(sim, "af.txt")
        with open(positions, "w") as f:
            f.write("700\n")
        with open(os.path.join(sim, "position"), "w") as f:
            f.write("500\n")
        with XSession() as x:
            p = x.start(command(LENSRAIL, "2", "45", "1000", "255", positions),
                        env={"ST_SIM_DIR": sim})
            wid, left, top, width, height = x.wait_window(p, timeout=WAIT)
            self.assertEqual((left, top, width, height), (60, 0, 540, 45))
            # Without the installed theme the default button would hide the cell.
            self.assertEqual(x.wait_pixel(left + 1, top + 1, CELL, timeout=WAIT), CELL)
            if SIMULATED:
                log = os.path.join(sim, "log")
                x.click(left + 90, top + 22)  # button "1": recall 700 from 500
                moved = "cap iq af mv 255 200 255"
                self.assertEqual(wait_for_line(x, log, moved), moved)
            x.click(left + 450, top + 22)  # "X"
            self.assertEqual(finish(p, timeout=WAIT)[0], 0)

    def dialog(self, name, args, answer, status, out=b"", stdin=None):
        with XSession() as x:
            p = x.start(command(name, *args), stdin=stdin)
            wid, left, top, width, height = x.wait_window(p, timeout=WAIT)
            if name in DRAWN:
                (dx, dy), rgb, size = DRAWN[name]
                self.assertEqual((left, top, width, height), (0, 0) + size)
                if DRAWS:
                    self.assertEqual(x.wait_pixel(dx, dy, rgb, timeout=WAIT), rgb)
            x.xdotool("windowfocus", "--sync", wid)
            answer(x, left, top)
            got, stdout, _ = finish(p, timeout=WAIT)
            self.assertEqual((got, stdout), (status, out))

    @only("askline")
    @drawn
    def test_askline_writes_the_text(self):
        def answer(x, left, top):
            x.type("abc")
            x.click(left + 540, top + 120)  # OK
        self.dialog("askline", ["File name?"], answer, 0, b"abc")

    @only("askyes")
    def test_askyes_answers_by_status(self):
        cases = [  # what the user does, status
            (lambda x, left, top: x.click(left + 180, top + 120), 0),  # OK
            (lambda x, left, top: x.key("Menu"), 255),
        ]
        if not DRAWS:
            cases = cases[1:]
        for answer, status in cases:
            with self.subTest(status=status):
                self.dialog("askyes", ["Delete all?"], answer, status)

    @only("flashnote")
    def test_flashnote_ends_on_a_key(self):
        self.dialog("flashnote", ["Saved", "-1"], lambda x, left, top: x.key("KP_Enter"), 0)

    @only("askpick")
    def test_askpick_writes_the_choice(self):
        cases = [  # what the user does, status, output
            (lambda x, left, top: x.click(left + 540, top + 120), 0, b"200"),
            (lambda x, left, top: x.key("1"), 0, b"100"),
            (lambda x, left, top: x.key("Menu"), 255, b""),
        ]
        if not DRAWS:
            cases = cases[1:]
        for answer, status, out in cases:
            with self.subTest(status=status, out=out):
                self.dialog("askpick", ["ISO?", "100", "200"], answer, status, out)

    @only("waitbar")
    def test_waitbar_shows_its_input_and_ends(self):
        def shows_30(x, left, top):
            # The bar's 30 %: 7 pixels a percent from 10 on.
            fill = (60, 120, 60)
            self.assertEqual(x.wait_pixel(left + 219, top + 120, fill, timeout=WAIT), fill)

        def cancel(x, left, top):
            shows_30(x, left, top)
            x.click(left + 360, top + 200)

        def end_input(x, left, top):
            if DRAWS:
                shows_30(x, left, top)
            os.close(write_end)

        cases = [  # what the user or the script does, status
            (cancel, 255),
            (lambda x, left, top: x.key("Menu"), 255),
            (end_input, 0),
        ]
        if not DRAWS:
            cases = cases[1:]
        for answer, status in cases:
            with self.subTest(status=status, answer=answer.__name__):
                read_end, write_end = os.pipe()
                os.write(write_end, b"30\n# Copying\n")
                try:
                    self.dialog("waitbar", ["Copying...", "Stop"], answer, status,
                                stdin=read_end)
                finally:
                    os.close(read_end)
                    if answer is not end_input:
                        os.close(write_end)


def wait_for_line(x, path, line):
    """line once the file at path holds it; otherwise its last line, or None."""
    deadline = time.monotonic() + WAIT
    seen = []
    while line not in seen and time.monotonic() < deadline:
        time.sleep(0.1)
        try:
            with open(path) as f:
                seen = f.read().splitlines()
        except FileNotFoundError:
            pass
    return line if line in seen else (seen[-1] if seen else None)


if __name__ == "__main__":
    unittest.main()
