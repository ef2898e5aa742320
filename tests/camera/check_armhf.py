"""tools/check-armhf on small armhf programs, each of which breaks one of its
rules, beside ones that keep them: the check must fail exactly where a
program needs more of the camera than its C library and EFL."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "tools", "check-armhf")
CAMERA = ["-static-libstdc++", "-static-libgcc"]  # what the camera build links with

C_LIBRARY = r'''
#include <math.h>
#include <stdio.h>
int main(int argc, char **argv) { printf("%f\n", sqrt(argc)); return argv[0][0]; }
'''
CXX_RUNTIME = r'''
#include <iostream>
#include <string>
int main(int argc, char **argv) { std::string s(argv[0]); std::cout << s << argc; return 0; }
'''
# Stands in for an EFL library: a few symbols under the names EFL gives them.
STUB = "extern \"C\" {\n" \
       "void *evas_object_smart_clipped_class_get(void) { return 0; }\n" \
       "void *efl_ui_win_class_get(void) { return 0; }\n" \
       "void *efl_ref(void *o) { return o; }\n" \
       "void *eo_do_super(void *o) { return o; }\n" \
       "}\n"


def calling(symbol):
    return "extern \"C\" void *%s();\nint main(void) { return %s() != 0; }\n" % (symbol, symbol)


class CheckArmhf(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="check-armhf-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])
        stub = os.path.join(self.dir, "stub.cpp")
        with open(stub, "w") as f:
            f.write(STUB)
        subprocess.run(["arm-linux-gnueabihf-g++", "-shared", "-fPIC", "-Wl,-soname,libevas.so.1",
                        "-o", os.path.join(self.dir, "libevas.so"), stub], check=True)

    def build(self, name, source, flags=(), compiler="arm-linux-gnueabihf-g++"):
        path = os.path.join(self.dir, name)
        with open(path + ".cpp", "w") as f:
            f.write(source)
        subprocess.run([compiler, "-o", path, path + ".cpp"] + list(flags), check=True)
        return path

    def check(self, *programs):
        r = subprocess.run([CHECK] + list(programs), capture_output=True, text=True)
        return r.returncode, r.stdout, r.stderr

    def test_rules(self):
        evas = ["-L" + self.dir, "-levas"]
        cases = [  # program, source, link flags, compiler, what the check says (None: passes)
            ("plain", C_LIBRARY, ["-lm"] + CAMERA, "arm-linux-gnueabihf-g++", None),
            ("runtime-linked-in", CXX_RUNTIME, CAMERA, "arm-linux-gnueabihf-g++", None),
            ("runtime-shared", CXX_RUNTIME, [], "arm-linux-gnueabihf-g++",
             "runtime-shared: needs the C++ runtime libstdc++.so.6"),
            ("runtime-versions", CXX_RUNTIME, [], "arm-linux-gnueabihf-g++",
             "runtime-versions: needs the C++ runtime's symbol version GLIBCXX_3.4"),
            ("unwinder-shared", C_LIBRARY, ["-lm", "-Wl,--no-as-needed", "-lgcc_s"],
             "arm-linux-gnueabihf-g++", "unwinder-shared: needs the C++ runtime libgcc_s.so.1"),
            ("other-library", C_LIBRARY, ["-Wl,--no-as-needed", "-latomic"] + CAMERA,
             "arm-linux-gnueabihf-g++",
             "other-library: needs libatomic.so.1, which the camera may lack"),
            ("macro-symbol", calling("evas_object_smart_clipped_class_get"), evas + CAMERA,
             "arm-linux-gnueabihf-g++", None),
            ("eo-class", calling("efl_ui_win_class_get"), evas + CAMERA, "arm-linux-gnueabihf-g++",
             "eo-class: imports efl_ui_win_class_get of EFL's Eo interfaces"),
            ("efl-call", calling("efl_ref"), evas + CAMERA, "arm-linux-gnueabihf-g++",
             "efl-call: imports efl_ref of EFL's Eo interfaces"),
            ("eo-call", calling("eo_do_super"), evas + CAMERA, "arm-linux-gnueabihf-g++",
             "eo-call: imports eo_do_super of EFL's Eo interfaces"),
            ("build-machine", C_LIBRARY, [], "g++", "build-machine: not a 32-bit ARM program"),
        ]
        for name, source, flags, compiler, said in cases:
            with self.subTest(name):
                program = self.build(name, source, flags, compiler)
                status, out, err = self.check(program)
                if said is None:
                    self.assertEqual((status, err), (0, ""))
                    row = [line.split() for line in out.splitlines() if line.startswith(name + " ")]
                    self.assertEqual(len(row), 1, out)
                    self.assertRegex(row[0][1], r"^2\.[0-9]+$")  # the highest GLIBC version
                    self.assertIn("libc.so.6", row[0][2:])
                else:
                    self.assertEqual(status, 1)
                    self.assertIn("check-armhf: " + said + "\n", err)

    def test_one_bad_program_fails_the_lot(self):
        good = self.build("good", C_LIBRARY, ["-lm"] + CAMERA)
        bad = self.build("bad", CXX_RUNTIME)
        status, out, err = self.check(good, bad)
        self.assertEqual(status, 1)
        self.assertIn("bad: needs the C++ runtime libstdc++.so.6", err)
        self.assertNotIn("good:", err)
        self.assertEqual([line.split()[0] for line in out.splitlines()], ["program", "good", "bad"])


if __name__ == "__main__":
    unittest.main()
