"""tools/check-camera-build on small ARM programs of both ABIs, each of which
breaks one of its rules, beside ones that keep them: the check must fail
exactly where a program needs more of the camera than its C library of
GLIBC_2.4 and EFL's listed functions. The programs are built as the camera
toolchain builds (the forced include and the linked object of cmake/), but
against the cross compilers' own, newer C library: what the toolchain's
binding leaves newer than 2.4 shows here too."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "tools", "check-camera-build")
LIST = os.path.join(ROOT, "tools", "toolkit-functions.txt")
CMAKE = os.path.join(ROOT, "cmake")
COMPILERS = {"armhf": "arm-linux-gnueabihf-g++", "armel": "arm-linux-gnueabi-g++"}
RUNTIME = ["-static-libstdc++", "-static-libgcc", "-Wl,--as-needed"]
# What the camera toolchain adds against a C library of 2.34 or newer.
CAMERA = RUNTIME + ["-include", os.path.join(CMAKE, "camera-glibc.h"),
                    os.path.join(CMAKE, "camera-glibc.cpp"), "-Wl,--wrap=__libc_start_main",
                    "-Wl,--hash-style=both"]

# The calls whose default versions are newer than 2.4 in today's C library.
C_LIBRARY = r'''
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
extern char **environ;
int main(int argc, char **argv)
{
  struct stat st;
  pid_t pid;
  char *args[] = {argv[0], NULL};
  if (argc > 5)
    posix_spawn(&pid, "/bin/true", NULL, NULL, args, environ);
  printf("%d %d %d\n", stat(argv[0], &st), fcntl(0, F_GETFD),
         fstatat(AT_FDCWD, argv[0], &st, AT_SYMLINK_NOFOLLOW));
  return 0;
}
'''
# The C++ runtime, linked in: on armel it reads __libc_single_threaded.
CXX_RUNTIME = r'''
#include <cstdio>
#include <typeinfo>
struct B { virtual ~B() {} virtual int f() { return 1; } };
struct D : B { int f() override { return 2; } };
int main(int argc, char **argv)
{
  B *b = argc > 5 ? new B : new D;
  std::printf("%s %d\n", typeid(*b).name(), dynamic_cast<D *>(b) ? b->f() : 0);
  delete b;
  return argv[0][0] == 0;
}
'''
# A thread: its calls are in libpthread.so.0 before glibc 2.34.
THREAD = r'''
#include <pthread.h>
static void *body(void *) { return 0; }
int main(void)
{
  pthread_t t;
  return pthread_create(&t, 0, body, 0) || pthread_join(t, 0);
}
'''
# Stands in for an EFL library: a few symbols under the names EFL gives them.
STUB = "extern \"C\" {\n" \
       "void evas_object_show(void *) {}\n" \
       "void evas_object_size_hint_align_set(void *, double, double) {}\n" \
       "void *evas_object_image_add(void *e) { return e; }\n" \
       "void *evas_object_smart_clipped_class_get(void) { return 0; }\n" \
       "void *efl_ui_win_class_get(void) { return 0; }\n" \
       "void *efl_ref(void *o) { return o; }\n" \
       "void *eo_do_super(void *o) { return o; }\n" \
       "int efreet_cache_update;\n" \
       "}\n"


def calling(*symbols):
    lines = ["extern \"C\" void *%s();" % s for s in symbols]
    calls = " + ".join("(%s() != 0)" % s for s in symbols)
    return "\n".join(lines) + "\nint main(void) { return %s; }\n" % calls


WEAK_TOOLKIT = ("extern \"C\" int efreet_cache_update __attribute__((weak));\n"
                "int main(void) { if (&efreet_cache_update) efreet_cache_update = 0; return 0; }\n")
WEAK_UNLISTED = ("extern \"C\" void efreet_icon_path_find(void) __attribute__((weak));\n"
                 "int main(void) { if (efreet_icon_path_find) efreet_icon_path_find(); return 0; }\n")
STRONG_WEAK_ONLY = ("extern \"C\" int efreet_cache_update;\n"
                    "int main(void) { efreet_cache_update = 0; return 0; }\n")


class CheckCameraBuild(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="check-camera-build-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])
        with open(os.path.join(self.dir, "stub.cpp"), "w") as f:
            f.write(STUB)

    def library(self, abi, soname):
        path = os.path.join(self.dir, abi, soname.split(".so")[0] + ".so")
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            subprocess.run([COMPILERS[abi], "-shared", "-fPIC", "-Wl,-soname," + soname, "-o", path,
                            os.path.join(self.dir, "stub.cpp")], check=True)
        return ["-L" + os.path.dirname(path), "-l" + os.path.basename(path)[3:-3]]

    def stand_in(self, abi):
        """The toolchain's link-time libpthread.so.0, for the thread calls."""
        path = os.path.join(self.dir, abi, "libpthread.so.0")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([COMPILERS[abi], "-x", "c", "-shared", "-nostdlib",
                        "-Wl,-soname,libpthread.so.0",
                        "-Wl,--version-script=" + os.path.join(CMAKE, "camera-libpthread.map"),
                        os.path.join(CMAKE, "camera-libpthread.c"), "-o", path], check=True)
        return path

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
        for abi, compiler in COMPILERS.items():
            evas = self.library(abi, "libevas.so.1")
            cases = [  # program, source, link flags, what the check says (None: passes)
                ("plain", C_LIBRARY, CAMERA, None),
                ("unbound", C_LIBRARY, RUNTIME,
                 "unbound: imports __libc_start_main@GLIBC_2.34, newer than GLIBC_2.4"),
                ("unbound-call", C_LIBRARY, RUNTIME,
                 "unbound-call: imports fcntl@GLIBC_2.28, newer than GLIBC_2.4"),
                ("gnu-hash-only", C_LIBRARY, CAMERA + ["-Wl,--hash-style=gnu"],
                 "gnu-hash-only: has no SysV hash table (DT_HASH), which the loader of "
                 "glibc before 2.5 needs"),
                ("runtime-linked-in", CXX_RUNTIME, CAMERA, None),
                ("thread", THREAD, CAMERA + [self.stand_in(abi)], None),
                ("thread-in-libc", THREAD, CAMERA,
                 "thread-in-libc: imports pthread_create but does not need libpthread.so.0"),
                ("runtime-shared", CXX_RUNTIME, [],
                 "runtime-shared: needs the C++ runtime libstdc++.so.6"),
                ("runtime-versions", CXX_RUNTIME, [],
                 "runtime-versions: needs the C++ runtime's symbol version GLIBCXX_3.4"),
                ("unwinder-shared", C_LIBRARY, ["-Wl,--no-as-needed", "-lgcc_s"],
                 "unwinder-shared: needs the C++ runtime libgcc_s.so.1"),
                ("other-library", C_LIBRARY, ["-Wl,--no-as-needed", "-latomic"] + CAMERA,
                 "other-library: needs libatomic.so.1, which the camera may lack"),
                ("eo-library", calling("evas_object_show"), self.library(abi, "libeo.so.1") + CAMERA,
                 "eo-library: needs libeo.so.1, which the camera may lack"),
                ("design-call", calling("evas_object_show"), evas + CAMERA, None),
                ("listed-call", calling("evas_object_size_hint_align_set"), evas + CAMERA, None),
                ("unlisted-call", calling("evas_object_show", "evas_object_image_add"),
                 evas + CAMERA, "unlisted-call: imports evas_object_image_add, which is not in "
                 "tools/toolkit-functions.txt (add it there with the evidence that EFL 1.7 had it)"),
                ("macro-class", calling("evas_object_smart_clipped_class_get"), evas + CAMERA,
                 "macro-class: imports evas_object_smart_clipped_class_get, which is not in"),
                ("weak-toolkit", WEAK_TOOLKIT, evas + CAMERA, None),
                ("weak-unlisted", WEAK_UNLISTED, evas + CAMERA,
                 "weak-unlisted: imports efreet_icon_path_find, which is not in"),
                ("strong-weak-only", STRONG_WEAK_ONLY, self.library(abi, "libefreet.so.1") + CAMERA,
                 "strong-weak-only: imports efreet_cache_update without a weak reference"),
                ("eo-class", calling("efl_ui_win_class_get"), evas + CAMERA,
                 "eo-class: imports efl_ui_win_class_get of EFL's Eo interfaces"),
                ("efl-call", calling("efl_ref"), evas + CAMERA,
                 "efl-call: imports efl_ref of EFL's Eo interfaces"),
                ("eo-call", calling("eo_do_super"), evas + CAMERA,
                 "eo-call: imports eo_do_super of EFL's Eo interfaces"),
            ]
            for name, source, flags, said in cases:
                with self.subTest(abi=abi, case=name):
                    program = self.build(abi + "-" + name, source, flags, compiler)
                    status, out, err = self.check(program)
                    said = said and abi + "-" + said
                    if said is None:
                        self.assertEqual((status, err), (0, ""))
                        row = [line.split() for line in out.split("\n\n")[0].splitlines()
                               if line.startswith(abi + "-" + name + " ")]
                        self.assertEqual(len(row), 1, out)
                        self.assertEqual(row[0][1:3], [abi, "2.4"])
                        self.assertIn("libc.so.6", row[0][3:])
                    else:
                        self.assertEqual(status, 1)
                        self.assertIn("check-camera-build: " + said, err)

    def test_beyond_the_design(self):
        # The listed functions that the design does not name are reported,
        # the design's own are not.
        evas = self.library("armel", "libevas.so.1")
        program = self.build("beyond", calling("evas_object_show", "evas_object_size_hint_align_set"),
                             evas + CAMERA, COMPILERS["armel"])
        status, out, err = self.check(program)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("\nbeyond (armel): evas_object_size_hint_align_set\n", out)

    def test_build_machine_program(self):
        program = self.build("native", C_LIBRARY, [], "g++")
        status, out, err = self.check(program)
        self.assertEqual(status, 1)
        self.assertIn("check-camera-build: native: not a 32-bit ARM program\n", err)

    def test_one_bad_program_fails_the_lot(self):
        good = self.build("good", C_LIBRARY, CAMERA)
        bad = self.build("bad", CXX_RUNTIME)
        status, out, err = self.check(good, bad)
        self.assertEqual(status, 1)
        self.assertIn("bad: needs the C++ runtime libstdc++.so.6", err)
        self.assertNotIn("good:", err)
        rows = [line.split()[0] for line in out.split("\n\n")[0].splitlines()]
        self.assertEqual(rows, ["program", "good", "bad"])


class ToolkitList(unittest.TestCase):
    """The list that the check reads: each name is a function or datum that
    the installed EFL declares, once, and each beyond the design's has its
    evidence."""

    def test_names(self):
        headers = []
        for folder in ["elementary-1", "evas-1", "ecore-1", "ecore-input-1"]:
            for top, _, files in os.walk(os.path.join("/usr/include", folder)):
                for f in files:
                    if f.endswith(".h"):
                        with open(os.path.join(top, f), errors="replace") as h:
                            headers.append(h.read())
        text = "\n".join(headers)
        seen = []
        with open(LIST) as f:
            for line in f:
                if not line.strip() or line.startswith("#"):
                    continue
                name, _, evidence = line.strip().partition(" ")
                with self.subTest(name=name):
                    self.assertNotIn(name, seen)
                    seen.append(name)
                    if evidence.strip().startswith("weak only;"):
                        continue  # need not be there at all
                    self.assertRegex(text, r"\b%s\b" % re.escape(name))
                    self.assertTrue(evidence.strip(), "no evidence for " + name)
                    if not evidence.strip().startswith("design"):
                        self.assertRegex(evidence, r"@since 1\.[0-7]\b|no @since")


if __name__ == "__main__":
    unittest.main()
