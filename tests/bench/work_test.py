#!/usr/bin/env python3
"""The exact work: the instruction counter's count of the kernels built with a loop bound of 3,
worked out by hand; llvm-mca's cycles a step on the kernels' own loops; a program with one
instruction more a step read as more work by exactly one; bench/compare on two fixed sets.

  work_test.py --build-dir DIR [unittest args]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
from runvell import loops, work

ARGS = None
N = 3  # the fixture's loop bound
LINE = 5  # the fixture's write: four moves and the syscall
CALL = 1


def fixture(name="count_fixture"):
    return os.path.join(ARGS.build_dir, "tests", name)


def plugin():
    return os.path.join(ARGS.build_dir, "bench", "insn_count.so")


def regions(name="count_fixture"):
    """Instructions between each of the fixture's five writes and the next."""
    counts = work.line_counts([fixture(name)], 5, plugin())
    return [b - a for a, b in zip(counts, counts[1:])]


def nops(name, kernel):
    """The alignment padding in front of the kernel's innermost loop, run once a pass of the level
    around it."""
    insns = loops.disassemble("objdump", fixture(name))
    start, size = loops.symbol_range(fixture(name), f"kernel_{kernel}")
    return len([i for i in insns if start <= i.address < start + size
                and (i.mnemonic.startswith("nop") or i.mnemonic == "xchg" and i.operands == "%ax,%ax")])


def by_hand(inner_step, outer_step, padding, frame=0):
    """One round: the B4 reset, four levels of N steps, each step the inner level's reset, the inner
    level and the level's own step; the padding before the innermost loop; the frame and the ret."""
    level3 = 1 + padding + N * inner_step + outer_step  # one step of B2's level: reset B1, B1's loop, B2's step
    level2 = 1 + N * level3 + outer_step
    level1 = 1 + N * level2 + outer_step
    return 1 + N * level1 + 1 + frame


class Counter(unittest.TestCase):
    def test_the_kernels_with_bound_3(self):
        counted = regions()
        # (kernel, instructions a step of each level, the frame's sub and add)
        cases = [("registers", 3, 0), ("memory", 3, 0), ("stack", 3, 2), ("checked", 8, 0)]
        for (kernel, step, frame), got in zip(cases, counted):
            with self.subTest(kernel=kernel):
                round_ = by_hand(step, step, nops("count_fixture", kernel), frame)
                self.assertEqual(got, CALL + round_ + LINE)
                if kernel == "registers":
                    self.assertEqual(got, CALL + 401 + 27 * nops("count_fixture", kernel) + LINE)
                # The four loops alone, from the disassembly: the round less B4's reset, the ret, the frame.
                levels = work.nest("objdump", fixture(), f"kernel_{kernel}", bound=N)
                self.assertEqual(work.computed_round(levels, bound=N), round_ - 2 - frame)


    def test_marks_at_another_system_call(self):
        # call=N notes system call N whose first argument is fd=: the fixture's exit(0) is its last
        # instruction, so its count is every instruction of the fixture, known by hand.
        rounds = [by_hand(step, step, nops("count_fixture", kernel), frame) for kernel, step, frame in
                  [("registers", 3, 0), ("memory", 3, 0), ("stack", 3, 2), ("checked", 8, 0)]]
        everything = 5 * LINE + sum(CALL + r for r in rounds) + 3  # the exit's two moves and syscall
        # (plugin arguments, the marks' lines without their counts' digits checked apart)
        cases = [("call=60,fd=0", [("call", everything)]), ("call=60,fd=1", []), ("call=1,fd=1", None)]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory(prefix="rvwork-call-") as folder:
                marks = os.path.join(folder, "marks")
                subprocess.run(["qemu-x86_64", "-plugin", f"{plugin()},out={marks},{arguments}", fixture()],
                               capture_output=True, check=True, timeout=60)
                with open(marks) as file:
                    lines = [line.split() for line in file if not line.startswith("exit")]
                if expected is None:  # write's own number: the five writes, as without call=
                    self.assertEqual([(p[0], p[1], p[5], p[6]) for p in lines],
                                     [("write", str(k), "0", "0") for k in range(1, 6)])
                else:
                    self.assertEqual([(p[0], int(p[2])) for p in lines], expected)

    def test_stops_at_the_mark_asked_for(self):
        # stop=N ends the process at its N-th mark, before that call is made: N marks, N - 1 lines
        # written, no exit. A stop past the last mark never comes: every line and the exit's mark.
        # (plugin arguments, the marks expected, the lines the fixture writes)
        cases = [("stop=1", ["write 1"], 0), ("stop=3", ["write 1", "write 2", "write 3"], 2),
                 ("fd=any,stop=5", [f"write {k}" for k in range(1, 6)], 4),
                 ("call=1,fd=1,stop=2", ["write 1", "write 2"], 1),
                 ("call=60,fd=0,stop=1", ["call 1"], 5),
                 ("stop=6", [f"write {k}" for k in range(1, 6)] + ["exit"], 5)]
        for arguments, marks_expected, written in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory(prefix="rvwork-stop-") as folder:
                marks = os.path.join(folder, "marks")
                done = subprocess.run(["qemu-x86_64", "-plugin", f"{plugin()},out={marks},{arguments}", fixture()],
                                      capture_output=True, text=True, timeout=60)
                with open(marks) as file:
                    got = [" ".join(line.split()[:1 if line.startswith("exit") else 2]) for line in file]
                self.assertEqual((done.returncode, got, done.stdout), (0, marks_expected, "k\n" * written))

