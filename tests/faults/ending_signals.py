"""SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2 and SIGALRM end each
program as they end a plain one: the calling shell sees 128 + the signal's number, never 0 or 255, and
askline writes nothing. So while a window waits, before it shows, and in
lensrail while a device tool command runs, which gets the same signal."""
import os
import signal
import subprocess
import time
import unittest

from helpers import (DIALOG_ARGS, ENDING_SIGNALS as SIGNALS, NO_CORE, TOUCH, Bar, Output,
                     children, process_tree, running, stat, wait_child, wait_descendant,
                     wait_until)
from xsession import BIN, XSession, temp_dir

# What each program is started with.
PROGRAMS = dict(DIALOG_ARGS, **{"lensrail-simulated": None})  # the bar's: see bar()
# A script around the program that prints the status it sees.
SCRIPT = ["sh", "-c", '"$@"; echo "status $?"', "sh"]
# Longer than any wait here: a program that waited for the command fails.
SLOW = "30"


class Run:
    """A program started by a script (SCRIPT) on the session's display."""

    def __init__(self, x, name, args):
        self.shell = x.start(NO_CORE + SCRIPT + [os.path.join(BIN, name)] + args)
        self.out = Output(self.shell.stdout)
        self.err = Output(self.shell.stderr)
        self.pid = wait_child(self.shell.pid)
        x.wait_window(self.pid, 20)


def bar(test, x, reply="ok"):
    """The bar on the simulator, started by a script (SCRIPT). A slow touch
    restore at start holds the window back: none to wait for."""
    run = Bar(x, ["6", "45", "1000", "255"], reply=reply, delay=SLOW, prefix=NO_CORE + SCRIPT,
              shell=True, window=reply != "slow")
    test.addCleanup(run.kill)
    return run


def status_seen(run, timeout=5):
    """The script's standard output once it has printed the status."""
    run.out.wait_for(b"status ", timeout)
    return run.out.text()


def commands(run, line=""):
    """The bar's children that run a device tool command with line."""
    found = []
    for child in children(run.pid):
        try:
            with open("/proc/%d/cmdline" % child, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ")
        except (FileNotFoundError, ProcessLookupError):
            continue
        if b"st-sim" in cmdline and line.encode() in cmdline:
            found.append(child)
    return found


def command_processes(run, line):
    """Waits until the simulator got line and waits in its slow reply;
    returns the processes of the command that the bar runs for it."""
    if not wait_until(lambda: line in run.log() and commands(run, line), 10):
        raise AssertionError("no %r in %r" % (line, run.log()))
    command = commands(run, line)[0]
    wait_descendant(command, "sleep", 10)
    return process_tree(command)


def idle(run):
    """Waits until the touch restore at start is over."""
    if not wait_until(lambda: TOUCH in run.log() and not commands(run), 10):
        raise AssertionError("the touch restore did not end: %r" % run.log())


class EndingSignals(unittest.TestCase):
    def test_a_signal_while_the_window_waits(self):
        with XSession() as x:
            for name, args in PROGRAMS.items():
                for number in SIGNALS:
                    with self.subTest(name, signal=number.name):
                        if args is None:
                            run = bar(self, x)
                            idle(run)
                        else:
                            run = Run(x, name, args)
                        os.kill(run.pid, number)
                        out = status_seen(run)
                        self.assertEqual(out.splitlines()[-1], b"status %d" % (128 + number))
                        if name == "askline":
                            self.assertEqual(out, b"status %d\n" % (128 + number))

    def test_a_signal_while_a_device_tool_command_runs(self):
        # The touch restore at start (the bar waits for it) and the position
        # query of a tap (the bar reads its output).
        with XSession() as x:
            for command in ("touch restore", "position query"):
                for number in SIGNALS:
                    with self.subTest(command, signal=number.name):
                        if command == "touch restore":
                            run = bar(self, x, reply="slow")
                            command_tree = command_processes(run, TOUCH)
                        else:
                            run = bar(self, x)
                            # The pointer and the focus on the bar; each
                            # focus brings a touch restore, when the toolkit
                            # takes it: only the query is slow.
                            x.xdotool("mousemove", *run.centre(0))
                            x.focus(run.wid)
                            idle(run)
                            run.set("reply", "slow cap iq af pos")
                            x.click(*run.centre(0))
                            command_tree = command_processes(run, "cap iq af pos")
                        os.kill(run.pid, number)
                        out = status_seen(run)
                        self.assertEqual(out.splitlines()[-1], b"status %d" % (128 + number))
                        # The command got the signal too: nothing of it runs on.
                        self.assertTrue(wait_until(lambda: not running(command_tree), 5),
                                        running(command_tree))

    def test_a_signal_right_after_exec(self):
        # Before the window shows: while the program loads, while the
        # toolkit starts, while the window is built.
        with XSession() as x:
            folder, cleanup = temp_dir()
            self.addCleanup(cleanup)
            env = dict(x.env, ST_SIM_DIR=folder)
            # An input that does not end, so that waitbar waits too.
            quiet, held = os.pipe()
            self.addCleanup(os.close, quiet)
            self.addCleanup(os.close, held)
            for name, args in PROGRAMS.items():
                if args is None:
                    args = ["6", "45", "1000", "255", os.path.join(folder, "af.txt")]
                for delay in (0, 0.01, 0.03, 0.06, 0.1, 0.15, 0.2):
                    # Not SIGALRM: one that lands inside the toolkit's own
                    # start, before the program's handlers, the toolkit
                    # drops, and it makes no event of it (the others it
                    # does). Once the start is past, SIGALRM ends all four.
                    for number in (s for s in SIGNALS if s != signal.SIGALRM):
                        with self.subTest(name, delay=delay, signal=number.name):
                            p = subprocess.Popen(NO_CORE + [os.path.join(BIN, name)] + args,
                                                 env=env, stdin=quiet,
                                                 stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL)
                            try:
                                time.sleep(delay)
                                p.send_signal(number)
                                self.assertEqual(p.wait(10), -number)
                            finally:
                                if p.poll() is None:
                                    p.kill()
                                    p.wait()

    def test_a_signal_ignored_at_start_stays_ignored(self):
        # As under nohup: the dialog stays after a hangup.
        with XSession() as x:
            shell = x.start(NO_CORE + ["sh", "-c", 'trap "" HUP; "$@"; echo "status $?"', "sh",
                                       os.path.join(BIN, "askyes"), "Delete all?"])
            out = Output(shell.stdout)
            pid = wait_child(shell.pid)
            x.wait_window(pid, 20)
            os.kill(pid, signal.SIGHUP)
            time.sleep(1)
            self.assertIsNotNone(stat(pid))
            self.assertNotEqual(stat(pid)[0], "Z")
            os.kill(pid, signal.SIGTERM)
            out.wait_for(b"status ", 5)
            self.assertEqual(out.text(), b"status 143\n")


if __name__ == "__main__":
    unittest.main()
