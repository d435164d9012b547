#!/usr/bin/env python3
"""rvarchive's pages in a real browser: headless Chromium loads the result, compare, distribution
and list pages of a served archive, and the test reads what a person sees there.

  browser_test.py RVARCHIVE RESULTS_DIR

RESULTS_DIR is the project's bench/results. The docs' screenshots of these pages: ./dev screenshots.
"""
import glob
import html.parser
import os
import re
import shutil
import sys
import tempfile
import unittest

from runvell import archive_support as support
from runvell.archive_support import export, run
from runvell.browser import browse, chromium

support.RVARCHIVE, RESULTS = sys.argv[1], sys.argv[2]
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
        reports = sorted(glob.glob(os.path.join(RESULTS, "*", "*.txt")))
        added = run(cls.db, "add", "--partial", *reports, "--machine", "build VM, {folder}")
        assert added.returncode == 0, added.stderr
        hostile = os.path.join(cls.folder, "hostile.txt")
        with open(os.path.join(RESULTS, "host", "rvtext32.txt"), "rb") as report, open(hostile, "wb") as copy:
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
