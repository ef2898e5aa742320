"""A theme file that is there but does not load, in a real X session: each
program shows the toolkit's default look, the same as with no theme file at
all, answers as usual, and says so in exactly one line on standard error.

The programs are copies in a tree of their own (bin/ and share/camscript/),
so that each run can put another kind of damaged file where they look.
"""
import hashlib
import os
import random
import shutil
import struct
import subprocess
import time
import unittest

from helpers import DIALOG_ARGS, unprivileged
from xsession import BIN, XSession, finish, temp_dir, wait_until

THEME = os.path.join(BIN, "..", "share", "camscript", "camscript.edj")
# The program file of each name, and the arguments of its run.
PROGRAMS = {"lensrail": ("lensrail-simulated", ["2", "45", "1000", "255"])}
PROGRAMS.update((name, (name, args)) for name, args in DIALOG_ARGS.items())
FOREIGN_EDC = 'collections { group { name: "other"; parts { part { name: "r"; type: RECT; } } } }\n'


def header_damaged(good):
    """The theme with its header entry (the list of groups and the text
    styles) zeroed: the file's directory is sound, its content is not. The
    directory: a magic number, the count of entries and of dictionary
    strings, then six big-endian words an entry (offset, size, unpacked
    size, name offset, name size, flags)."""
    data = bytearray(good)
    count = struct.unpack(">I", data[4:8])[0]
    for i in range(count):
        offset, size, _, name_at, name_size, _ = struct.unpack(
            ">6I", data[12 + 24 * i:36 + 24 * i])
        if data[name_at:name_at + name_size] == b"edje/file\0":
            data[offset:offset + size] = bytes(size)
            return bytes(data)
    raise AssertionError("no header entry in the theme file")


def foreign(folder):
    """A sound theme file of another program: none of our groups."""
    source = os.path.join(folder, "other.edc")
    with open(source, "w") as f:
        f.write(FOREIGN_EDC)
    subprocess.run(["edje_cc", source, os.path.join(folder, "other.edj")], check=True,
                   capture_output=True)
    with open(os.path.join(folder, "other.edj"), "rb") as f:
        return f.read()


def picture(env, wid):
    """The window's pixels now: (sha1 of its PPM, number of colours)."""
    ppm = subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"], env=env,
                         check=True, capture_output=True, timeout=20).stdout
    width, height = (int(n) for n in ppm.split()[1:3])
    pixels = ppm[-width * height * 3:]
    return hashlib.sha1(ppm).hexdigest(), len({pixels[i:i + 3] for i in range(0, len(pixels), 3)})


def frames(env, wid, seconds=2.0):
    """The different pictures that the window shows over some seconds (the
    default look's text cursor blinks) from its first frame on: a set of
    hashes of its pixels, and the number of colours of the last picture.

    A window is mapped before its first frame is drawn, and until then it
    is all one colour in either look: that picture is no frame of either;
    nor is one taken while the server gets the parts of a frame, which the
    next picture no longer shows. A frame is a picture of more than one
    colour that shows twice in a row."""
    seen, colours, before = set(), [], [None]

    def look():
        frame, count = picture(env, wid)
        colours.append(count)
        if frame == before[0] and count > 1:
            seen.add(frame)
        before[0] = frame
        return seen

    if not wait_until(look, 20):
        raise AssertionError("the window was never drawn: %d colours" % colours[-1])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(0.25)
        look()
    return seen, colours[-1]


class Fallback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree, cls.remove = temp_dir()
        os.chmod(cls.tree, 0o755)
        cls.bin = os.path.join(cls.tree, "bin")
        cls.share = os.path.join(cls.tree, "share", "camscript")
        os.makedirs(cls.bin)
        os.makedirs(cls.share)
        for program, _ in PROGRAMS.values():
            shutil.copy2(os.path.join(BIN, program), cls.bin)
        cls.theme = os.path.join(cls.share, "camscript.edj")
        # As the programs name it: beside their own folder.
        cls.named = os.path.join(cls.bin, "..", "share", "camscript", "camscript.edj")
        with open(THEME, "rb") as f:
            cls.good = f.read()
        cls.foreign = foreign(cls.tree)
        cls.sim = os.path.join(cls.tree, "sim")
        os.mkdir(cls.sim)
        with open(os.path.join(cls.sim, "position"), "w") as f:
            f.write("940")

    @classmethod
    def tearDownClass(cls):
        cls.remove()

    def put(self, content):
        """The theme file: bytes, "folder" or None (no file)."""
        if os.path.isdir(self.theme):
            os.rmdir(self.theme)
        elif os.path.exists(self.theme):
            os.remove(self.theme)
        if content == "folder":
            os.mkdir(self.theme)
        elif content is not None:
            with open(self.theme, "wb") as f:
                f.write(content)
            os.chmod(self.theme, 0o644)

    def run_program(self, name, prefix=()):
        """Runs the program, takes its pictures, gives it its answer; returns
        (frames, colours, status, stdout, stderr lines)."""
        program, args = PROGRAMS[name]
        with XSession() as x:
            p = x.start(list(prefix) + [os.path.join(self.bin, program)] + args,
                        env={"ST_SIM_DIR": self.sim})
            wid, left, top, width, height = x.wait_window(p, timeout=20)
            seen, colours = frames(x.env, wid)
            if name == "lensrail":
                x.click(left + 450, top + 22)  # "X"
            else:
                x.focus(wid)
                x.key("Menu" if name in ("askyes", "waitbar") else "KP_Enter")
            status, out, err = finish(p, timeout=20)
        return seen, colours, status, out, err.splitlines()

    def test_damaged_theme_gives_the_default_look_and_one_line(self):
        defaults = {}
        for name in PROGRAMS:
            self.put(None)
            defaults[name] = self.run_program(name)
            seen, colours, _, _, err = defaults[name]
            self.assertGreater(colours, 10, "%s shows its widgets" % name)
            self.assertFalse([line for line in err if b"camscript" in line], name)
        # The comparison can tell: the bar and askline look otherwise themed.
        self.put(self.good)
        for name in ("lensrail", "askline"):
            seen, _, _, _, err = self.run_program(name)
            self.assertFalse(seen & defaults[name][0], "%s is themed" % name)
            self.assertFalse([line for line in err if b"camscript" in line], name)

        cases = [  # program, what is in the theme file, run as a user without root's power
            ("lensrail", self.good[:len(self.good) // 2], False),  # truncated
            ("askline", header_damaged(self.good), False),
            ("askyes", random.Random(15).randbytes(len(self.good)), False),  # garbage
            ("flashnote", b"", False),
            ("lensrail", header_damaged(self.good), False),
            ("askline", self.foreign, False),
            ("askyes", "folder", False),
            ("flashnote", self.good, True),  # unreadable: mode 0
        ]
        line = "%s: cannot load the theme " + self.named + "; using the toolkit's default look"
        for name, content, unreadable in cases:
            kind = content if isinstance(content, str) else "%d bytes" % len(content)
            with self.subTest(program=name, theme=kind, unreadable=unreadable):
                self.put(content)
                if unreadable:
                    os.chmod(self.theme, 0)
                seen, _, status, out, err = self.run_program(
                    name, unprivileged() if unreadable else ())
                self.assertTrue(seen & defaults[name][0], "the default look")
                self.assertEqual((status, out), defaults[name][2:4], "the usual answer")
                about = [x for x in err if b"camscript" in x]
                self.assertEqual(about, [(line % name).encode()])


if __name__ == "__main__":
    unittest.main()
