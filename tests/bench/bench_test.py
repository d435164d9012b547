#!/usr/bin/env python3
"""The benchmark's tools: the statistics on samples with a known answer, the summary of a fixed
result set (its JSON against the schema, and the table, the chart and the page from the same
numbers), bench/compare's exit code, bench/run as a person meets it (--help, --list and an
unknown name touch nothing; SIGTERM leaves the old result set and no process), and bench/run end
to end on rvtext32's first two rounds.

  bench_test.py --build-dir DIR [unittest args]
"""
import argparse
import contextlib
import copy
import html
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import xml.etree.ElementTree as ElementTree

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
from runvell import browser, charts, docs_page, figures, intervals, pairs, result_set, shown_sets, summary

ARGS = None
BENCH = os.path.join(ROOT, "bench", "run")


def summarize(results, docs=None):
    command = [sys.executable, os.path.join(ROOT, "bench", "summary"), results,
               "--rvreport", os.path.join(ARGS.build_dir, "rvreport")] + (["--docs", docs] if docs else [])
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(done.stdout + done.stderr)
    with open(os.path.join(results, "summary.json")) as file:
        return json.load(file), done.stdout


def validate(data, schema="summary"):
    """summary.json against bench/summary.schema.json, or runs.json (schema="runs") against its own."""
    with open(os.path.join(ROOT, "bench", f"{schema}.schema.json")) as file:
        jsonschema.validate(data, json.load(file))


def table_rows(markdown, with_method=False):
    """(platform, program) -> the row's cells, from the table of every row; the method's cell left
    out unless asked for."""
    rows = {}
    for line in markdown.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 16 and cells[0] not in ("platform", "---"):
            rows[(cells[0], cells[1])] = cells if with_method else cells[:3] + cells[4:]
    return rows


def fixture_set():
    """A copy of the fixed result set (tests/bench/results), removed after the test."""
    folder = tempfile.mkdtemp(prefix="rvbench-test-")
    results = os.path.join(folder, "results")
    shutil.copytree(os.path.join(HERE, "results"), results)
    return folder, results


def snapshot(*folders):
    """Every file and folder under the folders with its size and modification time. Under the
    source tree, .git and the build folders' insides are left out: other tests write there."""
    seen = {}
    for top in folders:
        for folder, dirs, files in os.walk(top):
            if folder == ROOT:
                dirs[:] = [d for d in dirs if d != ".git"]
            if folder == os.path.join(ROOT, "build"):
                seen.update({os.path.join(folder, d): "folder" for d in dirs})
                dirs[:] = []
            for name in dirs + files:
                path = os.path.join(folder, name)
                info = os.lstat(path)
                seen[path] = (info.st_size, info.st_mtime_ns) if name in files else "folder"
    return seen


def read(path):
    with open(path) as file:
        return file.read()


def changes(before, after):
    """The paths added, removed or changed between two snapshots."""
    return sorted(path for path in before.keys() | after.keys() if before.get(path) != after.get(path))


