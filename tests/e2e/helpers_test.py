"""The shared test helpers themselves, where a fault of theirs would show
as a fault of the programs under test."""
import fcntl
import os
import struct
import termios
import unittest

from helpers import Output
from xsession import XSession, wait_until


def unread(fd):
    """The bytes in the pipe of fd that nobody has read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def pipe_at(number):
    """A new pipe whose read end has the number given, a free one; returns
    its write end."""
    read, write = os.pipe()
    if write == number:
        write, taken = os.dup(write), write
        os.close(taken)
    if read != number:
        os.dup2(read, number)
        os.close(read)
    return write


class OutputReader(unittest.TestCase):
    def test_a_lagging_reader_takes_nothing_from_a_later_pipe(self):
        # The session closes the streams of its programs as it ends, while
        # an Output's thread may be late on a busy machine, between two
        # reads; a pipe of the next test then gets the number that its
        # stream had. Here the thread is held there by its lock.
        go, start = os.pipe()
        with XSession(window_manager=False) as x:
            proc = x.start(["sh", "-c", "read go && printf 'first\\n'"], stdin=go)
            os.close(go)
            number = proc.stdout.fileno()
            out = Output(proc.stdout)
            out.lock.acquire()
            os.write(start, b"go\n")
            os.close(start)
            proc.wait(10)
            # Read by the thread, which now waits for its lock.
            self.assertTrue(wait_until(lambda: unread(number) == 0, 10))
        write = pipe_at(number)
        os.write(write, b"a later program's line\n")
        os.close(write)
        out.lock.release()
        out.thread.join(10)
        try:
            self.assertEqual(os.read(number, 100), b"a later program's line\n")
        finally:
            os.close(number)
        self.assertEqual(out.text(), b"first\n")


if __name__ == "__main__":
    unittest.main()
