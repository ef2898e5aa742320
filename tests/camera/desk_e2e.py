"""tools/camera-desk end to end. A private Xvfb stands for the user's display;
the desk nests the camera's 720x480 screen in it and runs an example script
there, and the test answers the script with real input sent into the nested
screen. Screenshots of the desk go to the artifacts folder."""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from helpers import (LEFT_BUTTON, LOCK, Bar, descendant, free_display, on_terminal,
                     running, wait_descendant, wait_until)
from xsession import ARTIFACTS, BIN, XSession, finish, temp_dir

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DESK = os.path.join(ROOT, "tools", "camera-desk")
EXAMPLES = os.path.join(ROOT, "examples")
NOTE = ("camera-desk: not root, so {card} is not bound over /mnt/mmc: the default position "
        "file /mnt/mmc/scripts/af_positions.txt is used as it is\n")
NO_SCRIPTS = ("camera-desk: the card has no scripts/ folder, so a bar cannot save its "
              "positions in /mnt/mmc/scripts/\n")
BUNDLE_PATH = ("camera-desk: the script puts the card bundle's bin/ first on PATH; its ARM "
               "programs do not run here: the desk runs its PC builds of askline askyes "
               "flashnote askpick waitbar lensrail in their place\n")
NO_CARD = "camera-desk: no --card: /mnt/mmc is this PC's own, for the script too\n"
PHOTOS = ["DCIM/100CAM/IMG_0001.JPG", "DCIM/100CAM/IMG_0002.JPG", "DCIM/100CAM/IMG_0003.JPG"]
as_root = unittest.skipUnless(os.geteuid() == 0, "binding the card over /mnt/mmc needs root")


def device_lines(out):
    """The device tool commands that the desk's lines name, in order."""
    return re.findall(r"^camera-desk: st (.*) \(lens -?\d+ -> -?\d+\)(?: status \d+)?$", out,
                      re.M)


