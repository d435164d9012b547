"""The screenshots in docs/, made again from the current data: rvarchive's pages of a fresh
archive that holds the committed reports of bench/results/ and nothing else.

  ./dev screenshots        (python3 -m runvell.screenshots --rvarchive build/host/rvarchive)

A page is a row of PAGES: its file in docs/, the alt text the docs give it (what it shows) and its
address in the archive, which may name the ids of results by (program, preset folder) on the
processor with the most results ({processor} is its identity, {other} the other processor's):
add-results names each result's machine after its processor, ending in its preset "(host)".

Beside the pictures, docs/screenshots.json keeps the SHA-256 of each page's HTML as it was shown
(the time each result was added left out): the test `docs_screenshots` serves the same archive
again and fails when a page, or the data it shows, has changed since its picture was made.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from . import ROOT, archive_support, browser

WINDOW = "--window-size=1100,1000"
MANIFEST = os.path.join(ROOT, "docs", "screenshots.json")

# (file in docs/, alt text, address: {program/folder} is that result's id)
PAGES = [
    ("archive-list.png", "rvarchive's list of the committed results of bench/results, by program", "/?sort=program"),
    ("archive-result.png", "rvarchive's page of one result: host's rvtext32, its rounds and its report",
     "/results/{rvtext32/host}"),
    ("archive-compare.png", "rvarchive's comparison of host's rvtext32mem with host's rvtext32",
     "/compare?a={rvtext32/host}&b={rvtext32mem/host}"),
    ("archive-distribution.png", "rvarchive's distribution of rvtext32 across the committed machines",
     "/distribution?program=rvtext32"),
    ("archive-processor.png",
     "rvarchive's processor page: each program's median round on one processor and its ratio to rvtext32",
     "/processor?cpu={processor}"),
    ("archive-matrix.png",
     "rvarchive's matrix of programs by processors, each cell the ratio to rvtext32 with its interval", "/matrix"),
    ("archive-processors-compared.png",
     "rvarchive's comparison of two processors: each program's median round on each and their ratio",
     "/processors/compare?a={other}&b={processor}"),
]


def main_processor(results):
    """The processor identity most results carry (of two alike, the greater)."""
    keys = [r["processor_identity"] for r in results]
    return max(set(keys), key=lambda key: (keys.count(key), key))


def address(template, results):
    """The page's address with each {program/folder} replaced by that result's id on the main
    processor, {processor} by that processor's identity and {other} by another's."""
    processor = main_processor(results)
    others = sorted({r["processor_identity"] for r in results} - {processor})
    template = template.replace("{processor}", urllib.parse.quote(processor))
    if "{other}" in template:
        if not others:
            raise SystemExit("the archive of bench/results holds one processor: no other to compare it with")
        template = template.replace("{other}", urllib.parse.quote(others[0]))

    def result_id(match):
        program, folder = match.group(1).split("/")
        found = [r["id"] for r in results if r["program"] == program and r["machine"].endswith(f"({folder})")
                 and r["processor_identity"] == processor]
        if len(found) != 1:
            raise SystemExit(f"the archive of bench/results holds {len(found)} results of {program} in {folder}")
        return str(found[0])
    return re.sub(r"\{([^}/]+/[^}]+)\}", result_id, template)


def page_digest(html):
    """The SHA-256 of a page's HTML as the screenshot shows it, the time each result was added
    (the one thing a fresh archive of the same data shows otherwise) left out."""
    return hashlib.sha256(re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", b"(added)", html)).hexdigest()


class Archive:
    """A fresh archive of bench/results/, served, as the README's example adds it."""

    def __init__(self, rvarchive):
        self.rvarchive = rvarchive

    def __enter__(self):
        archive_support.RVARCHIVE = self.rvarchive
        self.folder = tempfile.mkdtemp(prefix="rvscreenshots-")
        db = "sqlite:" + os.path.join(self.folder, "archive.sqlite")
        added = subprocess.run([self.rvarchive, "add-results", os.path.join("bench", "results"), "--db", db],
                               cwd=ROOT, capture_output=True, timeout=120)
        if added.returncode != 0:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise SystemExit(f"rvarchive add-results failed: {added.stderr.decode(errors='replace')}")
        self.results = archive_support.export(db)
        self.server = archive_support.Server(db).start()
        return self

    def __exit__(self, *exc):
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def url(self, template):
        return self.server.base + address(template, self.results)

    def digests(self):
        """Each page's digest, by its picture's file name."""
        found = {}
        for file, _, template in PAGES:
            status, html = archive_support.request(self.url(template))
            if status != 200:
                raise SystemExit(f"{template} answered {status}")
            found[file] = page_digest(html)
        return found


def main(argv=None):
    parser = argparse.ArgumentParser(prog="./dev screenshots", description=__doc__.splitlines()[0])
    parser.add_argument("--rvarchive", default=os.path.join(ROOT, "build", "host", "rvarchive"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"), help="where the PNG files go")
    args = parser.parse_args(argv)
    if not browser.chromium():
        raise SystemExit("no chromium on PATH: scripts/install-deps.sh test installs it")
    with Archive(args.rvarchive) as archive:
        os.makedirs(args.out, exist_ok=True)
        for file, alt, template in PAGES:
            path = os.path.join(os.path.abspath(args.out), file)
            browser.browse(archive.url(template), archive.folder, f"--screenshot={path}", WINDOW)
            print(f"{os.path.relpath(path)}: {alt}")
        digests = archive.digests()
    with open(os.path.join(os.path.abspath(args.out), os.path.basename(MANIFEST)), "w") as manifest:
        json.dump(digests, manifest, indent=1, sort_keys=True)
        manifest.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