class Model(unittest.TestCase):
    def test_cycles_a_step_of_the_kernels_loops(self):
        # The register loop is one dependent add a step; the memory loops wait on the store of the
        # counter each step, which llvm-mca sees only when it may not assume the two never alias.
        for kernel, low, high in [("registers", 1.0, 1.0), ("memory", 5, 20), ("checked", 5, 25)]:
            with self.subTest(kernel=kernel):
                levels = work.nest("objdump", fixture(), f"kernel_{kernel}", bound=N)
                cycles = work.predicted_cycles(work.loop_text(levels[3]), 64, "znver5")
                self.assertGreaterEqual(cycles, low)
                self.assertLessEqual(cycles, high)

    def test_the_loop_as_llvm_mca_reads_it(self):
        levels = work.nest("objdump", fixture(), "kernel_memory", bound=N)
        text = work.loop_text(levels[3])
        self.assertRegex(text, r"^1:\n\s+incb 0x[0-9a-f]+\(%rip\)\n\s+cmpb \$0x3,0x[0-9a-f]+\(%rip\)\n\s+jne 1b\n$")


class Verdict(unittest.TestCase):
    def test_one_instruction_more_a_step(self):
        steps = N ** 4
        figures = {}
        for name in ("count_fixture", "count_fixture_extra"):
            levels = work.nest("objdump", fixture(name), "kernel_registers", bound=N)
            figures[name] = {"instructions_a_round": regions(name)[0],
                             "cycles_a_step": work.predicted_cycles(work.loop_text(levels[3]), 64, "znver5")}
        more = work.verdict(figures["count_fixture_extra"], figures["count_fixture"], steps=steps)
        self.assertEqual(more["verdict"], "more work")
        self.assertEqual(more["instructions_a_step_more"], 1.0)
        less = work.verdict(figures["count_fixture"], figures["count_fixture_extra"], steps=steps)
        self.assertEqual((less["verdict"], less["instructions_a_step_more"]), ("less work", -1.0))
        same = work.verdict(figures["count_fixture"], figures["count_fixture"], steps=steps)
        self.assertEqual((same["verdict"], same["ratio"]), ("same work", 1.0))

    def test_equal_instructions_unequal_cycles(self):
        # The fixture's register and memory kernels make as many instructions a round (three a
        # step), but the memory loop waits on its counter's store each step: the cycles decide.
        counted = regions()
        figures = {}
        for index, kernel in [(0, "registers"), (1, "memory")]:
            levels = work.nest("objdump", fixture(), f"kernel_{kernel}", bound=N)
            figures[kernel] = {"instructions_a_round": counted[index],
                               "cycles_a_step": work.predicted_cycles(work.loop_text(levels[3]), 64, "znver5")}
        self.assertEqual(figures["registers"]["instructions_a_round"], figures["memory"]["instructions_a_round"])
        more_cycles = figures["memory"]["cycles_a_step"] - figures["registers"]["cycles_a_step"]
        self.assertGreater(more_cycles, 0)
        # (program, kernel, verdict, cycles a step more)
        cases = [("memory", "registers", "more work", more_cycles), ("registers", "memory", "less work", -more_cycles)]
        for program, kernel, word, cycles in cases:
            with self.subTest(program=program, kernel=kernel):
                got = work.verdict(figures[program], figures[kernel], steps=N ** 4)
                self.assertEqual((got["verdict"], got["ratio"], got["instructions_a_step_more"]), (word, 1.0, 0.0))
                self.assertAlmostEqual(got["cycles_a_step_more"], cycles, places=2)


def work_set(folder, name, rows):
    """A summary.json with no timed rows and the exact work's rows given as (program, instructions, cycles)."""
    path = os.path.join(folder, name)
    work_rows = [{"preset": "host", "program": program, "instructions_a_round": instructions, "cycles_a_step": cycles}
                 for program, instructions, cycles in rows]
    with open(path, "w") as file:
        json.dump({"programs": [], "work": {"rows": work_rows}}, file)
    return path


