"""The install recipe of docs/building.md, run as a newcomer would: in a copy
of the sources where tools/install-smoke (whose bar drives the simulator) and
tools/check-man have run before. The installed bar must run the camera's
device tool, /usr/bin/st.
  CAMSCRIPT_SOURCE  the checkout whose docs/building.md and tools are followed
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("CAMSCRIPT_SOURCE",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The tools run before the recipe, each as CI runs it.
BEFORE = [["tools/install-smoke"], ["tools/check-man"]]


def recipe():
    """The command lines of docs/building.md's install block, continuations joined."""
    with open(os.path.join(SOURCE, "docs", "building.md")) as f:
        text = f.read()
    block = re.search(r"\n## Install\n\n```sh\n(.*?)\n```\n", text, re.S).group(1)
    block = block.replace("\\\n", " ")
    return [line.split("#")[0].strip() for line in block.splitlines()]


def recipe_folder():
    return re.search(r"^cmake -S \. -B (\S+) ", recipe()[0]).group(1)


class Recipe(unittest.TestCase):
    def test_no_tool_builds_in_the_recipes_folder(self):
        folder = recipe_folder()
        for d in ["tools", "bench", ".ci"]:
            for name in sorted(os.listdir(os.path.join(SOURCE, d))):
                path = os.path.join(SOURCE, d, name)
                with open(path, "rb") as f:
                    text = f.read().decode("utf-8", "replace")
                used = re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(folder), text)
                self.assertIsNone(used, "%s uses the recipe's folder %s" % (path, folder))

    def test_recipe_after_the_tools_installs_the_default_tool(self):
        work = tempfile.mkdtemp(prefix="camscript-recipe-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        tree = os.path.join(work, "src")
        shutil.copytree(SOURCE, tree, symlinks=True,
                        ignore=lambda d, names: [n for n in names
                                                 if n == ".git" or n.startswith("build")
                                                 or n == "__pycache__"])
        for argv in BEFORE:
            run = subprocess.run(argv, cwd=tree, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, "%s failed:\n%s%s"
                             % (argv[0], run.stdout[-3000:], run.stderr[-3000:]))
        stage = os.path.join(work, "stage")
        for line in recipe():
            if not line or line.startswith("sudo "):
                continue  # the machine's /usr stays as it is: the staged line installs
            line = line.replace("DESTDIR=/tmp/stage ", "DESTDIR=%s " % stage)
            run = subprocess.run(["sh", "-c", line], cwd=tree, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, "%s:\n%s%s" % (line, run.stdout, run.stderr))
        with open(os.path.join(stage, "usr", "bin", "lensrail"), "rb") as f:
            program = f.read()
        for command in [b"/usr/bin/st key touch click 360 240\0", b"/usr/bin/st cap iq af pos\0",
                        b"/usr/bin/st cap iq af mv 255 %d %d\0"]:
            self.assertTrue(command in program, "the installed bar lacks %r" % command)
        self.assertFalse(b"st-sim" in program, "the installed bar names the simulator")


if __name__ == "__main__":
    unittest.main()
