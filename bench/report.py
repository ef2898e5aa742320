#!/usr/bin/env python3
"""Writes report.md and chart.png from a results.json of bench/bench.py, or
arm-report.md and arm-chart.png from an arm-results.json.

    python3 bench/report.py [docs/bench/results.json]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MIB = 1024.0  # ru_maxrss is in KiB

# Ours, the peers of each and the targets of the issue.
DIALOGS = [
    ("askyes", "zenity --question", "yad (text)"),
    ("askline", "zenity --entry", "yad --entry"),
    ("flashnote", "zenity --info --timeout", "yad --timeout"),
    ("askpick", "zenity --list", "yad --list"),
    ("waitbar", "zenity --progress", "yad --progress"),
]
CHART_CASES = ["floor", "askyes", "zenity --question", "yad (text)", "askline",
               "zenity --entry", "yad --entry", "flashnote", "zenity --info --timeout",
               "yad --timeout", "askpick", "zenity --list", "yad --list", "waitbar",
               "zenity --progress", "yad --progress", "waitbar flood", "xmessage", "lensrail 1",
               "lensrail 6", "lensrail 40", "floor cold", "askyes cold", "askline cold",
               "flashnote cold", "askpick cold", "waitbar cold", "lensrail 6 cold"]
# Ours against the floor at the first frame, warm and with the desktop cache
# daemon not running (the floor starts it, ours do not), and the floor's
# instructions that askyes must stay under.
FIRST_FRAME = ["askyes", "askline", "flashnote", "askpick", "waitbar", "lensrail 6"]
# askpick and waitbar: warm, at or below the floor; in instructions too.
AT_FLOOR = ["askpick", "waitbar"]
# waitbar under a flood of input: the lines it reads a second at least, the
# frames it draws a second at most (the toolkit's frame rate), and its peak
# memory over that of the plain run.
FLOOD_LINES_LIMIT, FLOOD_FPS_LIMIT, FLOOD_RSS_LIMIT = 1e6, 60.0, 1.0
WARM_LIMIT, COLD_LIMIT, INSTRUCTION_LIMIT = 0.97, 0.85, 0.96


HOW = """## How it is measured

- `bench/xrun`, the benchmark's X helper (Xlib, XTest, DAMAGE), watches the
  root window before it forks, so no window of the program is missed, and
  times from just before the fork.
- Mapped: a new top-level window has `WM_STATE` NormalState from evilwm and
  is viewable. Ready: the first DAMAGE report of more than one pixel on
  that window while it is viewable (the program, or for windows with a
  background the X server, has drawn into it), and not before mapped. The
  key or tap is sent at ready: the window gets the input focus and XTest
  sends "KP_Enter" (ours and the floor) or Return (zenity, yad, xmessage
  with `-default okay`).
- Answered: the process has exited (pidfd), after the key. Peak memory and
  CPU time (user + system) come from `wait4` of the program alone: the
  toolkit's desktop cache daemon efreetd and the X server's own memory are
  not counted.
- The cache daemon: the benchmark runs its own, in a runtime folder
  (`XDG_RUNTIME_DIR`) of its own. Warm cases run with it up, held by an idle
  client of the benchmark (it ends 2 s after its last client). The cases
  marked "cold" run after it has been ended: the floor starts it and waits
  for its answer, as every program on the toolkit does by default; ours do
  not start it.
- `askyes` ends with 255 on "KP_Enter": its CANCEL button has the focus, and
  the toolkit takes the key as a press of that button before the dialog's
  key handler sees it. yad ends with 1 (its Cancel) on Return; zenity with 0.
- `lensrail` cases: the bar built against `tools/st-sim` (the device tool
  path is a build setting), closed with a tap on "X". The tap case moves the
  pointer onto button 1 first and waits until the simulator's log is quiet
  (entering the bar may give it the focus, and the focus-in runs the touch
  restore), then presses for 40 ms and times from the XTest release to the
  simulator's log line of the move (inotify). The shell floor runs the
  bar's two command lines (the position query through `popen`, the move
  through `system`) from a plain program, from its start to the same line.
- `flashnote` 1 s and 2 s: no key; the close error is exit time minus map
  time minus the requested seconds. The countdown starts when the window is
  shown, a little before the window manager maps it.
