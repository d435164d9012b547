#!/usr/bin/env python3
"""rvreport as a person uses it: its exit codes, messages and exports.

  cli_test.py RVREPORT SAMPLE_DIR
"""
import csv
import html
import io
import json
import os
import pty
import re
import shutil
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


def plain_report(rounds_ms):
    """A plain-style report whose rounds last `rounds_ms`, from 9:00."""
    def stamp(ms):
        return f"{ms // 3600_000}:{ms // 60_000 % 60}:{ms // 1000 % 60}.{ms % 1000}"
    at = 9 * 3600_000
    lines = ["Start ....  " + stamp(at)]
    for number, duration in enumerate(rounds_ms, 1):
        at += duration
        lines.append(f"{number}.  " + stamp(at))
    lines.append("End..  " + stamp(at))
    return "".join(line + "\r\n" for line in lines).encode()


def texts_past_the_edge(svg, folder):
    """The texts of `svg` that Chromium draws past its right edge."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        raise unittest.SkipTest("no chromium on PATH")
    page = os.path.join(folder, "chart.html")
    with open(page, "w", encoding="utf-8") as out:
        out.write("<!DOCTYPE html><meta charset=utf-8><body style=margin:0>" + svg + "<script>"
                  "const svg = document.querySelector('svg'), width = svg.width.baseVal.value;"
                  "const past = [...svg.querySelectorAll('text')].filter(t => {"
                  "  const box = t.getBBox(); return box.x + box.width > width; }).map(t => t.textContent);"
                  "document.body.setAttribute('data-past', JSON.stringify(past));</script>")
    command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               f"--user-data-dir={os.path.join(folder, 'profile')}", "--dump-dom", "file://" + page]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    done = subprocess.run(command, capture_output=True, timeout=90)
    found = re.search(r'data-past="([^"]*)"', done.stdout.decode())
    if found is None:
        raise AssertionError(f"chromium drew no chart: {done.stderr.decode(errors='replace')[-2000:]}")
    return json.loads(html.unescape(found.group(1)))


class Cli(unittest.TestCase):
    def test_reports_compared_with_a_baseline(self):
        done = rvreport("--baseline", "2", sample("rvtext32mem.txt"), sample("rvtext32.txt"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"rvtext32.txt ran ", done.stdout)
        self.assertIn(b" times as fast as " + sample("rvtext32mem.txt").encode(), done.stdout)

    def test_exports(self):
        with tempfile.TemporaryDirectory() as folder:
            chart = os.path.join(folder, "chart.svg")
            done = rvreport("--json", "--svg", chart, sample("rvtext32.txt"), sample("memo.txt"))
            self.assertEqual(done.returncode, 0, done.stderr)
            data = json.loads(done.stdout)
            self.assertEqual([len(r["runs"]) for r in data["reports"]], [1, 3])
            # The fields other tools rely on, as docs/rvreport.md lists them.
            report, run = data["reports"][1], data["reports"][1]["runs"][0]
            self.assertLessEqual({"name", "median_round_seconds", "ratio_to_baseline", "counted_rounds",
                                  "min_round_seconds", "max_round_seconds", "warnings", "runs"}, report.keys())
            self.assertLessEqual({"start_line", "style", "depth", "whole_run_seconds", "min_seconds",
                                  "median_seconds", "max_seconds", "counted_rounds", "rounds"}, run.keys())
            self.assertLessEqual({"round", "seconds", "holds_nested_run", "line"}, run["rounds"][0].keys())
            self.assertEqual(report["counted_rounds"], 59)  # 3 runs, one round holding the nested run
            with open(chart) as svg:
                self.assertTrue(svg.read().startswith("<svg"))
            # An existing chart is drawn again; a file that is not one only when asked.
            notes = os.path.join(folder, "notes.txt")
            with open(notes, "w") as out:
                out.write("notes of the runs\n")
            for args in (["--svg", chart], ["--force", "--svg", notes]):
                with self.subTest(args=args):
                    done = rvreport(*args, sample("rvtext16.txt"))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(args[-1]) as svg:
                        self.assertTrue(svg.read().startswith("<svg"))
        self.assertTrue(rvreport("--csv", sample("rvtext16.txt")).stdout.startswith(b"report,run,"))
        self.assertTrue(rvreport("--markdown", sample("rvtext16.txt")).stdout.startswith(b"| report |"))

    def test_chart_legend_tells_the_reports_apart_and_fits(self):
        # Each report's legend label (the shortest path tails that differ), and every text of the
        # chart inside it as Chromium lays it out.
        long_folder = "a folder whose name is long enough to pass the fixed width of a chart, 1.510 s " * 2
        cases = [
            (["a/rvtext32mem.txt", "b/rvtext32mem.txt"], ["a/rvtext32mem.txt (", "b/rvtext32mem.txt ("]),
            (["x/a/r.txt", "y/a/r.txt", "z/r.txt"], ["x/a/r.txt (", "y/a/r.txt (", "z/r.txt ("]),
            (["r.txt", "r.txt"], ["r.txt #1 (", "r.txt #2 ("]),
            (["short.txt", long_folder + "/r.txt"], ["short.txt (", "r.txt ("]),
            ([long_folder + "/r.txt", "c/" + long_folder + "/r.txt"], [long_folder + "/r.txt (",
                                                                       "c/" + long_folder + "/r.txt ("]),
        ]
        with open(sample("rvtext32.txt"), "rb") as report:
            text = report.read()
        for names, labels in cases:
            with self.subTest(names=names), tempfile.TemporaryDirectory() as folder:
                for name in names:
                    os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                    with open(os.path.join(folder, name), "wb") as out:
                        out.write(text)
                chart = os.path.join(folder, "chart.svg")
                done = subprocess.run([os.path.abspath(RVREPORT), "--svg", chart, *names], cwd=folder, capture_output=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(chart, encoding="utf-8") as svg:
                    drawn = svg.read()
                legend = [t for t in ElementTree.fromstring(drawn).itertext() if t.endswith(" s)")]
                self.assertEqual(len(legend), len(labels), legend)
                for label, wanted in zip(legend, labels):
                    self.assertTrue(label.startswith(wanted), (label, wanted))
                self.assertEqual(texts_past_the_edge(drawn, folder), [])

    def test_standard_input(self):
        # Read as "-", and when no file is named and standard input is not a terminal.
        with open(sample("rvtext16.txt"), "rb") as report:
            text = report.read()
        for args in (["-"], [], ["--csv"]):
            with self.subTest(args=args):
                done = rvreport(*args, stdin=text)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(b"(standard input)" + (b"," if args == ["--csv"] else b": 1 run"), done.stdout)
        # A terminal: nothing is waiting there, so no file named is a mistake.
        leader, follower = pty.openpty()
        try:
            done = subprocess.run([RVREPORT], stdin=follower, capture_output=True, timeout=30)
        finally:
            os.close(follower)
            os.close(leader)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"rvreport: no report given", done.stderr)

    def test_bad_input_exits_2_with_a_message(self):
        with tempfile.TemporaryDirectory() as folder:
            truncated = os.path.join(folder, "cut.txt")
            whole, other, notes = (os.path.join(folder, name) for name in ("mem.txt", "regs.txt", "notes.txt"))
            for path, name in ((whole, "rvtext32mem.txt"), (other, "rvtext32.txt")):
                with open(sample(name), "rb") as report, open(path, "wb") as out:
                    out.write(report.read())
            with open(notes, "wb") as out:
                out.write(b"notes of the runs\n")
            os.symlink(whole, os.path.join(folder, "link.txt"))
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
                (("--json", "--csv", truncated), b"--json and --csv ask for two outputs: give one"),
                (("--markdown", "--json", truncated), b"--markdown and --json ask for two outputs: give one"),
                (("--", "--json"), b"--json: cannot be read: No such file or directory"),
                ((), b"(standard input): holds no run: it is empty"),
                (("--svg", whole, other), b"mem.txt: --svg would write over a file that is not an SVG chart"),
                (("--svg", whole, whole), b"mem.txt: --svg would write over a report it reads"),
                (("--svg", os.path.join(folder, "link.txt"), whole), b"link.txt: --svg would write over a report"),
                (("--force", "--svg", other, whole, other), b"regs.txt: --svg would write over a report it reads"),
                (("--svg", notes, whole), b"notes.txt: --svg would write over a file that is not an SVG chart; "
                                          b"--force writes over it"),
            ]
            # (arguments, the file standard input reads, what standard error says)
            redirected = [
                (("--force", "--svg", whole), whole, b"mem.txt: --svg would write over a report it reads"),
                (("--force", "--svg", whole, "-"), whole, b"mem.txt: --svg would write over a report it reads"),
            ]
            def contents():
                files = {}
                for name in os.listdir(folder):
                    with open(os.path.join(folder, name), "rb") as file:
                        files[name] = file.read()
                return files
            before = contents()
            for args, message in cases:
                with self.subTest(args=args):
                    done = rvreport(*args)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(contents(), before, "a refused command touches no file")
            for args, stdin, message in redirected:
                with self.subTest(args=args, stdin=stdin), open(stdin, "rb") as source:
                    done = subprocess.run([RVREPORT, *args], stdin=source, capture_output=True, timeout=30)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(contents(), before, "a refused command touches no file")

    def test_an_option_error_is_one_line_and_a_pointer_to_help(self):
        pointer = b'Try "rvreport --help" for the options.\n'
        cases = [
            (["--bogus", sample("rvtext16.txt")], b"rvreport: unknown option --bogus\n"),
            (["--baseline", "x", sample("rvtext16.txt")], b"rvreport: --baseline needs a report number from 1\n"),
            (["--baseline", "2", sample("rvtext16.txt")], b"rvreport: --baseline is past the last report\n"),
            (["--json", "--csv", sample("rvtext16.txt")], b"rvreport: --json and --csv ask for two outputs: give one\n"),
            ([sample("rvtext16.txt"), "--svg"], b"rvreport: --svg needs a value\n"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                done = rvreport(*args)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, problem + pointer)

    def test_one_file_given_twice_is_a_warning(self):
        # By the file it is: the same name, a link to it, or standard input redirected from it.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "r.txt")
            shutil.copy(sample("rvtext32.txt"), path)
            os.symlink(path, os.path.join(folder, "link.txt"))
            other = os.path.join(folder, "other.txt")
            shutil.copy(sample("rvtext32.txt"), other)
            warning = "rvreport: warning: {second} is {first}, read again: reports {a} and {b} are one file"
            cases = [
                ([path, path], None, warning.format(second=path, first=path, a=1, b=2)),
                ([other, path, os.path.join(folder, "link.txt")], None,
                 warning.format(second=os.path.join(folder, "link.txt"), first=path, a=2, b=3)),
                ([path, "-"], path, warning.format(second="(standard input)", first=path, a=1, b=2)),
                ([path, other], None, None),
            ]
            for args, stdin, message in cases:
                with self.subTest(args=args, stdin=stdin):
                    with open(stdin or os.devnull, "rb") as source:
                        done = subprocess.run([RVREPORT, "--json", *args], stdin=source, capture_output=True,
                                              timeout=30)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    warnings = json.loads(done.stdout)["comparison_warnings"]
                    if message is None:
                        self.assertNotIn(b"read again", done.stderr)
                        self.assertEqual(warnings, [])
                    else:
                        self.assertIn(message.encode(), done.stderr)
                        self.assertIn(message[len("rvreport: warning: "):], warnings)
        # Standard input named twice cannot be read twice.
        done = rvreport("-", "-", stdin=b"")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"rvreport: - (standard input) is named twice: it is read once\n", done.stderr)

    def test_unsteady_rounds_in_every_output(self):
        # Rounds 16 to 20 slower than the 15 before them (a shift), and a round far out in another run.
        shifted = [1420 + 100 * ((i * 7) % 15) // 14 for i in range(15)] + [1760, 1812, 1865, 1917, 1970]
        far_out = [1200 + 100 * ((i * 7) % 20) // 19 for i in range(20)]
        far_out[10] = 14204
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, name) for name in ("shifted.txt", "far.txt")]
            for path, rounds in zip(paths, (shifted, far_out)):
                with open(path, "wb") as out:
                    out.write(plain_report(rounds))

            def rows(out):
                return [(row["round"], row["outlier"], row["run_shift_at_round"])
                        for row in csv.DictReader(io.StringIO(out.decode()))]
            outputs = [
                ([], lambda out: b"round 16       1.760 s\n" in out and b"round 11      14.204 s\n" in out),
                (["--json"], lambda out: [(run["shift_at_round"], run["outlier_rounds"], run["rounds"][10]["outlier"])
                                          for report in json.loads(out)["reports"] for run in report["runs"]]
                 == [(16, [], False), (None, [11], True)]),
                (["--csv"], lambda out: (rows(out)[15], rows(out)[30]) == (("16", "no", "16"), ("11", "yes", ""))),
                (["--markdown"], lambda out: b"| rounds shift at round 16 |" in out and b"| round 11 far out |" in out),
                (["--summary"], lambda out: out.decode().splitlines()[:2] == [
                    f"{paths[0]}: 1 run, 20 rounds: min 1.420 s, Q1 1.453 s, median 1.488 s, Q3 1.580 s, max 1.970 s "
                    "(IQR 0.127 s)",
                    f"{paths[1]}: 1 run, 20 rounds: min 1.200 s, Q1 1.225 s, median 1.252 s, Q3 1.280 s, max 14.204 s "
                    "(IQR 0.055 s)"] and b"round  1" not in out),
                (["--summary", "--markdown"], lambda out: b"| report | run |" not in out and
                 b"| report | runs |" in out),
            ]
            warnings = [f"rvreport: warning: {paths[0]}: run 1 (line 1): rounds 16 to 20 took 1.760 to 1.970 s "
                        "against 1.420 to 1.520 s before: the run slowed down part way".encode(),
                        f"rvreport: warning: {paths[1]}: run 1 (line 1): round 11 took 14.204 s, outside Q1 - 3 IQR "
                        "to Q3 + 3 IQR".encode()]
            for args, shows in outputs:
                with self.subTest(args=args):
                    done = rvreport(*args, *paths)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertTrue(shows(done.stdout), done.stdout.decode())
                    for warning in warnings:
                        self.assertIn(warning, done.stderr)
            for option in ("--json", "--csv"):
                with self.subTest(option=option):
                    done = rvreport("--summary", option, *paths)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(f"rvreport: --summary shortens the text and Markdown outputs, not {option}\n"
                                  .encode(), done.stderr)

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
            # Every output says the report was cut, and where.
            with tempfile.TemporaryDirectory() as charts:
                chart = os.path.join(charts, "chart.svg")
                outputs = [
                    ([], lambda out: b"ten.txt: 1 run, cut at line 12: only what comes before it counts" in out),
                    (["--json"], lambda out: json.loads(out)["reports"][0]["cut_line"] == 12),
                    (["--csv"], lambda out: {row["report_cut_line"] for row in csv.DictReader(
                        io.StringIO(out.decode()))} == {"12"}),
                    (["--markdown"], lambda out: b"ten.txt was cut at line 12: only what comes before it" in out),
                    (["--svg", chart], lambda out: b"ten.txt (1.500 s, cut)" in open(chart, "rb").read()),
                ]
                for args, says_cut in outputs:
                    with self.subTest(args=args):
                        done = rvreport("--partial", *args, ten_rounds)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertTrue(says_cut(done.stdout), done.stdout)
            # Still refused: no round line yet, or cut inside a nested run.
            for path in (cut("start.txt", lines[:1]), cut("nested.txt", lines[:3] + lines[:2])):
                with self.subTest(path=path):
                    done = rvreport("--partial", path)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(b"no end line (truncated report)", done.stderr)
                    self.assertNotIn(b"--partial reads", done.stderr, "--partial was given and reads nothing")

    def test_the_cut_hint_only_where_partial_reads_the_cut(self):
        # A report whose last line, a start or end line, has no line end: without --partial it is
        # refused, and the hint to give --partial is there exactly where --partial reads the report.
        lines = sample_lines("rvtext32.txt")[:22]
        cut_start, cut_end = b"Start ....  10:5", b"End..  10:53:4.6"
        # (what, the report, whether --partial reads it)
        cases = [("a start line cut after a whole run", b"\r\n".join(lines + [cut_start]), True),
                 ("the end line cut after round 20", b"\r\n".join(lines[:21] + [cut_end]), True),
                 ("a start line cut in a run after its round 2", b"\r\n".join(lines[:3] + [cut_start]), True),
                 ("the end line cut before any round line", b"\r\n".join(lines[:1] + [cut_end]), False),
                 ("a start line cut before any round line", b"\r\n".join(lines[:1] + [cut_start]), False),
                 ("a start line cut inside a nested run", b"\r\n".join(lines[:3] + lines[:2] + [cut_start]), False)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.txt")
            for what, content, partial_reads in cases:
                with self.subTest(what):
                    with open(path, "wb") as out:
                        out.write(content)
                    self.assertEqual(rvreport("--partial", path).returncode, 0 if partial_reads else 2)
                    done = rvreport(path)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(b"the last line has no line end: cut, its stamp is not read (truncated report)",
                                  done.stderr)
                    self.assertEqual(b"--partial reads" in done.stderr, partial_reads, done.stderr)

    def test_reports_as_saved_cut_or_joined(self):
        # Each input as a person may hand it over: the exit code, and what must (and must not) be in
        # standard output (out) or standard error (err).
        def sample_bytes(name):
            with open(sample(name), "rb") as report:
                return report.read()

        text32, text32mem, text16, memo = map(sample_bytes, ("rvtext32.txt", "rvtext32mem.txt", "rvtext16.txt",
                                                             "memo.txt"))
        lines = sample_lines("rvtext32.txt")[:22]

        def each_line(change):
            return b"\r\n".join(change(line) for line in lines) + b"\r\n"

        cut_in_round_9 = b"\r\n".join(lines[:9] + [b"9.  10:52:47.1"])  # round 9 was 10:52:47.132
        cut_in_end = b"\r\n".join(lines[:21] + [b"End..  10:53:4.6"])  # the end line was 10:53:4.622
        cases = [
            ("cut inside a round's stamp", cut_in_round_9, ["--partial"], 0,
             [("out", b"round  8       1.496 s"), ("out", b"cut at line 10"), ("out", b"cut after round 8")],
             [b"round  9"]),
            ("cut inside a round's stamp, whole wanted", cut_in_round_9, [], 2,
             [("err", b"x.txt:1: the run that starts here has no end line (truncated report)")], []),
            ("cut inside the end line's stamp", cut_in_end, ["--partial"], 0,
             [("out", b"whole run 31.127 s"), ("out", b"cut after round 20"), ("out", b"cut at line 22")], []),
            ("cut inside the end line's stamp, whole wanted", cut_in_end, [], 2,
             [("err", b"x.txt:22: the last line has no line end: cut, its stamp is not read (truncated report)")],
             []),
            ("a start line cut inside its stamp", b"Start ....  17:", ["--partial"], 2,
             [("err", b"x.txt:1: a start line cut inside its stamp, before any round: no run to read")], []),
            ("a start line cut inside its stamp, whole wanted", b"Start ....  17:", [], 2,
             [("err", b"x.txt:1: a start line cut inside its stamp, before any round: no run to read")], []),
            ("cut after a whole round line", b"\r\n".join(lines[:11]) + b"\r\n", [], 2,
             [("err", b"x.txt:1: the run that starts here has no end line (truncated report); --partial reads its "
                      b"rounds so far")], []),
            ("a line end cut between CR and LF", text32 + b"\r", [], 0, [("out", b"whole run 31.127 s")], []),
            ("two programs' reports joined", text32 + text32mem, [], 0,
             [("err", b"run 1 (line 1) 1.520 s and run 2 (line 23) 10.787 s"), ("out", b"2 runs")], []),
            ("plain and padded runs joined", text32 + text16, [], 0,
             [("err", b"stamp styles: run 1 (line 1) plain, run 2 (line 23) padded")], []),
            ("UTF-16 LE", "\ufeff".encode("utf-16-le") + memo.decode().encode("utf-16-le"), [], 0,
             [("out", b"3 runs"), ("out", b"whole run 31.127 s")], []),
            ("UTF-16 BE", "\ufeff".encode("utf-16-be") + memo.decode().encode("utf-16-be"), [], 0,
             [("out", b"3 runs"), ("out", b"whole run 31.127 s")], []),
            ("indented", each_line(lambda line: b" \t  " + line), [], 0, [("out", b"whole run 31.127 s")], []),
            ("quoted", each_line(lambda line: b"> " + line), [], 0, [("out", b"whole run 31.127 s")], []),
            ("quoted twice", each_line(lambda line: b"> > " + line), [], 0, [("out", b"whole run 31.127 s")], []),
            ("trailing blanks", each_line(lambda line: line + b" \t "), [], 0, [("out", b"whole run 31.127 s")], []),
            ("UTF-16 without its byte-order mark", memo.decode().encode("utf-16-le"), [], 2,
             [("err", b'x.txt: holds no run: line 1 "N\\x00o\\x00t'),
              ("err", b"holds NUL bytes (UTF-16 text without a byte-order mark?)")], []),
            ("a start line misspelt", b"Start ... 10:52:33.495\r\n" + b"\r\n".join(lines[1:]) + b"\r\n", [], 2,
             [("err", b"x.txt:22: an end line with no run started; line 1 \"Start ... 10:52:33.495\" begins like "
                      b"a start line but is not \"Start ....  \" and a time stamp")], []),
            ("no report at all", b"\r\n  \r\nDear all,\r\n", [], 2,
             [("err", b"x.txt: holds no run: line 3 \"Dear all,\" is the first line that is not blank")], []),
            ("a line past the limit", text32 + b"x" * (1 << 21) + b"\r\n", [], 2,
             [("err", b"x.txt:23: a line longer than 1 MiB, the most rvreport reads")], []),
        ]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.txt")
            for what, content, args, code, wanted, unwanted in cases:
                with self.subTest(what):
                    with open(path, "wb") as out:
                        out.write(content)
                    done = rvreport(*args, path)
                    streams = {"out": done.stdout, "err": done.stderr}
                    self.assertEqual(done.returncode, code, done.stderr)
                    for stream, text in wanted:
                        self.assertIn(text, streams[stream], stream)
                    for text in unwanted:
                        self.assertNotIn(text, done.stdout)
        # Past the file limit, from a file and from standard input: read no further than it.
        for args in (["/dev/zero"], ["-"]):
            with self.subTest(args=args), open("/dev/zero", "rb") as zeros:
                done = subprocess.run([RVREPORT, *args], stdin=zeros, capture_output=True, timeout=30)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b"cannot be read: larger than 64 MiB, the most rvreport reads", done.stderr)

    def test_a_windows_memo_compared_with_a_text_programs_report(self):
        done = rvreport(sample("memo.txt"), sample("rvtext32.txt"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"compares a window's runs with a text program's: " + sample("memo.txt").encode() +
                      b" runs 1 (line 2), 2 (line 24) and 3 (line 25) are a window's memo (nested runs); " +
                      sample("rvtext32.txt").encode() + b" run 1 (line 1) a text program's report (one run alone)",
                      done.stderr)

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
                (b"a | b \xff.txt", "--markdown", markdown_cells, lambda widths: widths == {8, 15}),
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
        # The man page is made of this text: a line that reads "this text" says nothing there.
        self.assertIn(b"  --help         print a summary of the options and exit\n", done.stdout)
        self.assertNotIn(b"this text", done.stdout)

    def test_version_is_the_projects(self):
        with open(os.path.join(SAMPLES, "..", "..", "..", "CMakeLists.txt")) as cmake:
            version = re.search(r"project\(runvell VERSION ([0-9.]+)", cmake.read()).group(1)
        done = rvreport("--version")
        self.assertEqual((done.returncode, done.stdout), (0, f"rvreport {version}\n".encode()))

    def test_options_end_at_a_double_dash(self):
        with open(sample("rvtext16.txt"), "rb") as report:
            text = report.read()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "--csv")
            with open(path, "wb") as out:
                out.write(text)
            done = subprocess.run([os.path.abspath(RVREPORT), "--", "--csv"], cwd=folder, capture_output=True,
                                  timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith(b"--csv: 1 run\n"), done.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
