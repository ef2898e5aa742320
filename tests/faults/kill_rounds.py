"""Stores killed with SIGKILL at random moments, as a battery pulled in the
middle of a save: after every round the file holds the old table or the
new one in full, never a mix or a cut, and the folder holds at most what
the one cut save left, which the next save takes away. Each round is one
store of the bar without its window (store_round), killed after a random
delay that spans its whole run. Then two stores at the same moment, which
must leave one whole table. On the machine's own file system; on a FAT
card under a kernel's vfat, vfat_card.py cuts the power the same way.
ROUNDS and SEED may be set in the environment."""
import os
import random
import statistics
import subprocess
import sys
import time
import unittest

from helpers import names_in, read, rewrite, table, temp_folder
from xsession import TOOLS, kill_with_children

STORE = os.path.join(TOOLS, "store_round")
ROUNDS = int(os.environ.get("ROUNDS", "200"))
BUTTONS = 6


class KillRounds(unittest.TestCase):
    def setUp(self):
        self.seed = int(os.environ.get("SEED", time.time_ns() % 1000000))
        self.rng = random.Random(self.seed)
        self.sim = temp_folder(self)
        self.env = dict(os.environ, ST_SIM_DIR=self.sim)
        # Under ASan a kill may fall into the leak check at exit, which then
        # reports that it lost its threads: a kill, not a fault.
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":detect_leaks=0"

    def start(self, path, label, lens, buttons=BUTTONS):
        with open(os.path.join(self.sim, "position"), "w") as f:
            f.write(str(lens))
        return subprocess.Popen([STORE, str(buttons), path, str(label)], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill_rounds(self, fs):
        rng, folder = self.rng, temp_folder(self)
        path = os.path.join(folder, "af.txt")
        values = [rng.randrange(-100000, 100000) for _ in range(BUTTONS)]
        rewrite(path, table(values))

        # How long one store takes here, and when its rename falls, so that
        # the kills cover the whole run and crowd round the rename.
        took, renamed = [], []
        for _ in range(5):
            started = time.monotonic()
            values[0] += 1
            self.assertEqual(self.start(path, 1, values[0]).wait(10), 0)
            took.append(time.monotonic() - started)
        for _ in range(5):
            inode = os.stat(path).st_ino
            values[0] += 1
            started = time.monotonic()
            p = self.start(path, 1, values[0])
            # The rename gives the name a new inode.
            while p.poll() is None and os.stat(path).st_ino == inode:
                pass
            renamed.append(time.monotonic() - started)
            self.assertEqual(p.wait(10), 0)
        self.assertEqual(read(path), table(values))
        span = statistics.median(took) * 1.2
        rename = min(statistics.median(renamed), statistics.median(took))

        def delay():
            if rng.random() < 0.5:
                return rng.uniform(0, span)
            return max(0.0, rng.uniform(rename - 0.004, rename + 0.001))

        counts = {"old": 0, "new": 0, "cut in the save": 0, "ended first": 0}
        for round in range(ROUNDS):
            slot = rng.randrange(BUTTONS)
            lens = values[slot] + rng.randrange(1, 1000)
            new = list(values)
            new[slot] = lens
            p = self.start(path, slot + 1, lens)
            time.sleep(delay())
            # With the device tool command it may run, as a power cut would.
            kill_with_children(p.pid)
            status = p.wait(10)
            found = read(path)
            where = "round %d (seed %d, %s)" % (round, self.seed, fs)
            self.assertIn(found, (table(values), table(new)), where + ": neither old nor new")
            # What a cut save left is one file at most, and a save that ended
            # took it away: leftovers never pile up.
            left = sorted(names_in(folder) - {"af.txt"})
            self.assertLessEqual(len(left), 1, where)
            if status == 0:
                counts["ended first"] += 1
                self.assertEqual(left, [], where)
            if left:
                counts["cut in the save"] += 1
            if found == table(new):
                counts["new"] += 1
                values = new
            else:
                counts["old"] += 1
        print("\n%s: %d rounds (seed %d): %s" % (fs, ROUNDS, self.seed, counts), file=sys.stderr)
        # The kills must have fallen on both sides of the rename.
        self.assertGreater(counts["old"], 0)
        self.assertGreater(counts["new"], 0)

    def stores_at_once(self, fs):
        """A bar of 6 stores "1" while a bar of 4 stores "3", on one file."""
        folder = temp_folder(self)
        path = os.path.join(folder, "af.txt")
        ends = {"6-button table": 0, "4-button table": 0, "one after the other": 0}
        for round in range(ROUNDS // 4):
            old = [self.rng.randrange(-100000, 100000) for _ in range(BUTTONS)]
            lens = self.rng.randrange(-100000, 100000)
            rewrite(path, table(old))
            with open(os.path.join(self.sim, "position"), "w") as f:
                f.write(str(lens))
            six = subprocess.Popen([STORE, "6", path, "1"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            four = subprocess.Popen([STORE, "4", path, "3"], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual((six.wait(10), four.wait(10)), (0, 0))
            # Each wrote the table it had loaded, with the file's lines after
            # its own as they were when it saved: one of two whole tables, or
            # both stores when one loaded only after the other had saved.
            ways = {"6-button table": [lens] + old[1:],
                    "4-button table": old[:2] + [lens] + old[3:],
                    "one after the other": [lens, old[1], lens] + old[3:]}
            found = read(path)
            where = "round %d (seed %d, %s)" % (round, self.seed, fs)
            self.assertIn(found, [table(t) for t in ways.values()], where)
            ends[[w for w, t in ways.items() if table(t) == found][0]] += 1
            self.assertEqual(names_in(folder), {"af.txt"}, where)
        print("\n%s: %d rounds of two stores at once: %s" % (fs, ROUNDS // 4, ends),
              file=sys.stderr)

    def test_killed_stores_on_the_machines_file_system(self):
        self.kill_rounds("native")

    def test_two_stores_at_once_on_the_machines_file_system(self):
        self.stores_at_once("native")


if __name__ == "__main__":
    unittest.main()
