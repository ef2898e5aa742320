"""Fault table: saves that cannot finish. A read-only folder, a file-size
limit that kills the bar in the middle of the write. The stored positions
must survive whole: after each row the file holds the old table."""
import os
import subprocess
import unittest

from helpers import Bar, names_in, table, unprivileged
from xsession import XSession, temp_dir

LENS = 940


class SaveFaults(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.folder, cleanup = temp_dir()
        self.addCleanup(cleanup)
        self.cards = os.path.join(self.folder, "card")
        os.mkdir(self.cards)
        self.path = os.path.join(self.cards, "af.txt")

    def test_read_only_folder_keeps_the_file_and_the_position_in_memory(self):
        old = table([10, 20, 30, 40, 50, 60])
        with open(self.path, "w") as f:
            f.write(old)
        os.chmod(self.path, 0o444)
        os.chmod(self.cards, 0o555)
        self.addCleanup(os.chmod, self.cards, 0o755)
        bar = Bar(self.x, folder=self.folder, file=self.path, prefix=unprivileged(), lens=LENS)
        try:
            bar.hold(1)
            bar.tap(1)  # the held position is still recalled
            self.assertEqual(bar.close(), 0)
        finally:
            bar.kill()
        self.assertIn("cap iq af mv 255 0 128", bar.log())
        with open(self.path) as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.listdir(self.cards), ["af.txt"])

    def test_file_size_limit_kills_the_bar_mid_write_and_the_old_table_stays(self):
        old = table([-2147483648] * 6)  # 72 bytes: larger than the limit
        with open(self.path, "w") as f:
            f.write(old)
        limit = 30
        bar = Bar(self.x, folder=self.folder, file=self.path, lens=LENS)
        try:
            # A soft limit on the bar alone (the simulator lifts it for itself).
            subprocess.run(["prlimit", "--pid", str(bar.proc.pid),
                            "--fsize=%d:unlimited" % limit], check=True)
            bar.x.click(*bar.centre(1), hold=1.5)
            status = bar.proc.wait(20)
        finally:
            bar.kill()
        self.assertEqual(status, -25)  # SIGXFSZ
        with open(self.path) as f:
            self.assertEqual(f.read(), old)
        # The write was cut at the limit: what it left is the temporary file.
        cut = names_in(self.cards) - {"af.txt"}
        self.assertEqual([os.path.getsize(os.path.join(self.cards, n)) for n in cut], [limit])
        # A new bar takes the old table and saves over it as usual.
        bar = Bar(self.x, folder=self.folder, file=self.path, lens=LENS)
        try:
            bar.hold(2)
            self.assertEqual(bar.close(), 0)
        finally:
            bar.kill()
        with open(self.path) as f:
            self.assertEqual(f.read(), table([-2147483648] * 2 + [LENS] + [-2147483648] * 3))
        # The next save took the place of what the cut one left.
        self.assertEqual(names_in(self.cards), {"af.txt"})


if __name__ == "__main__":
    unittest.main()
