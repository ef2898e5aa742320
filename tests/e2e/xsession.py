"""A private X display with a real window manager, for end-to-end tests.

Starts Xvfb on a free display and evilwm on it, runs the programs under test
there, and drives them with real input (xdotool, through XTest). Paths come
from the environment that ctest sets:
  CAMSCRIPT_BIN   folder of the built programs
  CAMSCRIPT_TOOLS folder of the test tools (xprobe)
  ST_SIM          the device tool simulator
"""
import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

BIN = os.environ.get("CAMSCRIPT_BIN", "build/bin")
TOOLS = os.environ.get("CAMSCRIPT_TOOLS", "build/tests/tools")
XPROBE = os.path.join(TOOLS, "xprobe")
ARTIFACTS = os.environ.get("CAMSCRIPT_ARTIFACTS", os.path.join(TOOLS, "..", "artifacts"))
LIBC = ctypes.CDLL(None, use_errno=True)
IPC_RMID = 0

# The programs keep a signal ignored that is ignored at their start, and a
# shell's background job ("&", as a CI runner may start the checks) ignores
# SIGINT and SIGQUIT: the tests' programs start with the default actions,
# as ctest gives each test anyway.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
if signal.getsignal(signal.SIGQUIT) == signal.SIG_IGN:
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


class Program(subprocess.Popen):
    """A program started on a session. Its kill() ends what it runs too (the
    bar's device tool command, a script's program), which would otherwise
    outlive it and write on in the folders that the test then removes."""

    def kill(self):
        if self.poll() is None:
            kill_with_children(self.pid)


