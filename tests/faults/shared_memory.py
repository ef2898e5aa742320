"""The toolkit's X11 engine draws through System V shared memory, which the
kernel keeps until reboot unless it is removed. After every way a program
ends, no segment that it made may remain: an answer, a close request, a
timeout, CANCEL, each ending signal, SIGKILL while the engine holds a
segment, and the end of waitbar's input. The ends come soon after the
window maps (or right after a press redraws it), while the engine still
holds its segments: it lets them go about half a second after a frame, so
SIGKILL goes as soon as a segment is there, however long the program took
to get there."""
import ctypes
import glob
import os
import signal
import subprocess
import sys
import time
import unittest

from helpers import (ASKYES_BACKGROUND, DIALOG_ARGS, EFL_VERSION, ENDING_SIGNALS, LEFT_BUTTON,
                     NO_CORE, RIGHT_BUTTON, Bar, wait_until)
from xsession import BIN, XSession, kill_with_children

# The point and colour of each dialog's first frame. flashnote shows the
# default theme's window background: EFL 1.7's is light grey there.
FIRST_FRAME = {
    "askyes": ASKYES_BACKGROUND,
    "askline": ((700, 150), (60, 120, 60)),
    "flashnote": ((1, 1), (193, 193, 194) if EFL_VERSION < (1, 8) else (64, 64, 64)),
    "askpick": ((370, 90), (20, 40, 60)),
    "waitbar": ((20, 120), (20, 40, 60)),
}

# program, how it ends, whether the first frame is waited for
ROWS = [
    ("askyes", ("click", LEFT_BUTTON), "OK"),
    ("askyes", ("click", RIGHT_BUTTON), "CANCEL"),
    ("askyes", ("key", "KP_Enter"), "KP_Enter"),
    ("askline", ("click", RIGHT_BUTTON), "OK, the answer written"),
    ("askline", ("click", LEFT_BUTTON), "CANCEL"),
    ("askline", ("key", "KP_Enter"), "KP_Enter, at once"),
    ("flashnote", ("timeout",), "its second is over"),
    ("flashnote", ("key", "KP_Enter"), "KP_Enter, at once"),
    ("askpick", ("click", (540, 120)), "a choice, the answer written"),
    ("askpick", ("click", (360, 200)), "CANCEL"),
    ("askpick", ("key", "1"), "a key's choice"),
    ("waitbar", ("click", (360, 200)), "CANCEL"),
    ("waitbar", ("key", "Menu"), "Menu"),
    ("waitbar", ("input ends",), "the end of its input"),
    ("lensrail-simulated", ("tap", "X"), "X"),
    ("lensrail-simulated", ("tap", 0, "X"), "a recall, then X"),
] + [(name, ("close",), "a close request")
     for name in ("askyes", "askline", "flashnote", "askpick", "waitbar",
                 "lensrail-simulated")] + [
    (name, ("signal", number), "%s as the window maps" % number.name)
    for name in ("askyes", "askline", "flashnote", "askpick", "waitbar",
                 "lensrail-simulated")
    for number in ENDING_SIGNALS] + [
    (name, ("kill",), "SIGKILL while a segment is held")
    for name in ("askyes", "askline", "flashnote", "askpick", "waitbar",
                 "lensrail-simulated")]


LIBC = ctypes.CDLL(None, use_errno=True)
CLONE_NEWIPC, IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0x08000000, 0, 0o1000, 0


def own_segment_table():
    """A table of segments of the test's own where it may make one (as
    root), so that what earlier runs left in the system's table neither
    fills it nor counts; the X server started after this shares it. Raises
    SkipTest when no segment can be made at all."""
    LIBC.unshare(CLONE_NEWIPC)
    made = LIBC.shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0o600)
    if made == -1:
        raise unittest.SkipTest("no shared memory segment can be made: %s"
                                % os.strerror(ctypes.get_errno()))
    LIBC.shmctl(made, IPC_RMID, None)


def segments_of(pid, since):
    """The lines of /proc/sysvipc/shm of the segments that pid made at the
    time since or later: a segment that an earlier process of the same
    number left behind is not the program's."""
    found = []
    with open("/proc/sysvipc/shm") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[4]) == pid and int(fields[13]) >= since:
                found.append(line)
    return found


SHM_DEST = 0o1000


