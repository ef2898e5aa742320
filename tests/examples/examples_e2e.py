"""The scripts of examples/ end to end: each runs under /bin/sh with the
built programs on its PATH (the bar as built against the device tool
simulator), on Xvfb with evilwm, and is answered with real input."""
import os
import time
import unittest

from helpers import (LEFT_BUTTON, RIGHT_BUTTON, Bar, read, temp_folder, tmpfs,
                     wait_descendant)
from xsession import BIN, XSession, finish, temp_dir

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
# The name each program has on the scripts' PATH, and the file it runs.
PROGRAMS = {"askline": "askline", "askyes": "askyes", "flashnote": "flashnote",
            "askpick": "askpick", "waitbar": "waitbar", "lensrail": "lensrail-simulated"}


class Script:
    """An example script run by /bin/sh; tools: {name: shell script} put
    first on its PATH beside the programs. pipe_ignored: the script starts
    with SIGPIPE ignored, as a launcher that ignores it leaves it to what
    it starts."""

    def __init__(self, test, x, name, args=(), env=None, tools=None, pipe_ignored=False):
        self.x = x
        self.dir, cleanup = temp_dir()
        test.addCleanup(cleanup)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for name_on_path, built in PROGRAMS.items():
            os.symlink(os.path.abspath(os.path.join(BIN, built)), os.path.join(bin_dir, name_on_path))
        for tool, text in (tools or {}).items():
            with open(os.path.join(bin_dir, tool), "w") as f:
                f.write("#!/bin/sh\n" + text)
            os.chmod(os.path.join(bin_dir, tool), 0o755)
        self.env = dict(env or {}, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        ST_SIM_DIR=os.path.join(self.dir, "sim"))
        argv = ["/bin/sh", os.path.join(EXAMPLES, name)] + list(args)
        if pipe_ignored:
            argv = ["sh", "-c", 'trap "" PIPE; exec "$@"', "sh"] + argv
        self.proc = x.start(argv, env=self.env)

    def window(self, program, timeout=15):
        """(wid, left, top, width, height) of the window of the script's program."""
        pid = wait_descendant(self.proc.pid, program, timeout)
        found = self.x.wait_window(pid, timeout=timeout)
        self.x.xdotool("windowfocus", "--sync", found[0])
        return found

    def finish(self):
        status, out, _ = finish(self.proc, timeout=15)
        return status, out.decode()


def jpgs(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".JPG"))


class NameFolder(unittest.TestCase):
    def test_answers(self):
        cases = [  # typed after "trip_", button, folder made, last line
            ("alps", "OK", "trip_alps", "{root}/trip_alps"),
            ("alps", "CANCEL", None, "no folder made"),
            ("a&b", "OK", None, "not a folder name: trip_a&amp;b"),
        ]
        for typed, button, made, last in cases:
            with self.subTest(typed=typed, button=button), XSession() as x:
                root, cleanup = temp_dir()
                self.addCleanup(cleanup)
                s = Script(self, x, "name-folder", env={"PHOTO_ROOT": root})
                s.window("askline")
                x.type(typed)
                x.click(*(RIGHT_BUTTON if button == "OK" else LEFT_BUTTON))
                if made is None and button == "OK":
                    s.window("flashnote")
                    x.key("KP_Enter")
                status, out = s.finish()
                self.assertEqual(out.splitlines()[-1], last.format(root=root))
                self.assertEqual(status, 0 if made else 1)
                self.assertEqual(os.listdir(root), [made] if made else [])


class DeletePhotos(unittest.TestCase):
    def test_only_ok_deletes(self):
        cases = [  # what the user does, photos left, output
            ("OK", [], "deleted 2\n"),
            ("CANCEL", ["a.JPG", "b.JPG"], "kept 2\n"),
            ("Menu", ["a.JPG", "b.JPG"], "kept 2\n"),
        ]
        for action, left, out in cases:
            with self.subTest(action), XSession() as x:
                folder, cleanup = temp_dir()
                self.addCleanup(cleanup)
                for name in ("a.JPG", "b.JPG", "notes.txt"):
                    open(os.path.join(folder, name), "w").close()
                s = Script(self, x, "delete-photos", [folder])
                s.window("askyes")
                if action == "Menu":
                    x.key("Menu")
                else:
                    x.click(*(LEFT_BUTTON if action == "OK" else RIGHT_BUTTON))
                self.assertEqual(s.finish(), (0, out))
                self.assertEqual(jpgs(folder), left)
                self.assertIn("notes.txt", os.listdir(folder))


