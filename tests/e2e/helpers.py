"""What the end-to-end tests share besides the X session: the bar driver,
the bar's texts and colours, the dialogs' click points, position tables,
processes found through /proc, and the fault tables' helpers."""
import fcntl
import os
import random
import signal
import subprocess
import termios
import threading
import time

from xsession import BIN, children, kill_with_children, running, stat, temp_dir, wait_until

USAGE = (b"Usage:\nlensrail [number of buttons [button height in px [longpress in ms "
         b"[focus speed 1-255 [filename for focus positions]]]]]\n\n")
TOUCH = "key touch click 360 240"
QUERY = "cap iq af pos"
CELL = (20, 40, 60)  # a bar cell, drawn under the theme's transparent button
# Centres of the two buttons of a dialog at (0, 0): askline has CANCEL on
# the left and OK on the right, askyes the other way round.
LEFT_BUTTON, RIGHT_BUTTON = (180, 120), (540, 120)
# The arguments a bar gets where a test gives fewer: buttons, height, long
# press, speed; the position file comes last.
BAR_ARGS = ("6", "45", "1000", "128")
# The file that bars lock beside their position file; it stays there.
LOCK = ".lensrail-lock"
# What each dialog is started with where a test needs it up and waiting:
# askline has an answer that OK would write; flashnote never closes by itself;
# waitbar waits for the end of its input (XSession.start keeps it open).
DIALOG_ARGS = {
    "askline": ["File name?", "OK", "CANCEL", "abc"],
    "askyes": ["Delete all?"],
    "flashnote": ["Saved", "-1"],
    "askpick": ["ISO?", "100", "200"],
    "waitbar": ["Copying...", "Stop"],
}
# The signals that end each program as they end a plain one.
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGHUP,
                  signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM)
# A command prefix: no core files from SIGQUIT or a crash in the source tree.
NO_CORE = ["prlimit", "--core=0", "--"]
# The version of the toolkit under test, (major, minor): ctest names it for
# each build (Debian's EFL, or EFL 1.7 for the tests' _efl17 runs).
EFL_VERSION = tuple(int(n) for n in
                    os.environ.get("CAMSCRIPT_EFL_VERSION", "1.26").split(".")[:2])
# A point of askyes's background and the colour that askyes gives it: in its
# message row, clear of the text, and below the shading that EFL 1.7's
# default background draws over the top 32 pixels.
ASKYES_BACKGROUND = ((4, 40), (0, 20, 30))


def own_lines(err):
    """The lines of a program's standard error without the complaints of
    the toolkit's animator thread that it overslept, which a loaded machine
    brings at any moment, also after the program's last line."""
    return [line for line in err.decode().splitlines()
            if not line.startswith("ERROR: ecore_animator thread - epoll_wait(")]


def free_display():
    """A display number that no X server here holds; from a random start far
    above the ones that servers choosing the lowest free number take. A
    server's socket names are in /proc/net/unix, which also shows those of
    servers whose /tmp is another (a sandboxed test suite's)."""
    start = random.randrange(200, 800)
    with open("/proc/net/unix") as f:
        listening = {line.split()[-1] for line in f.read().splitlines()[1:]
                     if len(line.split()) > 7}
    for number in range(start, start + 100):
        names = ("@/tmp/.X11-unix/X%d" % number, "/tmp/.X11-unix/X%d" % number)
        if not listening & set(names) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise AssertionError("no free display number from %d" % start)


def names_in(folder):
    """The set of names in folder but the bars' lock file."""
    return set(os.listdir(folder)) - {LOCK}


def table(values):
    """The text of a position file that holds values."""
    return "".join("%d\n" % v for v in values)


def read(path):
    with open(path) as f:
        return f.read()


def simulator_log(folder):
    """The command lines that the simulator of folder got."""
    try:
        return read(os.path.join(folder, "log")).splitlines()
    except FileNotFoundError:
        return []


