"""lensrail end to end: the built bar on Xvfb with evilwm, real pointer
input through XTest, and the device tool simulator."""
import glob
import os
import subprocess
import time
import unittest

from helpers import CELL, TOUCH, USAGE, Bar
from xsession import BIN, XSession, temp_dir, wait_until

LENSRAIL = os.path.join(BIN, "lensrail-simulated")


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
                bar = Bar(x, [arg, "45", "1000", "255"], positions=values, lens=0, touch=True)
                try:
                    bar.settle_focus()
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
                    bar.touch(buttons)  # "X"
                    self.assertEqual(bar.proc.wait(5), 0)
                finally:
                    bar.kill()


class Actions(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.bar = Bar(self.x, ["6", "45", "1000", "128"],
                       positions=[10, 1000, 30, 40, 50, 60], lens=940, touch=True)
        self.bar.settle_focus()

    def tearDown(self):
        self.bar.kill()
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

    def test_x_ends_with_status_0(self):
        self.assertEqual(self.bar.close(), 0)
        self.assertEqual(self.bar.read_file(), "10\n1000\n30\n40\n50\n60\n")

    def test_close_request_ends_with_status_0(self):
        self.x.close_request(self.bar.wid)
        self.assertEqual(self.bar.proc.wait(5), 0)
        self.assertEqual(self.bar.read_file(), "10\n1000\n30\n40\n50\n60\n")


class Busy(unittest.TestCase):
    """Presses made while a slow device tool command holds the bar."""

    def setUp(self):
        self.x = XSession().__enter__()
        self.bar = Bar(self.x, ["6", "45", "1000", "128"],
                       positions=[10, 1000, 30, 40, 50, 60], lens=940,
                       delay="1.5", touch=True)  # seconds each slow command takes
        self.bar.settle_focus()
        self.bar.set("reply", "slow")

    def tearDown(self):
        self.bar.kill()
        self.x.__exit__(None, None, None)

    def test_hold_while_busy_stores_and_tap_while_busy_recalls(self):
        before = len(self.bar.log())
        self.bar.touch(1)  # a recall: three slow commands
        self.bar.wait_log(lambda log: len(log) > before)
        self.bar.touch(2, 1.5)
        time.sleep(0.5)  # apart, so that each press gets all its signals
        self.bar.touch(1)
        # Both came in while the recall still ran.
        self.assertEqual(self.bar.log()[before:], ["cap iq af pos", "cap iq af mv 255 60 128"])
        actions = actions_of(self.bar.wait_actions(before, 3))
        self.assertEqual(actions[0], ["cap iq af pos", "cap iq af mv 255 60 128"])
        # The toolkit may signal the tap first; either way the lens is at 1000.
        self.assertCountEqual(actions[1:], [["cap iq af pos"],  # the hold stores
                                            ["cap iq af pos", "cap iq af mv 255 0 128"]])
        self.assertEqual(self.bar.read_file(), "10\n1000\n1000\n40\n50\n60\n")

    def test_tap_released_while_busy_recalls(self):
        # The finger goes down on an idle bar, which shows the press; then
        # the bar gets the focus, and its slow touch restore still runs when
        # the finger lifts. The tap stays under a long-press time that no
        # slow harness reaches (on a loaded machine the steps between down
        # and up took over 4 s); the restore takes longer than that.
        self.bar.kill()
        self.bar = Bar(self.x, ["6", "45", "10000", "128"],
                       positions=[10, 1000, 30, 40, 50, 60], lens=940, delay="12", touch=True)
        self.bar.settle_focus()
        self.bar.set("reply", "slow")
        root = self.x.run(["xwininfo", "-root"]).split("Window id: ")[1].split()[0]
        corner = (self.bar.left + self.bar.cell + 2, self.bar.top + 2)
        self.bar.finger_down(1)
        self.assertTrue(wait_until(lambda: self.x.pixel(*corner) != CELL, 5, poll=0.02))
        before = len(self.bar.log())
        self.x.xdotool("windowfocus", root)  # no --sync: it waits long for the root
        self.x.focus(self.bar.wid)
        self.bar.wait_log(lambda log: len(log) > before)
        self.bar.finger_up()
        self.assertEqual(self.bar.log()[before:], [TOUCH])
        self.bar.set("reply", "ok")  # the recall itself need not be slow
        self.assertEqual(self.bar.wait_actions(before, 2),
                         [TOUCH, "cap iq af pos", "cap iq af mv 255 60 128", TOUCH])
        self.assertEqual(self.bar.read_file(), "10\n1000\n30\n40\n50\n60\n")


def actions_of(lines):
    """The log lines of each action, without the touch restore that ends it."""
    actions, action = [], []
    for line in lines:
        if line == TOUCH:
            actions.append(action)
            action = []
        else:
            action.append(line)
    return actions


class ClockStep(unittest.TestCase):
    def test_clock_step_during_a_press_changes_nothing(self):
        # The bar's wall clock comes from a file that is read at every call.
        lib = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")[0]
        with XSession() as x:
            clock_dir, cleanup = temp_dir()
            clock = os.path.join(clock_dir, "clock")
            with open(clock, "w") as f:
                f.write("+0\n")
            env = {"LD_PRELOAD": lib, "FAKETIME_TIMESTAMP_FILE": clock, "FAKETIME_NO_CACHE": "1",
                   "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                   # a sanitized build's runtime must not insist on coming first
                   "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
            bar = Bar(x, ["6", "45", "1000", "128"], positions=[10, 1000, 30, 40, 50, 60],
                      lens=940, env=env, touch=True)
            try:
                # The focus may come with the first press (on Elementary 1.7),
                # and its touch restore among the lines of the press.
                bar.settle_focus()
                # cell, held seconds, clock step in the middle, what the press does
                for index, held, step, lines in [
                        (1, 0.3, "+3600", ["cap iq af pos", "cap iq af mv 255 60 128", TOUCH]),
                        (2, 1.5, "-7200", ["cap iq af pos", TOUCH])]:
                    before = len(bar.log())
                    bar.finger_down(index)
                    time.sleep(held / 2)
                    with open(clock, "w") as f:
                        f.write(step + "\n")
                    time.sleep(held / 2)
                    bar.finger_up()
                    self.assertEqual(bar.wait_actions(before, 1), lines, step)
                self.assertEqual(bar.read_file(), "10\n1000\n1000\n40\n50\n60\n")
            finally:
                bar.kill()
                cleanup()
                # The library removes its shared state at a normal end only.
                for name in ("faketime_shm_%d", "sem.faketime_sem_%d"):
                    if os.path.exists("/dev/shm/" + name % bar.pid):
                        os.unlink("/dev/shm/" + name % bar.pid)


class Keyboard(unittest.TestCase):
    def test_click_from_the_keyboard_does_nothing(self):
        # With the longest long-press time any timed click recalls; a key
        # that clicks the focused button has no press to time. Before any
        # press (Tab focuses a button, Return clicks it) and after a tap.
        with XSession() as x:
            bar = Bar(x, ["6", "45", "-1", "255"], positions=[10, 20, 30, 40, 50, 60], lens=0,
                      touch=True)
            try:
                bar.settle_focus()
                # keys, then a tap on this cell, whose move shows what came before
                for keys, index, move in [(["Tab", "Return"], 1, 20), (["Return"], 2, 10)]:
                    before = len(bar.log())
                    for key in keys:
                        x.key(key)
                    bar.touch(index)
                    self.assertEqual(bar.wait_actions(before, 1), [
                        "cap iq af pos", "cap iq af mv 255 %d 255" % move, TOUCH])
            finally:
                bar.kill()


if __name__ == "__main__":
    unittest.main()
