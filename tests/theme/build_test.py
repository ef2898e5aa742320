"""The theme's build: edje_cc warns on every compile that the theme has no
efl_version line, which it lacks on purpose (an old camera's edje_cc reads
it); the build leaves that one line out of what the user sees, and passes
on anything else edje_cc says."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
THEME = os.path.join(ROOT, "theme", "camscript.edc")
WARNING = "This EDC file was designed for EFL"


class ThemeBuild(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def test_edje_cc_itself_says_it(self):
        r = subprocess.run(["edje_cc", THEME, os.path.join(self.tmp, "t.edj")],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(WARNING, r.stdout + r.stderr)

    def test_the_build_leaves_the_known_line_out(self):
        build = os.path.join(self.tmp, "build")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DBUILD_TESTING=OFF"], check=True,
                       capture_output=True, timeout=120)
        r = subprocess.run(["cmake", "--build", build, "--target", "theme"],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn(WARNING, r.stdout + r.stderr)
        self.assertIn("Compiling the transparent widget styles", r.stdout)
        self.assertTrue(os.path.getsize(os.path.join(build, "share", "camscript",
                                                     "camscript.edj")) > 0)

    def test_other_lines_pass_and_a_failure_fails(self):
        bad = os.path.join(self.tmp, "bad.edc")
        with open(bad, "w") as f:
            f.write("collections { group { name: \"g\"; parts { nonsense; } } }\n")
        r = subprocess.run(["cmake", "-DEDJE_CC=edje_cc", "-DSOURCE=" + bad,
                            "-DOUTPUT=" + os.path.join(self.tmp, "bad.edj"), "-P",
                            os.path.join(ROOT, "theme", "compile.cmake")],
                           capture_output=True, text=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("unhandled keyword nonsense", r.stderr)


if __name__ == "__main__":
    unittest.main()
