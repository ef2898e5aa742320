"""A running dialog on an XSession, for the dialog end-to-end tests.

  CAMSCRIPT_EMULATOR  a command line put before each program (qemu-arm -L
                      ROOT, for the camera's programs: tools/camera-bundle
                      --test); waits are then longer
"""
import os
import select
import shlex
import subprocess
import time

from xsession import ARTIFACTS, BIN, finish

EMULATOR = shlex.split(os.environ.get("CAMSCRIPT_EMULATOR", ""))
# How many times longer the waits for a program are: an emulated one starts
# and answers slowly.
PATIENCE = 6 if EMULATOR else 1


def program_path(name):
    return os.path.join(BIN, name)


def command(name):
    """The command line that runs the program name (under the emulator)."""
    return EMULATOR + [program_path(name)]


def process_name(name):
    """The command name of the program's process: the emulator's under one."""
    return os.path.basename(EMULATOR[0]) if EMULATOR else name


def end_of(proc, timeout=5):
    """(status, stdout) once proc has ended and its standard output is closed:
    a script reading it would hang otherwise."""
    return finish(proc, timeout * PATIENCE, close=2, closes=True)[:2]


class Dialog:
    """Starts a dialog program, waits for its window and gives it the keys.

    drawn: ((dx, dy), rgb), a point of the window and the colour that shows
    once the first frame is drawn. stdin: as for XSession.start."""

    def __init__(self, x, program, args=(), drawn=None, env=None, stdin=None):
        self.x = x
        self.started = time.monotonic()
        self.proc = x.start(command(program) + list(args), env=env, stdin=stdin)
        self.wid, self.left, self.top, self.width, self.height = x.wait_window(
            self.proc, 10 * PATIENCE)
        if drawn:
            (dx, dy), rgb = drawn
            seen = self.pixel(dx, dy, rgb)
            if seen != tuple(rgb):
                raise AssertionError("not drawn: %r at %r" % (seen, (dx, dy)))
        x.xdotool("windowfocus", "--sync", self.wid)

    def pixel(self, dx, dy, rgb):
        """The colour at (dx, dy) of the window, once it is rgb or after 5 s."""
        return self.x.wait_pixel(self.left + dx, self.top + dy, rgb, 5 * PATIENCE)

    def click(self, dx, dy):
        self.x.click(self.left + dx, self.top + dy)

    def running_after(self, seconds):
        time.sleep(seconds)
        return self.proc.poll() is None

    def read_line(self, timeout=5):
        """The next line of standard output while the program runs, or b""."""
        line, deadline = b"", time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            byte = os.read(fd, 1)
            if not byte:
                break
            line += byte
        return line

    def finish(self, timeout=5):
        return end_of(self.proc, timeout)

    def colours(self, name, dx, dy, width, height):
        """The set of (r, g, b) in that part of the window, from a screenshot."""
        with self.x.picture(name) as screen:
            unique = subprocess.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (
                width, height, self.left + dx, self.top + dy), "+repage", "-depth", "8",
                "-unique-colors", "txt:-"], check=True, capture_output=True, text=True).stdout
        found = set()
        for line in unique.splitlines()[1:]:
            values = line.split("(", 1)[1].split(")", 1)[0].split(",")
            found.add(tuple(int(float(v)) for v in values[:3]))
        return found

    def screenshot(self, name):
        """Saves the screen and, as name, the window cut out of it."""
        path = os.path.join(ARTIFACTS, name)
        with self.x.picture("screen-" + name) as screen:
            subprocess.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (
                self.width, self.height, self.left, self.top), "+repage", path], check=True)
        return path
