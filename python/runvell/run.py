#!/usr/bin/env python3
"""The benchmark: every program of every preset built here, run as a person runs it, against the
hand-written kernel that does its work on the same platform, in paired blocks.

Each row runs the program once for its report (whole; the DOSBox programs their first 2 rounds,
which take minutes), then pairs of short blocks: the program cut after a few round lines and the
kernel for as many rounds, one right after the other, the pairs alternating which goes first. A
pair's ratio is the program's block over the kernel's; the row's ratio is the median of its pairs'
ratios with a 95 % interval, and the row adds pairs until that interval lies wholly inside its
bounds or wholly beyond one, or until its time cap. Before each block the session waits for a quiet
machine; a pair measured while other processes ran is marked and left out. The first row of
every session is the A/A row: the kernel against a second copy of itself, which shows how narrow
an interval this machine allows. Everything runs on one CPU, the least busy one when the session
starts, so that both blocks of a pair run on the same processor (--no-pin lets them move).

A whole run (no --only, --rounds or --pairs) merges its rows into the result set of the processor
it runs on, bench/results/VENDOR-familyF-modelM-steppingS (a set never holds rows of two
processors), and regenerates docs/benchmark.md from every set there, side by side; with --presets
it measures only those presets and keeps every other row of the set as it was. --archive then
stores the set's reports in an rvarchive archive, each with its processor. A partial run goes to
build/bench-results. A new set is written beside the old one and replaces it only when complete:
Ctrl-C, SIGTERM or SIGHUP stop every process the benchmark started (Wine's included) and leave the
old set as it was. The files: python/runvell/plan.py (what runs), python/runvell/pairs.py (the
paired blocks), python/runvell/intervals.py (the statistics), python/runvell/quiet.py (the
machine's load), python/runvell/runners/ (one file a way of running a program),
python/runvell/result_set.py (the set and its merges), bench/summary (the figures, pages and
charts), bench/compare (two result sets).
"""
import sys

import argparse
import datetime
import json
import os
import shutil
import signal
import subprocess

from . import archive_store
from . import cpus
from . import methods
from . import method_table
from . import steady_load
from . import build
from . import deliverables
from . import docs_page
from . import processor
from . import intervals
from . import plan
from . import progress
from . import quiet
from . import result_set
from . import rows
from . import settings as session_settings
from . import shown_sets
from . import summary
from . import work
from .runners.common import ROOT, Skip
from .runners.dosbox import DOSBOX_CPU
from .runners.qt_window import LINE_COST_CLICKS

RESULTS_ROOT = os.path.join(ROOT, "bench", "results")  # a result set a processor, each in its folder