- `askpick` is given four choices and answers "KP_Enter" with the first,
  which has the focus; `zenity --list` and `yad --list` get the same four
  rows, zenity the keys Down and Return (its list takes Return only once a
  row has the cursor), yad Return.
- The progress dialogs (`waitbar`, `zenity --progress --auto-close`, `yad
  --progress --auto-close`) read a pipe that stays empty until the window
  is ready; then a child of `bench/xrun` writes `50`, `# Half way` and
  `100` and closes it. Answered: the exit after that.
- `waitbar flood`: at ready the writer sends as much as the pipe takes, a
  percentage and a message followed by 300 lines that set nothing, a
  hundred times over and that a thousand times; the lines a second are
  the lines over the time until the writer had written all, the frames
  those DAMAGE reports on the window from ready to the exit whose server
  times are more than 3 ms apart.
- One warm-up round is not counted; then every round runs every case once,
  the order rotated by one case each round. All programs run with the same
  environment (`ELM_ENGINE=software_x11`, no session or system bus).
"""


def med(values):
    return statistics.median(values) if values else float("nan")


def spread(values, fmt="%.1f"):
    if not values:
        return "n/a"
    return (fmt + " [" + fmt + "–" + fmt + "]") % (med(values), min(values), max(values))


def column(results, case, key, scale=1.0):
    return [r[key] * scale for r in results.get(case, []) if key in r]


def per_run(results, a, b, key, op):
    """op(a's value, b's value) for each round, where both were measured."""
    return [op(x[key], y[key]) for x, y in zip(results.get(a, []), results.get(b, []))
            if key in x and key in y and y[key] != 0]


def ratio(x, y):
    return x / y


def close_errors(results, case, seconds):
    return [r["answered"] - r["mapped"] - 1000.0 * seconds for r in results.get(case, [])]


def flood_rates(results, lines):
    """waitbar flood's lines read a second and frames drawn a second, per run."""
    runs = results.get("waitbar flood", [])
    read = [lines / (r["input_ms"] / 1000.0) for r in runs if r.get("input_ms", 0) > 0]
    drawn = [r["frames"] / ((r["answered"] - r["ready"]) / 1000.0) for r in runs
             if "frames" in r and r["answered"] > r["ready"]]
    return read, drawn


def flood_targets(results, lines):
    if not results.get("waitbar flood") or not lines:
        return []
    read, drawn = flood_rates(results, lines)
    r = per_run(results, "waitbar flood", "waitbar", "rss_kb", lambda x, y: (x - y) / MIB)
    return [
        ("waitbar flood reads ≥ %.0f lines a second" % FLOOD_LINES_LIMIT,
         spread([v / 1e6 for v in read], "%.1f") + " M", med(read) >= FLOOD_LINES_LIMIT),
        ("waitbar flood draws ≤ %.0f frames a second" % FLOOD_FPS_LIMIT, spread(drawn),
         max(drawn, default=float("inf")) <= FLOOD_FPS_LIMIT),
        ("waitbar flood peak RSS ≤ waitbar + %.0f MiB" % FLOOD_RSS_LIMIT,
         spread(r, "%+.2f") + " MiB", med(r) <= FLOOD_RSS_LIMIT),
    ]


def targets(results, flood_lines=0):
    """Rows of (target, measured, met)."""
    rows = []
    for ours, zenity, yad in DIALOGS:
        r = per_run(results, ours, "floor", "answered", ratio)
        rows.append(("%s exec→answered ≤ 1.10 × floor" % ours, spread(r, "%.2f"),
                     med(r) <= 1.10))
        r = per_run(results, ours, zenity, "answered", ratio)
        rows.append(("%s exec→answered ≤ 0.5 × %s" % (ours, zenity), spread(r, "%.2f"),
                     med(r) <= 0.5))
        r = per_run(results, ours, yad, "answered", ratio)
        rows.append(("%s exec→answered ≤ 1.0 × %s" % (ours, yad), spread(r, "%.2f"),
                     med(r) <= 1.0))
        r = per_run(results, ours, "floor", "rss_kb", lambda x, y: (x - y) / MIB)
        rows.append(("%s peak RSS ≤ floor + 3 MiB" % ours, spread(r, "%+.2f") + " MiB",
                     med(r) <= 3.0))
        r = per_run(results, ours, zenity, "rss_kb", ratio)
        rows.append(("%s peak RSS ≤ 0.6 × %s" % (ours, zenity), spread(r, "%.2f"),
                     med(r) <= 0.6))
    for s in (1, 2):
        e = close_errors(results, "flashnote %d s" % s, s)
        rows.append(("flashnote %d s closes within 50 ms of the request (after map)" % s,
                     spread(e, "%+.1f") + " ms", abs(med(e)) <= 50))
    r = per_run(results, "lensrail tap", "shell floor", "tap", lambda x, y: x - y)
    rows.append(("tap reaches the simulator ≤ shell floor + 10 ms", spread(r, "%+.1f") + " ms",
                 med(r) <= 10))
    r = per_run(results, "lensrail 40", "lensrail 6", "ready", ratio)
    rows.append(("lensrail 40 buttons exec→ready ≤ 1.3 × 6 buttons", spread(r, "%.2f"),
                 med(r) <= 1.3))
    return rows + first_frame_targets(results) + flood_targets(results, flood_lines)


