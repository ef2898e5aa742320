"""The "transparent" styles in a real X session: style_probe shows a button,
an entry and a label over coloured cells, and the test drives it with real
input:
  - no widget draws a face: the cell colours show through; the text is light
    and the label wraps onto more lines;
  - pressing the button lights it; releasing outside gives unpressed, no clicked;
  - text typed into the entry comes back, and a click gives pressed,
    unpressed, clicked in that order.
"""
import os
import queue
import signal
import subprocess
import threading
import time
import unittest

from helpers import Output, children
from xsession import BIN, XSession

PROBE = os.path.join(BIN, "style_probe")
BUTTON_RGB, LABEL_RGB, ENTRY_RGB = (20, 40, 60), (60, 60, 60), (20, 30, 40)


class Probe:
    """style_probe's stdout, line by line."""

    def __init__(self, proc):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(proc.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.decode(errors="replace").rstrip("\n"))

    def next(self, timeout=5.0):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def take(self, count, timeout=5.0):
        got = []
        while len(got) < count:
            line = self.next(timeout)
            if line is None:
                break
            got.append(line)
        return got


def shot(env, wid):
    """The window's pixels, from a screenshot: (width, rows of RGB bytes)."""
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], env=env, check=True,
                          capture_output=True, timeout=20).stdout
    width, height = (int(n) for n in data.split()[1:3])  # P6 W H 255, then RGB bytes
    pixels = data[-width * height * 3:]
    return lambda x, y: tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])


def settle(get, ok, timeout=3.0):
    """Polls get() until ok(value) or timeout; returns the last value."""
    deadline = time.monotonic() + timeout
    value = get()
    while not ok(value) and time.monotonic() < deadline:
        time.sleep(0.1)
        value = get()
    return value


def corners(box, inset=3):
    x, y, w, h = box
    return [(x + inset, y + inset), (x + w - 1 - inset, y + inset),
            (x + inset, y + h - 1 - inset), (x + w - 1 - inset, y + h - 1 - inset)]


def light_rows(pixel, box):
    """Rows of box that hold near-white (text) pixels."""
    x, y, w, h = box
    return [r for r in range(y, y + h)
            if any(min(pixel(c, r)) >= 200 for c in range(x, x + w))]


def bands(rows):
    return sum(1 for i, r in enumerate(rows) if i == 0 or r != rows[i - 1] + 1)


class Styles(unittest.TestCase):
    def test_transparent_styles(self):
        with XSession() as x:
            proc = x.start([PROBE], env={"EINA_LOG_BACKTRACE": "0", "ELM_ENGINE": "software_x11"})
            Output(proc.stderr)
            try:
                self.drive(x, proc)
            finally:
                # Helpers the toolkit spawned (efreetd) are the probe's children.
                for child in children(proc.pid):
                    try:
                        os.kill(child, signal.SIGKILL)
                    except OSError:
                        pass

    def drive(self, x, proc):
        probe = Probe(proc)
        ready = probe.next(15) or ""
        self.assertTrue(ready.startswith("ready "), "probe is ready: " + ready)
        v = [int(n) for n in ready.split()[1:]]
        button, entry, label = v[0:4], v[4:8], v[8:12]
        wid = x.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)],
                    timeout=15).split()[0]

        def xdo(*args):
            x.xdotool(*args)
            time.sleep(0.2)

        def move(box, fx=0.5, fy=0.5):
            xdo("mousemove", "--window", wid, box[0] + int(box[2] * fx), box[1] + int(box[3] * fy))

        cells = ((button, BUTTON_RGB, "button"), (label, LABEL_RGB, "label"),
                 (entry, ENTRY_RGB, "entry"))
        # The frame that holds it all: the cells at once, the text may
        # come in a later one.
        pixel = settle(lambda: shot(x.env, wid),
                       lambda px: all(px(*xy) == rgb for box, rgb, _ in cells
                                      for xy in corners(box))
                       and bands(light_rows(px, button)) == 1
                       and bands(light_rows(px, label)) >= 2)
        for box, rgb, name in cells:
            seen = [pixel(px, py) for px, py in corners(box)]
            self.assertTrue(all(p == rgb for p in seen),
                            "%s shows its cell colour %s: %s" % (name, rgb, seen))
        self.assertEqual(bands(light_rows(pixel, button)), 1, "button text is light")
        self.assertGreaterEqual(bands(light_rows(pixel, label)), 2,
                                "label text is light and wraps onto 2+ lines")

        # Press inside, leave, release outside: lit while pressed, no click.
        corner = corners(button, 6)[0]
        move(button, 0.1, 0.2)
        xdo("mousedown", 1)
        lit = settle(lambda: shot(x.env, wid)(*corner),
                     lambda rgb: all(a > b + 20 for a, b in zip(rgb, BUTTON_RGB)))
        self.assertTrue(all(a > b + 20 for a, b in zip(lit, BUTTON_RGB)),
                        "pressed button is lit: %s" % (lit,))
        move(label)
        xdo("mouseup", 1)
        got = probe.take(2) + probe.take(1, timeout=1.0)
        self.assertEqual(got, ["pressed", "unpressed"], "release outside")
        back = settle(lambda: shot(x.env, wid)(*corner), lambda rgb: rgb == BUTTON_RGB)
        self.assertEqual(back, BUTTON_RGB, "button unlit after release")

        # Type into the entry, then click the button: it reports the text.
        move(entry)
        xdo("click", 1)
        xdo("type", "--delay", 50, "abc")
        move(button)
        xdo("click", 1)
        got = probe.take(4)
        self.assertEqual(got, ["pressed", "unpressed", "clicked", "text abc"], "click after typing")
        rows = settle(lambda: light_rows(shot(x.env, wid), entry), lambda rows: bands(rows) == 1)
        self.assertEqual(bands(rows), 1, "typed text is light")


if __name__ == "__main__":
    unittest.main()
