"""The bar started by a script from a terminal (a pty here, as over telnet or
ssh): a device tool command that reads the terminal or sets its modes does
so as under system(), and is never stopped for it, nor does a stopped
command hold the bar. A bar in a background group of the terminal cannot
lend it: its command reads nothing there (EIO) and sets the modes. After
each command, and after an ending signal, the terminal is the script's
again."""
import os
import signal
import subprocess
import sys
import time
import unittest

from helpers import (BAR_ARGS, CELL, NO_CORE, TOUCH, Bar, Output, alive_in_group,
                     kill_if_running, on_terminal, simulator_log, stat, wait_child,
                     wait_descendant, wait_until)
from xsession import BIN, XSession, kill_with_children, temp_dir

# The script: runs the bar, prints the status it sees, and stays, so that
# the terminal is still there to be looked at. It catches Ctrl-C and
# Ctrl-\ (its children get the default action back).
SCRIPT = ["sh", "-c", 'trap "echo caught" INT QUIT; "$@"; echo "status $?"; exec sleep 60', "sh"]
# Puts the bar in a process group of its own: a background one.
OWN_GROUP = [sys.executable, "-c",
             "import os, sys; os.setpgid(0, 0); os.execv(sys.argv[1], sys.argv[1:])"]

# name, reply at start, what the terminal gets, bar in the background,
# the simulator's line
ROWS = [
    ("reads a line", "read", b"hello\n", False, "read: hello"),
    ("sets the terminal's modes", "stty", None, False, "stty: done"),
    ("reads a line, bar in the background", "read", b"hello\n", True, "read failed"),
    ("sets the modes, bar in the background", "stty", None, True, "stty: done"),
]


class OnTerminal:
    """A script with a terminal of its own that starts the bar on the
    simulator; the terminal's master end is self.master."""

    def __init__(self, test, x, reply, background=False, delay="3"):
        self.folder, cleanup = temp_dir()
        test.addCleanup(cleanup)
        with open(os.path.join(self.folder, "reply"), "w") as f:
            f.write(reply)
        bar = [os.path.join(BIN, "lensrail-simulated")] + list(BAR_ARGS) + [
            os.path.join(self.folder, "af.txt")]
        self.shell, self.master = on_terminal(
            NO_CORE + SCRIPT + (OWN_GROUP if background else []) + bar,
            dict(x.env, ST_SIM_DIR=self.folder, ST_SIM_DELAY=delay), subprocess.PIPE)
        test.addCleanup(os.close, self.master)
        self.out = Output(self.shell.stdout)
        self.err = Output(self.shell.stderr)
        test.addCleanup(self.end)
        self.pid = wait_child(self.shell.pid)

    def log(self):
        return simulator_log(self.folder)

    def bar(self, x):
        """The bar's driver, once its window shows its first frame."""
        window = x.wait_window(self.pid, 20)
        x.wait_pixel(window[1] + 1, window[2] + 1, CELL)
        return Bar.attach(x, self.folder, window, int(BAR_ARGS[0]))

    def foreground_is_the_script(self):
        # The script leads the terminal's session, its group has its number.
        return os.tcgetpgrp(self.master) == self.shell.pid

    def status(self, timeout=10):
        self.out.wait_for(b"status ", timeout)
        return self.out.text().splitlines()[-1]

    def end(self):
        kill_with_children(self.pid)
        kill_if_running(self.shell.pid)
        self.shell.wait()


class TerminalCommands(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, reply, typed, background, line in ROWS:
                with self.subTest(name):
                    run = OnTerminal(self, x, reply, background)
                    if typed:
                        os.write(run.master, typed)
                    self.assertTrue(wait_until(lambda: line in run.log(), 10), run.log())
                    # The focus brings more touch restores: no more reading,
                    # and a line for one that began to read already.
                    with open(os.path.join(run.folder, "reply"), "w") as f:
                        f.write("ok")
                    if typed:
                        os.write(run.master, b"\n")
                    bar = run.bar(x)
                    bar.wait_log(lambda log: TOUCH in log)
                    bar.x.click(*bar.centre(bar.buttons))
                    self.assertEqual(run.status(), b"status 0")
                    self.assertTrue(run.foreground_is_the_script())

    def test_a_stopped_command_does_not_hold_the_bar(self):
        # Stopped by SIGSTOP, as by Ctrl-Z on the terminal that it has: the
        # touch restore at start goes on and the window shows.
        with XSession() as x:
            run = OnTerminal(self, x, "slow", delay="1")
            shell = wait_descendant(run.pid, "sh", 10)
            os.kill(shell, signal.SIGSTOP)
            bar = run.bar(x)
            bar.wait_log(lambda log: TOUCH in log)
            bar.x.click(*bar.centre(bar.buttons))
            self.assertEqual(run.status(), b"status 0")

    def test_a_key_that_ends_the_command_ends_the_bar(self):
        # The command has the terminal, so Ctrl-C or Ctrl-\ reaches it
        # alone; the bar and its script then get the same signal, as they
        # would from a terminal that the bar had kept.
        with XSession() as x:
            for key, number in ((b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)):
                with self.subTest(signal=number.name):
                    run = OnTerminal(self, x, "read")
                    tool = wait_descendant(run.pid, "st-sim", 10)
                    group = stat(tool)[1]
                    self.assertTrue(wait_until(lambda: os.tcgetpgrp(run.master) == group, 5))
                    os.write(run.master, key)
                    self.assertEqual(run.status(), b"status %d" % (128 + number))
                    self.assertIn(b"caught\n", run.out.text())
                    self.assertEqual(alive_in_group(group), [])
                    self.assertTrue(run.foreground_is_the_script())

    def test_a_signal_while_the_command_reads_the_terminal(self):
        with XSession() as x:
            for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1):
                with self.subTest(signal=number.name):
                    run = OnTerminal(self, x, "read")
                    tool = wait_descendant(run.pid, "st-sim", 10)
                    group = stat(tool)[1]
                    time.sleep(0.3)
                    os.kill(run.pid, number)
                    self.assertEqual(run.status(), b"status %d" % (128 + number))
                    # The command ended with the bar, though it waited for a
                    # line, and the terminal is the script's again.
                    self.assertTrue(wait_until(lambda: not alive_in_group(group), 1),
                                    alive_in_group(group))
                    self.assertTrue(run.foreground_is_the_script())


if __name__ == "__main__":
    unittest.main()