def first_frame_targets(results, warm="first frame (exec→ready), warm", suffix=""):
    """Rows of (target, measured, met) of ours against the floor at the first
    frame, warm and cold, where both were measured; the cases' names end in
    suffix."""
    rows = []
    for ours in FIRST_FRAME:
        for a, b, what, limit in (
                (ours + suffix, "floor" + suffix, warm, 1.0 if ours in AT_FLOOR else WARM_LIMIT),
                (ours + " cold" + suffix, "floor cold" + suffix,
                 "first frame, cache daemon not running", COLD_LIMIT)):
            r = per_run(results, a, b, "ready", ratio)
            if r:
                rows.append(("%s %s, ≤ %.2f × floor" % (ours, what, limit), spread(r, "%.2f"),
                             med(r) <= limit))
    return rows


def target_lines(rows):
    return ["| target | measured, median [min–max] | met |", "|---|---|---|"] + [
        "| %s | %s | %s |" % (target, measured, "yes" if met else "**no**")
        for target, measured, met in rows]


def instruction_targets(counts):
    rows = []
    for ours, limit in [("askyes", INSTRUCTION_LIMIT)] + [(n, 1.0) for n in AT_FLOOR]:
        if "floor" in counts and ours in counts:
            r = counts[ours] / counts["floor"]
            rows.append(("%s instructions ≤ %.2f × floor" % (ours, limit), "%.3f" % r,
                         r <= limit))
    return rows


def table(results):
    lines = ["| case | exec→mapped ms | exec→ready ms | exec→answered ms | peak RSS MiB "
             "| CPU ms | exit status |",
             "|---|---|---|---|---|---|---|"]
    for case, runs in results.items():
        if case == "shell floor":
            continue
        statuses = sorted({int(r["status"]) for r in runs if "status" in r})
        lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            case, spread(column(results, case, "mapped")), spread(column(results, case, "ready")),
            spread(column(results, case, "answered")),
            spread(column(results, case, "rss_kb", 1 / MIB)),
            spread(column(results, case, "cpu_ms")), ", ".join(map(str, statuses))))
    return lines


RATIOS_HEAD = ["| ours | vs | exec→ready | exec→answered | peak RSS | CPU |",
               "|---|---|---|---|---|---|"]


def ratio_line(results, a, b):
    """a over b per run, for each measure: the median [min–max]."""
    cells = [spread(per_run(results, a, b, k, ratio), "%.2f")
             for k in ("ready", "answered", "rss_kb", "cpu_ms")]
    return "| %s | %s | %s |" % (a, b, " | ".join(cells))


def ratios(results):
    lines = list(RATIOS_HEAD)
    pairs = []
    for ours, zenity, yad in DIALOGS:
        pairs += [(ours, peer) for peer in ("floor", zenity, yad, "xmessage")]
    # What the toolkit alone leaves against each peer.
    pairs += [("floor", peer) for _, zenity, yad in DIALOGS for peer in (zenity, yad)]
    pairs.append(("floor", "xmessage"))
    pairs += [("lensrail %d" % n, "lensrail 6") for n in (1, 40)]
    pairs += [(ours + " cold", "floor cold") for ours in FIRST_FRAME if ours + " cold" in results]
    return lines + [ratio_line(results, a, b) for a, b in pairs]


