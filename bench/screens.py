#!/usr/bin/env python3
"""Screenshots of the four programs with several sets of arguments, to show
that a change of the start leaves every pixel as it was.

    python3 bench/screens.py shoot BIN_FOLDER OUT_FOLDER
    python3 bench/screens.py compare FOLDER_A FOLDER_B

shoot: each case on a fresh Xvfb with evilwm (as the end-to-end tests run),
the whole screen once the window is mapped and has been still for a second.
The bar is the one of BIN_FOLDER that talks to tools/st-sim
(lensrail-simulated of a test build, or lensrail of build-bench).
compare: `compare -metric AE` of each pair; exits 1 unless all are 0.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from xsession import XSession  # noqa: E402

LONG = ("The card is full. Delete the oldest photos to make room for the next "
        "exposures, or change the card before the next shot?")
CASES = [  # file name, program, arguments
    ("askyes-default", "askyes", ["Delete all?"]),
    ("askyes-words", "askyes", ["Delete all?", "Yes", "No"]),
    ("askyes-markup", "askyes", ["<color=#ff0000>Delete</color> <b>all</b>?"]),
    ("askyes-long", "askyes", [LONG]),
    ("askline-default", "askline", ["File name?", "OK", "CANCEL", "abc"]),
    ("askline-empty", "askline", ["Comment?", "Save", "Back", ""]),
    ("askline-long", "askline", [LONG, "OK", "CANCEL", "a longer default text"]),
    ("flashnote-short", "flashnote", ["Saved", "30"]),
    ("flashnote-long", "flashnote", [LONG, "30"]),
    ("lensrail-1", "@BAR@", ["1", "45", "1000", "128", "@FILE@"]),
    ("lensrail-6", "@BAR@", ["6", "45", "1000", "128", "@FILE@"]),
    ("lensrail-40", "@BAR@", ["40", "80", "1000", "128", "@FILE@"]),
]


def xprobe():
    for build in ("build", "build-bench"):
        path = os.path.join(ROOT, build, "tests", "tools", "xprobe")
        if os.path.exists(path):
            return path
    raise SystemExit("screens: no xprobe: build the tests first (tools/test)")


def shoot(bin_folder, out):
    os.makedirs(out, exist_ok=True)
    bar = "lensrail-simulated"
    if not os.path.exists(os.path.join(bin_folder, bar)):
        bar = "lensrail"
    probe = xprobe()
    for name, program, args in CASES:
        with XSession() as x, tempfile.TemporaryDirectory() as sim:
            argv = [os.path.join(bin_folder, bar if program == "@BAR@" else program)]
            argv += [a.replace("@FILE@", os.path.join(sim, "af.txt")) for a in args]
            proc = x.start(argv, env={"ST_SIM_DIR": sim})
            try:
                subprocess.run([probe, "wait", str(proc.pid), "20000"], env=x.env, check=True,
                               capture_output=True, timeout=30)
                # Drawn, the touch restore done, and nothing left to change.
                time.sleep(1.0)
                path = os.path.join(out, name + ".png")
                subprocess.run(["import", "-window", "root", path], env=x.env, check=True,
                               timeout=20)
            finally:
                proc.kill()
                proc.wait()
        print(path, flush=True)


def compare(a, b):
    names = sorted(n for n in os.listdir(a) if n.endswith(".png"))
    if not names or names != sorted(n for n in os.listdir(b) if n.endswith(".png")):
        print("screens: the folders hold different screenshots")
        return 1
    differ = 0
    for n in names:
        p = subprocess.run(["compare", "-metric", "AE", os.path.join(a, n), os.path.join(b, n),
                            "null:"], capture_output=True, text=True)
        pixels = p.stderr.strip()
        print("%-24s %s" % (n, pixels))
        differ += pixels != "0"
    print("%d of %d screenshots differ" % (differ, len(names)))
    return 1 if differ else 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("shoot", "compare"):
        raise SystemExit(__doc__)
    if sys.argv[1] == "shoot":
        shoot(os.path.abspath(sys.argv[2]), sys.argv[3])
        return 0
    return compare(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