class Desk:
    """tools/camera-desk running a script on the display of x, with a
    temporary folder of its own (TMPDIR). In a terminal, its standard output
    and error are the terminal's, and Ctrl-C can be typed."""

    def __init__(self, test, x, args, prefix=(), env=None, desk=DESK, bin=BIN, terminal=False,
                 started=True):
        self.tmp, cleanup = temp_dir()
        test.addCleanup(cleanup)
        os.chmod(self.tmp, 0o1777)  # also for a desk run as another user
        env = dict(env or {}, CAMSCRIPT_BIN=os.path.abspath(bin), TMPDIR=self.tmp)
        self.x = x
        argv = list(prefix) + [desk] + list(args)
        if terminal:
            self.proc, self.fd = on_terminal(argv, dict(x.env, **env))
            x.procs.append(self.proc)
            test.addCleanup(os.close, self.fd)
        else:
            self.proc = x.start(argv, env=env)
            self.fd = self.proc.stdout.fileno()
        self.terminal = terminal
        self.raw = self.out = b""
        if not started:
            return
        first = self.read_until(rb"screen is display (:\d+) \(720x480\); simulator folder (\S+)\n")
        self.nested = XSession.attach(first.group(1).decode())
        self.sim = first.group(2).decode()
        self.xephyr = descendant(self.proc.pid, "Xephyr")
        x.ends.append(self.end_screen)

    def end_screen(self):
        """Ends the nested screen of a desk that still runs (a failed test):
        killed, the X server would leave its socket and lock file in /tmp."""
        if self.proc.poll() is None and descendant(self.proc.pid, "Xephyr") == self.xephyr:
            os.kill(self.xephyr, signal.SIGTERM)
            wait_until(lambda: not running([self.xephyr]), 10)

    def read_until(self, pattern, timeout=60):
        """Reads what the desk says until pattern matches it, or until
        pattern(what it said) holds (its line ends as "\\n" also from a
        terminal)."""
        deadline = time.monotonic() + timeout
        os.set_blocking(self.fd, False)
        holds = pattern if callable(pattern) else lambda out: re.search(pattern, out)
        while not holds(self.out):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("the desk said %r" % self.out)
            try:
                self.take(os.read(self.fd, 65536))
            except OSError:  # nothing yet (from a terminal: none left open)
                time.sleep(0.05)
        return holds(self.out)

    def take(self, chunk):
        self.raw += chunk
        self.out = self.raw.replace(b"\r\n", b"\n") if self.terminal else self.raw

    def ctrl_c(self):
        """Ctrl-C typed in the desk's terminal."""
        os.write(self.fd, b"\x03")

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
        if not self.terminal:
            status, out, err = finish(self.proc, timeout=30)
            return status, (self.out + out).decode(), err.decode()
        status = self.proc.wait(30)
        while True:  # what is left in the terminal, until it is empty
            try:
                chunk = os.read(self.fd, 65536)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            self.take(chunk)
        return status, self.out.decode(), ""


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
        """A copy, open to every user, of the desk and what it sources, the
        script and the dialogs with their theme: another user may not reach the checkout (a clone in
        a private folder). Returns the paths of the desk, the script and the
        programs' folder."""
        tree = self.card()
        share = os.path.join(os.path.dirname(os.path.abspath(BIN)), "share", "camscript")
        for source, folder in ((DESK, "tools"), (os.path.join(ROOT, "tools", "common.sh"), "tools"),
                               (os.path.join(EXAMPLES, script), "examples"),
                               (os.path.join(share, "camscript.edj"), "share/camscript")):
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
            shutil.copy(source, os.path.join(tree, folder))
        os.makedirs(os.path.join(tree, "bin"))
        for program in ("askline", "askyes", "flashnote", "askpick", "waitbar",
                        "lensrail-simulated"):
            shutil.copy(os.path.join(BIN, program), os.path.join(tree, "bin"))
        for folder, _, _ in os.walk(tree):
            os.chmod(folder, 0o755)
        return (os.path.join(tree, "tools", "camera-desk"),
                os.path.join(tree, "examples", script), os.path.join(tree, "bin"))

    def assert_closed(self, x, desk):
        """The nested screen is gone from the user's display, its server ended,
        and the desk's temporary folder is gone. (Its display number may
        already serve another test's server.)"""
        found = subprocess.run(["xdotool", "search", "--name", "^camera desk: "], env=x.env,
                               capture_output=True, text=True).stdout
        self.assertEqual(found, "")
        self.assertFalse(os.path.exists("/proc/%d" % desk.xephyr))
        self.assertEqual([n for n in os.listdir(desk.tmp) if n.startswith("camera-desk.")], [])

    @as_root
    def test_delete_photos_on_the_card(self):
        script = os.path.join(EXAMPLES, "delete-photos")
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
                desk = Desk(self, x, ["--card", card, script])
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
                self.assertIn(NO_SCRIPTS, out)
                self.assertIn(said + "camera-desk: %s ended with status 0\n" % script, out)
                self.assertNotIn("camera-desk: st ", out)  # the device tool was not called
                self.assertNotIn("\n--- ", out)  # no position file: the script started no bar
                self.assertEqual(sorted(os.listdir(photos)), sorted(left + ["notes.txt"]))
                self.assertTrue(out.endswith("screen closed; the lens ended at 500\n"), out)
                self.assert_closed(x, desk)

    @as_root
    def test_macro_focus_stores_on_the_card(self):
        script = os.path.join(EXAMPLES, "macro-focus")
        with XSession(800, 560) as x:
            card = self.card()
            os.mkdir(os.path.join(card, "scripts"))
            desk = Desk(self, x, ["--card", card, script])
            bar = Bar.attach(desk.nested, desk.sim, desk.window("lensrail-simulated"), 4)
            self.assertEqual((bar.left, bar.top, bar.width, bar.height), (60, 0, 540, 60))
            # a hold stores the lens's 500 for button 2; its query shows at once
            self.assertIn("cap iq af pos", bar.press(1, 1.3))
            desk.read_until(rb"camera-desk: st cap iq af pos \(lens 500 -> 500\)\n")
            # button 1 recalls 1000, and the move shows while the bar is open
            self.assertIn("cap iq af mv 255 500 200", bar.press(0, 0.1))
            desk.read_until(rb"camera-desk: st cap iq af mv 255 500 200 \(lens 500 -> 1000\)\n")
            # one line for each command the simulator got
            log = bar.log()
            desk.read_until(lambda out: len(device_lines(out.decode())) >= len(log))
            self.assertEqual(device_lines(desk.out.decode()), log)
            desk.screenshot("desk-macro-focus.png")
            ending(desk, lambda: desk.nested.click(*bar.centre(4)))  # "X"
            status, out, _ = desk.finish()
            self.assertEqual(status, 0, out)
            self.assertNotIn(NO_SCRIPTS, out)
            positions = "1000\n500\n1000\n1000\n"
            self.assertIn("\nmacro positions:\n%scamera-desk: %s ended with status 0\n"
                          % (positions, script), out)
            with open(os.path.join(card, "scripts", "macro_positions.txt")) as f:
                self.assertEqual(f.read(), positions)
            self.assertEqual(files(card), ["scripts/" + LOCK, "scripts/macro_positions.txt"])
            self.assertEqual([line for line in device_lines(out) if " af " in line],
                             ["cap iq af pos", "cap iq af pos", "cap iq af mv 255 500 200"])
            self.assertIn("--- position file (%s/scripts/macro_positions.txt)\n%s"
                          % (card, positions), out)
            self.assertTrue(out.endswith("screen closed; the lens ended at 1000\n"), out)
            self.assert_closed(x, desk)

    @as_root
    def test_a_new_card(self):
        cases = [  # option, script, what the user does, its output, files made
            ("--new-card", "delete-photos", "Menu", "kept 3\n", PHOTOS),
            ("--card", "macro-focus", "hold", "macro positions:\n500\n1000\n1000\n1000\n",
             PHOTOS + ["scripts/" + LOCK, "scripts/macro_positions.txt"]),
            # Six choices, three a row: 400 is the third of the first row.
            ("--new-card", "set-iso", "pick", "ISO 400\n", PHOTOS + ["scripts/iso.txt"]),
            # The bar may end with its input before its window shows.
            ("--new-card", "copy-photos", None, "copied 3 to /mnt/mmc/backup\n",
             sorted(PHOTOS + ["backup/" + os.path.basename(p) for p in PHOTOS])),
        ]
        for option, name, action, said, made in cases:
            with self.subTest(option), XSession(800, 560) as x:
                card = os.path.join(self.card(), "card")  # not there yet
                script = os.path.join(EXAMPLES, name)
                desk = Desk(self, x, [option, card, script])
                if action == "Menu":
                    desk.window("askyes")
                    ending(desk, lambda: desk.nested.key("Menu"))
                elif action == "pick":
                    desk.window("askpick")
                    time.sleep(0.5)  # drawn
                    desk.screenshot("desk-set-iso.png")
                    ending(desk, lambda: desk.nested.click(600, 120))
                elif action == "hold":
                    bar = Bar.attach(desk.nested, desk.sim, desk.window("lensrail-simulated"), 4)
                    bar.press(0, 1.3)
                    # The desk shows each command as it ends, maybe after a
                    # moment: all of them before the script's own lines.
                    log = bar.log()
                    desk.read_until(lambda out: len(device_lines(out.decode())) >= len(log))
                    ending(desk, lambda: desk.nested.click(*bar.centre(4)))  # "X"
                status, out, _ = desk.finish()
                self.assertEqual(status, 0, out)
                self.assertIn("camera-desk: new card %s: scripts/, and DCIM/100CAM/ with 3 sample "
                              "photos\ncamera-desk: %s is the card, at /mnt/mmc for the script\n"
                              % (card, card), out)
                self.assertIn(said + "camera-desk: %s ended with status 0\n" % script, out)
                self.assertEqual(files(card), made)
                self.assertTrue(os.path.isdir(os.path.join(card, "scripts")))
                for photo in PHOTOS:
                    with open(os.path.join(card, photo), "rb") as f:
                        self.assertEqual(f.read(3), b"\xff\xd8\xff", photo)  # a JPEG
                if name == "set-iso":
                    with open(os.path.join(card, "scripts", "iso.txt")) as f:
                        self.assertEqual(f.read(), "400\n")
                self.assert_closed(x, desk)

    def test_arguments_it_refuses(self):
        card = self.card()
        open(os.path.join(card, "a.JPG"), "w").close()
        a_file = os.path.join(card, "a.JPG")
        cases = [  # arguments, what it says
            (["--new-card", card], "camera-desk: %s is not empty: a new card is made in a new or "
             "empty folder\n" % card),
            (["--card", a_file], "camera-desk: the card %s is not a folder\n" % a_file),
            (["--display", "x1"], "camera-desk: --display takes a display number, such as 5\n"),
        ]
        env = dict(os.environ, CAMSCRIPT_BIN=os.path.abspath(BIN))
        env.pop("DISPLAY", None)  # refused before it looks for one
        usage = subprocess.run([DESK, "--help"], capture_output=True, text=True, timeout=30,
                               check=True).stdout
        # Folders that do not hold the built programs, as CAMSCRIPT_BIN.
        empty = self.card()
        no_bar = self.card()
        for program in ("askline", "askyes", "flashnote", "askpick", "waitbar"):
            os.symlink(os.path.join(os.path.abspath(BIN), program), os.path.join(no_bar, program))
        everything = " askline askyes flashnote askpick waitbar lensrail-simulated"
        cases += [
            ({"CAMSCRIPT_BIN": empty}, "camera-desk: CAMSCRIPT_BIN=%s lacks built programs:%s\n"
             % (empty, everything)),
            ({"CAMSCRIPT_BIN": no_bar}, "camera-desk: CAMSCRIPT_BIN=%s lacks built programs: "
             "lensrail-simulated\n" % no_bar),
            ({"CAMSCRIPT_BIN": card + "/none"}, "camera-desk: CAMSCRIPT_BIN=%s/none lacks built "
             "programs:%s\n" % (card, everything)),
        ]
        for args, said in cases:
            with self.subTest(args):
                settings = args if isinstance(args, dict) else {}
                args = [] if settings else args
                r = subprocess.run([DESK] + args + [os.path.join(EXAMPLES, "card-space")],
                                   env=dict(env, **settings), capture_output=True, text=True,
                                   timeout=30)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", said + usage))
                self.assertEqual(files(card), ["a.JPG"])

    def test_display_of_your_choice(self):
        with XSession(800, 560) as x:
            number = free_display()
            desk = Desk(self, x, ["--display", str(number), os.path.join(EXAMPLES, "card-space")])
            self.assertEqual(desk.nested.display, ":%d" % number)
            desk.window("flashnote")  # on that display; it closes itself
            status, out, _ = desk.finish()
            self.assertEqual(status, 0, out)
            self.assertIn(NO_CARD, out)
            self.assertNotIn("\n--- ", out)  # no position file
            self.assert_closed(x, desk)

            taken = x.display[1:]  # the user's own display
            desk = Desk(self, x, ["--display", ":" + taken, os.path.join(EXAMPLES, "card-space")],
                        started=False)
            status, out, err = desk.finish()
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.startswith("camera-desk: the nested screen did not start on "
                                           "display :%s: " % taken), err)
            self.assertEqual(os.listdir(desk.tmp), [])

    def test_output_shows_as_it_comes(self):
        with XSession(800, 560) as x:
            script = self.fixture("echo to stdout; echo to stderr >&2; askyes Live?; echo \"$?\"")
            desk = Desk(self, x, [script], terminal=True)
            desk.read_until(rb"\nto stdout\nto stderr\n")
            desk.window("askyes")  # still asking
            ending(desk, lambda: desk.nested.click(*LEFT_BUTTON))  # OK
            status, out, _ = desk.finish()
            self.assertEqual(status, 0, out)
            self.assertIn("\n0\ncamera-desk: %s ended with status 0\n" % script, out)
            # Each program's start on the nested screen, which has no DPMS,
            # makes the X libraries say so: the desk leaves that line out.
            self.assertNotIn("DPMS", out)
            self.assert_closed(x, desk)

    @as_root
    def test_the_card_bundle_on_path_runs_the_pc_builds(self):
        with XSession(800, 560) as x:
            card = self.card()
            arm = os.path.join(card, "camscript-0.1", "bin")
            os.makedirs(arm)
            for program in ("askline", "askyes", "flashnote", "lensrail"):
                with open(os.path.join(arm, program), "w") as f:
                    f.write("#!/bin/sh\necho 'the ARM %s ran'\nexit 126\n" % program)
                os.chmod(os.path.join(arm, program), 0o755)
            script = self.fixture("PATH=/mnt/mmc/camscript-0.1/bin:$PATH\n"
                                  "askyes 'Which askyes?'; echo \"askyes: $?\"")
            desk = Desk(self, x, ["--card", card, script])
            desk.window("askyes")
            ending(desk, lambda: desk.nested.click(*LEFT_BUTTON))  # OK
            status, out, _ = desk.finish()
            self.assertEqual(status, 0, out)
            self.assertIn(BUNDLE_PATH, out)
            self.assertLess(out.index(BUNDLE_PATH), out.index("askyes: 0\n"))
            self.assertNotIn("the ARM", out)
            self.assert_closed(x, desk)

    def test_ctrl_c_ends_the_script_as_in_a_terminal(self):
        for case in ("delete-photos", "a script that goes on"):
            with self.subTest(case), XSession(800, 560) as x:
                card = self.card()
                photos = os.path.join(card, "DCIM", "100CAM")
                os.makedirs(photos)
                open(os.path.join(photos, "a.JPG"), "w").close()
                if case == "delete-photos":
                    script = os.path.join(EXAMPLES, "delete-photos")
                    desk = Desk(self, x, [script, photos], terminal=True)
                else:
                    # The script catches Ctrl-C and asks again: on the same screen.
                    script = self.fixture("trap 'echo \"askyes ended with $?\"' INT\n"
                                          "askyes 'Press Ctrl-C'; askyes 'Still here?'\n"
                                          "echo \"then $?\"")
                    desk = Desk(self, x, [script], terminal=True)
                first = wait_descendant(desk.proc.pid, "askyes", 30)
                desk.window("askyes")
                desk.ctrl_c()
                if case == "delete-photos":
                    status, out, _ = desk.finish()
                    self.assertEqual(status, 130, out)
                    self.assertIn("camera-desk: %s ended with status 130\n" % script, out)
                    self.assertNotIn("kept", out)
                    self.assertEqual(files(card), ["DCIM/100CAM/a.JPG"])
                else:
                    desk.read_until(rb"askyes ended with 130\n")
                    wait_until(lambda: descendant(desk.proc.pid, "askyes") not in (None, first),
                               30)
                    desk.window("askyes")
                    ending(desk, lambda: desk.nested.click(*LEFT_BUTTON))  # OK
                    status, out, _ = desk.finish()
                    self.assertEqual(status, 0, out)
                    self.assertIn("then 0\ncamera-desk: %s ended with status 0\n" % script, out)
                self.assertTrue(out.endswith("screen closed; the lens ended at 500\n"), out)
                self.assert_closed(x, desk)

    def fixture(self, text):
        """A script of the test's own."""
        path = os.path.join(self.card(), "script")
        with open(path, "w") as f:
            f.write(text + "\n")
        return path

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
            self.assertIn("no photos\ncamera-desk: %s ended with status 0\n" % script, out)
            self.assertNotIn("\n--- ", out)  # no position file
            self.assertEqual(files(card), [])
            self.assert_closed(x, desk)

    def test_without_a_display_it_says_how_to_run_headless(self):
        env = dict(os.environ, CAMSCRIPT_BIN=os.path.abspath(BIN))
        env.pop("DISPLAY", None)
        r = subprocess.run([DESK, os.path.join(EXAMPLES, "card-space")], env=env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertTrue(r.stderr.startswith("camera-desk: no display: "), r.stderr)
        for hint in ("tests/examples/examples_e2e.py", "Xvfb", "evilwm -fn fixed",
                     "without one the windows stay black", "lensrail-simulated", "/bin/sh",
                     "xdotool"):
            self.assertIn(hint, r.stderr)


if __name__ == "__main__":
    unittest.main()