def chart(results, out, cases=CHART_CASES, name="chart.png", what="camscript benchmark"):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        raise RuntimeError("gnuplot is missing (bench/run installs gnuplot-nox)")
    fd, dat = tempfile.mkstemp(suffix=".dat")
    with os.fdopen(fd, "w") as f:
        for case in cases:
            rows = []
            for key, scale in (("ready", 1), ("answered", 1), ("rss_kb", 1 / MIB)):
                v = column(results, case, key, scale)
                rows += [med(v), min(v), max(v)] if v else [0, 0, 0]
            f.write('"%s" %s\n' % (case, " ".join("%.3f" % x for x in rows)))
    script = """
set terminal pngcairo size 1400,900 font "sans,10"
set output "%(png)s"
set multiplot layout 2,1 title "%(what)s: medians of %(runs)d runs, bars min to max"
set style data histogram
set style histogram errorbars gap 1 lw 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by -30 left noenhanced
set grid ytics
set key top left
set ylabel "ms"
set title "exec to window ready (mapped and first frame drawn) and exec to answered"
plot "%(dat)s" using 2:3:4:xtic(1) title "exec→ready" lc rgb "#4a7ab5", \\
     "" using 5:6:7 title "exec→answered" lc rgb "#e08a2c"
set ylabel "MiB"
set title "peak resident memory (ru_maxrss)" noenhanced
plot "%(dat)s" using 8:9:10:xtic(1) title "peak RSS" lc rgb "#5a9e5a"
unset multiplot
""" % {"png": os.path.join(out, name), "dat": dat, "runs": len(results.get("floor", [])),
       "what": what}
    p = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    os.unlink(dat)
    if p.returncode != 0 or not os.path.exists(os.path.join(out, name)):
        raise RuntimeError("gnuplot failed: " + p.stderr)


