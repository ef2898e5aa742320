"""bin/camscript-check (tools/camscript-check.in) against small fake camera
roots (CAMSCRIPT_CHECK_ROOT), under dash with the system's tools and under
BusyBox's sh with only BusyBox's tools, as on a camera. The fake libraries
are ARM ELF headers with the float ABI flags that the real ones carry."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "camscript-check.in")
VERSION = "0.1"
HARD, SOFT, OLD = 0x05000400, 0x05000200, 0x05000000  # e_flags: armhf, armel, older tools
X86_64 = "x86-64"
LIBRARIES = ["libc.so.6", "libpthread.so.0", "libelementary.so.1", "libevas.so.1",
             "libecore.so.1", "libecore_input.so.1"]
EFL = LIBRARIES[2:]
PROGRAMS = ["lensrail", "askline", "askyes", "flashnote"]


def elf(flags, text=b""):
    """The first bytes of a 32-bit little-endian ARM shared object, then text;
    X86_64 gives a 64-bit x86 one."""
    if flags == X86_64:
        return b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack("<HHI", 3, 62, 1) + bytes(48) + text
    return (b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack("<HHIIIII", 3, 40, 1, 0, 52, 0, flags)
            + bytes(16) + text)


def libc_text(version):
    return b"\0GNU C Library (Debian GLIBC %s-1) stable release version %s.\0" % (
        version.encode(), version.encode())


class Root:
    """A fake camera root in a temporary folder."""

    def __init__(self, path):
        self.path = path

    def file(self, name, content=b"", mode=0o644):
        full = self.path + name
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content)
        os.chmod(full, mode)
        return self

    def link(self, name, target):
        full = self.path + name
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target, full)
        return self

    def remove(self, name):
        os.remove(self.path + name)
        return self


def debian(root, abi, glibc, flags):
    """A Debian-like multiarch runtime: the loader a link into the multiarch
    folder, libc.so.6 a link to libc-VERSION.so, the folders named in
    /etc/ld.so.conf.d/ through an include."""
    triplet = "arm-linux-gnueabihf" if abi == "armhf" else "arm-linux-gnueabi"
    loader = "ld-linux-armhf.so.3" if abi == "armhf" else "ld-linux.so.3"
    lib, usr = "/lib/" + triplet, "/usr/lib/" + triplet
    root.file(lib + "/ld-%s.so" % glibc, elf(flags)).link("/lib/" + loader,
                                                          triplet + "/ld-%s.so" % glibc)
    root.file(lib + "/libc-%s.so" % glibc, elf(flags, libc_text(glibc)))
    root.link(lib + "/libc.so.6", "libc-%s.so" % glibc)
    root.file(lib + "/libpthread.so.0", elf(flags))
    for name in EFL:
        root.file(usr + "/" + name + ".25.2", elf(flags)).link(usr + "/" + name, name + ".25.2")
    root.file("/etc/ld.so.conf", b"include /etc/ld.so.conf.d/*.conf\n")
    root.file("/etc/ld.so.conf.d/%s.conf" % triplet,
              ("# Multiarch support\n%s\n%s\n" % (lib, usr)).encode())
    root.file("/bin/sh", elf(flags), 0o755).file("/usr/bin/st", b"#!/bin/sh\n", 0o755)


def old_armel(root):
    """An older armel camera: everything in /lib and /usr/lib, no ld.so.conf,
    flags without a float ABI, libc.so.6 a file that names its version, the
    shell a link to BusyBox by an absolute path."""
    root.file("/lib/ld-linux.so.3", elf(OLD)).file("/lib/libc.so.6", elf(OLD, libc_text("2.5")))
    root.file("/lib/libpthread.so.0", elf(OLD))
    for name in EFL:
        root.file("/usr/lib/" + name, elf(OLD))
    root.file("/bin/busybox", elf(OLD), 0o755).link("/bin/sh", "/bin/busybox")
    root.file("/usr/bin/st", b"#!/bin/sh\n", 0o755)


def problems(out):
    lines = out.splitlines()
    if "Not ready:" not in lines:
        return []
    return [line[4:] for line in lines[lines.index("Not ready:") + 1:]]


class CamscriptCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tools = tempfile.mkdtemp(prefix="busybox-tools-")
        # Only BusyBox's tools on the PATH of its shell, and not readlink,
        # which a small BusyBox lacks: the links are read through ls there.
        busybox = shutil.which("busybox")
        for applet in subprocess.run([busybox, "--list"], capture_output=True, text=True,
                                     check=True).stdout.split():
            if applet != "readlink":
                os.symlink(busybox, os.path.join(cls.tools, applet))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tools)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="camscript-check-")
        self.addCleanup(shutil.rmtree, self.dir)

    def bundle(self, abi, theme=True, folder=None):
        """A bundle folder with the script as the bundle makes it, beside
        stand-ins of the programs; its path."""
        folder = folder or os.path.join(self.dir, "camscript-" + VERSION)
        os.makedirs(os.path.join(folder, "bin"))
        with open(SCRIPT) as f:
            text = f.read().replace("@ABI@", abi).replace("@VERSION@", VERSION)
        script = os.path.join(folder, "bin", "camscript-check")
        with open(script, "w") as f:
            f.write(text)
        os.chmod(script, 0o755)
        for program in PROGRAMS:
            path = os.path.join(folder, "bin", program)
            with open(path, "wb") as f:
                f.write(elf(HARD if abi == "armhf" else SOFT))
            os.chmod(path, 0o755)
        if theme:
            os.makedirs(os.path.join(folder, "share", "camscript"))
            open(os.path.join(folder, "share", "camscript", "camscript.edj"), "w").close()
        return script

    def run_check(self, shell, script, root, env):
        base = {"CAMSCRIPT_CHECK_ROOT": root, "DISPLAY": ":0"}
        if shell == "busybox":
            argv, base["PATH"] = [shutil.which("busybox"), "sh", script], self.tools
        else:
            argv, base["PATH"] = ["dash", script], os.environ["PATH"]
        full = dict(base, **env)
        full = {k: v for k, v in full.items() if v is not None}
        r = subprocess.run(argv, env=full, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.stderr, "")
        return r.returncode, r.stdout

    def test_cameras(self):
        hf = "/lib/arm-linux-gnueabihf/"
        uhf = "/usr/lib/arm-linux-gnueabihf/"

        def armhf(r):
            debian(r, "armhf", "2.31", HARD)

        def both_loaders(shell_flags):
            def make(r):
                debian(r, "armhf", "2.36", HARD)
                r.file("/lib/arm-linux-gnueabi/ld-2.36.so", elf(SOFT))
                r.link("/lib/ld-linux.so.3", "arm-linux-gnueabi/ld-2.36.so")
                # An absolute link, to be followed inside the root.
                r.remove("/bin/sh").file("/bin/dash", elf(shell_flags)).link("/bin/sh",
                                                                           "/bin/dash")
            return make

        def library_path_only(r):
            armhf(r)
            r.remove(uhf + "libelementary.so.1")
            r.file("/opt/efl/lib/libelementary.so.1", elf(HARD))

        def own_folders(r):
            # An armel copy in /usr/lib, named first by ld.so.conf; EFL in a
            # folder that only an included file names, on a last line
            # without a line end.
            armhf(r)
            r.file("/usr/lib/libevas.so.1", elf(SOFT))
            r.remove(uhf + "libecore.so.1").file("/opt/efl/lib/libecore.so.1", elf(HARD))
            r.file("/etc/ld.so.conf", b"/usr/lib # first\nhwcap 0 nosegneg\n"
                                      b"include ld.so.conf.d/*.conf")
            r.file("/etc/ld.so.conf.d/zz-efl.conf", b"# EFL\n\n/opt/efl/lib")

        cases = [
            # name, camera, bundle ABI, environment, theme beside bin/,
            # lines the output holds, problems
            ("armhf camera", armhf, "armhf", {}, True,
             ["ABI:         armhf (/lib/ld-linux-armhf.so.3): this bundle is for armhf",
              "C library:   glibc 2.31 (%slibc.so.6)" % hf,
              "  libc.so.6            %slibc.so.6" % hf,
              "  libecore_input.so.1  %slibecore_input.so.1" % uhf,
              "device tool: /usr/bin/st", "DISPLAY:     :0"], []),
            ("armel camera", old_armel, "armel", {}, True,
             ["ABI:         armel (/lib/ld-linux.so.3): this bundle is for armel",
              "C library:   glibc 2.5 (/lib/libc.so.6)",
              "  libevas.so.1         /usr/lib/libevas.so.1"], []),
            ("armhf camera, flags of older tools", lambda r: debian(r, "armhf", "2.13", OLD),
             "armhf", {}, True, ["C library:   glibc 2.13 (%slibc.so.6)" % hf], []),
            ("armel camera, armhf bundle", lambda r: debian(r, "armel", "2.28", SOFT), "armhf",
             {}, True,
             ["ABI:         armel (/lib/ld-linux.so.3): this bundle is for armhf",
              "C library:   glibc 2.28 (/lib/arm-linux-gnueabi/libc.so.6)"],
             ["the camera is armel, this bundle is for armhf: take camscript-0.1-armel.tar.gz"]
             + ["%s not found" % name for name in LIBRARIES]),
            ("armhf camera, armel bundle", armhf, "armel", {}, True, [],
             ["the camera is armhf, this bundle is for armel: take camscript-0.1-armhf.tar.gz"]
             + ["%s not found" % name for name in LIBRARIES]),
            ("both loaders, armhf shell", both_loaders(HARD), "armhf", {}, True,
             ["ABI:         armhf (both loaders are there; /bin/sh is armhf): "
              "this bundle is for armhf"], []),
            ("both loaders, armel shell", both_loaders(SOFT), "armhf", {}, True, [],
             ["the camera is armel, this bundle is for armhf: take camscript-0.1-armel.tar.gz"]),
            ("both loaders, shell of older tools", both_loaders(OLD), "armhf", {}, True,
             ["ABI:         armel (both loaders are there; /bin/sh is armel): "
              "this bundle is for armhf"],
             ["the camera is armel, this bundle is for armhf: take camscript-0.1-armel.tar.gz"]),
            ("PC, no ARM loader", lambda r: r.file("/lib/x86_64-linux-gnu/libc.so.6", elf(
                X86_64, libc_text("2.36"))).file("/etc/ld.so.conf", b"/lib/x86_64-linux-gnu\n"),
             "armhf", {}, True, ["C library:   no libc.so.6 (glibc) found"],
             ["no ARM dynamic loader found: the programs cannot start"]
             + ["%s not found" % name for name in LIBRARIES]
             + ["no device tool /usr/bin/st: lensrail cannot read or move the lens"]),
            ("missing library", lambda r: (armhf(r), r.remove(uhf + "libecore_input.so.1")),
             "armhf", {}, True, ["  libecore_input.so.1  not found"],
             ["libecore_input.so.1 not found"]),
            ("missing libpthread", lambda r: (armhf(r), r.remove(hf + "libpthread.so.0")),
             "armhf", {}, True, [], ["libpthread.so.0 not found"]),
            ("library on LD_LIBRARY_PATH", library_path_only, "armhf",
             {"LD_LIBRARY_PATH": "/nowhere::/opt/efl/lib"}, True,
             ["  libelementary.so.1   /opt/efl/lib/libelementary.so.1"], []),
            ("library off LD_LIBRARY_PATH", library_path_only, "armhf", {}, True, [],
             ["libelementary.so.1 not found"]),
            ("ld.so.conf folders", own_folders, "armhf", {}, True,
             ["  libevas.so.1         %slibevas.so.1" % uhf,
              "  libecore.so.1        /opt/efl/lib/libecore.so.1"], []),
            ("no st", lambda r: (armhf(r), r.remove("/usr/bin/st")), "armhf", {}, True,
             ["device tool: no /usr/bin/st"],
             ["no device tool /usr/bin/st: lensrail cannot read or move the lens"]),
            ("st not executable", lambda r: (armhf(r), os.chmod(r.path + "/usr/bin/st", 0o644)),
             "armhf", {}, True, [],
             ["no device tool /usr/bin/st: lensrail cannot read or move the lens"]),
            ("no DISPLAY", armhf, "armhf", {"DISPLAY": None}, True, ["DISPLAY:     not set"],
             ["DISPLAY is not set: set it to the camera's X display (often DISPLAY=:0)"]),
            ("empty DISPLAY", armhf, "armhf", {"DISPLAY": ""}, True, [],
             ["DISPLAY is not set: set it to the camera's X display (often DISPLAY=:0)"]),
        ]
        for shell in ("dash", "busybox"):
            for name, camera, abi, env, theme, lines, wrong in cases:
                with self.subTest(shell=shell, case=name):
                    self.setUp()
                    root = Root(os.path.join(self.dir, "root"))
                    os.makedirs(root.path)
                    camera(root)
                    status, out = self.run_check(shell, self.bundle(abi, theme), root.path, env)
                    for line in lines:
                        self.assertIn(line, out.splitlines())
                    self.assertEqual(problems(out), wrong, out)
                    self.assertEqual(status, 1 if wrong else 0, out)
                    if not wrong:
                        self.assertEqual(out.splitlines()[-1],
                                         "All is well: camscript 0.1 can run here.")

    def test_programs_that_cannot_run(self):
        root = Root(os.path.join(self.dir, "root"))
        debian(root, "armhf", "2.36", HARD)
        script = self.bundle("armhf")
        bin = os.path.dirname(script)
        os.chmod(os.path.join(bin, "askyes"), 0o644)
        os.remove(os.path.join(bin, "flashnote"))
        for shell in ("dash", "busybox"):
            with self.subTest(shell=shell):
                status, out = self.run_check(shell, script, root.path, {})
                self.assertEqual(status, 1)
                self.assertIn("bin/:        %s, programs can run there" % bin, out.splitlines())
                self.assertEqual(problems(out), ["missing from %s: flashnote" % bin,
                                                 "not executable in %s: askyes" % bin])

    @unittest.skipUnless(os.geteuid() == 0, "mounting a card noexec needs root")
    def test_card_mounted_noexec(self):
        # The bundle on a tmpfs mounted noexec, in a mount namespace of its
        # own: run by its path, the check cannot start; through sh, it says why.
        root = Root(os.path.join(self.dir, "root"))
        debian(root, "armhf", "2.36", HARD)
        card = os.path.join(self.dir, "card")
        os.mkdir(card)
        bin = os.path.join(card, "camscript-" + VERSION, "bin")
        run = ('mount -t tmpfs -o noexec card "$1" && cp -a "$2" "$1/" && '
               '{ "$3/camscript-check"; echo "direct $?"; dash "$3/camscript-check"; '
               'echo "through sh $?"; }')
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", run,
                            "sh", card, os.path.dirname(os.path.dirname(self.bundle("armhf"))),
                            bin],
                           env=dict(os.environ, CAMSCRIPT_CHECK_ROOT=root.path, DISPLAY=":0"),
                           capture_output=True, text=True, timeout=60)
        self.assertIn("Permission denied", r.stderr)
        self.assertIn("direct 126", r.stdout.splitlines())
        self.assertIn("through sh 1", r.stdout.splitlines())
        self.assertIn("bin/:        %s, programs cannot run there" % bin, r.stdout.splitlines())
        self.assertEqual(problems(r.stdout.replace("\nthrough sh 1\n", "\n")),
                         ["programs cannot run from %s (a card mounted noexec, or without "
                          "execute permission?): mount it with exec, or unpack the bundle into "
                          "a folder that allows it" % bin])

    def test_theme_beside_bin(self):
        root = Root(os.path.join(self.dir, "root"))
        debian(root, "armhf", "2.36", HARD)
        script = self.bundle("armhf", theme=False)
        theme = os.path.join(os.path.dirname(script), "..", "share", "camscript",
                             "camscript.edj")
        for shell in ("dash", "busybox"):
            with self.subTest(shell=shell):
                status, out = self.run_check(shell, script, root.path, {})
                self.assertEqual(status, 1)
                self.assertIn("theme:       no " + theme, out.splitlines())
                self.assertEqual(problems(out), ["no theme at %s: keep bin/ and share/ of the "
                                                 "bundle side by side" % theme])
                # Run from its own folder, it names the theme from there.
                r = subprocess.run(["dash", "camscript-check"], cwd=os.path.dirname(script),
                                   env=dict(os.environ, CAMSCRIPT_CHECK_ROOT=root.path,
                                            DISPLAY=":0"), capture_output=True, text=True)
                self.assertIn("no theme at ./../share/camscript/camscript.edj", r.stdout)


if __name__ == "__main__":
    unittest.main()