class XSession:
    def __init__(self, width=800, height=600, window_manager=True):
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.procs = []
        # Called first at the session's end, before what still runs is
        # killed: to end what must end by itself.
        self.ends = []
        self.quiet_input = None

    def __enter__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp",
             # Without a window manager the last client's end would reset
             # the server, and a client that connects meanwhile is refused.
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.setdefault("ELM_ENGINE", "software_x11")
        if not self.window_manager:
            self.wm = None
            return self
        self.wm = subprocess.Popen(["evilwm", "-fn", "fixed", "-bw", "0"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Until it redirects the root window's requests, a new window would
        # be mapped without its frame and placement.
        try:
            self.run([XPROBE, "wm", "10000"], timeout=20)
        except subprocess.CalledProcessError:
            self.__exit__(None, None, None)
            raise RuntimeError("evilwm did not start on %s" % self.display)
        return self

    @classmethod
    def attach(cls, display):
        """A session on a display that runs already (a nested X server), to
        find windows and send input there; not to be entered."""
        session = cls()
        session.display = display
        session.env = dict(os.environ, DISPLAY=display)
        session.env.pop("WAYLAND_DISPLAY", None)
        return session

    def __exit__(self, *exc):
        for end in self.ends:
            end()
        for p in self.procs:
            if p.poll() is None:
                kill_with_children(p.pid)
            p.wait()
            # The toolkit's cache daemon may hold these open: do not wait for it.
            for pipe in (p.stdout, p.stderr):
                if pipe:
                    pipe.close()
        if self.quiet_input is not None:
            for fd in self.quiet_input:
                os.close(fd)
            self.quiet_input = None
        for p in filter(None, (self.wm, self.xvfb)):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def kill_server(self):
        """Kills the X server, as a crash would, and removes the socket and
        lock file that it leaves, as the system's next start would."""
        self.xvfb.kill()
        self.xvfb.wait()
        for path in ("/tmp/.X11-unix/X%s", "/tmp/.X%s-lock"):
            try:
                os.unlink(path % self.display[1:])
            except FileNotFoundError:
                pass

    def start(self, argv, env=None, stdin=None):
        """Starts a program on this display, its stdout and stderr piped. Its
        standard input is stdin, or else a pipe that stays open and empty
        until the session ends, as a terminal that nobody types into: a
        program that reads it waits, as in a script."""
        full_env = dict(self.env, **(env or {}))
        if stdin is None:
            if self.quiet_input is None:
                self.quiet_input = os.pipe()
            stdin = self.quiet_input[0]
        p = Program(argv, env=full_env, stdin=stdin,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def run(self, args, timeout=10, env=None):
        return subprocess.run(args, env=dict(self.env, **(env or {})), capture_output=True,
                              text=True, timeout=timeout, check=True).stdout

    def wait_window(self, proc, timeout=10):
        """Waits until the window of proc (a process or a pid) is mapped and
        normal; returns (wid, x, y, w, h)."""
        pid = proc if isinstance(proc, int) else proc.pid
        out = self.run([XPROBE, "wait", str(pid), str(int(timeout * 1000))],
                       timeout=timeout + 5)
        wid, x, y, w, h = (int(v) for v in out.split())
        return wid, x, y, w, h

    def geometry(self, wid):
        return tuple(int(v) for v in self.run([XPROBE, "geometry", str(wid)]).split())

    def close_request(self, wid):
        self.run([XPROBE, "close", str(wid)])

    def pixel(self, x, y):
        return tuple(int(v) for v in self.run([XPROBE, "pixel", str(x), str(y)]).split())

    def wait_pixel(self, x, y, rgb, timeout=5):
        """Waits until the screen shows rgb at (x, y); returns the last pixel seen."""
        seen = []
        wait_until(lambda: seen.append(self.pixel(x, y)) or seen[-1] == tuple(rgb), timeout)
        return seen[-1]

    def xdotool(self, *args):
        self.run(["xdotool"] + [str(a) for a in args])

    def click(self, x, y, hold=0.0):
        """A real press and release at (x, y), held for hold seconds."""
        self.finger_down(x, y)
        time.sleep(hold)
        self.finger_up()

    def finger_down(self, x, y):
        """A real press at (x, y) that stays until finger_up()."""
        self.xdotool("mousemove", x, y)
        time.sleep(0.05)
        self.xdotool("mousedown", 1)

    def finger_up(self):
        self.xdotool("mouseup", 1)

    def focus(self, wid=None):
        """Gives the keyboard focus to wid, or to the root window (no client)."""
        if wid is None:
            info = self.run(["xwininfo", "-root"])
            wid = int(info.split("Window id: ")[1].split()[0], 16)
        self.xdotool("windowfocus", "--sync", wid)

    def key(self, name):
        self.xdotool("key", name)

    def bind_key(self, keysym):
        """Puts keysym on the keyboard for the session, as a layout with that
        letter has it. Else xdotool maps a spare keycode for each event and
        unmaps it right after, and a program that reads the event late (a
        slow toolkit, a loaded machine) finds nothing on that key."""
        self.run([XPROBE, "bind", keysym])

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)

    @contextlib.contextmanager
    def picture(self, name):
        """A picture of the whole screen, in a file of its own while the
        block reads it, then kept under the artifacts folder as name, whole
        at once: two runs of one build share the folder."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        fd, path = tempfile.mkstemp(suffix=".png", dir=ARTIFACTS)
        os.close(fd)
        try:
            self.run(["import", "-window", "root", path], timeout=20)
            yield path
            os.replace(path, os.path.join(ARTIFACTS, name))
        finally:
            if os.path.exists(path):
                os.unlink(path)

    def screenshot(self, name):
        """Saves the whole screen under the artifacts folder; returns the path."""
        with self.picture(name):
            pass
        return os.path.join(ARTIFACTS, name)


def children(pid):
    """The pids of pid's child processes, of all its threads."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except (FileNotFoundError, ProcessLookupError):
        return found  # gone, or reaped between the open and the read (ESRCH)
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile (reaped between the open and the read: ESRCH)
    return found


def kill_with_children(pid):
    """SIGKILL to pid and to every process under it, and to the process
    group that each leads: a device tool command that the bar runs would
    outlive it and write on in the simulator's folder, and a program may
    start a group of its own. Each is stopped first, so that none starts
    another unseen."""
    found, level = [], [pid]
    while level:
        for p in level:
            try:
                os.kill(p, signal.SIGSTOP)
                found.append(p)
            except ProcessLookupError:
                pass
        level = [c for p in level for c in children(p)]
    for p in found:
        for kill in (os.kill, os.killpg):
            try:
                kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
    remove_segments_left_by(found)


def stat(pid):
    """(state, process group) of pid, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return fields[0], int(fields[2])


def running(pids):
    """Those of pids that still run (not zombies)."""
    return [pid for pid in pids if (stat(pid) or ("Z",))[0] != "Z"]


def remove_segments_left_by(pids):
    """Removes, once pids have ended, the System V shared memory segments
    without a key that they made and that no process holds. The toolkit's
    engine marks each segment for removal as it attaches it, but SIGKILL (or
    SIGSTOP) between its shmget and that mark leaves the segment to the
    kernel until the next boot, and nothing in a program can hold them off:
    a test that kills a program removes what the next boot would."""
    wait_until(lambda: not running(pids), 5)
    with open("/proc/sysvipc/shm") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    for key, shmid, _, _, cpid, _, nattch in (row[:7] for row in rows):
        if key == "0" and nattch == "0" and int(cpid) in pids:
            LIBC.shmctl(int(shmid), IPC_RMID, None)


def wait_until(test, timeout, poll=0.05):
    """Calls test until it returns true, for at most timeout seconds;
    whether it did. Every wait of the tests goes through here."""
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(poll)
    return True


def finish(proc, timeout=5, close=0, closes=False, stderr=True):
    """Waits for proc to end, then reads its standard output until it closes
    or nothing comes for close seconds; returns (status, stdout, stderr).

    closes: standard output must close with proc, or a script reading it
    would hang. Standard error is read without waiting, and not at all
    without stderr: the toolkit's cache daemon, which a program may start,
    keeps it open."""
    status = proc.wait(timeout)
    out, fd, closed = b"", proc.stdout.fileno(), False
    while select.select([fd], [], [], close)[0]:
        chunk = os.read(fd, 65536)
        if not chunk:
            closed = True
            break
        out += chunk
    if closes and not closed:
        raise AssertionError("standard output still open %g s after the end: %r" % (close, out))
    proc.stdout.close()
    return status, out, _drain(proc.stderr) if stderr else b""


def _drain(pipe):
    if pipe is None or pipe.closed:
        return b""
    os.set_blocking(pipe.fileno(), False)
    data = b""
    while True:
        try:
            chunk = os.read(pipe.fileno(), 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        data += chunk
    pipe.close()
    return data


def temp_dir():
    d = tempfile.mkdtemp(prefix="camscript-")
    return d, lambda: shutil.rmtree(d, ignore_errors=True)