def stopped_holding(pid, since):
    """Stops pid; whether it then holds segments, each attached and so
    marked for removal. Else it goes on: a program stopped (and killed)
    between making a segment and marking it leaves it, as nothing can hold
    off SIGKILL (xsession.py removes what a test's kill leaves)."""
    os.kill(pid, signal.SIGSTOP)
    wait_until(lambda: all(state in "TZX" for state in thread_states(pid)), 10, poll=0.001)
    lines = segments_of(pid, since)
    if lines and all(int(line.split()[2], 8) & SHM_DEST for line in lines):
        return True
    os.kill(pid, signal.SIGCONT)
    return False


def thread_states(pid):
    """The state letters of pid's threads (none once it is gone)."""
    states = []
    for task in glob.glob("/proc/%d/task/*/stat" % pid):
        try:
            with open(task) as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return states


class Dialog:
    """window: wait for the window to map; drawn: and for its first frame."""

    def __init__(self, x, name, drawn, args=None, stdin=None, window=True):
        self.at, self.colour = FIRST_FRAME[name]
        args = args or DIALOG_ARGS[name]
        self.x = x
        self.proc = x.start(NO_CORE + [os.path.join(BIN, name)] + args, stdin=stdin)
        self.pid = self.proc.pid
        if window:
            self.wid, self.left, self.top, _, _ = x.wait_window(self.proc)
        if drawn:
            self.wait_drawn()

    def wait_drawn(self):
        seen = self.x.wait_pixel(self.left + self.at[0], self.top + self.at[1], self.colour)
        if seen != self.colour:
            raise AssertionError("not drawn: %r" % (seen,))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class SharedMemory(unittest.TestCase):
    def test_nothing_left_after_each_end(self):
        own_segment_table()
        with XSession() as x:
            for name, ending, how in ROWS:
                with self.subTest(name, ending=how):
                    # A signal goes as soon as the window maps, SIGKILL as
                    # soon as the engine holds a segment; everything else
                    # needs the drawn window.
                    kind = ending[0]
                    window = kind != "kill"
                    drawn = kind not in ("signal", "kill")
                    since = int(time.time())
                    if name == "lensrail-simulated":
                        run = Bar(x, prefix=NO_CORE, window=window)
                    elif kind == "input ends":
                        read_end, write_end = os.pipe()
                        run = Dialog(x, name, drawn, stdin=read_end)
                        os.close(read_end)
                    else:
                        run = Dialog(x, name, drawn,
                                     ["Saved", "1"] if kind == "timeout" else None,
                                     window=window)
                    self.addCleanup(run.kill)
                    if kind == "click":
                        x.click(run.left + ending[1][0], run.top + ending[1][1])
                    elif kind == "key":
                        x.focus(run.wid)
                        x.key(ending[1])
                    elif kind == "tap":
                        for cell in ending[1:]:
                            if cell == "X":
                                run.close()
                            else:
                                run.tap(cell)
                    elif kind == "close":
                        x.close_request(run.wid)
                    elif kind == "signal":
                        os.kill(run.pid, ending[1])
                    elif kind == "kill":
                        self.assertTrue(wait_until(lambda: stopped_holding(run.pid, since),
                                                   60, poll=0.01), "no segment held")
                        os.kill(run.pid, signal.SIGKILL)
                    elif kind == "input ends":
                        os.close(write_end)
                    run.proc.wait(10)
                    # The X server lets go of its attachments once it sees
                    # the client gone; a removed segment goes with them.
                    self.assertTrue(wait_until(lambda: not segments_of(run.pid, since), 3),
                                    segments_of(run.pid, since))


if __name__ == "__main__":
    unittest.main()


class KilledByTests(unittest.TestCase):
    def test_a_kill_between_shmget_and_shmat_leaves_nothing(self):
        # No program can hold off SIGKILL between making a segment and
        # marking it: the tests' kill removes what the next boot would.
        own_segment_table()
        since = int(time.time())
        proc = subprocess.Popen([sys.executable, "-c",
                                 "import ctypes, os, signal\n"
                                 "ctypes.CDLL(None).shmget(0, 4096, 0o1600)\n"
                                 "os.kill(os.getpid(), signal.SIGSTOP)"])
        self.addCleanup(proc.wait)
        self.assertTrue(wait_until(lambda: segments_of(proc.pid, since), 10))
        kill_with_children(proc.pid)
        self.assertEqual(segments_of(proc.pid, since), [])
