"""Measuring one row of the plan: the program's report from one run as a person runs it (whole,
but for the DOSBox programs' first rounds), its ratio to its kernel from paired blocks, the cost
of a line for the windows, and the loop test's reading of its binary. The A/A row is the kernel
against a second copy of itself, measured the same way."""
import dataclasses
import os
import subprocess

from . import deliverables, loops, methods
from .intervals import BOUNDS, COST_PRECISION
from . import progress
from . import rvreport as reports
from .runners.common import ROOT, Skip
from .runners.dosbox import DosBox, DosBoxKernels
from .runners.kernels import NativeKernels
from .runners.qt_window import LINE_COST_CLICKS


def kernels_for(settings, row):
    kernels = DosBoxKernels(settings) if row.runner is DosBox else NativeKernels(settings.build_root)
    if not kernels.available():
        raise Skip(f"its kernel is not built ({os.path.relpath(kernels.program, ROOT)})")
    return kernels


def kernel_sides(program_kernels, kernels, program_kernel, kernel, label):
    """Two kernels as a row's sides: `program_kernel` of `program_kernels` against `kernel`."""
    return methods.Sides(program=lambda n, arrivals: program_kernels.rounds(program_kernel, n, label, arrivals),
                         kernel=lambda n, arrivals: kernels.rounds(kernel, n, label, arrivals),
                         kernel_until=lambda stop, arrivals: kernels.rounds_until(kernel, stop, label, arrivals),
                         start_line=False)


def measure_aa(settings, row, policy):
    kernels = kernels_for(settings, row)
    copy = kernels.copy(settings.scratch)
    rounds = policy.rounds_in_block(row)
    result = methods.measure(kernel_sides(copy, kernels, row.kernel, row.kernel, "A/A"), rounds, BOUNDS["native"], policy,
                             "native", "A/A")
    return {"kernel": row.kernel, "runs_on": "native", "block_rounds": rounds, **result}


def measure_counter_cost(settings, row, policy):
    """A counter form's kernel against the register kernel, in pairs of as many rounds a side."""
    kernels = kernels_for(settings, row)
    rounds = policy.rounds_in_block(row)
    label = f"counter cost {row.kernel}"
    result = methods.measure(kernel_sides(kernels, kernels, row.kernel, row.versus, label), rounds, None, policy,
                             "native", label, precision=COST_PRECISION)
    return {"kernel": row.kernel, "versus": row.versus, "runs_on": "native", "block_rounds": rounds, **result}


def measure_row(settings, row, policy, result_set):
    label = f"{row.preset} {row.name}"
    kernels = kernels_for(settings, row)
    runner = row.runner(settings)
    if hasattr(runner, "prepare"):
        progress.show(f"{label}: starting Wine")
        runner.prepare()
    try:
        sides = methods.Sides(
            program=lambda n, arrivals: reports.round_ms(settings.rvreport, runner.run(row.entry, n, f"{label} pair", arrivals),
                                                         settings.scratch),
            kernel=lambda n, arrivals: kernels.rounds(row.kernel, n, f"{label} pair", arrivals),
            kernel_until=lambda stop, arrivals: kernels.rounds_until(row.kernel, stop, f"{label} pair", arrivals),
            start_line=True)
        rounds = policy.rounds_in_block(row)
        if policy.method == "both":  # the methods compared: no report, no record of the set
            measured = methods.measure(sides, rounds, BOUNDS[row.runs_on], policy, row.runs_on, label)
            return {"preset": row.preset, "program": row.name, "runs_on": row.runs_on, "kernel": row.kernel,
                    "block_rounds": rounds, **measured}
        report_rounds = policy.rounds_in_report(row)
        report = runner.run(row.entry, report_rounds, label)
        progress.done(f"{row.name}: its report of {report_rounds} rounds")
        report_file = result_set.write(f"{row.preset}/{row.name}.txt", report)
        measured = methods.measure(sides, rounds, BOUNDS[row.runs_on], policy, row.runs_on, label)
        record = {"preset": row.preset, "platform": row.platform, "program": row.name, "runs_on": row.runs_on,
                  "front_end": row.entry["front_end"], "counters": row.entry["counters"],
                  "checked": bool(row.entry.get("checked")), "kernel": row.kernel, "rounds": report_rounds,
                  "compiler": deliverables.compilers()[row.preset],
                  "whole_run": report_rounds == row.entry["rounds"], "steps_a_round": row.entry["shipped"]["steps_a_round"],
                  "report": report_file, "block_rounds": rounds, **measured,
                  "loop_check": loop_check(row.entry, row.objdump, row.platform)}
        if hasattr(runner, "line_cost_report") and row.entry.get("small") and os.path.exists(row.entry["small"]["file"]):
            measure_line_cost(runner, row, record, result_set, label)
        return record
    finally:
        if hasattr(runner, "finish"):
            runner.finish()


def measure_line_cost(runner, row, record, result_set, label):
    progress.show(f"{label}: the cost of a line", f"{LINE_COST_CLICKS} clicks at once on the small-bound build")
    try:
        text = runner.line_cost_report(row.entry)
    except (RuntimeError, AssertionError, subprocess.TimeoutExpired, OSError) as problem:
        record["line_cost_problem"] = str(problem)
        progress.done(f"the cost of a line not measured: {problem}")
    else:
        record["line_cost_report"] = result_set.write(f"{row.preset}/{row.name}-lines.txt", text)
        progress.done("the cost of a line measured")


def loop_check(entry, objdump, platform):
    """The loop test's verdict on the shipped binary, in the line a result set keeps (ok or FAIL)."""
    # The image named from the checkout, so that the verdict a result set keeps holds no folder of
    # the machine that measured it.
    image = entry["shipped"]["image"]
    if os.path.commonpath([ROOT, os.path.abspath(image)]) == ROOT:
        image = os.path.relpath(image, ROOT)
    counters = "registers" if entry["counters"] == "registers" else "memory"
    storage = entry["counters"] if platform == "win16" else None
    try:
        verdict = loops.check(os.path.join(ROOT, image), counters, storage, bool(entry.get("checked")),
                              " ".join(objdump or ["objdump"]))
    except (OSError, subprocess.SubprocessError) as problem:
        return f"not run: {problem}"
    return dataclasses.replace(verdict, program=image, message=verdict.message.replace(os.path.join(ROOT, image), image)).line()