def arguments():
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the plan (rows, blocks, estimated time) and stop: "
                        "nothing is built or measured")
    parser.add_argument("--no-build", action="store_true", help="time what is built; build and install nothing")
    presets = list(deliverables.presets())
    parser.add_argument("--presets", nargs="+", default=presets, metavar="PRESET",
                        help=f"measure only these presets (of {', '.join(presets)}), merged into the result set")
    parser.add_argument("--only", action="append", default=[], metavar="NAME",
                        help="measure only this program (rvtext32, or PRESET/PROGRAM such as win32/rvtext32); repeatable")
    parser.add_argument("--rounds", type=int, metavar="N", help="a short run: each report the program's first N rounds, each ratio "
                        f"from {intervals.FEWEST_PAIRS} pairs of one-round blocks")
    parser.add_argument("--pairs", type=int, metavar="N", help="exactly N pairs a row, with no stopping rule")
    parser.add_argument("--block-rounds", type=int, metavar="N", help="rounds in each block (default: as many as take about "
                        f"{plan.BLOCK_SECONDS} s, at least 1; 1 under DOSBox)")
    parser.add_argument("--row-minutes", type=float, default=40, metavar="MINUTES", help="the time cap of a native or Wine row's pairs; "
                        "a row measures at least 6 pairs whatever its cap (default: %(default)s)")
    parser.add_argument("--dosbox-row-minutes", type=float, default=45, metavar="MINUTES", help="the same under DOSBox (default: %(default)s)")
    parser.add_argument("--quiet-wait", type=float, default=120, metavar="SECONDS",
                        help="before each block, wait at most this long for a quiet machine (default: %(default)s)")
    parser.add_argument("--no-quiet-wait", action="store_true", help="do not wait for a quiet machine and keep the "
                        "pairs measured under load (each still marked): for a short test on a busy machine")
    parser.add_argument("--pin-cpu", type=int, metavar="CPU", help="the CPU the benchmark and everything it starts "
                        "run on (sched_setaffinity; default: the least busy one when the session starts)")
    parser.add_argument("--no-pin", action="store_true", help="let the system move the benchmark between CPUs")
    parser.add_argument("--method", choices=methods.METHODS, default=methods.DEFAULT_METHOD,
                        help="pairs: the program's block and the kernel's one after the other on one CPU; duet: both "
                        "at once, each on a CPU of its own, the two swapped pair to pair; both: the two interleaved "
                        "pair by pair, each row's two intervals written side by side to RESULTS/methods.json and "
                        "no result set made (default: %(default)s)")
    parser.add_argument("--duet-cpus", type=int, nargs=2, metavar="CPU", help="the two CPUs of the duets (default: "
                        "the two quiet ones that share the least, as the machine shows its topology)")
    parser.add_argument("--steady-load", type=int, default=0, metavar="N", help="N processes each keeping a CPU busy "
                        "away from the measured ones for the whole session, every pair kept and marked: a measurement "
                        "under a steady load (implies --no-quiet-wait)")
    parser.add_argument("--work-only", action="store_true", help="count the exact work (instructions a round under "
                        "QEMU, predicted cycles a step) of the presets' programs into RESULTS/work.json and regenerate "
                        "the page; time nothing (bench/work)")
    parser.add_argument("--build-root", default=os.path.join(ROOT, "build"), metavar="FOLDER",
                        help="where the presets are built (default: build)")
    parser.add_argument("--results", metavar="FOLDER", help="where the result set goes: for a whole run the folder of "
                        "this processor in bench/results, for a part build/bench-results")
    parser.add_argument("--archive", metavar="DB_OR_URL", help="after the run, store the set's reports in this rvarchive "
                        "archive: a database (sqlite:PATH, postgresql://...) or a server's address (http://..., "
                        "https://..., with RVARCHIVE_TOKEN in the environment)")
    parser.add_argument("--docs", metavar="FILE", help="the generated page to write; docs/benchmark.md after a whole run")
    args = parser.parse_args()
    if args.steady_load:
        args.no_quiet_wait = True
    for name in ("rounds", "pairs", "block_rounds"):
        value = getattr(args, name)
        if value is not None and not 1 <= value <= (20 if name != "pairs" else 10000):
            parser.error(f"--{name.replace('_', '-')} takes 1 to {20 if name != 'pairs' else 10000}")
    problems = plan.unknown_names(args.presets, args.only, args.build_root)
    if problems:
        parser.exit(2, "".join(f"bench/run: {problem}\n" for problem in problems))
    # Only a whole run makes the committed result set and the page; a part goes elsewhere.
    part = bool(args.only) or args.rounds is not None or args.pairs is not None or args.method == "both"
    if args.work_only:
        part = bool(args.only)
    if args.results is None:
        args.results = (os.path.join(args.build_root, "bench-results") if part
                        else os.path.join(RESULTS_ROOT, processor.set_name(processor.this_processor())))
    if args.docs is None and not part and os.path.dirname(os.path.abspath(args.results)) == RESULTS_ROOT:
        args.docs = os.path.join(ROOT, "docs", "benchmark.md")
    return args


class Stopped(BaseException):
    """SIGTERM or SIGHUP: unwinds like Ctrl-C, so every `finally` stops what it started."""

    def __init__(self, number):
        super().__init__(signal.Signals(number).name)
        self.number = number


def stop_on_signals():
    def stop(number, _frame):
        signal.signal(number, signal.SIG_IGN)  # once is enough: the unwinding must not be cut short
        raise Stopped(number)
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)


