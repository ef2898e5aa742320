"""The bar under test for the fault tables: its own simulator folder and
position file, its standard output read all the time (a bar that cannot
write its diagnostic lines would stop), and helpers to press its cells."""
import os
import select
import subprocess
import threading
import time

from xsession import BIN, temp_dir

TOUCH = "key touch click 360 240"
CELL = (20, 40, 60)


def unprivileged():
    """A command prefix that takes away root's power over file modes.

    Root reads and writes every file, whatever its mode; without its
    capabilities it is held to the owner's bits like any user. An
    unprivileged caller needs nothing."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"]


class Output:
    """Collects a process's standard output in a thread."""

    def __init__(self, stream):
        self.data = bytearray()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        fd = stream.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def text(self):
        with self.lock:
            return bytes(self.data)

    def wait_for(self, needle, timeout=15):
        deadline = time.monotonic() + timeout
        while needle not in self.text():
            if time.monotonic() > deadline:
                raise AssertionError("no %r in output: %r" % (needle, self.text()[-2000:]))
            time.sleep(0.05)


class FaultBar:
    """A running lensrail (any build of it) on an XSession."""

    def __init__(self, x, folder, program="lensrail-simulated", buttons=6, args=None,
                 prefix=(), file=None, lens=940, reply="ok"):
        self.x, self.dir = x, folder
        self.file = file or os.path.join(folder, "af.txt")
        self.set("position", str(lens))
        self.set("reply", reply)
        if args is None:
            args = [str(buttons), "45", "1000", "128", self.file]
        self.proc = x.start(list(prefix) + [os.path.join(BIN, program)] + args,
                            env={"ST_SIM_DIR": folder, "ST_SIM_DELAY": "3"})
        self.out = Output(self.proc.stdout)
        self.err = Output(self.proc.stderr)
        self.wid, self.left, self.top, self.width, self.height = x.wait_window(self.proc, 20)
        self.buttons = buttons
        self.cell = self.width // (buttons + 1)
        x.wait_pixel(self.left + 1, self.top + 1, CELL)

    def set(self, name, content):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(content)

    def log(self):
        try:
            with open(os.path.join(self.dir, "log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def centre(self, index):
        return self.left + index * self.cell + self.cell // 2, self.top + self.height // 2

    def press(self, index, hold, ends, timeout=20):
        """Presses cell index for hold seconds and waits for one of the
        diagnostic lines in ends. Each action ends with the touch restore,
        which flushes the output first, so by then the action is done."""
        before = [self.out.text().count(e) for e in ends]
        self.x.click(*self.centre(index), hold=hold)
        deadline = time.monotonic() + timeout
        while all(self.out.text().count(e) <= n for e, n in zip(ends, before)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("action did not end with %r: %r"
                                     % (ends, self.out.text()[-2000:]))
            time.sleep(0.05)

    def hold(self, index, seconds=1.5):
        """A long press: a store, or its refusal."""
        self.press(index, seconds, [b"Current position: ", b"nothing stored\n"])

    def tap(self, index):
        """A short press: a recall, or its refusal."""
        self.press(index, 0.1, [b"CMD: ", b"lens not moved\n"])

    def close(self):
        """Taps "X"; returns the exit status."""
        self.x.click(*self.centre(self.buttons))
        return self.proc.wait(20)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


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


def in_folder(folder):
    """A command prefix that runs a program in folder, so that relative
    paths among its arguments land there."""
    return ["env", "-C", folder]


def fat_dir(test, size_kb=4096):
    """A FAT file system, as on the camera's card, mounted through FUSE (the
    kernel here has no vfat driver) for the length of test. Returns the
    mount point; the test's cleanup unmounts it, also when the test fails.

    fusefat runs in the foreground, so that the cleanup can end it, and
    single-threaded with the kernel's caches off: it then answers requests
    in order (after a killed store, the next look at the card sees what the
    store's last request did) and says itself what the card holds."""
    base, remove = temp_dir()
    test.addCleanup(remove)
    image, folder = os.path.join(base, "card.img"), os.path.join(base, "card")
    os.mkdir(folder)
    subprocess.run(["mkfs.vfat", "-C", image, str(size_kb)], check=True,
                   stdout=subprocess.DEVNULL)
    daemon = subprocess.Popen(
        ["fusefat", "-f", "-s", "-o", "rw+,attr_timeout=0,entry_timeout=0,negative_timeout=0",
         image, folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def unmount():
        # A bar killed a moment ago may still hold a file there.
        for _ in range(50):
            if not os.path.ismount(folder) or subprocess.run(
                    ["fusermount", "-u", folder], stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        else:
            subprocess.run(["fusermount", "-u", "-z", folder])
        try:
            daemon.wait(5)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()

    test.addCleanup(unmount)
    deadline = time.monotonic() + 10
    while not os.path.ismount(folder):
        if daemon.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("fusefat did not mount %s" % image)
        time.sleep(0.05)
    return folder
