"""A window that another program destroys (xdotool windowclose destroys it
rather than asking it to close) and a display that goes away: each program
ends at once with status 1 and one line on standard error that says what
happened, after the toolkit's own lines, if any. askline writes nothing,
and the toolkit's own end (status 101) never shows: neither from the main
thread nor from its drawing thread, which may be the first to find the
display gone."""
import os
import unittest

from helpers import DIALOG_ARGS, Bar, own_lines
from xsession import BIN, XSession, finish

# program, arguments (None: the bar's), the name in its line
PROGRAMS = [(name, args, name) for name, args in DIALOG_ARGS.items()] + [
    ("lensrail-simulated", None, "lensrail"),
]


def destroy_window(x, wid):
    x.xdotool("windowclose", wid)


def end_display(x, wid):
    x.kill_server()


# what happens, how, the line that says so
LOSSES = [
    ("window destroyed", destroy_window, "the window was closed by another program"),
    ("display gone", end_display, "the display was lost"),
]


class LostWindow(unittest.TestCase):
    def test_table(self):
        for loss, make_it, line in LOSSES:
            for program, args, name in PROGRAMS:
                with self.subTest(loss, program=program), XSession() as x:
                    if args is None:
                        bar = Bar(x)
                        self.addCleanup(bar.kill)
                        proc, wid = bar.proc, bar.wid
                    else:
                        proc = x.start([os.path.join(BIN, program)] + args)
                        wid = x.wait_window(proc, 20)[0]
                    make_it(x, wid)
                    if args is None:
                        status = proc.wait(5)
                        bar.err.wait_for(line.encode(), 5)
                        out, err = bar.out.text(), bar.err.text()
                    else:
                        status, out, err = finish(proc)
                    self.assertEqual(status, 1, err)
                    lines = own_lines(err)
                    self.assertEqual(lines.count("%s: %s" % (name, line)), 1, err)
                    self.assertEqual(lines[-1], "%s: %s" % (name, line), err)
                    if program != "lensrail-simulated":
                        self.assertEqual(out, b"")


if __name__ == "__main__":
    unittest.main()
