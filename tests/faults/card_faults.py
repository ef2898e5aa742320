"""Fault tables: the position file's folder as other programs and users
leave it. A lock that another holds, a full card, a file of 100 MB, a
file of the temporary file's old name, a failing flush of the rename, and links
of another user in a sticky folder that everyone may write. The bar runs
on Xvfb with real input where its window and lines matter; store_round
(the bar's store without a window) where a system call must fail or the
memory of one store is measured."""
import os
import subprocess
import unittest

from helpers import (LOCK, Bar, children, fill_card, kill_if_running, names_in, read, rewrite,
                     table, temp_folder, tmpfs, wait_until)
from xsession import TOOLS, XSession

STORE = os.path.join(TOOLS, "store_round")
LENS = 5555
OLD = [10, 20, 30, 40, 50, 60]
TEMP_PREFIX = ".lensrail-save"  # the temporary file, under this name or one after it


def stored(values, slot=1, lens=LENS):
    new = list(values)
    new[slot] = lens
    return table(new)


def card(test, fs):
    return tmpfs(test) if fs == "tmpfs" else temp_folder(test)


def store_round(sim, path, label=2, lens=LENS, prefix=()):
    """One store without a window; returns its status, its standard output
    and its peak memory in KiB."""
    with open(os.path.join(sim, "position"), "w") as f:
        f.write(str(lens))
    env = dict(os.environ, ST_SIM_DIR=sim)
    # LeakSanitizer cannot run under ptrace (strace).
    if prefix and "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    p = subprocess.Popen(list(prefix) + [STORE, "6", path, str(label)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read().decode()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, out, usage.ru_maxrss


def hold_and_close(test, x, sim, path):
    """A bar on path whose button 2 is held, then closed; returns it."""
    bar = Bar(x, folder=sim, file=path, lens=LENS)
    try:
        bar.hold(1)
        test.assertEqual(bar.close(), 0)
    finally:
        bar.kill()
    return bar


def failing(call, error, when):
    """A prefix under which the when-th call of system call `call` fails."""
    return ["strace", "-o", "/dev/null", "-e", "trace=" + call,
            "-e", "inject=%s:error=%s:when=%d" % (call, error, when)]


class Holder:
    """A process that holds a lock for the length of a row."""

    def __init__(self, test, argv, held):
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        test.addCleanup(self.end)
        if not wait_until(held, 10):
            raise AssertionError("the holder did not take its lock: %r" % argv)

    def end(self):
        # The tracee first: a stalled save that strace lets go would go on.
        for pid in children(self.proc.pid):
            kill_if_running(pid)
        kill_if_running(self.proc.pid, group=True)
        self.proc.wait()


def holds_marker(folder):
    """A command prefix that says when it holds its lock: it then writes the
    file `held` in folder."""
    return ["sh", "-c", 'echo > "$0"/held && exec sleep 60', folder]


def flock_folder(test, c, sim):
    # The shell way to keep a script from running twice.
    return Holder(test, ["flock", c] + holds_marker(sim),
                  lambda: os.path.exists(os.path.join(sim, "held")))


def flock_lock_file(test, c, sim):
    return Holder(test, ["flock", os.path.join(c, LOCK)] + holds_marker(sim),
                  lambda: os.path.exists(os.path.join(sim, "held")))


def other_user_in_sticky_folder(test, c, sim):
    """In a folder such as /tmp, another user holds the folder and a lock
    file of their own making."""
    os.chmod(c, 0o1777)
    os.chmod(sim, 0o777)
    return Holder(test, ["setpriv", "--reuid=1000", "--regid=1000", "--clear-groups",
                         "flock", c, "flock", os.path.join(c, LOCK)] + holds_marker(sim),
                  lambda: os.path.exists(os.path.join(sim, "held")))


def stalled_save(test, c, sim):
    """A bar stopped in the middle of its save: its file written, held at the
    fsync before its rename for a minute."""
    other = temp_folder(test)
    with open(os.path.join(other, "position"), "w") as f:
        f.write("7777")
    argv = ["strace", "-o", "/dev/null", "-e", "trace=fsync",
            "-e", "inject=fsync:delay_enter=60000000",
            STORE, "6", os.path.join(c, "af.txt"), "4"]
    return Holder(test, ["env", "ST_SIM_DIR=" + other] + argv,
                  lambda: any(n.startswith(TEMP_PREFIX) for n in os.listdir(c)))


