#!/usr/bin/env python3
"""rvarchive's pages in a real browser: headless Chromium loads the result, compare, distribution
and list pages of a served archive, and the test reads what a person sees there.

  browser_test.py RVARCHIVE RESULTS_DIR

RESULTS_DIR is the project's bench/results. The docs' screenshots of these pages: ./dev screenshots.
"""
import glob
import html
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
        for machine in ["build VM, host", "build VM, host-clang", "build VM, win32"]:
            self.assertIn(machine, machines)
        # A label too long for its room keeps its start and its end, the whole text its title.
        cut = next(m for m in machines if "…" in m)
        self.assertTrue(HOSTILE.startswith(cut.split("…")[0]) and HOSTILE.endswith(cut.split("…")[1]), cut)
        self.assertIn(HOSTILE, [t for stack, t in seen.texts if stack and stack[-1][0] == "title"])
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
                if result == baseline:  # rvtext32 against itself: 1, with no interval
                    self.assertEqual((ratio, interval), ("1.000", "itself"))
                    continue
                expected_ratio, expected_interval = rvreport_ratio(self.results[baseline]["name"], self.results[result]["name"])
                self.assertEqual(ratio, expected_ratio)
                self.assertEqual(interval, "none (too few rounds)" if expected_interval == "-" else expected_interval)

    def test_every_result_names_its_sets_processor(self):
        # A set is one processor: every row gets the set's, the rows of a session that recorded the
        # brand text alone included, and the identity is the set's folder name.
        sets = {os.path.basename(os.path.dirname(path)) for path in glob.glob(os.path.join(RESULTS, "*", "runs.json"))}
        for result in self.results.values():
            folder = os.path.basename(os.path.dirname(os.path.dirname(result["name"])))
            self.assertEqual(result["processor_identity"], folder, result["name"])
            self.assertEqual(result["processor"]["name"], "AMD EPYC")
        listed = run(self.db, "processors").stdout.decode().splitlines()[1:]
        self.assertEqual({line.split("\t")[1] for line in listed}, sets)
        self.assertEqual({r["toolchain"].split()[0] for r in self.results.values()}, {"g++", "Debian", "i686-w64-mingw32-g++"})
        again = run(self.db, "add-results", RESULTS)
        self.assertEqual(again.returncode, 0)
        self.assertEqual(again.stdout.decode().count("(stored before, the same report)"), len(self.results))

    def fair(self, result, baseline):
        """Whether rvtext32 `baseline` is a fair one for `result`: the same processor, and run under
        the same kind of system (natively, under Wine, under DOSBox)."""
        kind = lambda r: next((k for k in ("wine", "DOSBox") if r["system"].startswith(k)), "native")  # noqa: E731
        a, b = self.results[result], self.results[baseline]
        return a["processor_identity"] == b["processor_identity"] and kind(a) == kind(b)

    def test_matrix_cells_are_rvreports_ratio_and_interval(self):
        seen = self.page("/matrix")
        cells = [(tag, a) for tag, a in seen.tags if tag == "td" and "cell" in (a.get("class") or "").split()]
        ratios = seen.texts_of("span", "ratio")
        intervals = seen.texts_of("span", "interval")
        self.assertEqual(len(cells), len(ratios))
        identities = {r["processor_identity"] for r in self.results.values()}
        self.assertEqual({a["data-processor"] for _, a in cells}, identities)
        for _, a in cells:
            self.assertTrue(self.fair(int(a["data-result"]), int(a["data-baseline"])), a)
        # A cell for every result of a kind of system its processor ran rvtext32 under; the DOSBox
        # rows, which have none under DOSBox, say so.
        dosbox = [r for r in self.results.values() if r["system"].startswith("DOSBox")]
        self.assertTrue(dosbox)
        self.assertEqual(len(cells), len(self.results) - len(dosbox))
        self.assertEqual(len(seen.texts_of("td", "none")), len(dosbox))
        self.check_against_rvreport([(int(a["data-result"]), int(a["data-baseline"]), ratio, interval)
                                     for (_, a), ratio, interval in zip(cells, ratios, intervals)])

    def test_matrix_against_a_baseline_processor_reads_each_program_against_itself_there(self):
        baseline = min(r["processor_identity"] for r in self.results.values())
        seen = self.page("/matrix?baseline=" + urllib.parse.quote(baseline))
        cells = [a for tag, a in seen.tags if tag == "td" and "cell" in (a.get("class") or "").split()]
        compared = [a for a in cells if "data-baseline" in a]
        self.assertTrue(compared)
        for a in compared:
            result, against = self.results[int(a["data-result"])], self.results[int(a["data-baseline"])]
            self.assertEqual(against["processor_identity"], baseline)
            self.assertNotEqual(result["processor_identity"], baseline)
            self.assertEqual((result["program"], result["toolchain"]), (against["program"], against["toolchain"]))
        self.assertEqual({a["data-processor"] for a in cells if "data-baseline" not in a}, {baseline})
        self.check_against_rvreport([(int(a["data-result"]), int(a["data-baseline"]), ratio, interval)
                                     for a, ratio, interval in zip(compared, seen.texts_of("span", "ratio"),
                                                                   seen.texts_of("span", "interval"))])

    def test_processor_page_gives_each_programs_median_and_ratio(self):
        identity = max(r["processor_identity"] for r in self.results.values())
        seen = self.page("/processor?cpu=" + urllib.parse.quote(identity))
        rows = [a for tag, a in seen.tags if tag == "tr" and "data-result" in a]
        ratios, intervals = seen.texts_of("td", "ratio"), seen.texts_of("td", "interval")
        mine = [r for r in self.results.values() if r["processor_identity"] == identity]
        self.assertEqual(len(rows), len(mine))
        # The median cell holds the median alone; the result's link has a cell of its own.
        self.assertEqual(sorted(seen.texts_of("td", "median")), sorted(f"{r['median_round_seconds']:.3f}" for r in mine))
        links = [a["href"] for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/compare?a=")]
        baselines = {int(re.search(r"b=(\d+)", href).group(1)): int(re.search(r"a=(\d+)", href).group(1)) for href in links}
        cells = []
        for row, ratio, interval in zip(rows, ratios, intervals):
            result = int(row["data-result"])
            if self.results[result]["program"] == "rvtext32":
                self.assertEqual((ratio, interval), ("1.000", "itself"))  # against itself: no interval
            elif self.results[result]["system"].startswith("DOSBox"):
                self.assertEqual(ratio, "–")  # no rvtext32 under DOSBox
            else:
                self.assertTrue(self.fair(result, baselines[result]))
                cells.append((result, baselines[result], ratio, interval))
        self.check_against_rvreport(cells)
        text = "".join(t for _, t in seen.texts)
        self.assertIn("no rvtext32 under DOSBox on this processor", text)

    def test_the_two_processors_compared_as_rvreport_compares_their_reports(self):
        first, second = sorted({r["processor_identity"] for r in self.results.values()})
        seen = self.page(f"/processors/compare?a={urllib.parse.quote(first)}&b={urllib.parse.quote(second)}")
        rows = [a for tag, a in seen.tags if tag == "tr" and "data-first" in a]
        self.assertEqual(len(rows), len([r for r in self.results.values() if r["processor_identity"] == first]))
        words = seen.texts_of("td", "verdict-word")
        for row, ratio, interval, word in zip(rows, seen.texts_of("td", "ratio"), seen.texts_of("td", "interval"), words):
            a, b = self.results[int(row["data-first"])], self.results[int(row["data-second"])]
            self.assertEqual((a["processor_identity"], b["processor_identity"]), (first, second))
            self.assertEqual((a["program"], a["toolchain"], system_kind(a["system"])),
                             (b["program"], b["toolchain"], system_kind(b["system"])))
            expected_ratio, expected_interval = rvreport_ratio(a["name"], b["name"])
            self.assertEqual((ratio, interval), (expected_ratio, "none (too few rounds)" if expected_interval == "-" else expected_interval))
            verdict = subprocess.run([RVREPORT, "--partial", a["name"], b["name"]], capture_output=True,
                                     timeout=60).stdout.decode().strip().splitlines()[-1]
            faster = verdict.startswith(b["name"] + " ran ") and "times as fast as" in verdict
            slower = verdict.startswith(a["name"] + " ran ") and "times as fast as" in verdict
            self.assertEqual(word, "faster" if faster else "slower" if slower else "not distinguishable", verdict)
        self.assertEqual(set(words) - {"faster", "slower", "not distinguishable"}, set())
        api = json.loads(support.request(self.server.base + f"/api/processors/compare?a={first}&b={second}")[1])
        self.assertEqual([(p["first"]["id"], p["second"]["id"], p["verdict"]) for p in api["programs"]],
                         [(int(r["data-first"]), int(r["data-second"]), w) for r, w in zip(rows, words)])
        cli = run(self.db, "compare-processors", first, second).stdout.decode().splitlines()[4:]
        self.assertEqual([line.split("\t")[-1] for line in cli], words)

    def test_list_filters_and_groups_by_processor(self):
        labels = {run(self.db, "processors").stdout.decode().splitlines()[1:][i].split("\t")[2] for i in range(2)}
        seen = self.page("/")
        for label in labels:
            self.assertIn(label, "".join(seen.texts_of("p", "processors")))
        identity = max(r["processor_identity"] for r in self.results.values())
        seen = self.page("/?processor=" + urllib.parse.quote_plus(identity))
        ids = [a["href"] for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/results/")]
        self.assertEqual(len(ids), len([r for r in self.results.values() if r["processor_identity"] == identity]))
        seen = self.page("/?processor=Pentium")
        self.assertFalse([a for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/results/")])


def system_kind(system):
    """The kind of system a report ran under, as the name before its version: "Linux" of
    "Linux-7.3.0-x86_64-with-glibc2.36" whatever the machine's kernel, "DOSBox" of "DOSBox version 0.74-3"."""
    kind = re.split(r"\d", system, maxsplit=1)[0].rstrip(" -_(,").removesuffix(" version")
    return kind or system


@unittest.skipUnless(chromium(), "no chromium on PATH")
class ChartLabels(unittest.TestCase):
    """The distribution chart's machine labels as Chromium lays them out: each within the chart's
    left edge, and machines whose names differ only at their end told apart."""

    MACHINES = ["AMD EPYC (family 25 model 1 stepping 1), 15 CPUs (host)",
                "AMD EPYC (family 25 model 1 stepping 1), 15 CPUs (host-clang)",
                "AMD EPYC (family 26 model 2 stepping 1), 15 CPUs (host)",
                "W" * 40, "東京の研究室にある計算機、二台目の古い方", "m1"]

    def test_every_label_fits_and_the_machines_read_apart(self):
        folder = tempfile.mkdtemp(prefix="rvarchive-labels-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        db = "sqlite:" + os.path.join(folder, "archive.sqlite")
        with open(os.path.join(ONE_SET, "host", "rvtext32.txt"), "rb") as source:
            plain = source.read()
        for number, machine in enumerate(self.MACHINES):
            report = os.path.join(folder, f"r{number}.txt")
            with open(report, "wb") as copy:
                copy.write(f"Copy {number}.\r\n".encode() + plain)
            self.assertEqual(run(db, "add", report, "--machine", machine, "--program", "rvtext32").returncode, 0)
        with support.Server(db) as server:
            page = support.request(server.base + "/distribution?program=rvtext32")[1].decode()
        svg = re.search(r"<svg[^>]*aria-label=\"median rounds by machine\".*?</svg>", page, re.S).group(0)
        # The chart alone in a local page whose script writes each label's box where --dump-dom reads it.
        measure = os.path.join(folder, "measure.html")
        with open(measure, "w", encoding="utf-8") as file:
            file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{font-family:sans-serif;margin:0}"
                       "</style></head><body>" + svg + "<pre id=\"boxes\"></pre><script>document.getElementById('boxes')"
                       ".textContent = JSON.stringify([...document.querySelectorAll('g.machine text')].map(t => "
                       "({text: t.textContent, x: t.getBBox().x, width: t.getBBox().width})));</script></body></html>")
        dom = browse("file://" + measure, folder, "--dump-dom")
        boxes = json.loads(html.unescape(re.search(r'<pre id="boxes">(.*?)</pre>', dom, re.S).group(1)))
        self.assertEqual(len(boxes), len(self.MACHINES))
        shown = [box["text"] for box in boxes]
        for box in boxes:
            with self.subTest(label=box["text"]):
                self.assertGreaterEqual(box["x"], 0)  # not clipped at the chart's left edge
        self.assertEqual(len(set(shown)), len(shown), shown)


class NoUnfairRatio(unittest.TestCase):
    """An rvtext32 added as --this-machine records it on a processor of a set, beside the sets: no
    processor page gives a ratio against another processor's result or across kinds of system."""

    def test_every_processor_pages_ratios_are_within_one_processor_and_kind_of_system(self):
        folder = tempfile.mkdtemp(prefix="rvarchive-fair-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        db = "sqlite:" + os.path.join(folder, "archive.sqlite")
        self.assertEqual(run(db, "add-results", RESULTS).returncode, 0)
        report = os.path.join(folder, "rvtext32.txt")
        with open(os.path.join(ONE_SET, "host", "rvtext32.txt"), "rb") as source, open(report, "wb") as copy:
            copy.write(b"Run again.\r\n" + source.read())
        cpu = json.load(open(os.path.join(ONE_SET, "runs.json")))["sessions"][-1]["machine"]["processor"]
        added = run(db, "add", report, "--machine", "here", "--processor",
                    f"vendor={cpu['vendor']}; family={cpu['family']}; model={cpu['model']}; stepping={cpu['stepping']}; "
                    f"name={cpu['model_name']}", "--system", "Linux 6.1.0 x86_64", "--toolchain", "g++ 12")
        self.assertEqual(added.returncode, 0, added.stderr)
        results = {r["id"]: r for r in export(db)}
        kind = lambda r: next((k for k in ("wine", "DOSBox") if (r["system"] or "").startswith(k)), "native")  # noqa: E731
        with support.Server(db) as server:
            listing = Seen(support.request(server.base + "/")[1].decode())
            pages = {a["href"] for tag, a in listing.tags if tag == "a" and a.get("href", "").startswith("/processor?")}
            self.assertEqual(len(pages), 2)
            for href in pages:
                seen = Seen(support.request(server.base + href.replace("&amp;", "&"))[1].decode())
                links = [a["href"] for tag, a in seen.tags if tag == "a" and a.get("href", "").startswith("/compare?a=")]
                self.assertTrue(links, href)
                for link in links:
                    a, b = (results[int(n)] for n in re.search(r"a=(\d+)&(?:amp;)?b=(\d+)", link).groups())
                    with self.subTest(page=href, result=b["name"], baseline=a["name"]):
                        self.assertEqual(a["processor"]["family"], b["processor"]["family"])
                        self.assertEqual(kind(a), kind(b))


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
            return sorted((r["program"], r["machine"], r["processor_identity"], r["processor"]["family"], r["system"],
                           r["toolchain"]) for r in export(db))
        self.assertEqual(fields(remote), fields(local))
        self.assertGreater(len({f[2] for f in fields(remote)}), 1, "more than one processor")


if __name__ == "__main__":
    unittest.main(verbosity=2)
