"""The toolkit's start, seen from outside: each program on Xvfb with evilwm,
with a runtime folder of its own, so that a cache daemon that the start
leaves behind is found by that folder and ended; a start where the
environment gives no runtime folder; that it says nothing on standard
error; and the environment that the bar's device tool gets after it."""
import os
import re
import shutil
import tempfile
import time
import unittest

from helpers import Bar, command_name, processes, temp_folder
from xsession import BIN, XSession, finish

PROGRAMS = [  # name, arguments
    ("askyes", ["Delete all?"]),
    ("askline", ["File name?", "OK", "CANCEL", "abc"]),
    ("flashnote", ["Saved", "30"]),
    ("askpick", ["ISO?", "100", "200"]),
    ("waitbar", ["Copying...", "Stop"]),
    ("lensrail-simulated", ["6", "45", "1000", "128", "/dev/null"]),
]


def daemons(runtime):
    """Pids of the desktop cache daemons that serve the runtime folder."""
    def serves(pid):
        if command_name(pid) != "efreetd":
            return False
        with open("/proc/%d/environ" % pid, "rb") as f:
            return b"XDG_RUNTIME_DIR=" + runtime.encode() in f.read().split(b"\0")

    return processes(serves)


class CacheDaemon(unittest.TestCase):
    def test_no_program_starts_the_desktop_cache_daemon(self):
        # The programs read no desktop files or MIME types; the daemon's
        # start is a wait at every cold start.
        for name, args in PROGRAMS:
            with self.subTest(name), XSession() as x:
                runtime = tempfile.mkdtemp(prefix="camscript-runtime-")
                self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
                proc = x.start([os.path.join(BIN, name)] + args,
                               env={"XDG_RUNTIME_DIR": runtime, "ST_SIM_DIR": runtime})
                try:
                    x.wait_window(proc, 20)
                    # The toolkit's start waits for the daemon's answer: had
                    # it started one, it would run by now.
                    time.sleep(0.5)
                    found = daemons(runtime)
                finally:
                    proc.kill()
                    proc.wait()
                    for pid in daemons(runtime):
                        os.kill(pid, 9)
                self.assertEqual(found, [])


class NoRuntimeFolder(unittest.TestCase):
    """As on a camera: no XDG_RUNTIME_DIR, and HOME unset or where nothing
    can be made (the toolkit aborted the start there before). The start
    gets a private folder in TMPDIR, gone once the window shows; where none
    can be made either, the program ends with status 1 and one line."""

    def setUp(self):
        base = temp_folder(self)
        blocker = os.path.join(base, "file")
        open(blocker, "w").close()
        self.unmakeable = os.path.join(blocker, "home")
        self.tmp = os.path.join(base, "tmp")
        os.mkdir(self.tmp)
        self.blocker = blocker

    def session(self, x, home):
        x.env.pop("XDG_RUNTIME_DIR", None)
        x.env.pop("HOME", None)
        if home is not None:
            x.env["HOME"] = home

    def test_the_programs_start(self):
        for home in (self.unmakeable, None):
            for name, args in PROGRAMS:
                with self.subTest(name, home=home), XSession() as x:
                    self.session(x, home)
                    proc = x.start([os.path.join(BIN, name)] + args,
                                   env={"TMPDIR": self.tmp, "ST_SIM_DIR": self.tmp + "-sim"})
                    try:
                        x.wait_window(proc, 20)
                        self.assertEqual(os.listdir(self.tmp), [])
                        self.assertIsNone(proc.poll())
                    finally:
                        proc.kill()
                        proc.wait()
                        shutil.rmtree(self.tmp + "-sim", ignore_errors=True)

    def test_nowhere_to_make_one(self):
        for name, args in PROGRAMS:
            with self.subTest(name), XSession() as x:
                self.session(x, self.unmakeable)
                proc = x.start([os.path.join(BIN, name)] + args,
                               env={"TMPDIR": self.blocker, "ST_SIM_DIR": self.tmp})
                status, out, err = finish(proc, 20)
                line = ("%s: cannot start the toolkit: no runtime folder (none in "
                        "XDG_RUNTIME_DIR or HOME, and %s: Not a directory)\n"
                        % (name.split("-")[0], self.blocker))
                self.assertEqual((status, out, err.decode()), (1, b"", line))

    def test_the_device_tool_sees_the_environment_as_it_was(self):
        with XSession() as x:
            self.session(x, self.unmakeable)
            bar = Bar(x, env={"TMPDIR": self.tmp}, touch=True)
            try:
                seen = exported(os.path.join(bar.dir, "environment"))
            finally:
                bar.kill()
            self.assertNotIn("XDG_RUNTIME_DIR", seen)
            self.assertEqual((seen["HOME"], seen["TMPDIR"]), (self.unmakeable, self.tmp))


# What Xlib itself says on a display without DPMS, as Xvfb is.
NO_DPMS = re.compile(rb'^Xlib:  extension "DPMS" missing on display "[^"]*"\.$')


class QuietStart(unittest.TestCase):
    def test_nothing_on_standard_error_at_start(self):
        # A script's own messages go to the same terminal or log.
        for name, args in PROGRAMS:
            with self.subTest(name), XSession() as x:
                proc = x.start([os.path.join(BIN, name)] + args,
                               env={"ST_SIM_DIR": temp_folder(self)})
                try:
                    x.wait_window(proc, 20)
                    # The first frames, and what the toolkit does after them.
                    time.sleep(1)
                finally:
                    proc.kill()
                err = finish(proc)[2]
                self.assertEqual([line for line in err.splitlines() if not NO_DPMS.match(line)],
                                 [], err)


# Set for the toolkit's start where the user has not set them.
START_ONLY = ("ECORE_NO_SYSTEM_MODULES", "EINA_LOG_BACKTRACE", "ELM_WIN_NO_BORDER")


def exported(path):
    """{name: value} of the simulator's `export -p` file."""
    names = {}
    with open(path) as f:
        for line in f:
            name, _, value = line[len("export "):].rstrip("\n").partition("=")
            names[name] = value.strip("'")
    return names


class ToolEnvironment(unittest.TestCase):
    def test_the_device_tool_gets_the_environment_as_the_user_left_it(self):
        for given in ({}, {name: "0" for name in START_ONLY}):
            with self.subTest(given=given), XSession() as x:
                for name in START_ONLY:
                    x.env.pop(name, None)
                bar = Bar(x, env=given, touch=True)
                try:
                    seen = exported(os.path.join(bar.dir, "environment"))
                finally:
                    bar.kill()
                self.assertEqual({n: seen[n] for n in START_ONLY if n in seen}, given)
