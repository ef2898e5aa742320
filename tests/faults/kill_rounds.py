"""Stores killed with SIGKILL at random moments, as a battery pulled in the
middle of a save: after every round the file holds the old table or the
new one in full, never a mix or a cut. Each round is one store of the bar
without its window (store_round), killed after a random delay that spans
its whole run. ROUNDS and SEED may be set in the environment."""
import os
import random
import signal
import statistics
import subprocess
import sys
import time
import unittest

from xsession import TOOLS, temp_dir

STORE = os.path.join(TOOLS, "store_round")
ROUNDS = int(os.environ.get("ROUNDS", "200"))
BUTTONS = 6


def table(values):
    return "".join("%d\n" % v for v in values)


class KillRounds(unittest.TestCase):
    def test_every_round_leaves_the_old_table_or_the_new(self):
        seed = int(os.environ.get("SEED", time.time_ns() % 1000000))
        rng = random.Random(seed)
        folder, cleanup = temp_dir()
        self.addCleanup(cleanup)
        path = os.path.join(folder, "af.txt")
        env = dict(os.environ, ST_SIM_DIR=folder)
        # Under ASan a kill may fall into the leak check at exit, which then
        # reports that it lost its threads: a kill, not a fault.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"

        def start(label, lens):
            with open(os.path.join(folder, "position"), "w") as f:
                f.write(str(lens))
            return subprocess.Popen([STORE, str(BUTTONS), path, str(label)], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        values = [rng.randrange(-100000, 100000) for _ in range(BUTTONS)]
        with open(path, "w") as f:
            f.write(table(values))

        # How long one store takes here, and when its rename falls, so that
        # the kills cover the whole run and crowd round the save.
        took, renamed = [], []
        for _ in range(5):
            inode = os.stat(path).st_ino
            started = time.monotonic()
            p = start(1, values[0])
            while os.stat(path).st_ino == inode and p.poll() is None:
                pass
            renamed.append(time.monotonic() - started)
            self.assertEqual(p.wait(10), 0)
            took.append(time.monotonic() - started)
        span, rename = statistics.median(took) * 1.2, statistics.median(renamed)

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
            p = start(slot + 1, lens)
            time.sleep(delay())
            p.send_signal(signal.SIGKILL)
            status = p.wait(10)
            with open(path) as f:
                found = f.read()
            self.assertIn(found, (table(values), table(new)),
                          "round %d (seed %d): neither old nor new" % (round, seed))
            if status == 0:
                counts["ended first"] += 1
            temps = [n for n in os.listdir(folder) if n.startswith("af.txt.")]
            if temps:
                counts["cut in the save"] += 1
                for n in temps:
                    os.unlink(os.path.join(folder, n))
            if found == table(new):
                counts["new"] += 1
                values = new
            else:
                counts["old"] += 1
        print("\n%d rounds (seed %d): %s" % (ROUNDS, seed, counts), file=sys.stderr)
        # The kills must have fallen on both sides of the rename.
        self.assertGreater(counts["old"], 0)
        self.assertGreater(counts["new"], 0)


if __name__ == "__main__":
    unittest.main()
