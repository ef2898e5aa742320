"""What a device tool command inherits from the bar: descriptors 0, 1 and 2
and nothing else, though the toolkit holds its theme files, caches and
pipes open; for the position query, 1 is the pipe that the bar reads. Seen
in /proc of a slow tool: in the command, the simulator (a shell reading a
script, which holds the script open itself), and in the program that the
simulator runs last, once each of them sleeps: while a program starts, it
holds files of its own (its libraries, its locale's) from descriptor 3 on."""
import os
import unittest

from helpers import TOUCH, Bar, children, stat, wait_descendant, wait_until
from xsession import XSession

# command, reply of the simulator at start, whether its 1 is the bar's own
ROWS = [
    ("touch restore at start", "slow", True),
    ("position query of a tap", "ok", False),
]


def descriptors(pid):
    """{number: what it leads to} of pid's open descriptors."""
    found = {}
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            found[int(name)] = os.readlink("/proc/%d/fd/%s" % (pid, name))
        except FileNotFoundError:
            pass
    return found


def asleep(pid):
    """Whether pid sleeps (state S), as the simulator does in its wait and
    sleep in its sleep: its start, which runs or waits for the disk, is over."""
    return (stat(pid) or ("",))[0] == "S"


class InheritedDescriptors(unittest.TestCase):
    def test_table(self):
        with XSession() as x:
            for command, reply, own_output in ROWS:
                with self.subTest(command):
                    bar = Bar(x, reply=reply, delay="30", window=reply != "slow")
                    self.addCleanup(bar.kill)
                    if reply != "slow":
                        bar.wait_log(lambda log: TOUCH in log)
                        self.assertTrue(wait_until(lambda: not children(bar.pid), 10))
                        bar.set("reply", "slow")
                        x.click(*bar.centre(0))
                    # The simulator sleeps, slow: the whole command is there.
                    leaf = wait_descendant(bar.pid, "sleep", 10)
                    tool = children(bar.pid) + [leaf]
                    self.assertTrue(wait_until(lambda: all(asleep(p) for p in tool), 10),
                                    [stat(p) for p in tool])
                    own = descriptors(bar.pid)
                    # The bar holds more than 0, 1 and 2: the theme at least.
                    self.assertTrue(any(p.endswith(".edj") for p in own.values()), own)
                    for pid in tool:
                        seen = {n: path for n, path in descriptors(pid).items()
                                if n <= 2 or not path.endswith("/st-sim")}
                        self.assertEqual(sorted(seen), [0, 1, 2], (pid, seen))
                        self.assertEqual(seen[1] == own[1], own_output, (pid, seen, own[1]))
                        if not own_output:
                            self.assertTrue(seen[1].startswith("pipe:"), seen)
                    bar.kill()


if __name__ == "__main__":
    unittest.main()
