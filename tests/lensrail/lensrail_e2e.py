"""lensrail end to end: the built bar on Xvfb with evilwm, real pointer
input through XTest, and the device tool simulator."""
import os
import subprocess
import time
import unittest

from xsession import BIN, XSession, finish, temp_dir

LENSRAIL = os.path.join(BIN, "lensrail-simulated")
USAGE = (b"Usage:\nlensrail [number of buttons [button height in px [longpress in ms "
         b"[focus speed 1-255 [filename for focus positions]]]]]\n\n")
TOUCH = "key touch click 360 240"
CELL = (20, 40, 60)


class Bar:
    """One running bar with its own simulator folder and position file."""

    def __init__(self, x, args=("6",), positions=None, lens=500):
        self.x = x
        self.dir, self.cleanup = temp_dir()
        self.file = os.path.join(self.dir, "af.txt")
        if positions is not None:
            self.write_file(positions)
        self.set("position", str(lens))
        args = list(args) + ["45", "1000", "255"][len(args) - 1:] + [self.file]
        self.proc = x.start([LENSRAIL] + args, env={"ST_SIM_DIR": self.dir})
        self.wid, self.left, self.top, self.width, self.height = x.wait_window(self.proc)
        self.buttons = min(max(int(args[0]), 1), 40)
        self.cell = self.width // (self.buttons + 1)
        self.wait_log(lambda log: TOUCH in log)
        # The first frame is drawn once the cells show their colour.
        x.wait_pixel(self.left + 1, self.top + 1, CELL)

    def set(self, name, content):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(content)

    def write_file(self, values):
        with open(self.file, "w") as f:
            f.write("".join("%d\n" % v for v in values))

    def read_file(self):
        with open(self.file) as f:
            return f.read()

    def log(self):
        try:
            with open(os.path.join(self.dir, "log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_log(self, done, timeout=10):
        deadline = time.monotonic() + timeout
        while not done(self.log()):
            if time.monotonic() > deadline:
                raise AssertionError("simulator log: %r" % self.log())
            time.sleep(0.05)
        return self.log()

    def centre(self, index):
        """Centre of cell `index` (0 for button "1", buttons for "X")."""
        return self.left + index * self.cell + self.cell // 2, self.top + self.height // 2

    def press(self, index, hold):
        """Presses a cell for hold seconds; returns the log lines it caused."""
        before = len(self.log())
        self.x.click(*self.centre(index), hold=hold)
        # Every action ends with the touch restore.
        lines = self.wait_log(lambda log: len(log) > before and log[-1] == TOUCH)
        time.sleep(0.2)
        return self.log()[before:]

    def close(self):
        self.proc.kill()
        finish(self.proc)
        self.cleanup()


class Usage(unittest.TestCase):
    def test_no_buttons_prints_usage_before_any_window(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)  # no window may be needed for this
        for arg in ["0", "abc", ""]:
            with self.subTest(arg=arg):
                r = subprocess.run([LENSRAIL, arg], env=env, capture_output=True, timeout=20)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, USAGE)

    def test_no_display_is_a_clear_error(self):
        env = dict(os.environ, EINA_LOG_LEVEL="-1")
        env.pop("DISPLAY", None)
        r = subprocess.run([LENSRAIL, "6"], env=env, capture_output=True, timeout=20)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"lensrail: cannot open a window", r.stderr)


class Window(unittest.TestCase):
    def test_position_cells_and_colour(self):
        # buttons argument, position buttons, cell width
        for arg, buttons, width in [("6", 6, 77), ("1", 1, 270), ("41", 40, 13)]:
            with self.subTest(buttons=arg), XSession() as x:
                values = [100 * (i + 1) for i in range(buttons)]
                bar = Bar(x, [arg], positions=values, lens=0)
                try:
                    self.assertEqual((bar.left, bar.top), (60, 0))
                    self.assertEqual((bar.width, bar.height), ((buttons + 1) * width, 45))
                    if arg == "6":
                        path = x.screenshot("lensrail.png")
                        for corner in [(61, 1), (60 + 77 * 3 + 2, 43), (60 + 539 - 2, 2)]:
                            self.assertEqual(x.pixel(*corner), CELL, corner)
                        self.assertTrue(os.path.getsize(path) > 0)
                    # The first and last position buttons recall their own slots.
                    lens = 0
                    for index in sorted({0, buttons - 1}):
                        lines = bar.press(index, 0.1)
                        self.assertIn("cap iq af mv 255 %d 255" % (values[index] - lens), lines)
                        lens = values[index]
                    x.click(*bar.centre(buttons))  # "X"
                    status, _, _ = finish(bar.proc)
                    self.assertEqual(status, 0)
                finally:
                    bar.close()


class Actions(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.bar = Bar(self.x, ["6", "45", "1000", "128"],
                       positions=[10, 1000, 30, 40, 50, 60], lens=940)

    def tearDown(self):
        self.bar.close()
        self.x.__exit__(None, None, None)

    def test_touch_restore_at_start(self):
        self.assertEqual(self.bar.log()[0], TOUCH)

    def test_focus_in_runs_touch_restore(self):
        for _ in range(2):
            self.x.focus(None)
            before = self.bar.log()
            self.x.focus(self.bar.wid)
            self.assertEqual(self.bar.wait_log(lambda log: len(log) > len(before))[len(before):],
                             [TOUCH])

    def test_tap_recalls(self):
        lines = self.bar.press(1, 0.3)
        self.assertEqual(lines, ["cap iq af pos", "cap iq af mv 255 60 128", TOUCH])
        self.assertEqual(self.bar.read_file(), "10\n1000\n30\n40\n50\n60\n")

    def test_hold_stores_and_saves(self):
        lines = self.bar.press(1, 1.5)
        self.assertEqual(lines, ["cap iq af pos", TOUCH])
        self.assertEqual(self.bar.read_file(), "10\n940\n30\n40\n50\n60\n")
        # A tap now finds the lens already there.
        self.assertIn("cap iq af mv 255 0 128", self.bar.press(1, 0.1))

    def test_bad_reply_moves_and_stores_nothing(self):
        self.bar.set("reply", "not-a-number")
        self.assertEqual(self.bar.press(1, 0.2), ["cap iq af pos", TOUCH])
        self.assertEqual(self.bar.press(1, 1.5), ["cap iq af pos", TOUCH])
        self.assertEqual(self.bar.read_file(), "10\n1000\n30\n40\n50\n60\n")

    def test_close_request_ends_with_status_0(self):
        self.x.close_request(self.bar.wid)
        status, out, _ = finish(self.bar.proc)
        self.assertEqual(status, 0)
        self.assertEqual(self.bar.read_file(), "10\n1000\n30\n40\n50\n60\n")


if __name__ == "__main__":
    unittest.main()
