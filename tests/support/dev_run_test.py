#!/usr/bin/env python3
"""`./dev run PROGRAM > report.txt` as a user runs it, in a copy of the source tree: standard output
holds what the program writes and nothing of the build, and the host build keeps its tests, so that
a later `ctest --preset host` finds them. Both on a fresh tree and on one already configured. And
what it says when it cannot run what it is asked: a name that is no program's, a windowed program
with no display.

  dev_run_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
# The installer is replaced by one that installs nothing and says so on standard output.
INSTALLER = "#!/bin/sh\necho \"install-deps $*: nothing to install\"\n"


def copied_tree(scratch):
    """The source tree copied into `scratch`, without builds, its installer one that installs nothing."""
    tree = os.path.join(scratch, "runvell")
    shutil.copytree(SOURCE, tree, ignore=shutil.ignore_patterns("build", "dist", ".git", "__pycache__"))
    installer = os.path.join(tree, "scripts", "install-deps.sh")
    with open(installer, "w") as script:
        script.write(INSTALLER)
    os.chmod(installer, 0o755)
    return tree


class DevRun(unittest.TestCase):
    def test_report_alone_on_standard_output_and_tests_kept(self):
        with tempfile.TemporaryDirectory(prefix="rvdev-") as scratch:
            tree = copied_tree(scratch)
            for case in ("fresh tree", "configured tree"):
                with self.subTest(case):
                    # rvtext16-win16 stops at its first line: nothing on standard output, its report on
                    # standard error, exit code 105.
                    done = subprocess.run([os.path.join(tree, "dev"), "run", "rvtext16-win16"], cwd=scratch,
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
                    self.assertEqual(done.returncode, 105, done.stderr.decode(errors="replace")[-3000:])
                    self.assertEqual(done.stdout, b"", "standard output is the program's alone")
                    self.assertIn(b"Runtime error 105 at ", done.stderr)
                    listed = subprocess.run(["ctest", "--preset", "host", "-N"], cwd=tree, capture_output=True,
                                            text=True, timeout=120)
                    self.assertEqual(listed.returncode, 0, listed.stdout[-2000:] + listed.stderr)
                    self.assertRegex(listed.stdout, r"Test +#\d+: core_test\n", "the host build still has its tests")

    def test_says_why_it_cannot_run(self):
        # the program asked for, the environment's changes, what standard error says, and what it must not say
        no_display = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None}
        cases = [
            ("nosuch", {}, ["no program named nosuch", "rvtext32", "rvwin32", "rvtext16-dpmi", "rvreport"],
             ["ninja"]),
            ("rvwin32", no_display, ["there is no display", "xvfb-run -a ./dev run rvwin32"],
             ["Reinstalling the application"]),
        ]
        with tempfile.TemporaryDirectory(prefix="rvdev-") as scratch:
            tree = copied_tree(scratch)
            for program, changes, said, unsaid in cases:
                with self.subTest(program):
                    env = {name: value for name, value in os.environ.items() if name not in changes}
                    env.update({name: value for name, value in changes.items() if value is not None})
                    done = subprocess.run([os.path.join(tree, "dev"), "run", program], cwd=scratch, env=env,
                                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertEqual(done.stdout, "")
                    for text in said:
                        self.assertIn(text, done.stderr)
                    for text in unsaid:
                        self.assertNotIn(text, done.stderr)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
