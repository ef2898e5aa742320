#!/usr/bin/env python3
"""Runs the benchmark cases on a private Xvfb with evilwm and writes the report.

Called by bench/run, which installs and builds first. Every case runs once
per round, the order rotated each round, so that drift on a noisy machine
hits all cases alike. One warm-up round is run first and not counted.
"""
import argparse
import ctypes
import json
import os
import platform
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# No __pycache__ beside the sources of the checkout.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Xvfb with evilwm, set up as the end-to-end tests set it up.
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import xsession  # noqa: E402
from xsession import XSession  # noqa: E402
MESSAGE = "Keep this exposure?"
KEEP = ["--key", "KP_Enter"]
# The choices of the pick dialogs; "KP_Enter" picks askpick's first, which
# has the focus.
CHOICES = ["100", "200", "400", "800"]
# What the progress dialogs read once their window is drawn, before their
# input ends: a percentage, a message and the end of the bar.
PROGRESS = ["--input", "50\n# Half way\n100\n"]
# A flood, as fast as the pipe takes it: 30,200,000 lines, 61 MB. Each
# percentage and message is followed by 300 lines that set nothing, so that
# what is on screen changes from one piece that the program reads to the
# next.
FLOOD = ["--input", "".join("%d\n# line %d\n" % (i, i) + "y\n" * 300 for i in range(100)),
         "--input-repeat", "1000"]
# The close button "X" is the last cell of the bar, at its right end.
CLOSE = ["--tap", "-6", "22"]
# What ends the names of the cases under qemu-arm on EFL 1.7.
EFL17 = " on 1.7"


def bar(bin_, buttons):
    return [bin_("lensrail"), str(buttons), "45", "1000", "255", "@POSITIONS@"]


def own_cases(bin_, floor, seconds):
    """The floor and ours, whose start is timed warm and cold, on the PC and
    under qemu-arm, and counted under callgrind: (id, group, argv, xrun
    options). flashnote shows for `seconds`, so that the key ends it."""
    return [
        ("floor", "floor", [floor, MESSAGE], KEEP),
        ("askyes", "confirm", [bin_("askyes"), MESSAGE], KEEP),
        ("askline", "entry", [bin_("askline"), MESSAGE], KEEP),
        ("flashnote", "notice", [bin_("flashnote"), MESSAGE, seconds], KEEP),
        ("askpick", "pick", [bin_("askpick"), MESSAGE] + CHOICES, KEEP),
        ("waitbar", "progress", [bin_("waitbar"), MESSAGE], PROGRESS),
        ("lensrail 6", "lensrail", bar(bin_, 6), CLOSE),
    ]


def cold(cases_):
    """The same starts with the desktop cache daemon not running: it is
    ended before each run."""
    return [(n + " cold", "cold", a, o) for n, _, a, o in cases_]


def cases(build):
    bin_ = lambda name: os.path.join(build, "bin", name)
    own = own_cases(bin_, os.path.join(build, "bench", "floor"), "3")
    floor, askyes, askline, flashnote, askpick, waitbar, lensrail = own
    tool = os.path.join(ROOT, "tools", "st-sim")
    ret = ["--key", "Return"]
    c = [
        # id, group, argv, xrun options
        floor,
        askyes,
        ("zenity --question", "confirm", ["zenity", "--question", "--text", MESSAGE], ret),
        ("yad (text)", "confirm", ["yad", "--text", MESSAGE], ret),
        askline,
        ("zenity --entry", "entry", ["zenity", "--entry", "--text", MESSAGE], ret),
        ("yad --entry", "entry", ["yad", "--entry", "--text", MESSAGE], ret),
        flashnote,
        ("zenity --info --timeout", "notice",
         ["zenity", "--info", "--text", MESSAGE, "--timeout", "3"], ret),
        ("yad --timeout", "notice", ["yad", "--text", MESSAGE, "--timeout", "3"], ret),
        askpick,
        # zenity's list takes Return only once a row has the cursor.
        ("zenity --list", "pick",
         ["zenity", "--list", "--text", MESSAGE, "--column", "ISO"] + CHOICES,
         ["--key", "Down", "--key", "Return"]),
        ("yad --list", "pick", ["yad", "--list", "--text", MESSAGE, "--column", "ISO"] + CHOICES,
         ret),
        waitbar,
        ("zenity --progress", "progress",
         ["zenity", "--progress", "--text", MESSAGE, "--auto-close"], PROGRESS),
        ("yad --progress", "progress", ["yad", "--progress", "--text", MESSAGE, "--auto-close"],
         PROGRESS),
        ("waitbar flood", "flood", [bin_("waitbar"), MESSAGE, "Stop"], FLOOD),
        ("xmessage", "xmessage", ["xmessage", "-default", "okay", MESSAGE], ret),
        ("lensrail 1", "lensrail", bar(bin_, 1), CLOSE),
        lensrail,
        ("lensrail 40", "lensrail", bar(bin_, 40), CLOSE),
        # A tap on button 1 of the six-button bar (77 pixels wide cells).
        ("lensrail tap", "tap", bar(bin_, 6),
         ["--tap-move", "@LOG@", "cap iq af mv ", "38", "22"] + CLOSE),
        ("shell floor", "tap", None,
         ["--shell-floor", "@LOG@", "cap iq af mv ", tool + " cap iq af pos",
          tool + " cap iq af mv 255 0 255"]),
    ]
    for s in (1, 2):
        c.append(("flashnote %d s" % s, "countdown", [bin_("flashnote"), MESSAGE, str(s)], []))
    return c + cold(own)


