#!/usr/bin/env python3
"""Duets: a pair's ratio from fixed stamp files (the program's report read by rvreport, the
kernel's lines), the two CPUs chosen from what a machine shows of its topology and swapped from
pair to pair on the threads that really run the sides, the kernel stopped when the program is done,
and the comparison of the two methods choosing the default.

  duet_test.py --build-dir DIR [unittest args]
"""
import argparse
import json
import os
import sys
import tempfile
import threading
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
from runvell import cpus, duet, method_table, methods, overlap, plan, rvreport  # noqa: E402
from runvell.runners.kernels import NativeKernels  # noqa: E402

ARGS = None
CASES = os.path.join(HERE, "duet")


class Overlap(unittest.TestCase):
    def test_ratios_from_fixed_stamp_files(self):
        with open(os.path.join(CASES, "cases.json")) as file:
            cases = json.load(file)["cases"]
        with tempfile.TemporaryDirectory() as scratch:
            for case in cases:
                with self.subTest(case["case"]):
                    with open(os.path.join(CASES, case["report"]), newline="") as file:
                        program_ms = rvreport.round_ms(os.path.join(ARGS.build_dir, "rvreport"), file.read(), scratch)
                    kernel_ms = [float(line.split()[2]) for line in case["kernel_lines"]]
                    found = overlap.duet_ratio(overlap.placed_rounds(program_ms, case["report_arrivals"], True),
                                               overlap.placed_rounds(kernel_ms, case["kernel_arrivals"], False))
                    self.assertAlmostEqual(found["ratio"], case["ratio"], places=6)
                    self.assertEqual(found["program_rounds"], case["program_rounds"])

    def test_sides_that_never_ran_together_give_no_ratio(self):
        program = overlap.placed_rounds([1000.0, 1000.0], [10.0, 11.0, 12.0], True)
        kernel = overlap.placed_rounds([1000.0, 1000.0], [21.0, 22.0], False)
        with self.assertRaises(overlap.NoOverlap):
            overlap.duet_ratio(program, kernel)
        with self.assertRaises(ValueError):  # a line missing: the rounds cannot be placed
            overlap.placed_rounds([1000.0, 1000.0], [10.0, 11.0], True)


def fake_sysfs(root, siblings, l2, l3):
    """A /sys/devices/system/cpu of four CPUs: `siblings`, `l2` and `l3` list who shares what."""
    for cpu in range(4):
        topology = os.path.join(root, f"cpu{cpu}", "topology")
        os.makedirs(topology)
        files = {"physical_package_id": "0", "thread_siblings_list": siblings[cpu]}
        for name, text in files.items():
            with open(os.path.join(topology, name), "w") as file:
                file.write(text + "\n")
        for index, (level, shared) in enumerate([(2, l2[cpu]), (3, l3[cpu])]):
            folder = os.path.join(root, f"cpu{cpu}", "cache", f"index{index + 2}")
            os.makedirs(folder)
            for name, text in {"level": str(level), "type": "Unified", "shared_cpu_list": shared}.items():
                with open(os.path.join(folder, name), "w") as file:
                    file.write(text + "\n")


class CpuChoice(unittest.TestCase):
    def test_two_quiet_cpus_that_share_the_least(self):
        quiet_pair = {0: 0.0, 1: 0.0, 2: 0.5, 3: 0.1}
        cases = [
            # (what the machine shows, busy shares, (first, second, home))
            ("hardware threads 0,1 and 2,3, one L3: never a core's two threads",
             (["0-1", "0-1", "2-3", "2-3"], ["0-1", "0-1", "2-3", "2-3"], ["0-3"] * 4), quiet_pair, (0, 3, 1)),
            ("one thread a core, an L2 each, one L3 (this guest): the quietest two",
             (["0", "1", "2", "3"], ["0", "1", "2", "3"], ["0-3"] * 4), quiet_pair, (0, 1, 3)),
            ("two L3s: one CPU from each",
             (["0", "1", "2", "3"], ["0", "1", "2", "3"], ["0-1", "0-1", "2-3", "2-3"]), quiet_pair, (0, 3, 1)),
        ]
        for name, shown, busy, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                fake_sysfs(root, *shown)
                self.assertEqual(cpus.choose(busy, cpus.topology(range(4), root)), expected)

    def test_a_machine_that_shows_nothing_shares_nothing(self):
        with tempfile.TemporaryDirectory() as root:
            shown = cpus.topology(range(3), root)
        self.assertEqual(cpus.choose({0: 0.3, 1: 0.0, 2: 0.1}, shown), (1, 2, 0))
        self.assertEqual(cpus.shared(1, 2, shown), ())


def policy(duet_cpus, method="duet"):
    return types.SimpleNamespace(quiet_wait=0, leave_out_loaded=False, fixed_pairs=2, max_pairs=2, duet_cpus=duet_cpus,
                                 row_seconds={"native": 60}, method=method)


def ticking_sides(seen):
    """A program of 50 ms rounds and a kernel of 50 ms rounds, each noting the CPU its thread may use."""
    def program(n, arrivals):
        seen.setdefault("program", []).append(os.sched_getaffinity(0))
        noted = arrivals if arrivals is not None else []
        noted.append(time.monotonic())
        for _ in range(n):
            time.sleep(0.05)
            noted.append(time.monotonic())
        return [50.0] * n

    def kernel_until(stop, arrivals):
        seen.setdefault("kernel", []).append(os.sched_getaffinity(0))
        rounds = []
        while True:
            time.sleep(0.05)
            if stop.is_set():  # stopped as the real kernel is: the round under way is lost
                return rounds
            rounds.append(50.0)
            arrivals.append(time.monotonic())
    return program, kernel_until