def processes_with(marker):
    """The processes whose environment holds `marker`: everything a run started inherits it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as file:
                if marker.encode() in file.read():
                    with open(f"/proc/{pid}/cmdline", "rb") as command:
                        found.append(pid + ": " + command.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return found


class Intervals(unittest.TestCase):
    def test_the_interval_of_the_median_on_samples_with_a_known_answer(self):
        # (values, the interval's ends by their ranks among the sorted values, or None).
        cases = [
            (list(range(1, 6)), None),           # 5 values: no 95 % interval exists
            (list(range(1, 7)), (1, 6)),         # 6: the smallest and the largest
            (list(range(1, 11)), (2, 9)),        # 10
            (list(range(1, 13)), (3, 10)),       # 12
            (list(range(1, 21)), (6, 15)),       # 20
            (list(range(1, 101)), (40, 61)),     # 100
        ]
        shuffle = random.Random(19)
        for values, ranks in cases:
            with self.subTest(pairs=len(values)):
                shuffled = [v / 100 for v in values]
                shuffle.shuffle(shuffled)
                found = intervals.median_interval(shuffled)
                expected = (None, None) if ranks is None else (ranks[0] / 100, ranks[1] / 100)
                self.assertEqual((found["low"], found["high"]), expected)
                self.assertAlmostEqual(found["point"], (len(values) + 1) / 200)
                self.assertEqual(found["pairs"], len(values))

    def test_pairing_removes_a_drift_that_moves_both_sides(self):
        # The machine slows by 1.5 % a pair over 30 pairs (45 % in all) while the program costs
        # 1.03 of its kernel; inside a pair the two blocks see the same speed, with 0.2 % noise.
        noise = random.Random(7)
        pairs = []
        for n in range(30):
            speed = 1 + 0.015 * n
            kernel = [1500 * speed * (1 + noise.uniform(-0.002, 0.002)) for _ in range(2)]
            program = [1500 * 1.03 * speed * (1 + noise.uniform(-0.002, 0.002)) for _ in range(2)]
            pairs.append({"kernel_ms": kernel, "program_ms": program})
        found = intervals.paired_estimate(pairs)
        self.assertTrue(1.025 < found["low"] <= 1.03 <= found["high"] < 1.035, found)
        self.assertEqual(intervals.verdict(found["low"], found["high"], (0.98, 1.02)), "above",
                         "the drift is gone: the interval lies wholly above the bound")

    def test_verdicts_from_the_interval_against_the_bounds(self):
        cases = [((0.99, 1.01), "inside"), ((0.95, 0.97), "below"), ((1.03, 1.05), "above"),
                 ((0.97, 0.99), "not resolved"), ((1.01, 1.03), "not resolved"), ((0.97, 1.03), "not resolved"),
                 ((None, None), "not resolved")]
        for (low, high), expected in cases:
            with self.subTest(interval=(low, high)):
                self.assertEqual(intervals.verdict(low, high, (0.98, 1.02)), expected)


class Pairs(unittest.TestCase):
    def test_a_row_whose_cap_is_spent_still_measures_the_pairs_an_interval_needs(self):
        # A cap already spent before the first pair: the row must still end with an interval.
        class Policy:
            row_seconds = {"dosbox": 0.0}
            fixed_pairs, max_pairs, quiet_wait, leave_out_loaded = None, 500, 0, False
        # Pair ratios of 0.9 and 1.1 in turn: an interval that straddles both bounds, never a decision.
        speeds = iter([900.0, 1100.0] * 10)
        program = lambda rounds: [next(speeds) for _ in range(rounds)]  # noqa: E731
        kernel = lambda rounds: [1000.0] * rounds  # noqa: E731
        row = pairs.measure_pairs(program, kernel, 1, (0.95, 1.05), Policy, "dosbox", "test")
        self.assertEqual(len(row["pairs"]), intervals.FEWEST_PAIRS)
        self.assertEqual(row["stopped"], "the time cap")
        self.assertIsNotNone(row["estimate"]["low"])


class Summary(unittest.TestCase):
    """The fixed set: two sessions, host's rows in the first and win32's and dos's in the second,
    each with its A/A row; the pairs' ratios are chosen so that every interval is known."""

    def setUp(self):
        folder, self.results = fixture_set()
        self.addCleanup(shutil.rmtree, folder)
        self.docs = os.path.join(folder, "benchmark.md")
        self.summary, _ = summarize(self.results, self.docs)
        self.programs = {(p["preset"], p["program"]): p for p in self.summary["programs"]}

    def test_the_json_validates_and_holds_each_rows_interval_and_verdict(self):
        validate(self.summary)
        committed = [os.path.join(ROOT, "bench", "results", name, "runs.json")
                     for name in os.listdir(os.path.join(ROOT, "bench", "results")) if not name.endswith(".svg")]
        for path in [os.path.join(self.results, "runs.json")] + committed:
            with self.subTest(runs=path), open(path) as file:
                validate(json.load(file), "runs")
        with open(os.path.join(self.results, "runs.json")) as file:
            runs = json.load(file)
        # What runs.json's schema refuses: (what is changed, the change)
        broken = [("a row without its report", lambda r: r["programs"][0].pop("report")),
                  ("a pair without its kernel's block", lambda r: r["programs"][0]["pairs"][0].pop("kernel_ms")),
                  ("a row's counters unknown", lambda r: r["programs"][0].update(counters="heap")),
                  ("DOSBox's cycles without a number", lambda r: r["sessions"][0]["settings"]["dosbox"].update(cycles="max"))]
        for what, change in broken:
            with self.subTest(broken=what):
                wrong = copy.deepcopy(runs)
                change(wrong)
                self.assertRaises(jsonschema.ValidationError, validate, wrong, "runs")
        # (row, pairs counted, ratio, interval, verdict)
        cases = [(("host", "rvtext32"), 10, 1.000, (0.995, 1.005), "inside"),
                 (("host", "rvtext32mem"), 8, 1.0225, (1.00, 1.04), "not resolved"),  # its pair under load left out
                 (("win32", "rvtext32"), 6, 0.9775, (0.96, 0.99), "not resolved"),  # it straddles 0.98
                 (("win32", "rvwin32"), 6, 0.961, (0.95, 0.97), "below"),
                 (("dos", "rvtext16-dos"), 6, 8825 / 8875, (8825 / 8875, 8825 / 8875), "inside")]
        self.assertEqual(set(self.programs), {case[0] for case in cases})
        for row, pairs, ratio, (low, high), verdict in cases:
            with self.subTest(row=row):
                p = self.programs[row]
                self.assertEqual((p["pairs"], p["verdict"]), (pairs, verdict))
                self.assertAlmostEqual(p["ratio"], ratio, places=6)
                self.assertAlmostEqual(p["ratio_low"], low, places=6)
                self.assertAlmostEqual(p["ratio_high"], high, places=6)
        memory = self.programs[("host", "rvtext32mem")]
        self.assertEqual((memory["pairs_measured"], memory["pairs_under_load"], memory["pairs_left_out"]), (9, 1, 1))
        self.assertEqual([a["pairs"] for a in self.summary["aa"]], [12, 6])
        self.assertAlmostEqual(self.summary["aa"][0]["ratio_low"], 0.99)
        self.assertAlmostEqual(self.summary["aa"][0]["ratio_high"], 1.02)
        # The second session's A/A pairs read 0.95 to 0.99: an interval two copies of one kernel
        # cannot truly have.
        self.assertEqual([a["contains_one"] for a in self.summary["aa"]], [True, False])
        self.assertEqual({p["measured"]["started"] for p in self.summary["programs"]},
                         {s["started"] for s in self.summary["sessions"]}, "each row says when it was measured")
        dos = self.programs[("dos", "rvtext16-dos")]
        self.assertEqual((dos["rounds"], len(dos["round_ms"]), dos["whole_run"]), (4, 4, False))
        self.assertAlmostEqual(dos["median_round_ms"], 8825.0)
        self.assertAlmostEqual(dos["cycles_per_step"], 8825.0 * 200000 / 255 ** 4)
        self.assertEqual(dos["cycles_are"], "emulated")
        self.assertAlmostEqual(self.programs[("win32", "rvwin32")]["line_cost_ms"], 2.0)

    def test_rows_of_both_methods_each_named_a_duets_ratio_its_own(self):
        with open(os.path.join(self.results, "runs.json")) as file:
            runs = json.load(file)
        row = next(r for r in runs["programs"] if (r["preset"], r["program"]) == ("win32", "rvtext32"))
        row["method"] = "duet"
        # A duet pair's blocks are not the rounds it compared: its ratio is its overlap's.
        for number, pair in enumerate(row["pairs"]):
            pair.update(ratio=1.001 + number / 1000, program_cpu=number % 2, kernel_cpu=1 - number % 2,
                        overlap={"program_rounds": 2, "kernel_rounds": 2.0, "seconds": 3.0})
        validate(runs, "runs")
        with open(os.path.join(self.results, "runs.json"), "w") as file:
            json.dump(runs, file)
        summary, _ = summarize(self.results, self.docs)
        validate(summary)
        methods = {(p["preset"], p["program"]): p["method"] for p in summary["programs"]}
        self.assertEqual(methods.pop(("win32", "rvtext32")), "duet")
        self.assertEqual(set(methods.values()), {"pairs"})
        duet_row = next(p for p in summary["programs"] if p["method"] == "duet")
        self.assertAlmostEqual(duet_row["ratio"], 1.0035)  # the median of 1.001 to 1.006
        rows = table_rows(self.page(), with_method=True)
        self.assertEqual(rows[("win32", "rvtext32")][3], "duet")
        self.assertEqual(rows[("host", "rvtext32")][3], "pairs")

    def test_work_removed_is_said_only_below_the_bound_with_the_loop_tests_verdict(self):
        rows = table_rows(self.page())
        for (preset, program), p in self.programs.items():
            with self.subTest(row=(preset, program)):
                verdict = rows[(preset, program)][6]
                self.assertEqual(("work removed?" in verdict, p["work_removed"]), (p["ratio_high"] < 0.98,) * 2)
        self.assertIn("work removed? loop test: FAIL: the innermost loop does more than count", rows[("win32", "rvwin32")][6])
        self.assertEqual((rows[("host", "rvtext32mem")][6], rows[("win32", "rvtext32")][6]), ("not resolved", "not resolved"))

    def test_work_removed_is_an_interval_wholly_below_the_rows_own_bounds(self):
        # (every pair's ratio, the row's bounds, work removed)
        cases = [(0.97, intervals.BOUNDS["native"], True), (0.985, intervals.BOUNDS["native"], False),
                 (0.97, intervals.BOUNDS["dosbox"], False), (0.94, intervals.BOUNDS["dosbox"], True)]
        for ratio, bounds, removed in cases:
            with self.subTest(ratio=ratio, bounds=bounds):
                measured = {"pairs": [{"program_ms": [1000.0 * ratio], "kernel_ms": [1000.0], "ratio": ratio,
                                       "under_load": False, "other_cpus": 0.0} for _ in range(6)],
                            "block_rounds": 1, "stopped": "the precision", "seconds": 60.0}
                self.assertEqual(figures.paired_figures(measured, bounds, True)["work_removed"], removed)

    def page(self):
        with open(self.docs) as file:
            return file.read()

    def test_table_chart_and_page_come_from_the_same_numbers(self):
        with open(os.path.join(self.results, "summary.md")) as file:
            markdown = file.read()
        page = self.page()
        rows = table_rows(markdown)
        self.assertEqual(rows, table_rows(page), "the page holds the summary's table")
        chart = ElementTree.parse(os.path.join(self.results, "medians.svg")).getroot()
        bars = {(r.get("data-preset"), r.get("data-program")): float(r.get("data-seconds"))
                for r in chart.iter("{http://www.w3.org/2000/svg}rect") if r.get("class") == "median"}
        self.assertEqual(set(bars), set(self.programs))
        for p in self.summary["programs"]:
            cells = rows[(p["preset"], p["program"])]
            self.assertEqual(cells[3], str(p["pairs"]))
            self.assertEqual(cells[4], f"{p['ratio']:.3f}")
            self.assertTrue(cells[5].startswith(f"{p['ratio_low']:.3f}–{p['ratio_high']:.3f}"), cells[5])
            self.assertEqual(cells[8], f"{p['median_round_ms'] / 1000:.3f}")
            self.assertEqual(cells[14], p["measured"]["started"])
            self.assertAlmostEqual(bars[(p["preset"], p["program"])], p["median_round_ms"] / 1000, places=3)
        # The ratio chart: a dot a row at its ratio, a bar over its interval, against its bounds.
        ratios = ElementTree.parse(os.path.join(self.results, "ratios.svg")).getroot()
        svg = "{http://www.w3.org/2000/svg}"
        dots = {(c.get("data-preset"), c.get("data-program")): float(c.get("data-ratio"))
                for c in ratios.iter(svg + "circle") if c.get("class") == "ratio"}
        bars = {(l.get("data-preset"), l.get("data-program")): (float(l.get("data-low")), float(l.get("data-high")))
                for l in ratios.iter(svg + "line") if l.get("class") == "interval"}
        for p in self.summary["programs"]:
            if p["ratio"] is not None:
                self.assertAlmostEqual(dots[(p["preset"], p["program"])], p["ratio"], places=4)
            if p["ratio_low"] is not None:
                self.assertEqual(bars[(p["preset"], p["program"])], (round(p["ratio_low"], 4), round(p["ratio_high"], 4)))
        # A ratio beyond the scale is drawn at its edge with its value beside it.
        beyond = copy.deepcopy(self.summary)
        beyond["programs"][0].update(ratio=1.7, ratio_low=1.65, ratio_high=1.8, verdict="OVER 1.02")
        edge = ElementTree.fromstring(charts.ratio_chart([shown_sets.ShownSet("/", "set", beyond, "#000")]))
        labels = [t.text for t in edge.iter(svg + "text") if t.get("class") == "beyond"]
        self.assertEqual(labels, ["1.70"])
        self.assertEqual([t.text for t in ratios.iter(svg + "text") if t.get("class") == "beyond"], [])
        # A band a row of the chart: a program's, and one for every session's A/A row.
        self.assertEqual(len([r for r in ratios.iter(svg + "rect") if r.get("class") == "bounds"]),
                         len(self.summary["programs"]) + 1)
        self.assertEqual(len(re.findall(r"^\| A/A \| registers kernel, a copy \| registers \| pairs \| \d+ \|", page, re.M)),
                         len(self.summary["aa"]), "every session's A/A row")
        self.assertEqual(re.findall(r"\| A/A \|.*?\| (holds 1\.00|MISSES 1\.00) \|", page), ["holds 1.00", "MISSES 1.00"])
        self.assertIn("Its interval misses 1.00", page, "the page says what an A/A row missing 1 means")
        self.assertIn("distribution-free 95 % interval", page, "the page states the interval's method")
        self.assertIn("dpmi (every program): not built here", markdown)
        self.assertIn("**Not in this set**: host-clang, win16: no row of theirs", markdown,
                      "the page names the presets the set has no row of")
        self.assertNotIn("@", re.sub(r"\S+@\S+", "", page.replace("<!--", "")), "every placeholder is filled")

    def test_pages_from_summary_json_alone_with_any_name_escaped(self):
        # A folder with summary.json and nothing else: no runs, no reports, no rvreport.
        hostile = 'rv"32 <b>&\'x'
        fixed = copy.deepcopy(self.summary)
        fixed["programs"][0]["program"] = hostile
        folder = tempfile.mkdtemp(prefix="rvbench-pages-")
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "summary.json"), "w") as file:
            json.dump(fixed, file)
        printed = summary.write_pages(folder)
        self.assertEqual(sorted(os.listdir(folder)), ["medians.svg", "ratios.svg", "summary.json", "summary.md"])
        svg = "{http://www.w3.org/2000/svg}"
        for chart, element in [("medians.svg", "rect"), ("ratios.svg", "circle")]:
            with self.subTest(chart=chart):
                root = ElementTree.parse(os.path.join(folder, chart)).getroot()
                self.assertIn(hostile, [e.get("data-program") for e in root.iter(svg + element)])
        with open(os.path.join(folder, "summary.md")) as file:
            self.assertEqual(table_rows(file.read()), table_rows(printed))


