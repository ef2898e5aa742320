"""The bar started by a script from a terminal (a pty here, as over telnet or
ssh). Its device tool commands run in the bar's process group, as under
system(): a command reads the terminal and sets its modes as the script's
own commands do; Ctrl-C reaches the command, the bar and the script alike;
a signal to the command alone ends only the command; and whatever ends the
bar, the script reads the terminal on."""
import os
import signal
import subprocess
import time
import unittest

from helpers import (BAR_ARGS, NO_CORE, TOUCH, Bar, Output, kill_if_running, on_terminal,
                     process_tree, running, simulator_log, wait_child, wait_descendant,
                     wait_until)
from xsession import BIN, XSession, kill_with_children, temp_dir

# The script: runs the bar, prints the status it sees, and stays, so that
# the terminal is still there to be looked at. It catches Ctrl-C and
# Ctrl-\ (its children get the default action back).
SCRIPT = ["sh", "-c", 'trap "echo caught" INT QUIT; "$@"; echo "status $?"; exec sleep 60', "sh"]
# A script that runs the bar in the background, as `&` does without job
# control (the bar's SIGINT and SIGQUIT ignored), and waits.
BACKGROUND = ["sh", "-c", '"$@" & sleep 30; echo done', "sh"]
# A script that reads a line of the terminal after the bar.
READS_ON = ["sh", "-c", '"$@"; echo "status $?"; read -r line; echo "read: $line"; '
            'exec sleep 60', "sh"]

# name, reply at start, what the terminal gets, the simulator's line
ROWS = [
    ("reads a line", "read", b"hello\n", "read: hello"),
    ("sets the terminal's modes", "stty", None, "stty: done"),
]


class OnTerminal:
    """A script with a terminal of its own that starts the bar on the
    simulator; the terminal's master end is self.master, the bar's pid
    self.pid."""

    def __init__(self, test, x, reply, script=SCRIPT, delay="3"):
        self.folder, cleanup = temp_dir()
        test.addCleanup(cleanup)
        self.reply(reply)
        # The slow reply waits in a sleep of the simulator's.
        self.sleeps = reply == "slow"
        bar = [os.path.join(BIN, "lensrail-simulated")] + list(BAR_ARGS) + [
            os.path.join(self.folder, "af.txt")]
        self.shell, self.master = on_terminal(
            NO_CORE + script + bar,
            dict(x.env, ST_SIM_DIR=self.folder, ST_SIM_DELAY=delay), subprocess.PIPE)
        test.addCleanup(os.close, self.master)
        self.out = Output(self.shell.stdout)
        self.err = Output(self.shell.stderr)
        test.addCleanup(self.end)
        self.pid = wait_descendant(self.shell.pid, "lensrail-simulated", 10)

    def log(self):
        return simulator_log(self.folder)

    def reply(self, text):
        with open(os.path.join(self.folder, "reply"), "w") as f:
            f.write(text)

    def command(self):
        """The processes of the bar's running command, once the simulator
        waits in it: a pause of the slow reply, or a read."""
        command = wait_child(self.pid)
        if not wait_until(lambda: TOUCH in self.log(), 10):
            raise AssertionError("the command did not start: %r" % self.log())
        if self.sleeps:
            wait_descendant(command, "sleep", 10)
        time.sleep(0.2)
        return process_tree(command)

    def bar(self, x):
        """The bar's driver, once its window shows its first frame."""
        return Bar.attach(x, self.folder, x.wait_window(self.pid, 20), int(BAR_ARGS[0]))

    def close(self, x):
        """Taps "X" once the window shows."""
        bar = self.bar(x)
        bar.x.click(*bar.centre(bar.buttons))

    def foreground_is_the_script(self):
        # The script leads the terminal's session, its group has its number.
        return os.tcgetpgrp(self.master) == self.shell.pid

    def status(self, timeout=10):
        self.out.wait_for(b"status ", timeout)
        return [line for line in self.out.text().splitlines() if line.startswith(b"status ")][-1]

    def end(self):
        kill_with_children(self.pid)
        kill_if_running(self.shell.pid)
        self.shell.wait()


