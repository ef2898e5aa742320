"""tools/camera-desk end to end. A private Xvfb stands for the user's display;
the desk nests the camera's 720x480 screen in it and runs an example script
there, and the test answers the script with real input sent into the nested
screen. Screenshots of the desk go to the artifacts folder."""
import os
import re
import shutil
import subprocess
import time
import unittest

from helpers import LEFT_BUTTON, LOCK, Bar, descendant, wait_descendant
from xsession import ARTIFACTS, BIN, XSession, finish, temp_dir

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DESK = os.path.join(ROOT, "tools", "camera-desk")
EXAMPLES = os.path.join(ROOT, "examples")
NOTE = ("camera-desk: not root, so {card} is not bound over /mnt/mmc: the default position "
        "file /mnt/mmc/scripts/af_positions.txt is used as it is\n")
as_root = unittest.skipUnless(os.geteuid() == 0, "binding the card over /mnt/mmc needs root")


class Desk:
    """tools/camera-desk running a script on the display of x."""

    def __init__(self, test, x, args, prefix=(), env=None, desk=DESK, bin=BIN):
        env = dict(env or {}, CAMSCRIPT_BIN=os.path.abspath(bin))
        self.x = x
        self.proc = x.start(list(prefix) + [desk] + list(args), env=env)
        self.out = b""
        first = self.read_until(rb"screen is display (:\d+) \(720x480\); simulator folder (\S+)\n")
        self.nested = XSession.attach(first.group(1).decode())
        self.sim = first.group(2).decode()
        self.xephyr = descendant(self.proc.pid, "Xephyr")
        # The desk leaves its folder for the user to read; the test does not.
        test.addCleanup(shutil.rmtree, os.path.dirname(self.sim), True)

    def read_until(self, pattern, timeout=60):
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        os.set_blocking(fd, False)
        while not re.search(pattern, self.out):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("the desk said %r" % self.out)
            try:
                self.out += os.read(fd, 65536)
            except BlockingIOError:
                time.sleep(0.05)
        return re.search(pattern, self.out)

    def window(self, program, timeout=30):
        """(wid, left, top, width, height) of program's window on the nested screen."""
        try:
            pid = wait_descendant(self.proc.pid, program, timeout)
        except AssertionError as e:
            raise AssertionError("%s; the desk said %r" % (e, self.out)) from None
        found = self.nested.wait_window(pid, timeout=timeout)
        self.nested.xdotool("windowfocus", "--sync", found[0])
        return found

    def screenshot(self, name):
        """The desk's window on the user's display, as the user sees it."""
        wid = self.x.run(["xdotool", "search", "--name", "^camera desk: "]).split()[0]
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.x.run(["import", "-window", wid, os.path.join(ARTIFACTS, name)], timeout=20)

    def finish(self):
        status, out, err = finish(self.proc, timeout=30)
        return status, (self.out + out).decode(), err.decode()


def ending(desk, send):
    """Sends the input that ends the script: the desk then closes the nested
    screen, maybe before xdotool has let go of it. A failure of xdotool counts
    only while that screen is still there."""
    try:
        send()
    except subprocess.CalledProcessError:
        deadline = time.monotonic() + 10
        while os.path.exists("/proc/%d" % desk.xephyr) and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists("/proc/%d" % desk.xephyr):
            raise


def files(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, names in os.walk(folder) for f in names)


