#!/usr/bin/env python3
"""The benchmark's result set: the summary of a fixed set of saved reports (its JSON against the
schema, and the Markdown table, the chart and the page from the same numbers), and bench/run end
to end on rvtext32's first two rounds.

  bench_test.py --build-dir DIR [unittest args]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ARGS = None


def summarize(results, docs=None):
    command = [sys.executable, os.path.join(ROOT, "bench", "summary.py"), results,
               "--rvreport", os.path.join(ARGS.build_dir, "rvreport")] + (["--docs", docs] if docs else [])
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(done.stdout + done.stderr)
    with open(os.path.join(results, "summary.json")) as file:
        return json.load(file), done.stdout


def validate(summary):
    with open(os.path.join(ROOT, "bench", "summary.schema.json")) as file:
        jsonschema.validate(summary, json.load(file))


def table_rows(markdown):
    """(preset, program) -> the row's cells, from the table of every program."""
    rows = {}
    for line in markdown.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 12 and cells[0] not in ("platform", "---"):
            rows[(cells[0], cells[1])] = cells
    return rows


class Summary(unittest.TestCase):
    def setUp(self):
        self.results = tempfile.mkdtemp(prefix="rvbench-test-")
        self.addCleanup(shutil.rmtree, self.results)
        shutil.copytree(os.path.join(HERE, "results"), self.results, dirs_exist_ok=True)
        self.docs = os.path.join(self.results, "benchmark.md")
        self.summary, _ = summarize(self.results, self.docs)

    def test_the_json_validates_and_holds_the_reports_figures(self):
        validate(self.summary)
        programs = {(p["preset"], p["program"]): p for p in self.summary["programs"]}
        self.assertEqual(set(programs), {("host", "rvtext32"), ("host", "rvtext32mem"), ("win32", "rvwin32"),
                                         ("dos", "rvtext16-dos")})
        dos = programs[("dos", "rvtext16-dos")]
        # The first four rounds of a cut run: 8.83, 8.80, 8.82, 8.83 s.
        self.assertEqual((dos["rounds"], len(dos["round_ms"]), dos["whole_run"]), (4, 4, False))
        self.assertAlmostEqual(dos["median_round_ms"], 8825.0)
        self.assertAlmostEqual(dos["kernel_median_ms"], 8875.0)
        self.assertAlmostEqual(dos["ratio"], 8825.0 / 8875.0)
        self.assertTrue(dos["inside_bounds"])
        self.assertEqual(dos["cycles_are"], "emulated")
        self.assertAlmostEqual(dos["cycles_per_step"], 8825.0 * 200000 / 255 ** 4)
        self.assertAlmostEqual(programs[("win32", "rvwin32")]["line_cost_ms"], 2.0)
        memory = programs[("host", "rvtext32mem")]
        self.assertAlmostEqual(memory["cycles_per_step"], memory["median_round_ms"] * 2500e3 / 255 ** 4)
        self.assertEqual(memory["inside_bounds"], 0.98 <= memory["ratio"] <= 1.02)

    def test_table_chart_and_page_come_from_the_same_numbers(self):
        with open(os.path.join(self.results, "summary.md")) as file:
            markdown = file.read()
        with open(self.docs) as file:
            page = file.read()
        rows = table_rows(markdown)
        self.assertEqual(rows, table_rows(page), "the page holds the summary's table")
        chart = ElementTree.parse(os.path.join(self.results, "medians.svg")).getroot()
        bars = {(r.get("data-preset"), r.get("data-program")): float(r.get("data-seconds"))
                for r in chart.iter("{http://www.w3.org/2000/svg}rect") if r.get("class") == "median"}
        self.assertEqual(set(bars), set(rows))
        for p in self.summary["programs"]:
            cells = rows[(p["preset"], p["program"])]
            self.assertEqual(cells[4], f"{p['median_round_ms'] / 1000:.3f}")
            self.assertEqual(cells[5], f"{p['kernel_median_ms'] / 1000:.3f}")
            self.assertEqual(cells[6], f"{p['ratio']:.3f}")
            self.assertAlmostEqual(bars[(p["preset"], p["program"])], p["median_round_ms"] / 1000, places=3)
        self.assertIn("dpmi (every program): not built here", markdown)
        self.assertNotIn("@", re.sub(r"\S+@\S+", "", page.replace("<!--", "")), "every placeholder is filled")


class EndToEnd(unittest.TestCase):
    def test_first_two_rounds_of_rvtext32(self):
        results = tempfile.mkdtemp(prefix="rvbench-run-")
        self.addCleanup(shutil.rmtree, results)
        done = subprocess.run([os.path.join(ROOT, "bench", "run"), "--no-build", "--presets", "host", "--build-root",
                               os.path.dirname(ARGS.build_dir), "--only", "rvtext32", "--rounds", "2", "--results", results],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout[-2000:] + done.stderr[-2000:])
        self.assertIn("round 2/2", done.stdout, "the progress names the round")
        with open(os.path.join(results, "summary.json")) as file:
            summary = json.load(file)
        validate(summary)
        [program] = summary["programs"]
        self.assertEqual((program["preset"], program["program"], program["rounds"]), ("host", "rvtext32", 2))
        self.assertEqual((len(program["round_ms"]), len(program["kernel_round_ms"])), (2, 2))
        with open(os.path.join(results, program["report"])) as file:
            lines = file.read().splitlines()
        self.assertEqual([l.split(".")[0] for l in lines], ["Start ", "1", "2"], "the report as the program wrote it")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