def line_cost(settings):
    """Google Benchmark's figures for one text line, when it was found at configure time."""
    program = os.path.join(settings.build_root, "host", "bench", "line_cost")
    if not os.path.exists(program):
        return None, "line_cost is not built: Google Benchmark was not found when build/host was configured"
    progress.show("the cost of one text line (Google Benchmark)")
    done = subprocess.run([program, "--benchmark_format=json"], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return None, f"line_cost failed: {done.stderr.strip()[-200:]}"
    progress.done("the cost of one text line measured")
    units = {"ns": 1, "us": 1e3, "ms": 1e6}
    return [{"name": b["name"], "ns": b["real_time"] * units[b.get("time_unit", "ns")]}
            for b in json.loads(done.stdout)["benchmarks"]], None


def pin(args, policy):
    """Everything from here on, the programs and kernels included, on one CPU: both blocks of a
    pair then run on the same processor, which narrowed the A/A row's interval on this machine.
    With duets, each side on a CPU of its own and the session on a third."""
    if policy.method != "pairs":
        first, second, home, share = cpus.duet_cpus(os.sched_getaffinity(0), args.duet_cpus)
        policy.duet_cpus, policy.duet_shared = (first, second, home), share
        methods.pin_home(policy)
        progress.done(f"duets on CPUs {first} and {second} (they share {', '.join(share) or 'nothing the machine shows'})"
                      + (f", the benchmark itself on CPU {home}" if home is not None else ""))
        return
    if args.no_pin:
        return
    cpu = args.pin_cpu if args.pin_cpu is not None else quiet.idlest_cpu(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    policy.pin_cpu = cpu
    progress.done(f"pinned to CPU {cpu}: the benchmark and everything it starts")


def measure_all(args, settings, policy, rows_to_run, skipped, results):
    seconds = plan.round_seconds(args.results)
    most = [plan.row_seconds(row, policy, seconds)[1] for row in rows_to_run]
    progress.start(len(rows_to_run))
    records, aa, costs = [], None, []
    for number, row in enumerate(rows_to_run):
        progress.CURRENT.next_row(row.label, most[number], sum(most[number + 1:]))
        try:
            if row.versus:
                costs.append(rows.measure_counter_cost(settings, row, policy))
            elif row.entry is None:
                aa = rows.measure_aa(settings, row, policy)
            else:
                records.append(rows.measure_row(settings, row, policy, results))
        except (Skip, RuntimeError, AssertionError, subprocess.TimeoutExpired, OSError) as problem:
            progress.done(f"skipped: {problem}")
            skipped.append({"preset": row.preset, "program": row.name, "reason": str(problem)})
    return records, aa, costs


def main():
    args = arguments()
    stop_on_signals()
    policy = plan.Policy(args)
    if args.list:
        rows_to_run, skipped = plan.make_plan(os.path.abspath(args.build_root), args.presets, args.only)
        sys.stdout.write(plan.describe(rows_to_run, skipped, policy, plan.round_seconds(args.results)))
        return 0
    settings = session_settings.Settings(args)
    results = result_set.ResultSet(args.results)
    try:
        not_built = {} if args.no_build else build.build(args.presets, settings.build_root)
        problems = plan.unknown_names(args.presets, args.only, settings.build_root)  # the programs now built
        if problems:
            print("".join(f"bench/run: {problem}\n" for problem in problems), end="", file=sys.stderr)
            return 2
        results.programs = deliverables.programs(settings.build_root)
        if args.work_only:
            return count_work(args, settings)
        results.check_processor(session_settings.machine(), lambda preset, program: preset in args.presets
                                and (program is None or plan.wanted(args.only, preset, program)))
        pin(args, policy)
        rows_to_run, skipped = plan.make_plan(settings.build_root, args.presets, args.only)
        for s in skipped:
            if s["program"] is None and s["preset"] in not_built:
                s["reason"] = not_built[s["preset"]]
            print(f"skipped: {s['preset'] or '-'} {s['program'] or '(every program)'}: {s['reason']}")
        busy = quiet.busy_now()
        if busy is not None and busy > quiet.LOADED_CPUS:
            progress.loud(f"the machine is busy ({busy:.1f} CPUs): "
                          + ("every pair waits for it to be quiet" if policy.quiet_wait else
                             "the pairs are measured under load, each marked"))
        started = datetime.datetime.now().astimezone()
        if args.method == "both":
            return compare_methods(args, settings, policy, rows_to_run, skipped, started)
        results.begin()
        costs = None
        if "host" in args.presets and not args.only:
            costs, why = line_cost(settings)
            if why:
                print(f"skipped: the text line cost: {why}")
        with steady_load.SteadyLoad(args.steady_load, policy.duet_cpus or [policy.pin_cpu]):
            records, aa, counter_costs = measure_all(args, settings, policy, rows_to_run, skipped, results)
        session = {"started": started.isoformat(timespec="seconds"),
                   "finished": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
                   "machine": session_settings.machine(), "versions": session_settings.versions(),
                   "other_cpus_busy": {"start": busy, "end": quiet.busy_now()},
                   "settings": {"policy": policy.as_record(), "dosbox": DOSBOX_CPU,
                                "line_cost_clicks": LINE_COST_CLICKS, "only": args.only, "presets": args.presets},
                   "aa": aa, "counter_costs": counter_costs}
        results.complete(session, records, skipped,
                         {"session": session["started"], "cases": costs} if costs else None,
                         lambda preset, program: preset in args.presets
                         and (program is None or plan.wanted(args.only, preset, program)))
        if not args.only and args.rounds is None and args.pairs is None:
            try:
                result_set.merge_work(results.new, work.session(settings.build_root, args.presets), results.programs)
            except (work.CountError, result_set.OtherProcessor) as problem:
                print(f"the exact work not counted: {problem}", file=sys.stderr)
        text = summary.write_set(results.new, settings.rvreport)
        results.swap()  # the complete set, its work.json and pages included, in place of the old one
        if args.docs:
            write_docs(results.target, args.docs)
        print()
        sys.stdout.write(text)
        status = 0
        if args.archive:
            status = max(status, archive_store.store(os.path.join(settings.build_root, "host", "rvarchive"),
                                                     results.target, args.archive))
        return status
    except result_set.OtherProcessor as problem:
        print(f"bench/run: {problem}", file=sys.stderr)
        return 2
    except (KeyboardInterrupt, Stopped) as stop:
        progress.done(f"stopped ({str(stop) or 'Ctrl-C'}): everything the benchmark started is stopped; "
                      f"{shown(results.target)} is as it was")
        return 128 + (signal.SIGINT if isinstance(stop, KeyboardInterrupt) else stop.number)
    finally:
        results.abandon()  # nothing once the new set is in place
        shutil.rmtree(settings.scratch, ignore_errors=True)


def compare_methods(args, settings, policy, rows_to_run, skipped, started):
    """Every row by both methods, interleaved pair by pair, into RESULTS/methods.json, and the
    table of the two side by side."""
    with steady_load.SteadyLoad(args.steady_load, policy.duet_cpus or [policy.pin_cpu]):
        busy = quiet.busy_now()
        records, aa, _ = measure_all(args, settings, policy, rows_to_run, skipped, None)
    session = {"started": started.isoformat(timespec="seconds"),
               "finished": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
               "machine": session_settings.machine(), "policy": policy.as_record(),
               "steady_load": args.steady_load, "other_cpus_busy_at_start": busy}
    document = method_table.document(session, ([aa] if aa else []) + records, skipped)
    os.makedirs(args.results, exist_ok=True)
    path = os.path.join(args.results, method_table.FILE)
    with open(path, "w") as out:
        json.dump(document, out, indent=1)
        out.write("\n")
    print()
    sys.stdout.write(method_table.text([document]))
    print(f"written: {shown(path)}")
    return 0


def count_work(args, settings):
    """The exact figures of the presets' programs, merged into the result set's work.json; the page
    regenerated where the set has its timed rows."""
    progress.done("counting the exact work: every program and kernel under QEMU, the loops through llvm-mca")
    try:
        result_set.merge_work(args.results, work.session(settings.build_root, args.presets, args.only),
                              deliverables.programs(settings.build_root))
    except (work.CountError, result_set.OtherProcessor) as problem:
        print(f"bench/run: {problem}", file=sys.stderr)
        return 2
    if os.path.exists(os.path.join(args.results, "runs.json")):
        sys.stdout.write(summary.write_set(args.results, settings.rvreport))
        if args.docs:
            write_docs(args.results, args.docs)
        return 0
    print(f"the exact work is in {shown(os.path.join(args.results, result_set.WORK_FILE))}")
    return 0


def shown(path):
    """A path as a person reads it: inside the source tree relative to it, elsewhere whole."""
    inside = os.path.relpath(path, ROOT)
    return path if inside.startswith("..") else inside


def write_docs(folder, docs):
    """The page of every set beside `folder`'s, and its ratio chart beside the sets."""
    root = os.path.dirname(os.path.abspath(folder))
    docs_page.write_page(shown_sets.set_folders(root), docs, os.path.join(root, "ratios.svg"))


if __name__ == "__main__":
    sys.exit(main())
