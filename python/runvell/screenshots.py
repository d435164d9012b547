"""The screenshots in docs/, made again from the current data: rvarchive's pages of a fresh
archive that holds the committed reports of bench/results/ and nothing else.

  ./dev screenshots        (python3 -m runvell.screenshots --rvarchive build/host/rvarchive)

A page is a row of PAGES: its file in docs/, the alt text the docs give it (what it shows) and its
address in the archive, which may name the ids of results by (program, preset folder), of the
processor with the most results ({processor} is its name): add-results names each result's
machine after its processor, ending in its preset "(host)".
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from . import ROOT, archive_support, browser

WINDOW = "--window-size=1100,1000"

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
     "/processor?name={processor}"),
    ("archive-matrix.png",
     "rvarchive's matrix of programs by processors, each cell the ratio to rvtext32 with its interval", "/matrix"),
]


def main_processor(results):
    """The processor name most results carry (of two alike, the greater name)."""
    names = [r["processor"]["name"] for r in results]
    return max(set(names), key=lambda name: (names.count(name), name))


def address(template, results):
    """The page's address with each {program/folder} replaced by that result's id on the main
    processor, and {processor} by that processor's name."""
    processor = main_processor(results)
    template = template.replace("{processor}", urllib.parse.quote(processor))

    def result_id(match):
        program, folder = match.group(1).split("/")
        found = [r["id"] for r in results if r["program"] == program and r["machine"].endswith(f"({folder})")
                 and r["processor"]["name"] == processor]
        if len(found) != 1:
            raise SystemExit(f"the archive of bench/results holds {len(found)} results of {program} in {folder}")
        return str(found[0])
    return re.sub(r"\{([^}]+)\}", result_id, template)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="./dev screenshots", description=__doc__.splitlines()[0])
    parser.add_argument("--rvarchive", default=os.path.join(ROOT, "build", "host", "rvarchive"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"), help="where the PNG files go")
    args = parser.parse_args(argv)
    if not browser.chromium():
        raise SystemExit("no chromium on PATH: scripts/install-deps.sh test installs it")
    archive_support.RVARCHIVE = args.rvarchive
    folder = tempfile.mkdtemp(prefix="rvscreenshots-")
    server = None
    try:
        db = "sqlite:" + os.path.join(folder, "archive.sqlite")
        # Added as the README's example adds them.
        added = subprocess.run([args.rvarchive, "add-results", os.path.join("bench", "results"), "--db", db],
                               cwd=ROOT, capture_output=True, timeout=120)
        if added.returncode != 0:
            raise SystemExit(f"rvarchive add-results failed: {added.stderr.decode(errors='replace')}")
        results = archive_support.export(db)
        server = archive_support.Server(db).start()
        os.makedirs(args.out, exist_ok=True)
        for file, alt, template in PAGES:
            path = os.path.join(os.path.abspath(args.out), file)
            browser.browse(server.base + address(template, results), folder, f"--screenshot={path}", WINDOW)
            print(f"{os.path.relpath(path)}: {alt}")
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