class Merge(unittest.TestCase):
    def test_a_session_of_one_preset_replaces_its_rows_and_keeps_every_other(self):
        folder, results = fixture_set()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(results, "runs.json")) as file:
            old = json.load(file)
        new_row = dict(next(r for r in old["programs"] if r["program"] == "rvwin32"), report="win32/rvwin32.txt")
        del new_row["line_cost_report"]
        session = dict(old["sessions"][-1], started="2026-12-24T08:00:00+00:00")
        # Sessions that compared the two methods, kept in the set by `bench/run --method both`.
        comparison = os.path.join(results, "methods", "quiet", "methods.json")
        os.makedirs(os.path.dirname(comparison))
        with open(comparison, "w") as file:
            file.write('{"format": 1}\n')
        merged = result_set.ResultSet(results)
        merged.begin()
        merged.write("win32/rvwin32.txt", "the new report\n")
        merged.complete(session, [new_row], [], None, lambda preset, program: preset == "win32")
        merged.swap()
        with open(os.path.join(results, "runs.json")) as file:
            runs = json.load(file)
        self.assertEqual([(r["preset"], r["program"], r["session"]) for r in runs["programs"]],
                         [("host", "rvtext32", old["sessions"][0]["started"]),
                          ("host", "rvtext32mem", old["sessions"][0]["started"]),
                          ("win32", "rvwin32", session["started"]),
                          ("dos", "rvtext16-dos", old["sessions"][1]["started"])],
                         "win32's rows replaced, the others kept with their sessions")
        self.assertEqual([s["started"] for s in runs["sessions"]], [s["started"] for s in old["sessions"]] + [session["started"]])
        self.assertEqual(runs["text_line_cost"], old["text_line_cost"], "kept when this session did not measure it")
        self.assertEqual(sorted(os.listdir(os.path.join(results, "win32"))), ["rvwin32.txt"])
        self.assertEqual(read(os.path.join(results, "win32", "rvwin32.txt")), "the new report\n")
        self.assertEqual(read(os.path.join(results, "host", "rvtext32.txt")),
                         read(os.path.join(HERE, "results", "host", "rvtext32.txt")), "kept rows keep their reports")
        self.assertEqual(read(comparison), '{"format": 1}\n', "the kept comparisons of the two methods are kept")
        self.assertFalse(os.path.exists(results + ".new"))
        summarize(results)


