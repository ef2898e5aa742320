"""Limits that leave the toolkit too little: few file descriptors, a small
address space, the process limit reached. A program that cannot start ends
with status 1 and one line, as without a display, never by a signal, and
it comes up in the address space that it asks for; a flashnote whose
countdown thread cannot start still closes by itself."""
import os
import shutil
import tempfile
import time
import unittest

from helpers import DIALOG_ARGS, Output, kill_if_running, private_font_cache, processes
from xsession import BIN, XSession, finish

# program, arguments, the name in its lines
PROGRAMS = [(name, args, name) for name, args in DIALOG_ARGS.items()] + [
    ("lensrail-simulated", ["6", "45", "1000", "128", "/nonexistent/af.txt"], "lensrail"),
]
STARTS = "cannot start the toolkit"
# The address space that a start asks for, in KiB.
ADDRESS_SPACE = 131072
# limit, its prlimit option, the line after the program's name. Each of
# the descriptor limits crashed every program: inside elm_init, or in
# elm_win_add after elm_init had failed. In the address spaces the
# programs load, and the toolkit's start then died of a signal, failed or
# came up, as the toolkit went: no such outcome may depend on it.
LIMITS = [
    ("4 descriptors", "--nofile=4", STARTS + ": too few file descriptors (4, 40 needed)"),
    ("16 descriptors", "--nofile=16", STARTS + ": too few file descriptors (16, 40 needed)"),
    ("24 descriptors", "--nofile=24", STARTS + ": too few file descriptors (24, 40 needed)"),
    ("32 descriptors", "--nofile=32", STARTS + ": too few file descriptors (32, 40 needed)"),
] + [("%d KiB" % kib, "--as=%d" % (kib * 1024),
      STARTS + ": too small an address space (%d KiB, %d needed)" % (kib, ADDRESS_SPACE))
     for kib in (44000, 80000, ADDRESS_SPACE - 1)]


class Limits(unittest.TestCase):
    def setUp(self):
        # Short of address space, a toolkit's start that gets as far as
        # fontconfig must not store its caches over the machine's.
        self.env = dict(private_font_cache(self), ST_SIM_DIR="/nonexistent")

    def test_too_little_to_start(self):
        with XSession() as x:
            for limit, option, line in LIMITS:
                for program, args, name in PROGRAMS:
                    with self.subTest(limit, program=program):
                        if option.startswith("--as") and "ASAN_OPTIONS" in os.environ:
                            self.skipTest("AddressSanitizer maps more than any such limit")
                        proc = x.start(["prlimit", option, "--core=0", "--",
                                        os.path.join(BIN, program)] + args,
                                       env=self.env)
                        status, out, err = finish(proc, 20)
                        self.assertEqual(status, 1, err)
                        self.assertEqual(err.decode().splitlines().count(
                            "%s: %s" % (name, line)), 1, err)
                        self.assertEqual(out, b"")

    def test_the_address_space_asked_for_is_enough(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("AddressSanitizer maps more than any such limit")
        with XSession() as x:
            for program, args, _ in PROGRAMS:
                with self.subTest(program=program):
                    proc = x.start(["prlimit", "--as=%d" % (ADDRESS_SPACE * 1024), "--core=0",
                                    "--", os.path.join(BIN, program)] + args,
                                   env=self.env)
                    try:
                        x.wait_window(proc)
                    finally:
                        proc.kill()

    def test_no_thread_left_for_the_countdown(self):
        # The process limit counts the threads of a user. For a user of its
        # own, 3 leaves the toolkit the threads that it starts, and the
        # notice none for its countdown: it stayed open for ever before.
        if os.geteuid() != 0:
            self.skipTest("needs root to run as a user of its own")
        tree = tempfile.mkdtemp(prefix="camscript-")
        self.addCleanup(shutil.rmtree, tree, True)
        # A copy that the user may read, with its theme beside it.
        share = os.path.join(os.path.dirname(os.path.abspath(BIN)), "share", "camscript")
        os.makedirs(os.path.join(tree, "share", "camscript"))
        shutil.copy(os.path.join(share, "camscript.edj"), os.path.join(tree, "share", "camscript"))
        os.mkdir(os.path.join(tree, "bin"))
        shutil.copy(os.path.join(BIN, "flashnote"), os.path.join(tree, "bin"))
        for folder, _, _ in os.walk(tree):
            os.chmod(folder, 0o755)
        uid = 200000 + os.getpid() % 100000  # no one's
        home = os.path.join(tree, "home")
        os.mkdir(home)
        os.chown(home, uid, uid)
        self.addCleanup(end_processes_of, uid)
        env = {"HOME": home}
        # The leak check at exit needs a thread of its own.
        if "ASAN_OPTIONS" in os.environ:
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
        with XSession() as x:
            start = time.monotonic()
            proc = x.start(["env", "-u", "XDG_RUNTIME_DIR", "prlimit", "--nproc=3", "--",
                            "setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                            "--", os.path.join(tree, "bin", "flashnote"), "Saved", "1"], env=env)
            Output(proc.stderr)  # the toolkit's many lines must not fill the pipe
            status, _, _ = finish(proc, 30, stderr=False)
            self.assertEqual(status, 0)
            self.assertGreater(time.monotonic() - start, 1)


def end_processes_of(uid):
    """Ends what a test left running as uid."""
    for pid in processes(lambda pid: os.stat("/proc/%d" % pid).st_uid == uid):
        kill_if_running(pid)


if __name__ == "__main__":
    unittest.main()