class Compare(unittest.TestCase):
    def test_exit_1_when_the_exact_work_grew(self):
        base = 12_767_986_868
        # (rvtext32's new instructions a round, its new cycles a step, exit code, what the line says)
        cases = [(base, 1.0, 0, "the same"),
                 (base + base // 20000, 1.0, 0, "the same"),  # 0.005 %: within the stamps' and lines' play
                 (base + base // 5000, 1.0, 1, "instructions a round"),  # 0.02 %
                 (base, 1.01, 1, "predicted cycles a step 1.00 -> 1.01"),
                 (base - base // 100, 0.5, 0, "the same")]  # less work is no regression
        with tempfile.TemporaryDirectory(prefix="rvwork-compare-") as folder:
            old = work_set(folder, "old.json", [("rvtext32", base, 1.0), ("rvtext32mem", base, 11.0)])
            for instructions, cycles, code, change in cases:
                with self.subTest(instructions=instructions, cycles=cycles):
                    new = work_set(folder, "new.json", [("rvtext32", instructions, cycles), ("rvtext32mem", base, 11.0)])
                    done = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "compare"), old, new],
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    [line] = [line for line in done.stdout.splitlines() if line.startswith("host        rvtext32 ")]
                    self.assertIn(change, line)
                    if code:
                        self.assertIn("more work: host rvtext32 (", done.stdout)
                        self.assertNotIn("rvtext32mem (", done.stdout)


ZEN5 = {"vendor": "AuthenticAMD", "family": 26, "model": 2, "stepping": 1, "microcode": "0x1000065",
        "model_name": "AMD EPYC", "flags": ["hypervisor"]}
ZEN3 = dict(ZEN5, family=25, model=1, microcode="0xa0011d1")


class OtherProcessor(unittest.TestCase):
    def test_both_merges_refuse_rows_of_another_processor(self):
        from runvell import result_set
        row = {"preset": "host", "program": "rvtext32", "session": "s1"}
        new = {"preset": "win32", "program": "rvtext32", "session": "s2"}
        # (processor of the kept row, of the new rows, refused)
        cases = [(ZEN5, ZEN5, False), (ZEN3, ZEN5, True), (dict(ZEN5, microcode="0x1000066"), ZEN5, True),
                 (None, ZEN5, False)]  # a session that did not record it is kept, and labelled on the page
        for old, ours, refused in cases:
            sessions = [{"started": "s1", "machine": {"processor": old} if old else {}}]
            merges = {"runs.json": lambda: result_set.merge_rows([row], [new], lambda r: False,
                                                                 result_set.session_processors(sessions), ours),
                      "work.json": lambda: self.merge_work(old, ours)}
            for what, merge in merges.items():
                with self.subTest(what=what, old=old and old["family"], new=ours["family"], refused=refused):
                    if refused:
                        self.assertRaisesRegex(result_set.OtherProcessor, "host rvtext32 was measured on AMD EPYC "
                                               r".*this machine is", merge)
                    else:
                        merge()

    def merge_work(self, old, ours):
        from runvell import result_set
        with tempfile.TemporaryDirectory(prefix="rvwork-merge-") as folder:
            result_set.merge_work(folder, {"processor": old, "rows": [{"preset": "host", "program": "rvtext32"}]})
            try:
                result_set.merge_work(folder, {"processor": ours, "rows": [{"preset": "win32", "program": "rvtext32"}]})
            finally:
                with open(os.path.join(folder, "work.json")) as file:
                    written = json.load(file)
            self.assertEqual([(r["preset"], r["program"]) for r in written["rows"]],
                             [("host", "rvtext32"), ("win32", "rvtext32")], "one row order: the presets'")
        return written


class KernelChoice(unittest.TestCase):
    def test_a_programs_timed_and_counted_rows_are_against_one_kernel(self):
        from runvell import deliverables, plan, runners
        entries = [e for e in deliverables.load_manifest(ARGS.build_dir).programs if e["target"] != "win16-text"]
        seconds = plan.measured_round_seconds()
        # (platform, program, its kernel)
        cases = [("linux", "rvtext32", "registers"), ("linux", "rvtext32mem", "memory"),
                 ("linux", "rvtext32chk", "checked"), ("linux", "rvwin16", "stack"),
                 ("win32", "rvtext32mem", "memory_absolute"), ("win32", "rvtext32chk", "checked_absolute"),
                 ("win32", "rvwin32", "registers"), ("win16", "rvwin16", "stack"),
                 ("dos", "rvtext16-dos", "dosbox-memory"), ("dpmi", "rvtext16-dpmi", "dosbox-memory")]
        for platform, name, kernel in cases:
            entry = next(e for e in entries if e["name"] == name)
            with self.subTest(platform=platform, program=name):
                runner, timed = runners.how_to_run(entry, platform)
                self.assertEqual((timed, work.kernel_of(entry, platform)), (kernel, kernel), "the plan's, the work's")
                self.assertIn(kernel, work.LIMITS, "the work names the kernel's limit")
                self.assertIn(kernel, seconds, "bench/round_seconds.json gives the kernel's round")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