def work_row(preset, program, counted, cycles, kernel_cycles, instructions=1000, kernel_instructions=1000):
    """A row of work.json as bench/work writes it, with the figures a test needs."""
    def figures(n, c):
        return {"how": "counted", "instructions_a_round": n, "cycles_a_step": c, "model_form": "x86-64",
                "innermost_loop": ["add $0x1,%eax", "cmp $0xff,%al", "jne 1140"], "level_instructions": [3, 5, 5, 5],
                "level_padding": [0, 1, 1, 1]}
    return {"preset": preset, "program": program, "kernel": "registers", "limit": "1 cycle", "counted": counted,
            "figures": figures(instructions, cycles), "kernel_figures": figures(kernel_instructions, kernel_cycles),
            "ratio": instructions / kernel_instructions, "instructions_a_step_more": 0.0,
            "cycles_a_step_more": round(cycles - kernel_cycles, 2), "verdict": "same work", "form_difference": None}


class Processors(unittest.TestCase):
    """Two processors' sets of fixed files, one page: a column a processor for the time ratios and
    the counter costs, a colour a processor in the chart, and one work table."""

    CPUS = {"zen5": {"vendor": "AuthenticAMD", "family": 26, "model": 2, "stepping": 1, "microcode": "0x1",
                     "model_name": "AMD EPYC"},
            "zen3": {"vendor": "AuthenticAMD", "family": 25, "model": 1, "stepping": 1, "microcode": "0x2",
                     "model_name": "AMD EPYC"}}

    def make_set(self, root, name, program_scale, costs, work_rows):
        results = os.path.join(root, name)
        shutil.copytree(os.path.join(HERE, "results"), results)
        with open(os.path.join(results, "runs.json")) as file:
            runs = json.load(file)
        for session in runs["sessions"]:
            session["machine"]["processor"] = self.CPUS[name]
        runs["sessions"][-1]["counter_costs"] = costs
        for record in runs["programs"]:
            if (record["preset"], record["program"]) == ("host", "rvtext32"):
                for pair in record["pairs"]:
                    pair["program_ms"] = [ms * program_scale for ms in pair["program_ms"]]
        with open(os.path.join(results, "runs.json"), "w") as file:
            json.dump(runs, file)
        with open(os.path.join(results, "work.json"), "w") as file:
            json.dump({"format": 1, "processor": self.CPUS[name], "mcpu": {"zen5": "znver5", "zen3": "znver3"}[name],
                       "llvm_mca": "llvm-mca-19", "steps_a_round": 4228250625, "same_work_ratio": 1.0001,
                       "rows": work_rows}, file)
        summarize(results)
        return results

    def test_the_innermost_loops_placement_from_the_loop_tests_reading(self):
        # (the loop test's innermost loop, its first byte's offset in a 64-byte line, whether it crosses)
        cases = [("4978: incb 0x8(%rsp); 497c: cmpb $0xff,0x8(%rsp); 4981: jne 4978", 56, True),  # 0x4978..0x4982
                 ("4930: incb 0xb(%rsp); 4934: cmpb $0xff,0xb(%rsp); 4939: jne 4930", 48, False),  # ends at 0x493b
                 ("4036: incb (%esp); 403a: cmpb $0xff,(%esp); 403f: jne 4036", 54, True),  # 0x4041: 2 bytes into the next
                 ("1000: nop; 1100: jne 1000", 0, True)]  # a branch back past a signed byte: 6 bytes, to 0x1106
        for innermost, offset, crosses in cases:
            with self.subTest(innermost=innermost):
                place = figures.loop_placement("ok: build/x: four nested counting loops, innermost: " + innermost)
                self.assertEqual((place["line_offset"], place["crosses_line"]), (offset, crosses))
        self.assertIsNone(figures.loop_placement("FAIL: no nest of four counting loops"))

    def test_the_pages_rules_of_kernels_counts_and_loop_placement(self):
        def one_set(name, programs=(), work_rows=()):
            return shown_sets.ShownSet("/results", name, {"aa": [], "programs": list(programs),
                                                      "work": {"rows": list(work_rows)}}, "#000")

        def timed(kernel):
            return {"preset": "host", "program": "rvtext32mem", "kernel": kernel, "ratio": 1.0, "ratio_low": None,
                    "ratio_high": None, "pairs": 3, "bounds": [0.98, 1.02], "verdict": "not resolved"}

        # A row timed against another kernel than the row's (the first set's that has it) says which:
        # (each set's kernel, None for no row, the row's kernel, each set's cell's note).
        for kernels, kernel, notes in [(("memory", "memory"), "memory", [None, None]),
                                       (("memory", "memory_absolute"), "memory", [None, "memory_absolute"]),
                                       (("memory_absolute", "memory"), "memory_absolute", [None, "memory"]),
                                       ((None, "memory_absolute"), "memory_absolute", [None, None])]:
            with self.subTest(kernels=kernels):
                sets = [one_set(f"s{i}", [timed(k)] if k else []) for i, k in enumerate(kernels)]
                [line] = [l for l in docs_page.side_by_side(sets).splitlines() if l.startswith("| host | rvtext32mem |")]
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                self.assertEqual(cells[2], kernel)
                self.assertEqual([(re.findall(r"\(against `(\w+)`\)", c) or [None])[0] for c in cells[3:]], notes)

        # Each row's exact figures from the set that counted it under QEMU, before any set that
        # computed it, however much newer; among counts, the newest; a row with a problem last:
        # (each set's row as (how, when counted), the set whose row is shown).
        def work(how, counted):
            row = {"preset": "host", "program": "rvwin32", "kernel": "registers", "counted": counted}
            return dict(row, problem="Wine did not start") if how == "problem" else dict(row, how=how)
        for rows, owner in [((("computed", "2026-12-31"), ("counted", "2026-12-25")), "s1"),
                            ((("counted under Wine", "2026-12-24"), ("computed", "2026-12-30")), "s0"),
                            ((("counted", "2026-12-25"), ("counted under Wine", "2026-12-30")), "s1"),
                            ((("problem", "2026-12-31"), ("computed", "2026-12-24")), "s1")]:
            with self.subTest(rows=rows):
                sets = [one_set(f"s{i}", work_rows=[work(*row)]) for i, row in enumerate(rows)]
                self.assertEqual(docs_page.work_rows(sets)[("host", "rvwin32")][0].name, owner)

        # The innermost loop's bytes from the loop test's reading: its backward branch is 2 bytes
        # while its displacement from the branch's end fits a signed byte (down to -128), else 6;
        # a loop whose last byte is a line's last byte stays in its line.
        # (the innermost loop, its end, whether it crosses into the next 64-byte line)
        for innermost, end, crosses in [
                ("4036: incb (%esp); 403a: cmpb $0xff,(%esp); 403e: jne 4036", 0x4040, False),  # ends at the line's end
                ("4037: incb (%esp); 403b: cmpb $0xff,(%esp); 403f: jne 4037", 0x4041, True),  # one byte past it
                ("1000: nop; 107e: jne 1000", 0x1080, True),  # 0x1000 - 0x1080: -128, a signed byte
                ("1000: nop; 107f: jne 1000", 0x1085, True)]:  # -129: six bytes
            with self.subTest(innermost=innermost):
                place = figures.loop_placement("ok: build/x: four nested counting loops, innermost: " + innermost)
                self.assertEqual((place["end"], place["crosses_line"]), (end, crosses))

    def test_the_ratio_charts_legend_fits_any_processors_name(self):
        # Each legend text as Chromium lays it out, in a local page whose script writes the
        # texts' boxes where --dump-dom reads them: each ends within the chart's width.
        if browser.chromium() is None:
            raise unittest.SkipTest("no chromium on PATH")
        names = ["AMD EPYC", "W" * 40, "東京の研究室にある計算機、二台目の古い方", "Ärger mit Ümläuten — ﬁne"]
        sets = [shown_sets.ShownSet("/results", f"s{i}", {"aa": [], "programs": [], "processor": dict(
                    self.CPUS["zen5"], model_name=name)}, shown_sets.COLOURS[i]) for i, name in enumerate(names)]
        sets.append(shown_sets.ShownSet("/results", "計算機" * 12, {"aa": [], "programs": []},
                                        shown_sets.COLOURS[len(names)]))
        folder = tempfile.mkdtemp(prefix="rvbench-legend-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        page = os.path.join(folder, "legend.html")
        with open(page, "w", encoding="utf-8") as out:
            out.write("<!DOCTYPE html><meta charset=utf-8><body style=margin:0>" + charts.ratio_chart(sets)
                      + "<pre id=boxes></pre><script>const svg = document.querySelector('svg');"
                      "document.getElementById('boxes').textContent = JSON.stringify({width: svg.width.baseVal.value,"
                      " texts: [...svg.querySelectorAll('text.legend')].map(t => {const box = t.getBBox();"
                      " return {text: t.textContent, end: box.x + box.width};})});</script>")
        dom = browser.browse("file://" + page, folder, "--dump-dom")
        seen = json.loads(html.unescape(re.search(r'<pre id="boxes">(.*?)</pre>', dom, re.S).group(1)))
        self.assertEqual(len(seen["texts"]), len(sets))
        for text in seen["texts"]:
            with self.subTest(text=text["text"]):
                self.assertLessEqual(text["end"], seen["width"])

    def test_two_processors_side_by_side_on_one_page(self):
        root = tempfile.mkdtemp(prefix="rvbench-processors-")
        self.addCleanup(shutil.rmtree, root)
        # The memory kernel at 3 times the register kernel's round, in six pairs.
        costs = [{"kernel": "memory", "versus": "registers", "runs_on": "native", "block_rounds": 1, "stopped": "the precision",
                  "seconds": 60.0, "pairs": [{"started": f"2026-12-30T10:0{i}:00+00:00", "first": "kernel",
                                              "program_ms": [3000.0 + 10 * i], "kernel_ms": [1000.0], "waited_s": 0.0,
                                              "other_cpus": 0.0, "under_load": False, "ratio": 3.0 + i / 100}
                                             for i in range(6)]}]
        zen5 = self.make_set(root, "zen5", 1.0, [], [work_row("host", "rvtext32", "2026-12-25T10:00:00+00:00", 1.0, 1.0)])
        zen3 = self.make_set(root, "zen3", 1.5, costs, [work_row("host", "rvtext32", "2026-12-30T10:00:00+00:00", 1.5, 1.25,
                                                                 instructions=2000, kernel_instructions=2000)])
        page_file = os.path.join(root, "benchmark.md")
        os.makedirs(os.path.join(root, "unfinished.new"))  # a set being written is not read
        self.assertEqual(shown_sets.set_folders(root), [zen3, zen5])
        page = docs_page.write_page(shown_sets.set_folders(root), page_file, os.path.join(root, "ratios.svg"))
        labels = ["family 25 model 1 (znver3)", "family 26 model 2 (znver5)"]

        def row(first_cells):
            found = [line for line in page.splitlines() if line.startswith(first_cells)]
            self.assertEqual(len(found), 1, first_cells)
            return [c.strip() for c in found[0].strip().strip("|").split("|")]

        self.assertEqual(row("| platform | program | kernel | family")[3:], labels)
        ratios = row("| host | rvtext32 | registers | 1.500")
        self.assertTrue(ratios[4].startswith("1.000 ("), ratios)
        memory = row("| relative to RIP")
        self.assertTrue(memory[2].startswith("3.02 ("), memory)
        self.assertEqual(memory[3], "not measured")
        # One work row a program, from the newer count, with each processor's prediction.
        work = row("| host | rvtext32 | registers | 2,000 |")
        self.assertEqual(work[7:10], [labels[0], "1.50 (1.25)", "1.00 (1.00)"])
        self.assertEqual(page.count("| host | rvtext32 | registers | 2,000 |") + page.count("| host | rvtext32 | registers | 1,000 |"), 1)
        for label in labels:
            self.assertIn(f"### {label}", page, "each set in full")
        chart = ElementTree.parse(os.path.join(root, "ratios.svg")).getroot()
        dots = {(c.get("data-set"), c.get("data-preset"), c.get("data-program")): c
                for c in chart.iter("{http://www.w3.org/2000/svg}circle") if c.get("class") == "ratio"}
        mine = {name: dots[(name, "host", "rvtext32")] for name in ("zen3", "zen5")}
        self.assertAlmostEqual(float(mine["zen3"].get("data-ratio")), 1.5, places=3)
        self.assertAlmostEqual(float(mine["zen5"].get("data-ratio")), 1.0, places=3)
        self.assertNotEqual(mine["zen3"].get("fill"), mine["zen5"].get("fill"), "a colour a processor")
        self.assertNotIn("@", re.sub(r"\S+@\S+", "", page.replace("<!--", "")), "every placeholder is filled")


def compare_sets(old_rows, new_rows):
    folder = tempfile.mkdtemp(prefix="rvbench-compare-")
    try:
        paths = []
        for name, rows in (("old", old_rows), ("new", new_rows)):
            programs = [{"preset": "host", "program": program, "ratio": None if low is None else (low + high) / 2,
                         "ratio_low": low, "ratio_high": high} for program, (low, high) in rows.items()]
            paths.append(os.path.join(folder, name + ".json"))
            with open(paths[-1], "w") as out:
                json.dump({"programs": programs}, out)
        return subprocess.run([sys.executable, os.path.join(ROOT, "bench", "compare"), *paths],
                              capture_output=True, text=True, timeout=60)
    finally:
        shutil.rmtree(folder)


class Compare(unittest.TestCase):
    def test_exit_1_only_when_a_ratio_got_worse_beyond_the_noise(self):
        # (old row's interval, new row's interval, exit code, what the line says)
        cases = [((0.99, 1.01), (0.995, 1.012), 0, "the same within the noise"),
                 ((0.99, 1.01), (1.02, 1.04), 1, "worse"),
                 ((1.02, 1.04), (0.99, 1.01), 0, "better"),
                 ((0.99, 1.01), (1.005, 1.03), 0, "the same within the noise"),  # they overlap
                 ((None, None), (1.02, 1.04), 0, "unknown")]
        for old, new, code, change in cases:
            with self.subTest(old=old, new=new):
                done = compare_sets({"rvtext32": old, "rvtext32mem": (0.99, 1.01)},
                                    {"rvtext32": new, "rvtext32mem": (0.99, 1.01)})
                self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                [line] = [line for line in done.stdout.splitlines() if " rvtext32 " in line]
                self.assertTrue(line.endswith(change), line)


class Command(unittest.TestCase):
    """bench/run before it measures anything: what it prints, and that it leaves everything as it was."""

    def setUp(self):
        folder, self.results = fixture_set()
        self.addCleanup(shutil.rmtree, folder)
        # A build root of its own, with the host build's manifest: its programs are the built ones.
        self.build_root = os.path.join(folder, "build")
        os.makedirs(os.path.join(self.build_root, "host"))
        shutil.copy2(os.path.join(ARGS.build_dir, "deliverables.json"), os.path.join(self.build_root, "host"))
        self.folders = (ROOT, self.build_root, self.results)

    def bench(self, *args):
        before = snapshot(*self.folders)
        try:
            done = subprocess.run([BENCH, "--build-root", self.build_root, "--results", self.results, *args],
                                  capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            self.fail(f"bench/run {' '.join(args)} did not end within 30 s: it built or measured something")
        self.assertEqual(changes(before, snapshot(*self.folders)), [], f"bench/run {' '.join(args)} changed files")
        return done

    def test_help_and_list_print_at_once_and_touch_nothing(self):
        done = self.bench("--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        description = done.stdout.split("options:")[0]
        self.assertIn("A/A row", description)
        self.assertTrue(description.rstrip().endswith("."), "the description is whole")
        done = self.bench("--list", "--presets", "host", "win32")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"\n\s*1\s+-\s+A/A\s+native\s+registers")
        self.assertRegex(done.stdout, r"\n\s*\d+\s+host\s+rvtext32mem\s+native\s+memory\s+1 round")
        self.assertIn("win32 (every program): not built here", done.stdout)
        self.assertIn("estimated time: ", done.stdout)

    def test_an_unknown_preset_or_program_is_exit_2_naming_what_exists(self):
        cases = [(["--presets", "nosuch"], "no preset nosuch: the presets are host, host-clang, win32, dos, dpmi, win16"),
                 (["--no-build", "--presets", "host", "nosuch"], "no preset nosuch"),
                 (["--only", "nosuch"], "no program nosuch: the programs are rvtext32, rvtext32chk"),
                 (["--no-build", "--only", "win32/nosuch"], "no program win32/nosuch"),
                 (["--no-build", "--only", "nosuch/rvtext32"], "no program nosuch/rvtext32")]
        for args, said in cases:
            with self.subTest(args=args):
                done = self.bench(*args)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(said, done.stderr)

    def test_the_short_run_of_rvtext32_is_planned_to_take_under_two_minutes(self):
        done = self.bench("--list", "--presets", "host", "--only", "rvtext32", "--rounds", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(re.findall(r"\n\s*\d+\s+\S+\s+(?:A/A|rvtext32)\s", done.stdout)), 2, done.stdout)
        seconds = re.search(r"estimated time: (\d+) s\n", done.stdout)
        self.assertTrue(seconds and int(seconds.group(1)) < 120, done.stdout)


class Stop(unittest.TestCase):
    def test_a_signal_leaves_the_old_result_set_and_no_process(self):
        # Duets stopped by SIGTERM, pairs by SIGHUP: each method's processes stopped either way.
        for number, method in ((signal.SIGTERM, "duet"), (signal.SIGHUP, "pairs")):
            with self.subTest(signal=number.name, method=method):
                self.stopped_by(number, method)

    def stopped_by(self, number, method):
        folder, results = fixture_set()
        self.addCleanup(shutil.rmtree, folder)
        scratch = os.path.join(folder, "tmp")
        os.mkdir(scratch)
        marker = str(uuid.uuid4())
        env = dict(os.environ, TMPDIR=scratch, RV_BENCH_STOP_TEST=marker)
        before = snapshot(results)
        log = os.path.join(folder, "progress.log")
        with open(log, "w") as out:
            bench = subprocess.Popen([BENCH, "--no-build", "--presets", "host", "--build-root", os.path.dirname(ARGS.build_dir),
                                      "--only", "rvtext32", "--rounds", "1", "--pairs", "6", "--no-quiet-wait",
                                      "--method", method, "--results", results], stdout=out, stderr=subprocess.STDOUT, env=env,
                                     start_new_session=True)
        try:
            # Stopped in the program's row, in its second pair: the program or its kernel is running.
            deadline = time.monotonic() + 300
            while "pair 1:" not in read(log).partition("[2/2]")[2]:
                self.assertLess(time.monotonic(), deadline, "the run did not reach the program's first pair in 300 s")
                self.assertIsNone(bench.poll(), read(log))
                time.sleep(0.1)
            time.sleep(0.5)
            bench.send_signal(number)
            code = bench.wait(timeout=120)
        finally:
            if bench.poll() is None:
                os.killpg(bench.pid, signal.SIGKILL)
                bench.wait()
        self.assertEqual(processes_with(marker), [], "processes the run started are left running")
        self.assertEqual(changes(before, snapshot(results)), [], "the old result set changed")
        self.assertFalse(os.path.exists(results + ".new"), "the unfinished set is left beside the old one")
        self.assertEqual(os.listdir(scratch), [], "temporary folders are left behind")
        self.assertEqual(code, 128 + number, read(log)[-2000:])
        self.assertIn(f"stopped ({number.name}): everything the benchmark started is stopped", read(log))


class StopWhileCounting(unittest.TestCase):
    def test_ctrl_c_while_the_work_is_counted_leaves_the_set_and_its_work_json(self):
        """A whole run stopped at its last step, the exact work's count: the set, its work.json
        included, is as it was. The run's rows come from a fake measurement (the fixed set's A/A row)."""
        from unittest import mock
        from runvell import run, settings, work
        folder, results = fixture_set()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(results, "work.json"), "w") as file:
            json.dump({"format": 1, "processor": Processors.CPUS["zen5"], "mcpu": "znver5", "llvm_mca": "llvm-mca-19",
                       "steps_a_round": 4228250625, "same_work_ratio": 1.0001, "rows": []}, file)
        build_root = os.path.join(folder, "build")
        os.makedirs(os.path.join(build_root, "host"))
        os.symlink(os.path.join(ARGS.build_dir, "rvreport"), os.path.join(build_root, "host", "rvreport"))
        with open(os.path.join(results, "runs.json")) as file:
            last = json.load(file)["sessions"][-1]
        for number in (signal.SIGTERM, signal.SIGHUP):
            self.addCleanup(signal.signal, number, signal.getsignal(number))

        def stopped(*_args, **_kwargs):
            raise KeyboardInterrupt
        before = snapshot(results)
        argv = ["bench/run", "--no-build", "--no-pin", "--no-quiet-wait", "--presets", "win32",
                "--build-root", build_root, "--results", results]
        with mock.patch.object(sys, "argv", argv), \
                mock.patch.object(run, "measure_all", lambda *_: ([], last["aa"], [])), \
                mock.patch.object(settings, "machine", lambda: last["machine"]), \
                mock.patch.object(settings, "versions", lambda: last["versions"]), \
                mock.patch.object(run.quiet, "busy_now", lambda: 0.0), \
                mock.patch.object(work, "session", stopped), \
                contextlib.redirect_stderr(io.StringIO()) as said, \
                mock.patch.object(run.progress, "CURRENT", run.progress.Progress(0, said)):
            code = run.main()
        self.assertEqual(code, 128 + signal.SIGINT)
        self.assertIn("stopped (Ctrl-C): everything the benchmark started is stopped", said.getvalue())
        self.assertEqual(changes(before, snapshot(results)), [], "the set changed")
        self.assertFalse(os.path.exists(results + ".new"), "the unfinished set is left beside the old one")


class QtWindowRunner(unittest.TestCase):
    def test_a_click_that_finds_no_button_is_made_again_and_starts_one_run(self):
        """The window found before the window manager placed it: the first clicks land where the
        window is not. The runner must notice the empty memo, find the window again and click
        once more, and never start a second run."""
        from runvell.runners.qt_window import QtWindow
        with open(os.path.join(ARGS.build_dir, "deliverables.json")) as file:
            entry = next(p for p in json.load(file)["programs"] if p["name"] == "rvwin32")
        small = dict(entry, shipped=entry["small"])
        runner = QtWindow(settings=None)
        runner.poll_seconds = 0.5
        placed = runner.open
        runner.open = lambda screen, file, caption: (placed(screen, file, caption)[0], (600, 600))
        memos = []
        read = runner.memo
        runner.memo = lambda screen: memos.append(read(screen)) or memos[-1]

        def too_long(*_):
            raise TimeoutError("the runner got no report in 60 s")
        signal.signal(signal.SIGALRM, too_long)
        signal.alarm(60)
        try:
            text = runner.run(small, 20, "test")
        finally:
            signal.alarm(0)
        lines = text.splitlines()
        self.assertEqual((len(lines), lines[0].split(".")[0], lines[-1].split(".")[0]), (22, "Start ", "End"), text)
        self.assertEqual(max(memo.count("Start") for memo in memos), 1, "one click started one run")


class WineWindowRunner(unittest.TestCase):
    def test_a_driver_that_writes_much_is_read_to_its_end(self):
        """The driver under Wine, faked: its 22 memo lines among 256 KiB of Wine's warnings, and as
        much again after its last line, more than a pipe holds. The runner must take the lines and
        never leave the program blocked on a write."""
        from runvell.runners.wine import WineWindow
        with tempfile.TemporaryDirectory() as folder:
            wine = os.path.join(folder, "wine")
            with open(wine, "w") as script:
                script.write("#!/usr/bin/env python3\nimport sys\nwarning = 'fixme:a warning of Wine\\n' * 10000\n"
                             "sys.stdout.write(warning)\n"
                             "for n in range(22):\n    sys.stdout.write(f'line={n + 1}.  9:0:{n}.0\\n')\n"
                             "sys.stdout.write('exit 0\\n' + warning)\n")
            os.chmod(wine, 0o755)

            class Settings:
                @staticmethod
                def wine_environment():
                    return dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
            runner = WineWindow(Settings())
            runner.driver = lambda: "win32_driver.exe"
            entry = {"shipped": {"file": "rvwin32.exe"}, "caption": "Runvell (QX)", "rounds": 20}
            text = runner.run(entry, 20, "test")
        self.assertEqual(text.splitlines(), [f"{n + 1}.  9:0:{n}.0" for n in range(22)])


class EndToEnd(unittest.TestCase):
    def test_first_two_rounds_of_rvtext32(self):
        results = os.path.join(tempfile.mkdtemp(prefix="rvbench-run-"), "results")
        self.addCleanup(shutil.rmtree, os.path.dirname(results))
        done = subprocess.run([BENCH, "--no-build", "--presets", "host", "--build-root", os.path.dirname(ARGS.build_dir),
                               "--only", "rvtext32", "--rounds", "2", "--no-quiet-wait", "--results", results],
                              capture_output=True, text=True, timeout=900)
        self.assertEqual(done.returncode, 0, done.stdout[-2000:] + done.stderr[-2000:])
        self.assertIn("round 2/2", done.stderr, "the progress names the report's rounds")
        # A duet's kernel runs until the program's block is done: its rounds have no count.
        self.assertRegex(done.stderr, r"kernel registers, round 1(/1)?\n", "a block's rounds")
        shown = [(int(a), int(b)) for a, b in re.findall(r"round (\d+)/(\d+)", done.stderr)]
        self.assertEqual([r for r in shown if r[0] > r[1]], [], "no round past the count")
        self.assertEqual(re.findall("[\r\033]", done.stderr), [], "plain lines when standard error is not a terminal")
        with open(os.path.join(results, "summary.json")) as file:
            summary = json.load(file)
        validate(summary)
        with open(os.path.join(results, "runs.json")) as file:
            runs = json.load(file)
        validate(runs, "runs")
        [row] = runs["programs"]
        self.assertIn(row["compiler"], runs["sessions"][-1]["versions"], "the row names its compiler's version")
        [program] = summary["programs"]
        self.assertEqual((program["preset"], program["program"], program["rounds"]), ("host", "rvtext32", 2))
        self.assertEqual((program["pairs_measured"], program["block_rounds"]), (intervals.FEWEST_PAIRS, 1))
        # The default method's: a duet's kernel runs from before the program's block to after it.
        self.assertEqual((program["method"], row["method"]), ("duet", "duet"))
        self.assertGreater(len(program["kernel_round_ms"]), program["pairs"])
        for pair in row["pairs"]:
            self.assertEqual(pair["overlap"]["program_rounds"], 1, "the block's round counted")
            self.assertNotEqual(pair["program_cpu"], pair["kernel_cpu"])
        self.assertIsNotNone(program["ratio_low"], "six pairs give an interval")
        self.assertTrue(program["loop_check"].startswith("ok"), program["loop_check"])
        [aa] = summary["aa"]
        self.assertEqual(aa["pairs_measured"], intervals.FEWEST_PAIRS)
        with open(os.path.join(results, program["report"])) as file:
            lines = file.read().splitlines()
        self.assertEqual([l.split(".")[0] for l in lines], ["Start ", "1", "2"], "the report as the program wrote it")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