def processes(match):
    """The pids of the processes for which match(pid) is true; one that ends
    while match looks at it is left out."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if match(int(name)):
                    found.append(int(name))
            except OSError:
                pass
    return found


def command_name(pid):
    """The command name of pid, or None once it is gone (reaped between the
    open and the read, it is ESRCH). The kernel keeps 15 bytes of it."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except (FileNotFoundError, ProcessLookupError):
        return None


def process_tree(pid):
    """pid and the processes under it, as they are now."""
    tree, level = [pid], children(pid)
    while level:
        tree += level
        level = [c for child in level for c in children(child)]
    return tree


def kill_if_running(pid, group=False):
    """SIGKILL to pid, or to its process group, unless it has ended."""
    try:
        (os.killpg if group else os.kill)(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def wait_child(pid, timeout=10):
    """The first child of pid once it has one; an AssertionError after
    timeout."""
    if not wait_until(lambda: children(pid), timeout):
        raise AssertionError("no child of %d started" % pid)
    return children(pid)[0]


def descendant(pid, name):
    """The pid of the nearest process under pid that runs name, or None."""
    level = children(pid)
    while level:
        for child in level:
            if command_name(child) == name[:15]:
                return child
        level = [c for child in level for c in children(child)]
    return None


def wait_descendant(pid, name, timeout):
    """descendant() once it is there; an AssertionError after timeout."""
    if not wait_until(lambda: descendant(pid, name), timeout):
        raise AssertionError("%s did not start" % name)
    return descendant(pid, name)


def on_terminal(argv, env, output=None):
    """Starts argv as a terminal would: in a session of its own, a new
    pseudo-terminal its controlling terminal and standard input, and its
    standard output and error too unless output (a Popen stream) is given.
    Returns the process and the terminal's master end."""
    master, slave = os.openpty()
    streams = slave if output is None else output
    proc = subprocess.Popen(argv, env=env, stdin=slave, stdout=streams, stderr=streams,
                            start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return proc, master


def unprivileged():
    """A command prefix that takes away root's power over file modes.

    Root reads and writes every file, whatever its mode; without its
    capabilities it is held to the owner's bits like any user. An
    unprivileged caller needs nothing."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"]


class Output:
    """Collects a process's standard output in a thread, through a
    descriptor of its own, which it closes at the stream's end: the session
    closes the stream's descriptor as it ends, maybe while the thread is
    between two reads, and the next pipe made gets that number."""

    def __init__(self, stream):
        self.data = bytearray()
        self.lock = threading.Lock()
        fd = os.dup(stream.fileno())
        self.thread = threading.Thread(target=self._read, args=(fd,), daemon=True)
        self.thread.start()

    def _read(self, fd):
        try:
            while True:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return
                with self.lock:
                    self.data += chunk
        finally:
            os.close(fd)

    def text(self):
        with self.lock:
            return bytes(self.data)

    def wait_for(self, needle, timeout=15):
        if not wait_until(lambda: needle in self.text(), timeout):
            raise AssertionError("no %r in output: %r" % (needle, self.text()[-2000:]))


class Bar:
    """A running lensrail (any build of it) on an XSession, with its own
    simulator folder and position file, its standard output read all the
    time (a bar that cannot write its diagnostic lines would stop).

    args: the first arguments, the rest from BAR_ARGS, then the file; five
    are taken as they are. folder: the simulator's (a temporary one, gone
    after kill(), by default). prefix: a command put before the bar; with
    shell, it runs the bar as a child of a shell. env: more of the bar's
    environment. window: wait for the window and its first frame; touch:
    and for the touch restore at start."""

    def __init__(self, x, args=BAR_ARGS, folder=None, file=None, positions=None, lens=940,
                 reply="ok", delay="3", program="lensrail-simulated", prefix=(), env=None,
                 shell=False, window=True, touch=False):
        self.x = x
        self.cleanup = None
        if folder is None:
            folder, self.cleanup = temp_dir()
        self.dir = folder
        self.file = file or os.path.join(folder, "af.txt")
        if positions is not None:
            self.write_file(positions)
        self.set("position", str(lens))
        self.set("reply", reply)
        args = list(args)
        if len(args) < 5:
            args = args + list(BAR_ARGS[len(args):]) + [self.file]
        self.proc = x.start(list(prefix) + [os.path.join(BIN, program)] + args,
                            env=dict(env or {}, ST_SIM_DIR=folder, ST_SIM_DELAY=delay))
        self.out = Output(self.proc.stdout)
        self.err = Output(self.proc.stderr)
        self.pid = self.proc.pid
        if shell:
            self.pid = wait_child(self.proc.pid)
        self.buttons = min(max(int(args[0]), 1), 40)
        if window:
            self.wid, self.left, self.top, self.width, self.height = x.wait_window(self.pid, 20)
            self.cell = self.width // (self.buttons + 1)
            if touch:
                self.wait_log(lambda log: TOUCH in log)
            self.wait_drawn()

    @classmethod
    def attach(cls, x, folder, window, buttons):
        """A bar that a script started, with its simulator folder and the
        (wid, left, top, width, height) of its window: to press its cells
        and read the simulator's log."""
        bar = cls.__new__(cls)
        bar.x, bar.dir, bar.cleanup, bar.buttons = x, folder, None, buttons
        bar.wid, bar.left, bar.top, bar.width, bar.height = window
        bar.cell = bar.width // (buttons + 1)
        bar.wait_drawn()
        return bar

    def wait_drawn(self):
        """Waits for the first frame, which shows the cells' colour: a press
        before it finds no button under it."""
        seen = self.x.wait_pixel(self.left + 1, self.top + 1, CELL, timeout=30)
        if seen != CELL:
            raise AssertionError("the bar was never drawn: %r at its corner" % (seen,))

    def set(self, name, content):
        """Writes a file of the simulator: position, reply."""
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(content)

    def write_file(self, values):
        with open(self.file, "w") as f:
            f.write(table(values))

    def read_file(self):
        return read(self.file)

    def log(self):
        """The command lines that the simulator got."""
        return simulator_log(self.dir)

    def wait_log(self, done, timeout=10):
        if not wait_until(lambda: done(self.log()), timeout):
            raise AssertionError("simulator log: %r" % self.log())
        return self.log()

    def centre(self, index):
        """Centre of cell `index` (0 for button "1", buttons for "X")."""
        return self.left + index * self.cell + self.cell // 2, self.top + self.height // 2

    def finger_down(self, index):
        """Puts a finger on cell index, to stay until finger_up()."""
        self.x.finger_down(*self.centre(index))

    def finger_up(self):
        self.x.finger_up()

    def touch(self, index, hold=0.1):
        """Presses cell index for hold seconds; waits for nothing it does."""
        self.x.click(*self.centre(index), hold=hold)

    def wait_actions(self, before, count, timeout=30):
        """Waits for count more actions (each ends with the touch restore) after
        log line `before`; returns the log lines since then."""
        return self.wait_log(lambda log: log[before:].count(TOUCH) >= count,
                             timeout)[before:]

    def settle_focus(self):
        """Gives the bar the focus and waits until its log is quiet. The
        focus that the window manager gives (when the pointer first enters
        the bar, say) brings a touch restore at a moment of its choosing,
        which would land among the lines of a press."""
        self.x.focus(None)
        before = len(self.log())
        self.x.focus(self.wid)
        self.wait_actions(before, 1)

        def quiet():
            lines = len(self.log())
            time.sleep(0.5)
            return len(self.log()) == lines

        if not wait_until(quiet, 10):
            raise AssertionError("simulator log never quiet: %r" % self.log())

    def press(self, index, hold):
        """Presses a cell for hold seconds; returns the log lines since, to
        the touch restore that ends its action. Every action starts with
        the position query; a focus change's touch restore may come first."""
        before = len(self.log())
        self.x.click(*self.centre(index), hold=hold)

        def action(log):
            """The action's lines in log, or None before its end."""
            lines = log[before:]
            if QUERY in lines and TOUCH in lines[lines.index(QUERY):]:
                return lines[:lines.index(TOUCH, lines.index(QUERY)) + 1]
            return None

        return action(self.wait_log(action))

    def press_until(self, index, hold, ends, timeout=20):
        """Presses cell index for hold seconds and waits for one of the
        diagnostic lines in ends. Each action ends with the touch restore,
        which flushes the output first, so by then the action is done."""
        before = [self.out.text().count(e) for e in ends]
        self.x.click(*self.centre(index), hold=hold)

        def ended():
            return any(self.out.text().count(e) > n for e, n in zip(ends, before))

        if not wait_until(lambda: ended() or self.proc.poll() is not None, timeout) or not ended():
            raise AssertionError("action did not end with %r: %r"
                                 % (ends, self.out.text()[-2000:]))

    def hold(self, index, seconds=1.5):
        """A long press: a store, or its refusal."""
        self.press_until(index, seconds, [b"Current position: ", b"nothing stored\n"])

    def tap(self, index):
        """A short press: a recall, or its refusal."""
        self.press_until(index, 0.1, [b"CMD: ", b"lens not moved\n"])

    def close(self):
        """Taps "X"; returns the exit status."""
        self.x.click(*self.centre(self.buttons))
        return self.proc.wait(20)

    def kill(self):
        """Ends the bar, if it still runs, with the device tool command it
        may run, and removes a folder of its own."""
        if self.proc.poll() is None:
            kill_with_children(self.pid)
            kill_if_running(self.proc.pid)
        self.proc.wait()
        if self.cleanup:
            self.cleanup()


# Arguments that no script should pass, for every program. The kernel
# passes one argument of at most 131071 bytes (MAX_ARG_STRLEN less its
# zero): that is the longest tried; a 1 MB one never reaches a program.
LONGEST = 131071
BAD_ARGUMENTS = [
    ("longest", b"9" * LONGEST),
    ("invalid UTF-8", b"\xff\xfe\xc3(\xed\xa0\x80"),
    ("markup", b"<b>x</b><br/>&amp;<item size=9999x9999 vsize=full href=a></item><"),
    ("empty", b""),
    ("beyond 64 bits", b"99999999999999999999999"),
    ("below -2^64", b"-99999999999999999999999"),
    ("nan", b"nan"),
    ("inf", b"inf"),
]


def temp_folder(test):
    """A temporary folder, removed with all in it after test."""
    folder, remove = temp_dir()
    test.addCleanup(remove)
    return folder


def private_font_cache(test):
    """The environment of a program whose fontconfig stores its caches in a
    folder of test's own, with the machine's fonts and settings. Short of
    address space, fontconfig can map neither its caches nor the fonts: it
    scans the font folders anew, opens no font, and stores caches that list
    none, over the machine's own when run as root, which every program then
    takes as valid and draws no text until fc-cache -f. It stores them in
    the first cache folder that it may write: here the test's."""
    folder = temp_folder(test)
    config = os.path.join(folder, "fonts.conf")
    with open(config, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n'
                "<fontconfig>\n  <cachedir>%s</cachedir>\n  <include>%s</include>\n"
                "</fontconfig>\n" % (os.path.join(folder, "cache"),
                                      os.environ.get("FONTCONFIG_FILE", "/etc/fonts/fonts.conf")))
    return {"FONTCONFIG_FILE": config}


def rewrite(path, text):
    """Writes a file anew: a new file where one was."""
    if os.path.exists(path):
        os.unlink(path)
    with open(path, "w") as f:
        f.write(text)


def tmpfs(test, size="256k"):
    """A file system of its own (a tmpfs; tests run as root) for the length
    of test: a card that nothing else writes to."""
    folder = os.path.join(temp_folder(test), "card")
    os.mkdir(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder], check=True)
    test.addCleanup(subprocess.run, ["umount", "-l", folder])
    return folder


def fill_card(folder):
    """Takes the rest of the card with the file "filler"; returns the reason
    its file system gives."""
    try:
        with open(os.path.join(folder, "filler"), "wb") as f:
            while True:
                f.write(b"x" * 4096)
                f.flush()
    except OSError as e:
        return os.strerror(e.errno)


def in_folder(folder):
    """A command prefix that runs a program in folder, so that relative
    paths among its arguments land there."""
    return ["env", "-C", folder]
