"""bench/summary: each result set's summary.json, its pages, and the docs page of every set.

  bench/summary RESULTS [--rvreport build/host/rvreport] [--docs docs/benchmark.md]

RESULTS is one set (a folder with runs.json) or a folder of sets (bench/results); with --rvreport
each set's summary.json is made again from its runs.json and reports (runvell.figures). Each set's
pages are made from its summary.json alone: summary.md (runvell.texts), medians.svg and ratios.svg
(runvell.charts); with --docs, the page of every set side by side (runvell.docs_page). bench/run
does all of it after a whole run.
"""
import argparse
import json
import os
import sys

from . import charts, docs_page, figures, shown_sets, texts


def write_pages(results):
    """The pages of results/summary.json, from it alone: summary.md and the two charts. What a
    person reads at the prompt, which it returns."""
    with open(os.path.join(results, "summary.json")) as file:
        summary = json.load(file)
    page, printed = texts.set_page(summary)
    with open(os.path.join(results, "summary.md"), "w") as out:
        out.write(page)
    with open(os.path.join(results, "medians.svg"), "w") as out:
        out.write(charts.medians_chart(summary))
    with open(os.path.join(results, "ratios.svg"), "w") as out:
        out.write(charts.ratio_chart([shown_sets.ShownSet(*os.path.split(os.path.abspath(results)), summary,
                                                          shown_sets.COLOURS[0])]))
    return printed


def write_set(results, rvreport):
    """The set's summary.json from its measurements, then its pages; what a person reads."""
    figures.write_figures(results, rvreport)
    return write_pages(results)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="bench/summary", description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("results", help="a result set, or a folder of them (bench/results)")
    parser.add_argument("--rvreport", help="the rvreport that reads the reports: each set's figures are made again "
                        "into its summary.json; without it the pages are made from the summary.json there")
    parser.add_argument("--docs", help="the generated page to write, such as docs/benchmark.md")
    args = parser.parse_args(argv)
    one = os.path.exists(os.path.join(args.results, "runs.json"))
    folders = [args.results] if one else shown_sets.set_folders(args.results)
    for folder in folders:
        sys.stdout.write(write_set(folder, args.rvreport) if args.rvreport else write_pages(folder))
    if args.docs:
        chart = os.path.join(os.path.dirname(os.path.abspath(args.docs)) if one else args.results, "ratios.svg")
        docs_page.write_page(folders, args.docs, chart)
    return 0


if __name__ == "__main__":
    sys.exit(main())