class TerminalCommands(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for name, reply, typed, line in ROWS:
                with self.subTest(name):
                    run = OnTerminal(self, x, reply)
                    if typed:
                        os.write(run.master, typed)
                    self.assertTrue(wait_until(lambda: line in run.log(), 10), run.log())
                    # The focus brings more touch restores: no more reading,
                    # and a line for one that began to read already.
                    run.reply("ok")
                    if typed:
                        os.write(run.master, b"\n")
                    bar = run.bar(x)
                    bar.wait_log(lambda log: TOUCH in log)
                    bar.x.click(*bar.centre(bar.buttons))
                    self.assertEqual(run.status(), b"status 0")
                    self.assertTrue(run.foreground_is_the_script())

    def test_a_key_ends_the_command_the_bar_and_the_script_together(self):
        # The terminal sends Ctrl-C and Ctrl-\ to its foreground group: the
        # script's, with the bar and its command in it.
        with XSession() as x:
            for key, number in ((b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)):
                with self.subTest(signal=number.name):
                    run = OnTerminal(self, x, "read")
                    command = run.command()
                    os.write(run.master, key)
                    self.assertEqual(run.status(), b"status %d" % (128 + number))
                    self.assertIn(b"caught\n", run.out.text())
                    self.assertTrue(wait_until(lambda: not running(command), 5),
                                    running(command))
                    self.assertTrue(run.foreground_is_the_script())

    def test_ctrl_c_with_the_bar_in_the_background(self):
        # The bar and its command ignore it, as `&` leaves them; the script
        # ends at once, as it would with any other command in the bar's place.
        with XSession() as x:
            run = OnTerminal(self, x, "slow", script=BACKGROUND, delay="30")
            run.command()
            os.write(run.master, b"\x03")
            self.assertTrue(wait_until(lambda: run.shell.poll() is not None, 5),
                            "the script did not end")
            self.assertEqual(run.shell.returncode, -signal.SIGINT)
            self.assertNotIn(b"done", run.out.text())

    def test_the_script_reads_on_after_the_bar_is_killed(self):
        # SIGKILL while the command runs: nothing can end the command then,
        # but the terminal is the script's, whose next read gets the line.
        with XSession() as x:
            run = OnTerminal(self, x, "slow", script=READS_ON, delay="30")
            command = run.command()
            os.kill(run.pid, signal.SIGKILL)
            self.assertEqual(run.status(), b"status 137")
            os.write(run.master, b"hello\n")
            run.out.wait_for(b"read: ", 10)
            self.assertIn(b"read: hello\n", run.out.text())
            self.assertTrue(run.foreground_is_the_script())
            for pid in running(command):
                kill_if_running(pid)

    def test_a_signal_to_the_command_alone_ends_only_the_command(self):
        # As a watchdog that ends the device tool: the bar goes on, and the
        # script gets nothing.
        with XSession() as x:
            for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
                with self.subTest(signal=number.name):
                    run = OnTerminal(self, x, "slow", delay="30")
                    command = run.command()
                    # The touch restores that the window's focus brings next
                    # are quick.
                    run.reply("ok")
                    os.kill(command[0], number)
                    self.assertTrue(wait_until(lambda: not running(command[:1]), 5))
                    time.sleep(0.5)
                    self.assertNotIn(b"caught", run.out.text())
                    self.assertEqual(running([run.pid]), [run.pid])
                    run.close(x)
                    self.assertEqual(run.status(), b"status 0")
                    # What the command had started ended with it.
                    self.assertEqual(running(command), [])
                    self.assertTrue(run.foreground_is_the_script())

    def test_a_signal_while_the_command_reads_the_terminal(self):
        with XSession() as x:
            for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1):
                with self.subTest(signal=number.name):
                    run = OnTerminal(self, x, "read")
                    command = run.command()
                    os.kill(run.pid, number)
                    self.assertEqual(run.status(), b"status %d" % (128 + number))
                    # The command ended with the bar, though it waited for a
                    # line, and the terminal is the script's still.
                    self.assertTrue(wait_until(lambda: not running(command), 1),
                                    running(command))
                    self.assertTrue(run.foreground_is_the_script())


if __name__ == "__main__":
    unittest.main()
