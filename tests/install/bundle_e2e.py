"""The card bundle: unpacked into a fresh folder, its armhf programs run from
there under qemu-arm on Xvfb and find their theme in the unpacked tree.
Run by tools/camera-bundle --test.

  CAMSCRIPT_BUNDLE    the archive camscript-VERSION-armhf.tar.gz
  CAMSCRIPT_UNPACK    the folder in which a fresh folder is made for it
  CAMSCRIPT_EMULATOR  and the others as for smoke_e2e.py, whose lensrail and
                      askyes tests run here again on the unpacked programs
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import smoke_e2e
from smoke_e2e import CELL, PROGRAMS, WAIT
from xsession import XSession, finish

BUNDLE = os.environ.get("CAMSCRIPT_BUNDLE", "build-arm/camscript-0.1-armhf.tar.gz")
UNPACK = os.environ.get("CAMSCRIPT_UNPACK", "build-arm/unpacked")
NAME = os.path.basename(BUNDLE)[:-len("-armhf.tar.gz")]
tree = None


def setUpModule():
    global tree
    os.makedirs(UNPACK, exist_ok=True)
    fresh = tempfile.mkdtemp(prefix="bundle-", dir=UNPACK)
    subprocess.run(["tar", "-xzf", BUNDLE, "-C", fresh], check=True)
    tree = os.path.join(fresh, NAME)
    smoke_e2e.BIN = os.path.join(tree, "bin")


def tearDownModule():
    shutil.rmtree(os.path.dirname(tree), ignore_errors=True)


class UnpackedSmoke(smoke_e2e.Smoke):
    """The smoke tests of lensrail and askyes, on the unpacked programs."""


class Bundle(unittest.TestCase):
    def test_contents(self):
        listed = subprocess.run(["tar", "-tzf", BUNDLE], capture_output=True, text=True,
                                check=True).stdout.split()
        files = sorted(f for f in listed if not f.endswith("/"))
        expected = sorted(["bin/" + p for p in PROGRAMS] +
                          ["share/man/man1/%s.1" % p for p in PROGRAMS] +
                          ["share/camscript/camscript.edj", "share/camscript/camscript.edc",
                           "README.txt"])
        self.assertEqual(files, [NAME + "/" + f for f in expected])
        for p in PROGRAMS:
            kind = subprocess.run(["file", "-b", os.path.join(tree, "bin", p)],
                                  capture_output=True, text=True, check=True).stdout
            self.assertRegex(kind, r"^ELF 32-bit LSB .*ARM.*, stripped$")
        with open(os.path.join(tree, "README.txt")) as f:
            card = f.read()
        self.assertNotIn("@", card)
        self.assertIn("lensrail: the camera's device tool, /usr/bin/st.\n", card)
        for p in PROGRAMS:  # the table of what each needs from the camera
            self.assertRegex(card, r"\n  %s +2\.[0-9]+ +libelementary\.so\.1 .*libc\.so\.6\n" % p)

    def test_theme_found_wherever_the_tree_is(self):
        moved = os.path.join(os.path.dirname(tree), "elsewhere", "camscript")
        os.makedirs(os.path.dirname(moved))
        shutil.copytree(tree, moved, symlinks=True)
        bare = os.path.join(os.path.dirname(tree), "bare")
        shutil.copytree(tree, bare, symlinks=True)
        os.remove(os.path.join(bare, "share", "camscript", "camscript.edj"))
        cases = [  # tree, themed
            (tree, True),
            (moved, True),
            (bare, False),  # the same programs without the theme beside bin/
        ]
        for root, themed in cases:
            with self.subTest(root=root), XSession() as x:
                p = x.start(smoke_e2e.EMULATOR + [os.path.join(root, "bin", "lensrail"),
                                                   "2", "45", "1000", "255",
                                                   os.path.join(root, "af.txt")])
                wid, left, top, width, height = x.wait_window(p, timeout=WAIT)
                # Inside button "1", clear of its label: the theme's transparent
                # button shows the cell's colour, the default button its own.
                seen = settled(x, left + 20, top + 22)
                if themed:
                    self.assertEqual(seen, CELL)
                else:
                    self.assertNotEqual(seen, CELL)
                x.close_request(wid)
                self.assertEqual(finish(p, timeout=WAIT)[0], 0)


def settled(x, px, py):
    """The pixel at (px, py) once the window is drawn there: not black and
    the same over half a second."""
    deadline = time.monotonic() + WAIT
    last = None
    while time.monotonic() < deadline:
        seen = x.pixel(px, py)
        if seen == last and seen != (0, 0, 0):
            return seen
        last = seen
        time.sleep(0.5)
    return last


if __name__ == "__main__":
    unittest.main()
