"""Fault table: what a store does to position files of every kind. The bar,
on Xvfb with real input, holds "2" with the lens at 5555 and closes. After
each row: what every file holds and what kind of file it is, owner and mode
where they matter, whether the file was replaced (a new inode) or written
in place, the line the bar printed when it could not save, and that the
card folder holds nothing else. (vfat_card.py runs what a FAT card can
hold under a kernel's own vfat.)"""
import os
import stat
import subprocess
import unittest

from helpers import Bar, in_folder, names_in, table as text_table, unprivileged
from xsession import TOOLS, XSession, temp_dir

LENS = 5555
OLD = [10, 20, 30, 40, 50, 60]


def table(values):
    return text_table(values).encode()


def stored(values, slot=1):
    new = list(values)
    new[slot] = LENS
    return table(new)


DEFAULTS_STORED = stored([1000] * 6)


def put(path, content, mode=None):
    with open(path, "wb") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)


def killed_save(card, name):
    """A save killed after writing, before it could finish, as a pulled
    battery would: whatever it leaves in the folder stays there."""
    sim, cleanup = temp_dir()
    try:
        with open(os.path.join(sim, "position"), "w") as f:
            f.write("-2147483648")
        # SIGKILL at the first fsync: the new table is written, not yet in place.
        subprocess.run(["strace", "-o", "/dev/null", "-e", "trace=fsync",
                        "-e", "inject=fsync:signal=SIGKILL",
                        os.path.join(TOOLS, "store_round"), "6", os.path.join(card, name), "1"],
                       env=dict(os.environ, ST_SIM_DIR=sim),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        cleanup()
    assert len(names_in(card)) == 2, os.listdir(card)


def long_argument(card):
    """A 300-byte path whose first 254 bytes name another, existing file."""
    put(os.path.join(card, "victim"), table(OLD))
    victim = card + "/" * (254 - len(card) - len("victim")) + "victim"
    return victim + "x" * 46


# Each row: name, buttons, unprivileged, set-up (makes the card
# and returns the 5th argument, a name in the card, where the bar runs), the files
# afterwards {name or path: (kind, content or link target)}, the owner and
# mode of "af.txt" afterwards (None: not checked), how the file is saved
# ("replaced", "in place", or None: not at all), the end of the line the
# bar prints after "Current position: 5555", after "Positions not saved"
# (None: no such line).
ROWS = [
    ("a plain file", 6, False,
     lambda c: put(c + "/af.txt", table(OLD)) or "af.txt",
     {"af.txt": ("file", stored(OLD))}, None, "replaced", None),
    # The null device, as /dev/null is, but of the test's own: a bar that
    # replaced it would not spoil the machine's.
    ("a null device", 6, False, lambda c: os.mknod(c + "/null", 0o666 | stat.S_IFCHR,
                                                      os.makedev(1, 3)) or "null",
     {"null": ("char", None)}, None, None, " to null: not a regular file"),
    ("a link to a null device", 6, False,
     lambda c: os.mknod(c + "/null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
     or os.symlink("null", c + "/af.txt") or "af.txt",
     {"af.txt": ("link", "null"), "null": ("char", None)}, None, None,
     " to af.txt: not a regular file"),
    ("a FIFO", 6, False, lambda c: os.mkfifo(c + "/af.txt") or "af.txt",
     {"af.txt": ("fifo", None)}, None, None, " to af.txt: not a regular file"),
    ("owned by 1000:1000, mode 0664", 6, False,
     lambda c: put(c + "/af.txt", table(OLD), 0o664) or os.chown(c + "/af.txt", 1000, 1000)
     or "af.txt",
     {"af.txt": ("file", stored(OLD))}, (1000, 1000, 0o664), "replaced", None),
    ("owned by 1000:1000, mode 0666, unprivileged", 6, True,
     lambda c: put(c + "/af.txt", table(OLD), 0o666) or os.chown(c + "/af.txt", 1000, 1000)
     or "af.txt",
     {"af.txt": ("file", stored(OLD))}, (1000, 1000, 0o666), "in place", None),
    ("a hard link", 6, False,
     lambda c: put(c + "/af.txt", table(OLD)) or os.link(c + "/af.txt", c + "/other")
     or "af.txt",
     {"af.txt": ("file", stored(OLD)), "other": ("file", stored(OLD))}, None, "in place",
     None),
    ("a dangling link", 6, False,
     lambda c: os.mkdir(c + "/real") or os.symlink("real/pos", c + "/af.txt") or "af.txt",
     {"af.txt": ("link", "real/pos"), "real": ("dir", None),
      "real/pos": ("file", DEFAULTS_STORED)}, None, None, None),
    ("a folder that takes no new file, a writable file, unprivileged", 6, True,
     lambda c: put(c + "/af.txt", table(OLD), 0o666) or os.chmod(c, 0o555) or "af.txt",
     {"af.txt": ("file", stored(OLD))}, (0, 0, 0o666), "in place", None),
    ("a name of 249 bytes", 6, False,
     lambda c: put(c + "/" + "n" * 249, table(OLD)) or "n" * 249,
     {"n" * 249: ("file", stored(OLD))}, None, "replaced", None),
    ("a name of 254 bytes", 6, False,
     lambda c: put(c + "/" + "n" * 254, table(OLD)) or "n" * 254,
     {"n" * 254: ("file", stored(OLD))}, None, "replaced", None),
    ("a new file of 254 bytes", 6, False, lambda c: "n" * 254,
     {"n" * 254: ("file", DEFAULTS_STORED)}, None, None, None),
    ("what a killed save left", 6, False,
     lambda c: put(c + "/af.txt", table(OLD)) or killed_save(c, "af.txt") or "af.txt",
     {"af.txt": ("file", stored(OLD))}, None, "replaced", None),
    ("unreadable (mode 0200), unprivileged", 6, True,
     lambda c: put(c + "/af.txt", table(OLD), 0o200) or "af.txt",
     {"af.txt": ("file", table(OLD))}, (0, 0, 0o200), None, " to af.txt: Permission denied"),
    ("6 lines, a bar of 4", 4, False, lambda c: put(c + "/af.txt", table(OLD)) or "af.txt",
     {"af.txt": ("file", stored(OLD))}, None, "replaced", None),
    ("a 5th argument of 300 bytes", 6, False, long_argument,
     {"victim": ("file", table(OLD))}, None, None, ": the file name is longer than 254 bytes"),
    ("a directory as the file", 6, False, lambda c: os.mkdir(c + "/af.txt") or "af.txt",
     {"af.txt": ("dir", None)}, None, None, " to af.txt: Is a directory"),
    ("a loop of links", 6, False,
     lambda c: os.symlink("b", c + "/af.txt") or os.symlink("af.txt", c + "/b") or "af.txt",
     {"af.txt": ("link", "b"), "b": ("link", "af.txt")}, None, None,
     " to af.txt: Too many levels of symbolic links"),
]

KINDS = {stat.S_IFREG: "file", stat.S_IFDIR: "dir", stat.S_IFIFO: "fifo",
         stat.S_IFCHR: "char", stat.S_IFLNK: "link"}


class StoreFaults(unittest.TestCase):
    def card(self):
        folder, cleanup = temp_dir()
        self.addCleanup(cleanup)
        card = os.path.join(folder, "card")
        os.mkdir(card)
        self.addCleanup(os.chmod, card, 0o755)
        return card

    def test_table(self):
        with XSession() as x:
            for name, buttons, unpriv, setup, files, owner, saved, line in ROWS:
                with self.subTest(name):
                    self.row(x, buttons, unpriv, setup, files, owner, saved, line)

    def row(self, x, buttons, unpriv, setup, files, owner, saved, line):
        card = self.card()
        sim, cleanup = temp_dir()
        self.addCleanup(cleanup)
        arg = setup(card)
        path = arg if arg.startswith("/") else os.path.join(card, arg)
        real = os.path.realpath(path)
        inode = os.stat(real).st_ino if os.path.isfile(real) else None
        os.chmod(sim, 0o755)
        # In the card folder, with the name as given: a name of 254 bytes
        # leaves no room in the 5th argument for a folder.
        bar = Bar(x, [str(buttons)], folder=sim, file=arg, lens=LENS,
                  prefix=(unprivileged() if unpriv else []) + in_folder(card))
        try:
            bar.hold(1)
            self.assertEqual(bar.close(), 0)
        finally:
            bar.kill()
        out = bar.out.text()
        if line is None:
            self.assertNotIn(b"not saved", out)
        else:
            said = "Positions not saved" + line
            self.assertIn(("Current position: %d\n%s\n" % (LENS, said)).encode(), out)
        for file, (kind, content) in files.items():
            at = file if file.startswith("/") else os.path.join(card, file)
            found = os.lstat(at)
            self.assertEqual(KINDS[stat.S_IFMT(found.st_mode)], kind, file)
            if kind == "link":
                self.assertEqual(os.readlink(at), content)
            elif kind == "file" and content is not None:
                with open(at, "rb") as f:
                    self.assertEqual(f.read(), content, file)
        if owner is not None:
            found = os.stat(os.path.join(card, "af.txt"))
            self.assertEqual((found.st_uid, found.st_gid, stat.S_IMODE(found.st_mode)), owner)
        if saved is not None:
            self.assertEqual(os.stat(real).st_ino == inode, saved == "in place", saved)
        # Nothing else in the card folder but the bars' lock: no temporary
        # file, no leftover.
        tops = {f.split("/")[0] for f in files if not f.startswith("/")}
        self.assertEqual(names_in(card), tops)


if __name__ == "__main__":
    unittest.main()
