#!/usr/bin/env python3
"""rvarchive's pages in a real browser: headless Chromium loads the result, compare, distribution
and list pages of a served archive, and the test reads what a person sees there.

  browser_test.py RVARCHIVE RESULTS_DIR

RESULTS_DIR is the project's bench/results. The docs' screenshots of these pages: ./dev screenshots.
"""
import glob
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from runvell import archive_support as support
from runvell.archive_support import export, run
from runvell.browser import browse, chromium

support.RVARCHIVE, RESULTS = sys.argv[1], sys.argv[2]
# bench/results holds a set a processor; the pages of one result read the first.
ONE_SET = sorted(os.path.dirname(path) for path in glob.glob(os.path.join(RESULTS, "*", "runs.json")))[0]
RVREPORT = os.path.join(os.path.dirname(os.path.abspath(support.RVARCHIVE)), "rvreport")
del sys.argv[1:]

HOSTILE = "<script>document.title='owned'</script> \"q\" '; DROP TABLE results; --"


class Seen(html.parser.HTMLParser):
    """The text a person reads in a DOM, and the elements it is in."""

    def __init__(self, dom):
        super().__init__()
        self.stack, self.texts, self.tags = [], [], []
        self.feed(dom)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag not in ("meta", "input", "br", "img", "link", "rect", "line", "circle"):
            self.stack.append((tag, attrs))

    def handle_endtag(self, tag):
        if tag not in [name for name, _ in self.stack]:
            return
        while self.stack:
            if self.stack.pop()[0] == tag:
                break

    def handle_data(self, data):
        self.texts.append((list(self.stack), data))

    def texts_of(self, tag, cls):
        """The text of each element `tag` of class `cls`, one string each."""
        return [data for stack, data in self.texts
                if stack and any(e[0] == tag and cls in (e[1].get("class") or "").split() for e in stack)]


@unittest.skipUnless(chromium(), "no chromium on PATH")
class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="rvarchive-browser-")
        cls.db = "sqlite:" + os.path.join(cls.folder, "archive.sqlite")
        reports = sorted(glob.glob(os.path.join(ONE_SET, "*", "*.txt")))
        added = run(cls.db, "add", "--partial", *reports, "--machine", "build VM, {folder}")
        assert added.returncode == 0, added.stderr
        hostile = os.path.join(cls.folder, "hostile.txt")
        with open(os.path.join(ONE_SET, "host", "rvtext32.txt"), "rb") as report, open(hostile, "wb") as copy:
            copy.write(b"A copy.\r\n" + report.read())
        added = run(cls.db, "add", hostile, "--machine", HOSTILE, "--program", "rvtext32")
        assert added.returncode == 0, added.stderr
        cls.results = export(cls.db)
        cls.server = support.Server(cls.db).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def result(self, program, folder):
        return next(r for r in self.results if r["program"] == program and r["machine"] == f"build VM, {folder}")

    def page(self, path):
        return Seen(browse(self.server.base + path, self.folder, "--dump-dom"))

    def test_result_page_shows_every_round_and_the_raw_report(self):
        result = self.result("rvtext32", "host")
        seen = self.page(f"/results/{result['id']}")
        rounds = [(a.get("data-round")) for tag, a in seen.tags if tag == "g" and "round" in (a.get("class") or "")]
        self.assertEqual(rounds, [str(n) for n in range(1, 21)])
        # Each bar's tooltip gives the round's seconds as rvreport reads them.
        titles = [t for stack, t in seen.texts if t.strip() and stack and stack[-1][0] == "title" and any(e[0] == "svg" for e in stack)]
        expected = [f"round {r['round']}: {r['seconds']:.3f} s" for r in result["runs"][0]["rounds"]]
        self.assertEqual(titles, expected)
        raw = "".join(seen.texts_of("pre", "raw"))
        self.assertIn("Start ....  ", raw)
        self.assertIn("End..  ", raw)

    def test_compare_page_shows_the_ratio_and_its_interval(self):
        a, b = self.result("rvtext32", "host"), self.result("rvtext32mem", "host")
        seen = self.page(f"/compare?a={a['id']}&b={b['id']}")
        ratio = "".join(seen.texts_of("p", "ratio"))
        match = re.search(r"over #\d+: ([\d.]+) \(95 % interval ([\d.]+) to ([\d.]+)\)", ratio)
        self.assertTrue(match, ratio)
        value, low, high = map(float, match.groups())
        self.assertAlmostEqual(value, b["median_round_seconds"] / a["median_round_seconds"], places=3)
        self.assertLess(low, value)
        self.assertLess(value, high)
        verdict = "".join(seen.texts_of("p", "verdict"))
        cli = run(self.db, "compare", str(a["id"]), str(b["id"])).stdout.decode().strip()
        self.assertEqual(verdict, cli)

    def test_distribution_page_shows_each_machine(self):
        seen = self.page("/distribution?program=rvtext32")
        machines = [t for stack, t in seen.texts if t.strip() and stack and stack[-1][0] == "text" and any(e[0] == "g" for e in stack)]
        for machine in ["build VM, host", "build VM, host-clang", "build VM, win32", HOSTILE[:36] + "…"]:
            self.assertIn(machine, machines)
        dots = [a for tag, a in seen.tags if tag == "circle"]
        self.assertEqual(len(dots), 4)

    def test_escaped_text_is_shown_as_text(self):
        result = next(r for r in self.results if r["machine"] == HOSTILE)
        seen = self.page(f"/results/{result['id']}")
        self.assertEqual("".join(seen.texts_of("span", "machine")), HOSTILE)
        self.assertNotIn("script", [tag for tag, _ in seen.tags])
        self.assertNotIn("owned", "".join(t for stack, t in seen.texts if stack and stack[-1][0] == "title"))

    def test_list_sorts_and_filters_without_script(self):
        seen = self.page("/?program=rvtext32&sort=median&order=desc")
        cells = [t for stack, t in seen.texts if t.strip() and stack and stack[-1][0] == "td" and "n" in (stack[-1][1].get("class") or "").split()]
        medians = [float(c) for c in cells[0::2]]
        self.assertEqual(len(medians), 4)
        self.assertEqual(medians, sorted(medians, reverse=True))