class CacheDaemon:
    """The toolkit's desktop cache daemon (efreetd) of the benchmark's own
    runtime folder, so that other users of the machine neither start nor
    end it. Warm cases run with it up and held by an idle client (it ends
    2 s after its last one); cold cases run after it has ended. A daemon
    that a program started comes to this process when that program ends
    (child subreaper), and is ended and reaped here."""

    def __init__(self, runtime):
        self.runtime = runtime
        self.socket = os.path.join(runtime, ".ecore", "efreetd", "0")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        self.holder = None
        PR_SET_CHILD_SUBREAPER = 36
        if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")

    def pids(self):
        """This process's efreetd children, running or ended."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if ppid == os.getpid() and (comm == "efreetd" or emulated_daemon(pid)):
                found.append(int(pid))
        return found

    def start(self):
        if self.holder:
            return
        if not self.pids():
            subprocess.Popen(["efreetd"], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                holder.connect(self.socket)
                self.holder = holder
                return
            except OSError:
                holder.close()
                if time.monotonic() > deadline:
                    raise RuntimeError("efreetd did not start")
                time.sleep(0.01)

    def stop(self):
        if self.holder:
            self.holder.close()
            self.holder = None
        for pid in self.pids():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            os.waitpid(pid, 0)
        if os.path.exists(self.socket):
            os.unlink(self.socket)


def emulated_daemon(pid):
    """Whether process pid is qemu running an efreetd (arm_cache_daemon)."""
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return False
    return (os.path.basename(words[0]).startswith(b"qemu-")
            and any(os.path.basename(w) == b"efreetd" for w in words[1:]))


def arm_emulator(runtime, prefix=None):
    """The words of the command line that runs an armhf program under
    qemu-arm with the runtime's libraries, or with those of the EFL built
    into prefix before them."""
    return subprocess.run([os.path.join(ROOT, "tools", "arm-emulator"), "armhf", runtime] +
                          ([prefix] if prefix else []),
                          capture_output=True, text=True, check=True).stdout.split()


def efl17_armhf():
    """The prefix of EFL 1.7 for armhf, built by tools/efl-1.7 unless its
    cache is up to date."""
    return subprocess.run([os.path.join(ROOT, "tools", "efl-1.7"), "armhf"],
                          stdout=subprocess.PIPE, text=True, check=True).stdout.strip()


def arm_cache_daemon(runtime, emulator, work):
    """Makes the cache daemon that the runtime's toolkit starts, and that
    CacheDaemon starts, the runtime's own ARM efreetd under qemu-arm, as on
    the camera, instead of this machine's: the toolkit starts it by its
    absolute path, which a bind mount in a mount namespace of this process
    alone replaces by a script that runs the emulator."""
    daemon = shutil.which("efreetd") or "/usr/bin/efreetd"
    arm = os.path.join(runtime, "usr", "bin", "efreetd")
    if not os.path.exists(daemon) or not os.path.exists(arm):
        raise RuntimeError("need %s and %s" % (daemon, arm))
    script = os.path.join(work, "efreetd-arm")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nexec %s %s "$@"\n' % (" ".join(emulator), arm))
    os.chmod(script, 0o755)
    CLONE_NEWNS = 0x00020000
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS)")
    # Private first, so that the bind mount stays in this namespace.
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "--bind", script, daemon], check=True)


def sysroot_pkg_config(sysroot, *args, prefix=None, check=True):
    """pkg-config ARGS of the armhf sysroot's own packages, or of the EFL
    built into prefix (whose other packages are the sysroot's, with their
    paths in it)."""
    lib = os.path.join(sysroot, "usr", "lib", "arm-linux-gnueabihf")
    env = dict(os.environ, PKG_CONFIG_SYSROOT_DIR=sysroot,
               PKG_CONFIG_LIBDIR=os.path.join(lib, "pkgconfig") + ":" +
               os.path.join(sysroot, "usr", "share", "pkgconfig"))
    if prefix:
        del env["PKG_CONFIG_SYSROOT_DIR"]
        env["PKG_CONFIG_LIBDIR"] = (os.path.join(prefix, "lib", "pkgconfig") + ":" +
                                    os.path.join(prefix, "system-pkgconfig"))
    env.pop("PKG_CONFIG_PATH", None)
    return subprocess.run(["pkg-config"] + list(args), capture_output=True, text=True,
                          check=check, env=env)


def arm_floor(sysroot, work, prefix=None):
    """The floor built for armhf against the EFL headers and libraries of
    sysroot, or of the EFL built into prefix (as tools/cross-build builds
    the programs)."""
    gcc = "arm-linux-gnueabihf-gcc"
    include = subprocess.run([gcc, "-print-file-name=include"], capture_output=True,
                             text=True, check=True).stdout.strip()
    lib = os.path.join(sysroot, "usr", "lib", "arm-linux-gnueabihf")
    # ecore-input, whose key event the floor ends on, as Elementary 1.7 does
    # not bring it; the toolkit's headers as system ones, whose warnings are
    # not the floor's.
    efl = []
    for flag in sysroot_pkg_config(sysroot, "--cflags", "--libs", "elementary", "ecore-input",
                                   prefix=prefix).stdout.split():
        efl += ["-isystem", flag[2:]] if flag.startswith("-I") else [flag]
    floor = os.path.join(work, "floor-armhf-efl" if prefix else "floor-armhf")
    # The prefix's libraries before the sysroot's EFL ones, which have the
    # same names.
    first = ["-L" + os.path.join(prefix, "lib"),
             "-Wl,-rpath-link," + os.path.join(prefix, "lib")] if prefix else []
    # The sysroot's C library before the cross compiler's own, newer one.
    subprocess.run(
        [gcc, "--sysroot=" + sysroot, "-nostdinc", "-isystem", include,
         "-isystem", os.path.join(sysroot, "usr", "include", "arm-linux-gnueabihf"),
         "-isystem", os.path.join(sysroot, "usr", "include"), "-B" + lib] + first + ["-L" + lib,
         "-L" + os.path.join(sysroot, "lib", "arm-linux-gnueabihf"), "-Wl,--as-needed",
         "-Wl,-rpath-link," + lib,
         "-Wl,-rpath-link," + os.path.join(sysroot, "lib", "arm-linux-gnueabihf"),
         "-O2", "-o", floor, os.path.join(HERE, "floor.c")] + efl, check=True)
    return floor


def arm_cases(emulator, bundle, floor, suffix=""):
    """The floor and the bundle's programs under the emulator, their names
    ending in suffix. The bundle's bar runs the camera's device tool, which
    is not here: its command lines fail, which it takes in its stride."""
    bin_ = lambda name: os.path.join(bundle, "bin", name)
    # No window manager: Debian 11's toolkit never draws a window that was
    # placed before it was shown (askyes, askline and the bar place theirs
    # at the origin) once evilwm manages it; unmanaged, it draws.
    return [(n + suffix, g, emulator + a, ["--timeout", "120000", "--no-wm"] + o)
            for n, g, a, o in own_cases(bin_, floor, "60")]


def arm_versions(runtime, prefix=None):
    """The runtime's EFL, or the prefix's, and the runtime's C library and
    the emulator, for the report."""
    efl = sysroot_pkg_config(runtime, "--modversion", "elementary", prefix=prefix, check=False)
    glibc = {}
    with open(os.path.join(runtime, "usr", "include", "features.h")) as f:
        for line in f:
            words = line.split()
            if len(words) == 3 and words[0] == "#define" and words[1] in ("__GLIBC__",
                                                                         "__GLIBC_MINOR__"):
                glibc[words[1]] = words[2]
    qemu = subprocess.run(["qemu-arm", "--version"], capture_output=True, text=True)
    return "EFL %s, glibc %s.%s; %s" % (
        efl.stdout.strip() or "?", glibc.get("__GLIBC__", "?"), glibc.get("__GLIBC_MINOR__", "?"),
        (qemu.stdout.splitlines() or ["qemu-arm ?"])[0])


def unpacked(bundle, work):
    """The bundle's folder: as given, or unpacked from its archive."""
    if os.path.isdir(bundle):
        return os.path.abspath(bundle)
    into = os.path.join(work, "bundle")
    os.mkdir(into)
    subprocess.run(["tar", "-xzf", bundle, "-C", into], check=True)
    (top,) = os.listdir(into)
    return os.path.join(into, top)


