"""Every command of tools/ (the executable files there, so also a new one)
and bench/run answers -h and --help with its usage on standard output and
status 0, and a wrong argument with the usage on standard error and status
2, and does nothing else then: the commands that install, build, start an
X server or an emulator are stand-ins on PATH that note each call."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# What a command runs when it goes to work.
WORK = ["apt-get", "apt", "sudo", "dpkg", "dpkg-query", "cmake", "ctest", "make", "tar", "Xvfb",
        "Xephyr", "evilwm", "xdotool", "qemu-arm", "qemu-system-x86_64", "qemu-system-arm",
        "qemu-img", "unshare", "mount", "clang-format", "clang-tidy", "shellcheck", "mandoc",
        "arm-linux-gnueabihf-readelf", "readelf", "cc", "gcc", "g++"]
# Wrong arguments of some commands besides an unknown option, which every
# command refuses.
WRONG = {
    "tools/arm-emulator": [["armv7", "/tmp"], ["armhf"]],
    "tools/arm-sysroot": [["armv7", "bookworm"], ["armhf", "Bookworm"], ["armhf"]],
    "tools/camera-bundle": [["armv7"], ["--test", "armhf", "x86"]],
    "tools/cross-build": [["armv7"], ["--test", "--keep"]],
    "tools/camera-desk": [[], ["--display"], ["--display", "x1", "s"], ["--card"]],
    "tools/camscript-check.in": [["armhf"]],
    "tools/check-man": [["a", "b"]],
    "tools/check-style": [["a", "b"]],
    "tools/install-smoke": [["a", "b"]],
    "tools/check-fuzz": [["30"]],
    "tools/demo": [["--display"], ["--display", "x"], ["5"], ["--display", "5", "6"]],
    "tools/install-deps": [["Not_a_package"]],
    "tools/package": [["--kep"], ["--keep", "--keep"]],
    "tools/st-sim": [["cap", "iq", "af", "move"], []],
    "tools/test": [["askline"], ["-R"]],
    "tools/check-sanitized": [["-R", "x", "askline"]],
    "tools/flake-hunt": [["--rounds"], ["--rounds", "x"], ["--conditions", "idle"]],
    "tools/suite-sandbox": [[], ["--user"], ["--user", "x:y", "build"]],
    "bench/run": [["--runs"], ["--runs", "x"], ["--arm", "runtime"], ["20"]],
}


def commands():
    found = ["bench/run"]
    for name in sorted(os.listdir(os.path.join(ROOT, "tools"))):
        path = os.path.join(ROOT, "tools", name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            found.append("tools/" + name)
    return found


class Usage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        stubs = os.path.join(self.tmp.name, "stubs")
        os.mkdir(stubs)
        self.calls = os.path.join(self.tmp.name, "calls")
        for name in WORK:
            path = os.path.join(stubs, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> %s\nexit 97\n' % (name, self.calls))
            os.chmod(path, 0o755)
        self.scratch = os.path.join(self.tmp.name, "scratch")
        os.mkdir(self.scratch)
        self.env = dict(os.environ, PATH=stubs + ":" + os.environ["PATH"], TMPDIR=self.scratch,
                        ST_SIM_DIR=os.path.join(self.scratch, "sim"))
        for name in ("DISPLAY", "CAMSCRIPT_BIN", "CAMSCRIPT_SYSROOT", "FUZZ_SECONDS"):
            self.env.pop(name, None)

    def run_command(self, command, args):
        """Runs command from another folder than the checkout's top."""
        r = subprocess.run([os.path.join(ROOT, command)] + args, cwd=self.scratch, env=self.env,
                           capture_output=True, text=True, timeout=60)
        calls = ""
        if os.path.exists(self.calls):
            calls = open(self.calls).read()
            os.remove(self.calls)
        left = os.listdir(self.scratch)
        shutil.rmtree(self.scratch)
        os.mkdir(self.scratch)
        self.assertEqual(calls.splitlines()[:1], [], "%s %s went to work" % (command, args))
        self.assertEqual(left, [], "%s %s left files" % (command, args))
        return r

    def test_help_on_standard_output(self):
        for command in commands():
            name = os.path.basename(command).removesuffix(".in")
            for option in ("-h", "--help"):
                with self.subTest(command=command, option=option):
                    r = self.run_command(command, [option])
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertIn(name, r.stdout)
                    self.assertGreater(len(r.stdout.splitlines()), 1, r.stdout)

    def test_wrong_arguments_give_the_usage_on_standard_error(self):
        for command in commands():
            usage = self.run_command(command, ["--help"]).stdout
            for args in [["--no-such-option"]] + WRONG.get(command, []):
                with self.subTest(command=command, args=args):
                    r = self.run_command(command, args)
                    self.assertEqual((r.returncode, r.stdout), (2, ""), r.stderr)
                    self.assertTrue(r.stderr.endswith(usage), r.stderr)


if __name__ == "__main__":
    unittest.main()