class CameraDesk(unittest.TestCase):
    def card(self):
        card, cleanup = temp_dir()
        self.addCleanup(cleanup)
        return card

    def open_copy(self, script):
        """A copy, open to every user, of the desk, the script and the dialogs
        with their theme: another user may not reach the checkout (a clone in
        a private folder). Returns the paths of the desk, the script and the
        programs' folder."""
        tree = self.card()
        share = os.path.join(os.path.dirname(os.path.abspath(BIN)), "share", "camscript")
        for source, folder in ((DESK, "tools"), (os.path.join(EXAMPLES, script), "examples"),
                               (os.path.join(share, "camscript.edj"), "share/camscript")):
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
            shutil.copy(source, os.path.join(tree, folder))
        os.makedirs(os.path.join(tree, "bin"))
        for program in ("askline", "askyes", "flashnote", "lensrail-simulated"):
            shutil.copy(os.path.join(BIN, program), os.path.join(tree, "bin"))
        for folder, _, _ in os.walk(tree):
            os.chmod(folder, 0o755)
        return (os.path.join(tree, "tools", "camera-desk"),
                os.path.join(tree, "examples", script), os.path.join(tree, "bin"))

    def assert_closed(self, x, desk):
        """The nested screen is gone from the user's display, its server ended.
        (Its display number may already serve another test's server.)"""
        found = subprocess.run(["xdotool", "search", "--name", "^camera desk: "], env=x.env,
                               capture_output=True, text=True).stdout
        self.assertEqual(found, "")
        self.assertFalse(os.path.exists("/proc/%d" % desk.xephyr))

    @as_root
    def test_delete_photos_on_the_card(self):
        cases = [  # what the user does, photos left, script output
            ("OK", [], "deleted 2\n"),
            ("Menu", ["a.JPG", "b.JPG"], "kept 2\n"),
        ]
        for action, left, said in cases:
            with self.subTest(action), XSession(800, 560) as x:
                card = self.card()
                photos = os.path.join(card, "DCIM", "100CAM")
                os.makedirs(photos)
                for name in ("a.JPG", "b.JPG", "notes.txt"):
                    open(os.path.join(photos, name), "w").close()
                desk = Desk(self, x, ["--card", card, os.path.join(EXAMPLES, "delete-photos")])
                desk.window("askyes")
                if action == "OK":
                    time.sleep(0.5)  # drawn
                    desk.screenshot("desk-delete-photos.png")
                    ending(desk, lambda: desk.nested.click(*LEFT_BUTTON))  # "Delete"
                else:
                    ending(desk, lambda: desk.nested.key("Menu"))
                status, out, _ = desk.finish()
                self.assertEqual(status, 0, out)
                self.assertIn("camera-desk: %s is the card, at /mnt/mmc for the script\n" % card,
                              out)
                self.assertIn("ended with status 0\n--- standard output\n" + said +
                              "--- simulator log (%s/log)\n(the device tool was not called)\n"
                              % desk.sim, out)
                self.assertIn("--- no position file at %s/scripts/af_positions.txt\n" % card, out)
                self.assertEqual(sorted(os.listdir(photos)), sorted(left + ["notes.txt"]))
                self.assertTrue(out.endswith(
                    "screen closed; simulator folder (lens position, command log): %s\n"
                    % desk.sim), out)
                self.assert_closed(x, desk)

    @as_root
    def test_macro_focus_stores_on_the_card(self):
        with XSession(800, 560) as x:
            card = self.card()
            os.mkdir(os.path.join(card, "scripts"))
            desk = Desk(self, x, ["--card", card, os.path.join(EXAMPLES, "macro-focus")])
            bar = Bar.attach(desk.nested, desk.sim, desk.window("lensrail-simulated"), 4)
            self.assertEqual((bar.left, bar.top, bar.width, bar.height), (60, 0, 540, 60))
            log = os.path.join(desk.sim, "log")
            # a hold stores the lens's 500 for button 2
            self.assertIn("cap iq af pos", bar.press(1, 1.3))
            # button 1 recalls 1000
            self.assertIn("cap iq af mv 255 500 200", bar.press(0, 0.1))
            desk.screenshot("desk-macro-focus.png")
            ending(desk, lambda: desk.nested.click(*bar.centre(4)))  # "X"
            status, out, _ = desk.finish()
            self.assertEqual(status, 0, out)
            positions = "1000\n500\n1000\n1000\n"
            self.assertIn("\nmacro positions:\n%s--- simulator log" % positions, out)
            with open(os.path.join(card, "scripts", "macro_positions.txt")) as f:
                self.assertEqual(f.read(), positions)
            self.assertEqual(files(card), ["scripts/" + LOCK, "scripts/macro_positions.txt"])
            with open(log) as f:
                sim_log = f.read()
            self.assertIn("--- simulator log (%s)\n%s" % (log, sim_log), out)
            self.assertEqual([line for line in sim_log.splitlines() if " af " in line],
                             ["cap iq af pos", "cap iq af pos", "cap iq af mv 255 500 200"])
            self.assertIn("--- position file (%s/scripts/macro_positions.txt)\n%s"
                          % (card, positions), out)
            self.assert_closed(x, desk)

    def test_without_root_the_card_is_a_note(self):
        if shutil.which("setpriv") is None:
            self.skipTest("no setpriv")
        nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        as_nobody = os.geteuid() == 0
        desk_path, script, bin = (self.open_copy("delete-photos") if as_nobody else
                                  (DESK, os.path.join(EXAMPLES, "delete-photos"), BIN))
        with XSession(800, 560) as x:
            card = self.card()
            os.chmod(card, 0o755)
            empty = os.path.join(card, "DCIM")
            os.mkdir(empty)
            home = self.card()  # the toolkit keeps files under HOME
            os.chmod(home, 0o777)
            desk = Desk(self, x, ["--card", card, script, empty], prefix=nobody if as_nobody else (),
                        env={"HOME": home}, desk=desk_path, bin=bin)
            desk.window("flashnote")  # "No photos in ...", which closes itself
            status, out, _ = desk.finish()
            self.assertEqual(status, 0, out)
            self.assertIn(NOTE.format(card=card), out)
            self.assertIn("--- standard output\nno photos\n", out)
            self.assertIn("--- no position file at /mnt/mmc/scripts/af_positions.txt\n", out)
            self.assertEqual(files(card), [])
            self.assert_closed(x, desk)

    def test_without_a_display_it_says_how_to_run_headless(self):
        env = dict(os.environ, CAMSCRIPT_BIN=os.path.abspath(BIN))
        env.pop("DISPLAY", None)
        r = subprocess.run([DESK, os.path.join(EXAMPLES, "card-space")], env=env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertTrue(r.stderr.startswith("camera-desk: no display: "), r.stderr)
        for hint in ("tests/examples/examples_e2e.py", "Xvfb", "evilwm", "lensrail-simulated",
                     "/bin/sh", "xdotool"):
            self.assertIn(hint, r.stderr)


if __name__ == "__main__":
    unittest.main()