def shared_segments():
    """The machine's System V shared memory segments: id -> (creator pid,
    attach count)."""
    segments = {}
    with open("/proc/sysvipc/shm") as f:
        next(f)
        for line in f:
            fields = line.split()
            segments[int(fields[1])] = (int(fields[4]), int(fields[6]))
    return segments


def remove_left_segments(before):
    """Removes the segments made since `before` that nobody holds and whose
    maker has ended: a toolkit program that exits without shutting its
    toolkit down (the floor does) leaves its window's drawing buffers in
    the machine's table, which is small."""
    for shmid, (creator, attached) in shared_segments().items():
        if shmid not in before and attached == 0 and not os.path.exists("/proc/%d" % creator):
            subprocess.run(["ipcrm", "-m", str(shmid)], stderr=subprocess.DEVNULL)


def run_case(case, xrun, env, work):
    name, group, argv, options = case
    segments = shared_segments()
    sim = tempfile.mkdtemp(prefix="sim-", dir=work)
    log = os.path.join(sim, "log")
    open(log, "w").close()
    positions = os.path.join(sim, "positions.txt")
    fill = lambda a: a.replace("@LOG@", log).replace("@POSITIONS@", positions)
    cmd = [xrun] + [fill(o) for o in options]
    if argv is not None:
        cmd += ["--stdout", os.path.join(sim, "out"), "--stderr", os.path.join(sim, "err"),
                "--"] + [fill(a) for a in argv]
    p = subprocess.run(cmd, env=dict(env, ST_SIM_DIR=sim), capture_output=True, text=True,
                       timeout=180)
    remove_left_segments(segments)
    fields = {}
    for word in p.stdout.split():
        key, _, value = word.partition("=")
        try:
            fields[key] = float(value)
        except ValueError:
            fields[key] = value
    shutil.rmtree(sim, ignore_errors=True)
    if p.returncode != 0 or "error" in fields or fields.get("tap", 0) < 0:
        raise RuntimeError("%s failed: %s %s" % (name, p.stdout.strip(), p.stderr.strip()))
    return fields