class CardSpace(unittest.TestCase):
    def test_notice_of_free_room(self):
        # A card of its own: nothing else writes there while the test runs.
        card = tmpfs(self, "16m")
        cases = [  # card folder, what the notice says
            (card, None),
            (os.path.join(card, "missing"), "No card at %s\n" % os.path.join(card, "missing")),
        ]
        for folder, said in cases:
            with self.subTest(folder=folder), XSession() as x:
                s = Script(self, x, "card-space", env={"CARD": folder})
                s.window("flashnote")
                x.key("KP_Enter")
                status, out = s.finish()
                self.assertEqual(status, 0)
                if said is None:
                    stat = os.statvfs(folder)
                    mb = stat.f_bavail * stat.f_frsize // (1024 * 1024)
                    words = out.split()
                    self.assertEqual(words[1:], ["MB", "free", "on", "the", "card"])
                    self.assertEqual(int(words[0]), mb)
                else:
                    self.assertEqual(out, said)


class SetIso(unittest.TestCase):
    def test_a_choice_goes_into_the_file(self):
        # Six choices: three a row of 240 pixels under the 80-pixel message
        # row, CANCEL across the row under them.
        cases = [  # what the user does, the file's text (None: none), output
            (("tap", 360, 120), "200\n", "ISO 200\n"),
            (("tap", 600, 200), "3200\n", "ISO 3200\n"),
            (("key", "4"), "800\n", "ISO 800\n"),
            (("tap", 360, 280), None, "ISO unchanged\n"),
            (("key", "Menu"), None, "ISO unchanged\n"),
        ]
        for action, written, out in cases:
            with self.subTest(action=action), XSession() as x:
                folder = temp_folder(self)
                file = os.path.join(folder, "iso.txt")
                s = Script(self, x, "set-iso", env={"ISO_FILE": file})
                _, left, top, _, _ = s.window("askpick")
                if action[0] == "tap":
                    x.click(left + action[1], top + action[2])
                else:
                    x.key(action[1])
                self.assertEqual(s.finish(), (0, out))
                if written is None:
                    self.assertFalse(os.path.exists(file))
                else:
                    self.assertEqual(read(file), written)


class CopyPhotos(unittest.TestCase):
    def photos(self, count):
        folder = temp_folder(self)
        for i in range(1, count + 1):
            with open(os.path.join(folder, "IMG_%04d.JPG" % i), "wb") as f:
                f.write(b"photo %d" % i)
        return folder

    def test_all_copied(self):
        with XSession() as x:
            source, target = self.photos(3), os.path.join(temp_folder(self), "backup")
            s = Script(self, x, "copy-photos", [source, target])
            # The bar may end with its input before its window shows.
            self.assertEqual(s.finish(), (0, "copied 3 to %s\n" % target))
            self.assertEqual(jpgs(target), jpgs(source))

    def test_stop_ends_the_loop(self):
        # A slow card: each copy takes a second, and Stop comes during the
        # first or second; the copy under way ends whole, no other starts:
        # by SIGPIPE, or by the failed write where SIGPIPE is ignored.
        for pipe_ignored in (False, True):
            with self.subTest(pipe_ignored=pipe_ignored), XSession() as x:
                source, target = self.photos(6), temp_folder(self)
                s = Script(self, x, "copy-photos", [source, target],
                           tools={"cp": 'sleep 1; exec /bin/cp "$@"\n'}, pipe_ignored=pipe_ignored)
                _, left, top, _, _ = s.window("waitbar")
                x.click(left + 360, top + 200)
                status, out = s.finish()
                self.assertEqual(status, 0)
                copied = jpgs(target)
                self.assertIn(len(copied), (0, 1, 2))
                self.assertEqual(out, "stopped: %d of 6 copied\n" % len(copied))
                time.sleep(2)
                self.assertEqual(jpgs(target), copied)

    def test_no_photos(self):
        with XSession() as x:
            source = temp_folder(self)
            s = Script(self, x, "copy-photos", [source, os.path.join(source, "backup")])
            s.window("flashnote")
            x.key("KP_Enter")
            self.assertEqual(s.finish(), (0, "no photos\n"))
            self.assertEqual(os.listdir(source), [])


class MacroFocus(unittest.TestCase):
    def test_own_settings_and_position_file(self):
        with XSession() as x:
            scripts, cleanup = temp_dir()
            self.addCleanup(cleanup)
            s = Script(self, x, "macro-focus", env={"SCRIPTS": scripts})
            os.makedirs(s.env["ST_SIM_DIR"], exist_ok=True)
            with open(os.path.join(s.env["ST_SIM_DIR"], "position"), "w") as f:
                f.write("730\n")
            bar = Bar.attach(x, s.env["ST_SIM_DIR"], s.window("lensrail"), 4)
            self.assertEqual((bar.width, bar.height), (540, 60))
            # a hold stores 730 for button 2
            self.assertIn("cap iq af pos", bar.press(1, 1.3))
            # button 1 recalls 1000
            self.assertIn("cap iq af mv 255 270 200", bar.press(0, 0.1))
            x.click(*bar.centre(4))  # "X"
            status, out = s.finish()
            self.assertEqual(status, 0)
            # Only the script's own lines: the bar's go to /dev/null.
            self.assertEqual(out, "macro positions:\n1000\n730\n1000\n1000\n")


if __name__ == "__main__":
    unittest.main()
