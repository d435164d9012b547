#!/usr/bin/env python3
"""rvreport as a person uses it: its exit codes, messages and exports.

  cli_test.py RVREPORT SAMPLE_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

RVREPORT, SAMPLES = sys.argv[1], sys.argv[2]


def rvreport(*args, stdin=b""):
    return subprocess.run([RVREPORT, *args], input=stdin, capture_output=True, timeout=30)


def sample(name):
    return os.path.join(SAMPLES, name)


class Cli(unittest.TestCase):
    def test_reports_compared_with_a_baseline(self):
        done = rvreport("--baseline", "2", sample("rvtext32mem.txt"), sample("rvtext32.txt"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"rvtext32.txt ran ", done.stdout)
        self.assertIn(b" times faster than " + sample("rvtext32mem.txt").encode(), done.stdout)

    def test_exports(self):
        with tempfile.TemporaryDirectory() as folder:
            chart = os.path.join(folder, "chart.svg")
            done = rvreport("--json", "--svg", chart, sample("rvtext32.txt"), sample("memo.txt"))
            self.assertEqual(done.returncode, 0, done.stderr)
            data = json.loads(done.stdout)
            self.assertEqual([len(r["runs"]) for r in data["reports"]], [1, 3])
            with open(chart) as svg:
                self.assertTrue(svg.read().startswith("<svg"))
        self.assertTrue(rvreport("--csv", sample("rvtext16.txt")).stdout.startswith(b"report,run,"))
        self.assertTrue(rvreport("--markdown", sample("rvtext16.txt")).stdout.startswith(b"| report |"))

    def test_standard_input(self):
        with open(sample("rvtext16.txt"), "rb") as report:
            done = rvreport("-", stdin=report.read())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"(standard input): 1 run", done.stdout)

    def test_bad_input_exits_2_with_a_message(self):
        with tempfile.TemporaryDirectory() as folder:
            truncated = os.path.join(folder, "cut.txt")
            broken = os.path.join(folder, "broken.txt")
            with open(sample("rvtext32.txt"), "rb") as whole:
                lines = whole.read().split(b"\r\n")
            with open(truncated, "wb") as cut:
                cut.write(b"\r\n".join(lines[:11]))
            with open(broken, "wb") as cut:
                cut.write(b"\r\n".join(lines[:5] + [b"5.  10:52:04.123"] + lines[6:]))
            cases = [
                ((os.path.join(folder, "missing.txt"),), b"missing.txt: cannot be read"),
                ((folder,), b"cannot be read"),
                ((truncated,), b"cut.txt:1: the run that starts here has no end line"),
                ((broken,), b"broken.txt:6: time stamp not in the run's plain style"),
                (("--baseline", "3", truncated), b"--baseline is past the last report"),
                (("--bogus", truncated), b"unknown option --bogus"),
                ((), b"no report given"),
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    done = rvreport(*args)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(message, done.stderr)

    def test_help(self):
        done = rvreport("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: rvreport"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