def instructions(build, xrun, env, work):
    """Instructions of one run each of the floor and ours under callgrind:
    a count that the machine's noise does not move."""
    if not shutil.which("valgrind"):
        return {}
    bin_ = lambda name: os.path.join(build, "bin", name)
    positions = os.path.join(work, "positions.txt")
    counts = {}
    # flashnote long enough that the key, not the countdown, ends it under
    # valgrind.
    for name, _, argv, options in own_cases(bin_, os.path.join(build, "bench", "floor"), "60"):
        log = os.path.join(work, "callgrind.log")
        cmd = [xrun, "--timeout", "120000"] + options + [
            "--stderr", os.path.join(work, "err"), "--",
            "valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
            "--log-file=" + log] + [a.replace("@POSITIONS@", positions) for a in argv]
        segments = shared_segments()
        subprocess.run(cmd, env=dict(env, ST_SIM_DIR=work), capture_output=True, timeout=180,
                       check=True)
        remove_left_segments(segments)
        with open(log) as f:
            for line in f:
                if "Collected :" in line:
                    counts[name] = int(line.split(":")[-1])
    return counts


def cpu_times():
    with open("/proc/stat") as f:
        return [int(v) for v in f.readline().split()[1:]]


def machine(window_manager=True):
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2 ** 30
    try:
        with open("/etc/debian_version") as f:
            debian = f.read().strip()
    except OSError:
        debian = "?"

    def version(package):
        q = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                           capture_output=True, text=True)
        return q.stdout.strip() or "?"

    return ("%s, %d cores, %.0f GiB, Linux %s, Debian %s; EFL %s, zenity %s, yad %s, "
            "xmessage (x11-utils) %s; Xvfb %s, ELM_ENGINE=software_x11"
            % (model or platform.processor(), os.cpu_count(), mem, platform.release(), debian,
               version("libelementary1"), version("zenity"), version("yad"),
               version("x11-utils"),
               "with evilwm" if window_manager else "without a window manager"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--out", default=os.path.join(ROOT, "build-bench", "results"))
    ap.add_argument("--update-docs", action="store_true",
                    help="write the report into docs/bench, the committed one")
    ap.add_argument("--no-callgrind", action="store_true",
                    help="skip the instruction counts under valgrind")
    ap.add_argument("--arm", nargs=2, metavar=("RUNTIME", "BUNDLE"),
                    help="time the armhf floor and the bundle's programs (its folder or "
                    "archive) under qemu-arm on the armhf root folder RUNTIME, which "
                    "holds EFL's headers too, for the floor")
    args = ap.parse_args()
    if args.update_docs:
        args.out = os.path.join(ROOT, "docs", "bench")
    build = os.path.abspath(args.build)
    xrun = os.path.join(build, "bench", "xrun")
    xsession.XPROBE = os.path.join(build, "bench", "xprobe")
    work = tempfile.mkdtemp(prefix="camscript-bench-")
    if args.arm:
        runtime, bundle = os.path.abspath(args.arm[0]), unpacked(args.arm[1], work)
        emulator = arm_emulator(runtime)
        warm = arm_cases(emulator, bundle, arm_floor(runtime, work))
        # EFL 1.7's libraries before the runtime's, with a HOME of their own:
        # Elementary 1.7 would read the newer settings of the user's. It is
        # built without efreet and has no cache daemon to start or to wait
        # for, so no cold cases.
        efl17 = efl17_armhf()
        home = os.path.join(work, "home-efl17")
        os.mkdir(home)
        all_cases = warm + cold(warm) + arm_cases(
            arm_emulator(runtime, efl17) + ["-E", "HOME=" + home], bundle,
            arm_floor(runtime, work, efl17), EFL17)
        arm_cache_daemon(runtime, emulator, work)
        args.no_callgrind = True
    else:
        all_cases = cases(build)
    results = {c[0]: [] for c in all_cases}
    started = time.time()
    cpu_before = cpu_times()
    run_folder = os.path.join(work, "run")
    os.mkdir(run_folder, 0o700)
    daemon = CacheDaemon(run_folder)
    try:
        with XSession(window_manager=not args.arm) as d:
            d.env["XDG_RUNTIME_DIR"] = run_folder
            for round_ in range(args.runs + 1):
                k = round_ % len(all_cases)
                for case in all_cases[k:] + all_cases[:k]:
                    if case[1] == "cold":
                        daemon.stop()
                    else:
                        daemon.start()
                    fields = run_case(case, xrun, d.env, work)
                    if round_ > 0:
                        results[case[0]].append(fields)
                if round_ > 0:
                    print("round %d of %d done" % (round_, args.runs), flush=True)
            daemon.start()
            counts = {} if args.no_callgrind else instructions(build, xrun, d.env, work)
    finally:
        daemon.stop()
        shutil.rmtree(work, ignore_errors=True)
    seconds = time.time() - started
    delta = [b - a for a, b in zip(cpu_before, cpu_times())]
    total = sum(delta[:8]) or 1
    # user nice system idle iowait irq softirq steal
    load = ("busy %.0f%% and stolen by the hypervisor %.1f%% of all cores' time during the run"
            % (100.0 * (total - delta[3] - delta[4] - delta[7]) / total,
               100.0 * delta[7] / total))
    os.makedirs(args.out, exist_ok=True)
    data = {"runs": args.runs, "machine": machine(not args.arm) + "; " + load,
            "flood_lines": FLOOD[1].count("\n") * int(FLOOD[3]),
            "flood_bytes": len(FLOOD[1]) * int(FLOOD[3]),
            "seconds": round(seconds, 1),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
            "message": MESSAGE, "results": results, "instructions": counts}
    sys.path.insert(0, HERE)
    import report
    if args.arm:
        # The checkout's own files by their paths in it.
        shown = lambda path: (os.path.relpath(path, ROOT)
                              if os.path.abspath(path).startswith(ROOT + os.sep) else path)
        data["arm"] = {"runtime": shown(runtime), "bundle": shown(os.path.abspath(args.arm[1])),
                       "versions": arm_versions(runtime), "efl17": shown(efl17),
                       "efl17_versions": arm_versions(runtime, efl17), "efl17_suffix": EFL17}
    prefix = "arm-" if args.arm else ""
    with open(os.path.join(args.out, prefix + "results.json"), "w") as f:
        json.dump(data, f, indent=1)
    (report.write_arm if args.arm else report.write)(data, args.out)
    print("report: %s" % os.path.join(args.out, prefix + "report.md"))


if __name__ == "__main__":
    main()
