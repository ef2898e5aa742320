"""The card bundle: unpacked into a fresh folder, its ARM programs run from
there under qemu-arm on Xvfb against one ABI's runtime of one Debian
release, find their theme in the unpacked tree, answer keys and signals,
and its camscript-check tells this runtime from the other ABI's. Run by
tools/camera-bundle --test, once for each bundle and runtime.

  CAMSCRIPT_BUNDLE         the archive camscript-VERSION-ABI.tar.gz
  CAMSCRIPT_ABI            its ABI, armhf or armel
  CAMSCRIPT_UNPACK         the folder in which a fresh folder is made for it
  CAMSCRIPT_RUNTIME        the root folder of the runtime of that ABI
  CAMSCRIPT_OTHER_RUNTIME  a root folder of the other ABI's runtime
  CAMSCRIPT_EMULATOR       and the others as for smoke_e2e.py, whose tests
                           run here again on the unpacked programs
"""
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import smoke_e2e
from smoke_e2e import CELL, PROGRAMS, WAIT
from xsession import XSession, finish

ABI = os.environ.get("CAMSCRIPT_ABI", "armhf")
BUNDLE = os.environ.get("CAMSCRIPT_BUNDLE", "build-%s/camscript-0.1-%s.tar.gz" % (ABI, ABI))
UNPACK = os.environ.get("CAMSCRIPT_UNPACK", "build-%s/unpacked" % ABI)
RUNTIME = os.environ.get("CAMSCRIPT_RUNTIME")
OTHER_RUNTIME = os.environ.get("CAMSCRIPT_OTHER_RUNTIME")
NAME = os.path.basename(BUNDLE)[:-len("-%s.tar.gz" % ABI)]
LOADERS = {"armhf": "ld-linux-armhf.so.3", "armel": "ld-linux.so.3"}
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
    """The smoke tests of the programs, on the unpacked ones."""


class Bundle(unittest.TestCase):
    def test_contents(self):
        listed = subprocess.run(["tar", "-tzf", BUNDLE], capture_output=True, text=True,
                                check=True).stdout.split()
        files = sorted(f for f in listed if not f.endswith("/"))
        expected = sorted(["bin/" + p for p in PROGRAMS + ["camscript-check"]] +
                          ["share/man/man1/%s.1" % p for p in PROGRAMS] +
                          ["share/camscript/camscript.edj", "share/camscript/camscript.edc",
                           "README.txt"])
        self.assertEqual(files, [NAME + "/" + f for f in expected])
        for p in PROGRAMS:
            kind = subprocess.run(["file", "-b", os.path.join(tree, "bin", p)],
                                  capture_output=True, text=True, check=True).stdout
            self.assertRegex(kind, r"^ELF 32-bit LSB .*ARM.*, stripped$")
        check = os.path.join(tree, "bin", "camscript-check")
        self.assertEqual(stat.S_IMODE(os.stat(check).st_mode), 0o755)
        with open(check) as f:
            self.assertNotRegex(f.read(), r"@(ABI|VERSION)@")
        with open(os.path.join(tree, "README.txt")) as f:
            card = f.read()
        self.assertNotIn("@", card)
        self.assertIn("lensrail: the camera's device tool, /usr/bin/st.\n", card)
        for p in PROGRAMS:  # the table of what each needs from the camera
            self.assertRegex(card, r"\n  %s +%s +2\.4 +(libpthread\.so\.0 )?libelementary\.so\.1 "
                             r".*libc\.so\.6\n"
                             % (p, ABI))
        self.assertIn("tar -C /mnt/mmc -xzf %s-%s.tar.gz" % (NAME, ABI), card)
        for p in PROGRAMS:  # the pages name the card's paths, not the PC's
            with open(os.path.join(tree, "share", "man", "man1", p + ".1")) as f:
                page = f.read()
            self.assertIn("/mnt/mmc/%s/share/camscript/camscript.edj" % NAME, page)
            self.assertNotIn("/usr/local", page)

    @smoke_e2e.drawn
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


class OnTheRuntime(unittest.TestCase):
    def test_dialogs_answer_a_key(self):
        def typed_then(key):
            def answer(x, left, top):
                x.type("abc")
                x.key(key)
            return answer
        cases = [  # program, arguments, answer, status, output
            ("askline", ["File name?"], typed_then("KP_Enter"), 0, b"abc"),
            ("askline", ["File name?"], typed_then("Menu"), 255, b""),
            # Not KP_Enter: askyes gives its CANCEL button the focus, and the
            # toolkit may take that key as a press of it (Debian 11's does).
            ("askyes", ["Delete all?"], lambda x, left, top: x.key("Menu"), 255, b""),
            ("flashnote", ["Saved", "-1"], lambda x, left, top: x.key("Menu"), 0, b""),
            ("askpick", ["ISO?", "100", "200"], lambda x, left, top: x.key("2"), 0, b"200"),
            ("askpick", ["ISO?", "100", "200"], lambda x, left, top: x.key("Menu"), 255, b""),
            ("waitbar", ["Copying...", "Stop"], lambda x, left, top: x.key("Menu"), 255, b""),
        ]
        for name, args, answer, status, out in cases:
            with self.subTest(name, status=status):
                smoke_e2e.Smoke.dialog(self, name, args, answer, status, out)

    def test_the_bar_ends_on_a_signal(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name), XSession() as x:
                p = x.start(smoke_e2e.command("lensrail", "2", "45", "1000", "255",
                                              os.path.join(os.path.dirname(tree), "af.txt")))
                x.wait_window(p, timeout=WAIT)
                os.kill(p.pid, number)
                # Ended by the signal; qemu-arm passes the guest's end on.
                self.assertIn(finish(p, timeout=WAIT)[0], (-number, 128 + number))

    @unittest.skipUnless(RUNTIME and OTHER_RUNTIME, "no runtime folders named")
    def test_camscript_check_tells_the_abi(self):
        cases = [  # runtime, its ABI, the bundle matches
            (RUNTIME, ABI, True),
            (OTHER_RUNTIME, "armel" if ABI == "armhf" else "armhf", False),
        ]
        for runtime, abi, matches in cases:
            with self.subTest(abi=abi):
                root = camera_root(self, runtime)
                r = subprocess.run([os.path.join(tree, "bin", "camscript-check")],
                                   env=dict(os.environ, CAMSCRIPT_CHECK_ROOT=root, DISPLAY=":0"),
                                   capture_output=True, text=True, timeout=60)
                said = r.stdout + r.stderr
                self.assertIn(LOADERS[abi], said)
                if matches:
                    self.assertEqual(r.returncode, 0, said)
                else:
                    self.assertEqual(r.returncode, 1, said)
                    self.assertIn(ABI, said)


def camera_root(test, runtime):
    """A folder that looks like a camera with the given runtime and the
    device tool: its lib/ and usr/lib/ are the runtime's."""
    root = tempfile.mkdtemp(prefix="camera-root-")
    test.addCleanup(shutil.rmtree, root, ignore_errors=True)
    os.makedirs(os.path.join(root, "usr", "bin"))
    os.symlink(os.path.join(runtime, "lib"), os.path.join(root, "lib"))
    os.symlink(os.path.join(runtime, "usr", "lib"), os.path.join(root, "usr", "lib"))
    tool = os.path.join(root, "usr", "bin", "st")
    with open(tool, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(tool, 0o755)
    return root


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