def rvreport_ratio(baseline, report):
    """The ratio and interval rvreport's table gives `report` against `baseline`: ("0.892", "0.827 to 0.971")."""
    done = subprocess.run([RVREPORT, "--partial", baseline, report], capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    line = next(line for line in done.stdout.decode().splitlines() if line.startswith(report + " ") and " s " in line)
    match = re.search(r" s +(\S+)  (.+)$", line)
    return match.group(1), match.group(2).strip()


@unittest.skipUnless(chromium(), "no chromium on PATH")
class ProcessorPages(unittest.TestCase):
    """The project's result set added in one command, read by processor."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="rvarchive-processors-")
        cls.db = "sqlite:" + os.path.join(cls.folder, "archive.sqlite")
        added = run(cls.db, "add-results", RESULTS)
        assert added.returncode == 0, added.stderr
        cls.results = {r["id"]: r for r in export(cls.db)}
        cls.server = support.Server(cls.db).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def page(self, path):
        return Pages.page(self, path)

    def check_against_rvreport(self, cells):
        """Each (result id, baseline id, ratio text, interval text) as rvreport gives it for the two reports."""
        self.assertTrue(cells)
        for result, baseline, ratio, interval in cells:
            with self.subTest(result=self.results[result]["name"], baseline=self.results[baseline]["name"]):
                expected_ratio, expected_interval = rvreport_ratio(self.results[baseline]["name"], self.results[result]["name"])
                self.assertEqual(ratio, expected_ratio)
                self.assertEqual(interval, "none (too few rounds)" if expected_interval == "-" else expected_interval)

    def test_every_result_names_the_processor_its_session_recorded(self):
        processors = {(r["processor"]["vendor"], r["processor"]["family"], r["processor"]["model"], r["processor"]["name"])
                      for r in self.results.values()}
        # Each set's processor, its name telling apart the families a virtual machine names alike.
        recorded = set()
        for runs in glob.glob(os.path.join(RESULTS, "*", "runs.json")):
            with open(runs) as file:
                for session in json.load(file)["sessions"]:
                    cpu = session["machine"].get("processor")
                    if cpu:
                        recorded.add((cpu["vendor"], cpu["family"], cpu["model"], f"{cpu['model_name']} (family "
                                      f"{cpu['family']} model {cpu['model']} stepping {cpu['stepping']})"))
        self.assertTrue(recorded)
        self.assertLessEqual(recorded, processors)
        self.assertEqual({r["toolchain"].split()[0] for r in self.results.values()}, {"g++", "Debian", "i686-w64-mingw32-g++"})
        again = run(self.db, "add-results", RESULTS)
        self.assertEqual(again.returncode, 0)
        self.assertEqual(again.stdout.decode().count("(stored before, the same report)"), len(self.results))

    def test_matrix_cells_are_rvreports_ratio_and_interval(self):
        seen = self.page("/matrix")
        cells = [(tag, a) for tag, a in seen.tags if tag == "td" and "cell" in (a.get("class") or "").split()]
        ratios = seen.texts_of("span", "ratio")
        intervals = seen.texts_of("span", "interval")
        self.assertEqual(len(cells), len(ratios))
        # A processor's column holds its ratios to its rvtext32: one without (the DOSBox session that
        # recorded the model name alone) has none.
        with_baseline = {r["processor"]["name"] for r in self.results.values() if r["program"] == "rvtext32"}
        self.assertEqual({a["data-processor"] for _, a in cells}, with_baseline)
        # Each of runs.json's rows is a program, toolchain and system of its own: a cell each.
        self.assertEqual(len(cells), len([r for r in self.results.values() if r["processor"]["name"] in with_baseline]))
        self.check_against_rvreport([(int(a["data-result"]), int(a["data-baseline"]), ratio, interval)
                                     for (_, a), ratio, interval in zip(cells, ratios, intervals)])

    def test_processor_page_gives_each_programs_median_and_ratio(self):
        name = max({r["processor"]["name"] for r in self.results.values()})  # one with its family named
        seen = self.page("/processor?name=" + urllib.parse.quote(name))
        rows = [a for tag, a in seen.tags if tag == "tr" and "data-result" in a]
        ratios, intervals = seen.texts_of("td", "ratio"), seen.texts_of("td", "interval")
        self.assertEqual(len(rows), len([r for r in self.results.values() if r["processor"]["name"] == name]))
        links = [a["href"] for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/compare?a=")]
        baselines = {int(re.search(r"b=(\d+)", href).group(1)): int(re.search(r"a=(\d+)", href).group(1)) for href in links}
        cells = []
        for row, ratio, interval in zip(rows, ratios, intervals):
            result = int(row["data-result"])
            cells.append((result, baselines.get(result, result), ratio, interval))  # no link: against itself
        self.check_against_rvreport(cells)
        self.assertIn("1.000", ratios)  # rvtext32 against itself

    def test_list_filters_and_groups_by_processor(self):
        names = {r["processor"]["name"] for r in self.results.values()}
        seen = self.page("/")
        for name in names:
            self.assertIn(name, "".join(seen.texts_of("p", "processors")))
        name = max(names)
        seen = self.page("/?processor=" + urllib.parse.quote_plus(name))
        ids = [a["href"] for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/results/")]
        self.assertEqual(len(ids), len([r for r in self.results.values() if r["processor"]["name"] == name]))
        seen = self.page("/?processor=Pentium")
        self.assertFalse([a for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/results/")])


class ResultSetsThroughAServer(unittest.TestCase):
    """add-results --to: every set's reports uploaded with each row's fields, the token from the
    environment, and stored as the local add-results stores them."""

    def test_the_same_results_as_added_locally(self):
        folder = tempfile.mkdtemp(prefix="rvarchive-sets-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        local, remote = ("sqlite:" + os.path.join(folder, name) for name in ("local.sqlite", "remote.sqlite"))
        self.assertEqual(run(local, "add-results", RESULTS).returncode, 0)
        token = run(remote, "token", "add", "bench").stdout.decode().strip()
        with support.Server(remote) as server:
            no_token = subprocess.run([support.RVARCHIVE, "add-results", RESULTS, "--to", server.base],
                                      capture_output=True, timeout=60, env={k: v for k, v in os.environ.items()
                                                                            if k != "RVARCHIVE_TOKEN"})
            self.assertEqual(no_token.returncode, 2)
            self.assertIn(b"RVARCHIVE_TOKEN", no_token.stderr)
            sent = subprocess.run([support.RVARCHIVE, "add-results", RESULTS, "--to", server.base], capture_output=True,
                                  timeout=300, env=dict(os.environ, RVARCHIVE_TOKEN=token))
            self.assertEqual(sent.returncode, 0, sent.stderr)

        def fields(db):
            return sorted((r["program"], r["machine"], r["processor"]["name"], r["processor"]["family"], r["system"],
                           r["toolchain"]) for r in export(db))
        self.assertEqual(fields(remote), fields(local))
        self.assertGreater(len({f[2] for f in fields(remote)}), 1, "more than one processor")


if __name__ == "__main__":
    unittest.main(verbosity=2)
