"""The scripts of examples/ end to end: each runs under /bin/sh with the
built programs on its PATH (the bar as built against the device tool
simulator), on Xvfb with evilwm, and is answered with real input."""
import os
import unittest

from helpers import LEFT_BUTTON, RIGHT_BUTTON, Bar, tmpfs, wait_descendant
from xsession import BIN, XSession, finish, temp_dir

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
# The name each program has on the scripts' PATH, and the file it runs.
PROGRAMS = {"askline": "askline", "askyes": "askyes", "flashnote": "flashnote",
            "lensrail": "lensrail-simulated"}


class Script:
    def __init__(self, test, x, name, args=(), env=None):
        self.x = x
        self.dir, cleanup = temp_dir()
        test.addCleanup(cleanup)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for name_on_path, built in PROGRAMS.items():
            os.symlink(os.path.abspath(os.path.join(BIN, built)), os.path.join(bin_dir, name_on_path))
        self.env = dict(env or {}, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        ST_SIM_DIR=os.path.join(self.dir, "sim"))
        self.proc = x.start(["/bin/sh", os.path.join(EXAMPLES, name)] + list(args), env=self.env)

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
            self.assertTrue(out.endswith("macro positions:\n1000\n730\n1000\n1000\n"), out)


if __name__ == "__main__":
    unittest.main()
