#!/usr/bin/env python3
"""rvreport as a person uses it: its exit codes, messages and exports.

  cli_test.py RVREPORT SAMPLE_DIR
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

RVREPORT, SAMPLES = sys.argv[1], sys.argv[2]


def rvreport(*args, stdin=b""):
    return subprocess.run([RVREPORT, *args], input=stdin, capture_output=True, timeout=30)


def sample(name):
    return os.path.join(SAMPLES, name)


def sample_lines(name):
    with open(sample(name), "rb") as report:
        return report.read().split(b"\r\n")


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
            # The fields other tools rely on, as the README lists them.
            report, run = data["reports"][1], data["reports"][1]["runs"][0]
            self.assertLessEqual({"name", "median_round_seconds", "ratio_to_baseline", "counted_rounds",
                                  "min_round_seconds", "max_round_seconds", "warnings", "runs"}, report.keys())
            self.assertLessEqual({"start_line", "style", "depth", "whole_run_seconds", "min_seconds",
                                  "median_seconds", "max_seconds", "counted_rounds", "rounds"}, run.keys())
            self.assertLessEqual({"round", "seconds", "holds_nested_run", "line"}, run["rounds"][0].keys())
            self.assertEqual(report["counted_rounds"], 59)  # 3 runs, one round holding the nested run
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
            minus_fraction = os.path.join(folder, "minus_fraction.txt")
            minus_minute = os.path.join(folder, "minus_minute.txt")
            lines = sample_lines("rvtext32.txt")
            padded = sample_lines("rvtext16.txt")
            with open(truncated, "wb") as cut:
                cut.write(b"\r\n".join(lines[:11]))
            with open(broken, "wb") as cut:
                cut.write(b"\r\n".join(lines[:5] + [b"5.  10:52:04.123"] + lines[6:]))
            with open(minus_fraction, "wb") as cut:
                cut.write(b"\r\n".join(padded[:3] + [b"03.  11:45:25.-5"] + padded[4:]))
            with open(minus_minute, "wb") as cut:
                cut.write(b"\r\n".join(lines[:3] + [b"3.  10:-5:3.100"] + lines[4:]))
            cases = [
                ((minus_fraction,), b"minus_fraction.txt:4: malformed time stamp \"11:45:25.-5\""),
                ((minus_minute,), b"minus_minute.txt:4: malformed time stamp \"10:-5:3.100\""),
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

    def test_partial_takes_the_rounds_of_a_run_cut_after_a_round_line(self):
        lines = sample_lines("rvtext32.txt")
        whole = rvreport("--partial", "--json", sample("rvtext32.txt"))
        [whole_run] = json.loads(whole.stdout)["reports"][0]["runs"]
        with tempfile.TemporaryDirectory() as folder:
            def cut(name, kept):
                path = os.path.join(folder, name)
                with open(path, "wb") as out:
                    out.write(b"\r\n".join(kept) + b"\r\n")
                return path
            ten_rounds = cut("ten.txt", lines[:11])
            done = rvreport("--partial", "--json", ten_rounds)
            self.assertEqual(done.returncode, 0, done.stderr)
            [run] = json.loads(done.stdout)["reports"][0]["runs"]
            self.assertEqual((run["complete"], whole_run["complete"]), (False, True))
            self.assertEqual(run["rounds"], whole_run["rounds"][:10], "the same rounds as in the whole run")
            # Still refused: no round line yet, or cut inside a nested run.
            for path in (cut("start.txt", lines[:1]), cut("nested.txt", lines[:3] + lines[:2])):
                with self.subTest(path=path):
                    done = rvreport("--partial", path)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(b"no end line (truncated report)", done.stderr)

    def test_a_failed_read_is_not_the_end_of_the_file(self):
        # /proc/self/mem reads fail with EIO at address 0; a directory fails with EISDIR.
        cases = [
            (["/proc/self/mem"], {}, b"/proc/self/mem: cannot be read: Input/output error"),
            (["sh", "-c", 'exec "$0" - <&-', RVREPORT], {}, b"(standard input): cannot be read: Bad file descriptor"),
            (["-"], {"stdin": "/"}, b"(standard input): cannot be read: Is a directory"),
            ([SAMPLES], {}, b"cannot be read: Is a directory"),
        ]
        for args, redirect, message in cases:
            with self.subTest(args=args, **redirect):
                command = args if args[0] == "sh" else [RVREPORT, *args]
                stdin = os.open(redirect.get("stdin", os.devnull), os.O_RDONLY)
                try:
                    done = subprocess.run(command, stdin=stdin, capture_output=True, timeout=30)
                finally:
                    os.close(stdin)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, b"")

    def test_a_failed_write_is_an_error(self):
        many = [sample(name) for name in sorted(os.listdir(SAMPLES))] * 8  # far more than a stdio buffer
        with tempfile.TemporaryDirectory() as folder:
            chart = os.path.join(folder, "chart.svg")
            cases = [
                (["--json", *many], "/dev/full", b"standard output: cannot be written: No space left on device"),
                (["--csv", sample("rvtext16.txt")], "/dev/full", b"standard output: cannot be written"),
                (["--help"], "/dev/full", b"standard output: cannot be written"),
                (["--svg", "/dev/full", sample("rvtext16.txt")], chart, b"/dev/full: cannot be written: No space left"),
            ]
            for args, stdout, message in cases:
                with self.subTest(args=args[:2], stdout=stdout):
                    with open(stdout, "wb") as out:
                        done = subprocess.run([RVREPORT, *args], stdout=out, stderr=subprocess.PIPE, timeout=30)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(message, done.stderr)

    def test_names_are_escaped_for_each_format(self):
        # Each export must stay valid whatever bytes the file's name holds.
        def json_names(out):
            return [report["name"] for report in json.loads(out.decode("utf-8"))["reports"]]

        def csv_names(out):
            return {row["report"] for row in csv.DictReader(io.StringIO(out.decode("utf-8")))}

        def svg_texts(out):
            return "".join(ElementTree.fromstring(out.decode("utf-8")).itertext())

        def markdown_cells(out):
            rows = [line for line in out.decode("utf-8").splitlines() if line.startswith("|")]
            return {len(row.replace("\\|", "").split("|")) for row in rows}

        with open(sample("rvtext16.txt"), "rb") as report:
            text = report.read()
        with tempfile.TemporaryDirectory() as folder:
            cases = [
                (b"\xff\xfe latin-1 \xe9.txt", "--json", json_names, lambda names: "\ufffd" in names[0]),
                (b"a <&> \"b\".txt", "--json", json_names, lambda names: names[0].endswith('a <&> "b".txt')),
                (b"c, \"d\" \xff.txt", "--csv", csv_names, lambda names: len(names) == 1),
                (b"a <&> \xff.txt", "--svg", svg_texts, lambda texts: "a <&> " in texts),
                (b"a | b \xff.txt", "--markdown", markdown_cells, lambda widths: widths == {8}),
            ]
            for name, option, read, check in cases:
                with self.subTest(name=name, option=option):
                    path = os.path.join(os.fsencode(folder), name)
                    with open(path, "wb") as report:
                        report.write(text)
                    chart = os.path.join(folder, "chart.svg")
                    args = ["--svg", chart] if option == "--svg" else [option]
                    done = subprocess.run([RVREPORT, *args, path, path], capture_output=True, timeout=30)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    if option == "--svg":
                        with open(chart, "rb") as svg:
                            out = svg.read()
                    else:
                        out = done.stdout
                    self.assertTrue(check(read(out)), out)

    def test_help(self):
        done = rvreport("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: rvreport"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