@unittest.skipIf(len(os.sched_getaffinity(0)) < 2, "a duet needs two CPUs")
class Swap(unittest.TestCase):
    def test_each_pair_runs_its_sides_on_the_two_cpus_the_other_way_round(self):
        first, second = sorted(os.sched_getaffinity(0))[:2]
        seen = {}
        program, kernel_until = ticking_sides(seen)
        found = [duet.duet_pair(number, program, kernel_until, 4, True, (first, second, None), policy(None), "swap")
                 for number in range(2)]
        self.assertEqual([(p["program_cpu"], p["kernel_cpu"]) for p in found], [(first, second), (second, first)])
        self.assertEqual(seen["program"], [{first}, {second}])
        self.assertEqual(seen["kernel"], [{second}, {first}])
        for pair in found:  # every round of the program's block inside the kernel's rounds
            self.assertEqual(pair["overlap"]["program_rounds"], 4)
            self.assertAlmostEqual(pair["ratio"], 1.0, delta=0.2)  # sleeps, not counting: only roughly even

    def test_both_methods_interleaved_each_stopping_on_its_own(self):
        first, second = sorted(os.sched_getaffinity(0))[:2]
        seen = {}
        program, kernel_until = ticking_sides(seen)
        sides = methods.Sides(program=program, kernel=lambda n, arrivals: [50.0] * n, kernel_until=kernel_until,
                              start_line=True)
        both = methods.measure(sides, 3, (0.5, 1.5), policy((first, second, None), "both"), "native", "both")
        self.assertEqual(both["method"], "both")
        self.assertEqual([len(both[m]["pairs"]) for m in ("pairs", "duet")], [2, 2])
        self.assertTrue(all("overlap" in p for p in both["duet"]["pairs"]))
        self.assertFalse(any("overlap" in p for p in both["pairs"]["pairs"]))


class KernelUntilStopped(unittest.TestCase):
    def test_the_kernel_runs_until_told_and_its_process_is_gone(self):
        kernels = NativeKernels(None, os.path.join(ARGS.build_dir, "bench", "rvkernels"))
        stop, arrivals, got = threading.Event(), [], {}
        worker = threading.Thread(target=lambda: got.update(ms=kernels.rounds_until("registers", stop, "test", arrivals)),
                                  daemon=True)
        worker.start()
        while not arrivals:  # its first round done
            time.sleep(0.05)
        stop.set()
        worker.join(30)
        self.assertFalse(worker.is_alive(), "the kernel was not stopped")
        self.assertGreaterEqual(len(got["ms"]), 1)
        self.assertEqual(len(got["ms"]), len(arrivals))


def compared(widths):
    """A compared session whose A/A row has the given half widths (per cent) by each method."""
    def measured(half):
        ratios = [1.0 - half / 100, 1.0, 1.0 + half / 100] * 2
        return {"pairs": [{"ratio": r, "overlap": {}, "under_load": False, "program_ms": [], "kernel_ms": []}
                          for r in ratios], "seconds": 60, "stopped": "the fixed number of pairs"}
    return {"session": {"started": "2027-01-04T20:00:00+00:00", "finished": "2027-01-04T20:01:00+00:00",
                        "steady_load": 0, "policy": {"leave_out_loaded": False, "duet_cpus": [1, 2],
                                                                   "quiet_wait_seconds": 120}},
            "rows": [{"kernel": "registers", "runs_on": "native", "method": "both",
                      **{method: measured(half) for method, half in widths.items()}}], "skipped": []}


class PlannedTime(unittest.TestCase):
    def test_a_duet_pair_is_planned_as_long_as_its_kernel_runs(self):
        """The kernel starts first, the program once the kernel's first round is done (3 s at most),
        and the kernel stops at the second of its lines after the program's last: the pair lasts
        that many whole kernel rounds."""
        def kernel_runs(block, per_round):  # the same, round by round
            program_ends = min(per_round, duet.KERNEL_HEAD_START_SECONDS) + block
            ends = [per_round * n for n in range(1, 1000)]
            return [t for t in ends if t > program_ends][1]
        cases = [  # (block, kernel round): a 2-round register block, 1-round blocks of 9 s and 11 s, DOSBox
            (3.02, 1.41), (9.49, 9.29), (11.22, 11.02), (132.7, 127.7), (2.0, 1.0)]
        for block, per_round in cases:
            with self.subTest(block=block, per_round=per_round):
                self.assertAlmostEqual(plan.duet_pair_seconds(block, per_round), kernel_runs(block, per_round))


class Choice(unittest.TestCase):
    def test_the_default_is_the_method_with_the_narrower_aa_interval_where_it_was_measured(self):
        quiet, loaded = compared({"pairs": 0.5, "duet": 0.8}), compared({"pairs": 6.0, "duet": 1.0})
        self.assertEqual(method_table.aa_choice([quiet])[0], "pairs")
        self.assertEqual(method_table.aa_choice([quiet, loaded])[0], "duet")  # the widest of each counts
        self.assertIn("| pairs |", method_table.markdown([quiet]).replace("narrower", ""))

    def test_the_default_is_what_the_kept_comparisons_chose(self):
        documents = [doc for folder in sorted(os.listdir(os.path.join(ROOT, "bench", "results")))
                     for doc in method_table.kept_documents(os.path.join(ROOT, "bench", "results", folder))]
        if not documents:
            self.skipTest("no comparison kept in bench/results")
        self.assertEqual(methods.DEFAULT_METHOD, method_table.aa_choice(documents)[0])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