def write(data, out):
    results = data["results"]
    rows = targets(results, data.get("flood_lines", 0)) + instruction_targets(
        data.get("instructions") or {})
    lines = ["# Benchmark report", "",
             "Made by `bench/run --runs %d` on %s (%.0f s). Times in milliseconds, memory in "
             "MiB; each cell is the median with [min–max] over %d runs, the cases interleaved "
             "run by run, after one warm-up round that is not counted."
             % (data["runs"], data["date"], data["seconds"], data["runs"]), "",
             "Machine: " + data["machine"] + ".", "",
             "Where the time goes, and what was changed for it: [analysis.md](analysis.md).",
             "",
             "## Targets", "",
             "Medians of per-run ratios (or differences) measured in this run.", ""]
    lines += target_lines(rows) + ["", "## All cases", ""] + table(results)
    tap = column(results, "lensrail tap", "tap")
    floor = column(results, "shell floor", "tap")
    lines += ["", "Tap to move command in the simulator's log: lensrail %s ms, shell floor "
              "(the same two command lines run from a program, no toolkit) %s ms."
              % (spread(tap), spread(floor))]
    for s in (1, 2):
        lines.append("flashnote %d s: window mapped to exit minus the requested time %s ms."
                     % (s, spread(close_errors(results, "flashnote %d s" % s, s), "%+.1f")))
    if data.get("flood_lines") and results.get("waitbar flood"):
        read, drawn = flood_rates(results, data["flood_lines"])
        lines.append("waitbar flood: %d lines (%.0f MB) read in %s ms, %s M lines a second; "
                     "%s frames drawn a second meanwhile." % (
                         data["flood_lines"], data.get("flood_bytes", 0) / 1e6,
                         spread(column(results, "waitbar flood", "input_ms")),
                         spread([v / 1e6 for v in read]), spread(drawn)))
    lines += ["", "## Ratios", "",
              "Each of ours over the floor and over each peer, per run, then the median "
              "[min–max].", ""] + ratios(results)
    counts = data.get("instructions") or {}
    if counts:
        lines += ["", "## Instructions", "",
                  "One run each under valgrind's callgrind (same keys and taps), user-space "
                  "instructions of the process: a count that the machine's noise does not move.",
                  "", "| program | instructions | ratio to the floor |", "|---|---|---|"]
        for name, n in counts.items():
            lines.append("| %s | %.1f M | %.3f |" % (name, n / 1e6, n / counts["floor"])
                         if "floor" in counts else "| %s | %.1f M | |" % (name, n / 1e6))
    chart(results, out)
    lines += ["", "![chart](chart.png)", "", HOW]
    with open(os.path.join(out, "report.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_arm(data, out):
    """arm-report.md: the armhf floor and programs under qemu-arm, on the
    runtime and on EFL 1.7 side by side."""
    results, arm = data["results"], data["arm"]
    suffix = arm["efl17_suffix"]
    efl = lambda versions: versions.split(",")[0]
    runtime, efl17 = efl(arm["versions"]), efl(arm["efl17_versions"])
    lines = ["# Benchmark under qemu-arm", "",
             "Made by `bench/run --arm RUNTIME BUNDLE --runs %d` on %s (%.0f s): the armhf "
             "floor and the programs of the bundle %s, run under qemu-arm with the "
             "libraries of %s (%s), and again with those of %s built by `tools/efl-1.7` "
             "into %s before them, the floor built against each one's EFL. Each cell is "
             "the median with [min–max] over %d runs, the cases of both interleaved run by "
             "run; the cases on %s end in \"%s\"."
             % (data["runs"], data["date"], data["seconds"], arm["bundle"], arm["runtime"],
                runtime, efl17, arm["efl17"], data["runs"], efl17, suffix.strip()), "",
             "Under qemu-user the emulated program's wall time stands in for the work of "
             "the camera's CPU: there is no instruction count, and the X server "
             "weighs less than on the camera. The cache daemon that the floor starts "
             "is the runtime's own ARM efreetd under qemu-arm, as on the camera (the "
             "benchmark puts it in the place of this machine's in a mount namespace "
             "of its own). %s is built without efreet: nothing of it starts or waits for "
             "a cache daemon, so on it there are no cold cases. CPU time is qemu's: the "
             "translation of the ARM code as well as its run." % efl17, "",
             "There is no window manager: Debian 11's toolkit never draws a window that "
             "was placed before it was shown (askyes, askline and the bar place theirs "
             "at the origin) once evilwm manages it, while the floor and flashnote, "
             "which are not placed, draw. Mapped is the window viewable, ready its "
             "first drawing of more than one pixel after that, as on the PC (%s draws "
             "one pixel at the window's corner as it maps it)." % efl17, "",
             "Runtime: " + arm["versions"] + ".", "",
             "On EFL 1.7: " + arm["efl17_versions"] + ".", "",
             "Machine: " + data["machine"] + ".", "",
             "## Targets", "",
             "| target | %s | met | %s | met |" % (runtime, efl17), "|---|---|---|---|---|"]
    warm = "first frame, warm"
    on17 = {t: (m, met) for t, m, met in first_frame_targets(results, warm, suffix)}
    for target, measured, met in first_frame_targets(results, warm):
        m17, met17 = on17.get(target, ("no cache daemon", None))
        lines.append("| %s | %s | %s | %s | %s |" % (
            target, measured, "yes" if met else "**no**", m17,
            "" if met17 is None else "yes" if met17 else "**no**"))
    # Each case beside the same one on EFL 1.7.
    ordered = {}
    for case in results:
        if not case.endswith(suffix):
            ordered[case] = results[case]
            if case + suffix in results:
                ordered[case + suffix] = results[case + suffix]
    lines += ["", "## All cases", ""] + table(ordered) + [
        "", "## Ratios to the floor", ""] + RATIOS_HEAD
    for ours in FIRST_FRAME:
        for a, b in ((ours, "floor"), (ours + suffix, "floor" + suffix),
                     (ours + " cold", "floor cold")):
            lines.append(ratio_line(results, a, b))
    lines += ["", "## %s against %s" % (efl17, runtime), "",
              "Each case on %s over the same case on %s, per run." % (efl17, runtime), ""]
    lines += [RATIOS_HEAD[0].replace("ours", "case"), RATIOS_HEAD[1]] + [
        ratio_line(results, case + suffix, case)
        for case in results if case + suffix in results]
    chart(ordered, out, list(ordered), "arm-chart.png", "camscript under qemu-arm")
    lines += ["", "![chart](arm-chart.png)"]
    with open(os.path.join(out, "arm-report.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "docs/bench/results.json"
    with open(path) as f:
        data = json.load(f)
    (write_arm if "arm" in data else write)(data, os.path.dirname(os.path.abspath(path)))