# Each row: name, the holder it starts, whether the bar must say that it
# went on without the lock. The bar must come up, and its hold must save.
LOCK_ROWS = [
    ("flock on the position file's folder", flock_folder, False),
    ("flock on the bars' lock file", flock_lock_file, True),
    ("another user's folder lock and lock file in a sticky folder", other_user_in_sticky_folder,
     True),
    ("a bar stopped in the middle of its save", stalled_save, True),
]


class Locks(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, holder, said in LOCK_ROWS:
                with self.subTest(name):
                    self.row(x, holder, said)

    def row(self, x, holder, said):
        c = card(self, "native")
        sim = temp_folder(self)
        path = os.path.join(c, "af.txt")
        rewrite(path, table(OLD))
        held = holder(self, c, sim)
        bar = hold_and_close(self, x, sim, path)
        held.end()
        self.assertEqual(read(path), stored(OLD))
        line = ("Positions not locked for %s: another holds the lock\n" % path).encode()
        # At the save: a load takes no lock.
        self.assertEqual(bar.out.text().count(line), 1 if said else 0, bar.out.text())


def link_kept_room(c):
    """A file of 4096 bytes, which fills its pages or clusters, and a second
    name for it: the save is in place and the table grows past its room."""
    text = table(OLD)
    text += "7\n" * ((4096 - len(text)) // 2)
    rewrite(os.path.join(c, "af.txt"), text)
    os.link(os.path.join(c, "af.txt"), os.path.join(c, "other"))
    return text


# Each row: name, file systems, the old file (a table, or a set-up that
# makes it and returns its text), the file afterwards ("new" or "old"), the
# line after "Current position: 5555" (None: none), whether a second name
# "other" holds what af.txt holds.
FULL_ROWS = [
    ("a table of the same length", ("tmpfs",), [1000] * 6, "new", None, False),
    ("a table that shrinks", ("tmpfs",), [-2147483648] * 6, "new", None, False),
    ("a table that grows within the room of its page", ("tmpfs",), OLD, "new", None, False),
    ("a second name, a table that grows past its room", ("tmpfs",), link_kept_room, "old",
     "Positions not saved to %s: %s", True),
]


class FullCard(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, systems, old, after, line, linked in FULL_ROWS:
                for fs in systems:
                    with self.subTest(name, fs=fs):
                        self.row(x, fs, old, after, line, linked)

    def row(self, x, fs, old, after, line, linked):
        c = card(self, fs)
        path = os.path.join(c, "af.txt")
        if callable(old):
            text = old(c)
            new = table([10, LENS]) + text[len(table(OLD[:2])):]
        else:
            text, new = table(old), stored(old)
            rewrite(path, text)
        reason = fill_card(c)
        inode = os.stat(path).st_ino
        sim = temp_folder(self)
        bar = hold_and_close(self, x, sim, path)
        out = bar.out.text().decode()
        self.assertEqual(read(path), new if after == "new" else text)
        if line is None:
            self.assertNotIn("saved", out)
        else:
            self.assertIn("Current position: %d\n%s\n" % (LENS, line % (path, reason)), out)
        if linked:
            self.assertEqual(read(os.path.join(c, "other")), read(path))
        self.assertEqual(os.stat(path).st_ino, inode)  # in place: there is no room for more
        self.assertEqual(names_in(c) - {"filler", "other"}, {"af.txt"})


class FullCardNewFile(unittest.TestCase):
    def test_a_new_file_that_finds_no_room_is_not_made(self):
        c = tmpfs(self)
        reason = fill_card(c)
        sim = temp_folder(self)
        path = os.path.join(c, "af.txt")
        status, out, _ = store_round(sim, path)
        self.assertEqual(status, 0)
        self.assertIn("Current position: %d\nPositions not saved to %s: %s\n"
                      % (LENS, path, reason), out)
        self.assertEqual(names_in(c), {"filler"})


def tail_of(size):
    line = "123456789\n"
    return line * (size // len(line))


# Each row: name, the system call of the save in place that fails (strace
# makes its first call fail with EIO), the line it must print, whether the
# file is as it was. A second name keeps the save in place.
PART_ROWS = [
    ("the write", "pwrite64", "Positions not saved to %s: %s", True),
    ("the flush after the write", "fsync", "Positions partly saved to %s: %s", False),
]


class InPlaceFailures(unittest.TestCase):
    def test_table(self):
        for name, call, line, kept in PART_ROWS:
            with self.subTest(name):
                c = card(self, "native")
                sim = temp_folder(self)
                path = os.path.join(c, "af.txt")
                rewrite(path, table(OLD) + tail_of(3000))
                os.link(path, os.path.join(c, "other"))
                status, out, _ = store_round(sim, path, prefix=failing(call, "EIO", 1))
                self.assertEqual(status, 0)
                self.assertIn("Current position: %d\n%s\n"
                              % (LENS, line % (path, os.strerror(5))), out)
                self.assertEqual(read(path), table(OLD) + tail_of(3000) if kept
                                 else stored(OLD) + tail_of(3000))


def signalled(signal, when, call="pwrite64"):
    """A prefix under which the when-th call of `call` gets signal first."""
    return ["strace", "-o", "/dev/null", "-e", "trace=" + call,
            "-e", "inject=%s:signal=%s:when=%d" % (call, signal, when)]


class CutSaves(unittest.TestCase):
    """A save cut by a signal at any of its writes or at its flush leaves
    the old table or the new one, also in place: on a full card, where no
    new file can be made, or with a second name. An ending signal waits
    for the save; SIGKILL cannot."""

    def test_table(self):
        old = list(range(10, 110, 10))  # 10 lines, the bar's 6 and 4 after them
        new = stored(old)
        for where in ("a full card", "a second name", "a plain file"):
            for signal in ("SIGKILL", "SIGTERM"):
                for call, when in [("pwrite64", 1), ("pwrite64", 2), ("pwrite64", 3),
                                   ("pwrite64", 4), ("fsync", 1), ("renameat", 1)]:
                    with self.subTest(where, signal=signal, call=call, when=when):
                        c = tmpfs(self, "64k") if where == "a full card" else card(self, "native")
                        sim = temp_folder(self)
                        path = os.path.join(c, "af.txt")
                        rewrite(path, table(old))
                        if where == "a full card":
                            fill_card(c)
                        elif where == "a second name":
                            os.link(path, os.path.join(c, "other"))
                        status, _, _ = store_round(sim, path,
                                                   prefix=signalled(signal, when, call))
                        self.assertIn(read(path), (table(old), new))
                        # A save without that call ends as usual. An ending
                        # signal waits for the save, then ends the bar.
                        if status == 0 or signal == "SIGTERM":
                            self.assertEqual(read(path), new)
                        if signal == "SIGTERM":
                            self.assertIn(status, (0, -15))
                        if when == 1 and call != "renameat":
                            self.assertNotEqual(status, 0)


BIG_LINE = b"123456789\n"
BIG_LINES = 10 << 20  # 100 MiB of lines after the bar's own
PIECE = BIG_LINE * 6553


def write_big(path, head):
    # In pieces: a test that held 100 MB would hand it to every child it forks.
    with open(path, "wb") as f:
        f.write(head)
        for _ in range(BIG_LINES // 6553):
            f.write(PIECE)
        f.write(BIG_LINE * (BIG_LINES % 6553))


def holds_big(path, head):
    with open(path, "rb") as f:
        if f.read(len(head)) != head:
            return False
        left = BIG_LINES * len(BIG_LINE)
        while left:
            piece = f.read(min(left, len(PIECE)))
            if not piece or piece != PIECE[:len(piece)]:
                return False
            left -= len(piece)
        return f.read(1) == b""


class BigFile(unittest.TestCase):
    """One store keeps the 100 MiB after the bar's lines: its peak memory
    stays within a few MiB of a store in a small file. With a second name,
    where the save must be one write in place, it is not saved, and says so."""

    def test_table(self):
        for name, linked in [("replaced", False), ("in place", True)]:
            with self.subTest(name):
                c = card(self, "native")
                sim = temp_folder(self)
                path = os.path.join(c, "af.txt")
                peaks = []
                for big in (False, True):
                    for n in ("af.txt", "other"):
                        if os.path.exists(os.path.join(c, n)):
                            os.unlink(os.path.join(c, n))
                    if big:
                        write_big(path, table(OLD).encode())
                    else:
                        rewrite(path, table(OLD))
                    if linked:
                        os.link(path, os.path.join(c, "other"))
                    status, out, peak = store_round(sim, path)
                    self.assertEqual(status, 0)
                    if big and linked:
                        self.assertIn("Positions not saved to %s: too large to save in place\n"
                                      % path, out)
                        self.assertTrue(holds_big(path, table(OLD).encode()))
                    elif big:
                        self.assertNotIn("saved", out)
                        self.assertTrue(holds_big(path, stored(OLD).encode()))
                    else:
                        self.assertNotIn("saved", out)
                        self.assertEqual(read(path), stored(OLD))
                    peaks.append(peak)
                self.assertLess(peaks[1] - peaks[0], 4096, "peak KiB: %r" % peaks)


class TemporaryFile(unittest.TestCase):
    def test_another_bars_file_of_the_old_temporary_name_stays(self):
        # Bars of different files in one folder: one of them named as the
        # temporary file once was.
        c = card(self, "native")
        sim = temp_folder(self)
        other = os.path.join(c, ".lensrail-save")
        rewrite(other, table([1, 2, 3]))
        rewrite(os.path.join(c, "af.txt"), table(OLD))
        with XSession() as x:
            hold_and_close(self, x, sim, os.path.join(c, "af.txt"))
        self.assertEqual(read(os.path.join(c, "af.txt")), stored(OLD))
        self.assertEqual(read(other), table([1, 2, 3]))

    def test_a_failed_folder_flush_is_said(self):
        # The second fsync of a save is the new file's, after its rename.
        c = card(self, "native")
        sim = temp_folder(self)
        path = os.path.join(c, "af.txt")
        rewrite(path, table(OLD))
        status, out, _ = store_round(sim, path, prefix=failing("fsync", "EIO", 2))
        self.assertEqual(status, 0)
        self.assertIn("Current position: %d\nPositions not flushed to %s: %s\n"
                      % (LENS, path, os.strerror(5)), out)
        self.assertEqual(read(path), stored(OLD))


def links(c, *chain):
    """Makes links in c: each (name, target, owner uid)."""
    for name, target, uid in chain:
        os.symlink(target, os.path.join(c, name))
        os.lchown(os.path.join(c, name), uid, uid)


# Each row: name, the links in the sticky folder (name, target, owner), the
# files that must not change or come to be. The bar, as root, is given
# "af.txt"; root's "victim" holds the old table.
LINK_ROWS = [
    ("another user's link to root's file", [("af.txt", "victim", 1000)]),
    ("another user's dangling link", [("af.txt", "made", 1000)]),
    ("root's link to another user's link", [("af.txt", "mid", 0), ("mid", "victim", 1000)]),
]


class StickyFolderLinks(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, chain in LINK_ROWS:
                with self.subTest(name):
                    c = card(self, "native")
                    os.chmod(c, 0o1777)
                    sim = temp_folder(self)
                    rewrite(os.path.join(c, "victim"), table(OLD))
                    links(c, *chain)
                    path = os.path.join(c, "af.txt")
                    bar = Bar(x, folder=sim, file=path, lens=LENS)
                    try:
                        bar.tap(0)  # the default: the link's file is not loaded
                        bar.hold(1)
                        self.assertEqual(bar.close(), 0)
                    finally:
                        bar.kill()
                    self.assertIn("cap iq af mv 255 %d 128" % (1000 - LENS), bar.log())
                    out = bar.out.text().decode()
                    self.assertIn("Positions not loaded from %s: a link of another user\n"
                                  % path, out)
                    self.assertIn("\nPositions not saved to %s: a link of another user\n"
                                  % path, out)
                    self.assertEqual(read(os.path.join(c, "victim")), table(OLD))
                    self.assertFalse(os.path.exists(os.path.join(c, "made")))
                    for link, target, _ in chain:
                        self.assertEqual(os.readlink(os.path.join(c, link)), target)


if __name__ == "__main__":
    unittest.main()
