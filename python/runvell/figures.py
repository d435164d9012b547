"""A result set's figures: RESULTS/summary.json, made from its measurements alone.

RESULTS/runs.json holds what bench/run measured, row by row, each row with the session that
measured it: its pairs of blocks and where the program's report is (bench/runs.schema.json says
what a row holds). Every program figure comes from rvreport's JSON of its report; every ratio from
the row's pairs (python/runvell/intervals.py); the exact work from RESULTS/work.json, as bench/work
counted it. bench/summary.schema.json says what summary.json holds.
"""
import json
import math
import os
import statistics

from . import deliverables, intervals, quiet, processor
from . import work as work_module
from .intervals import BOUNDS
from .rvreport import outermost_run, rvreport_json


def line_cost_ms(report):
    """Milliseconds a line over the runs of many clicks at once on a small-bound build, where the
    counting costs nothing: each outermost run's time over the lines inside it, nested ones too."""
    runs = sorted(report["runs"], key=lambda run: run["start_line"])
    seconds, gaps = 0.0, 0
    for run in runs:
        if run["depth"] == 0:
            seconds += run["whole_run_seconds"]
            gaps += 21
        else:
            gaps += 22
    return 1000 * seconds / gaps if gaps else None


def counted_pairs(pairs, leave_out_loaded):
    return [p for p in pairs if not (p["under_load"] and leave_out_loaded)]


def paired_figures(measured, bounds, leave_out_loaded):
    """The ratio, its interval and verdict, and the load, of a row's pairs."""
    pairs = measured["pairs"]
    counted = counted_pairs(pairs, leave_out_loaded)
    estimate = intervals.paired_estimate(counted)
    kernel = [ms for p in counted for ms in p["kernel_ms"]]
    program = [ms for p in counted for ms in p["program_ms"]]
    low, high = estimate["low"], estimate["high"]
    found = intervals.verdict(low, high, bounds)
    return {
        "method": measured.get("method", "pairs"),  # rows measured before duets were pairs
        "ratio": estimate["point"], "ratio_low": low, "ratio_high": high,
        "half_width_percent": intervals.half_width_percent(low, high),
        "pairs": estimate["pairs"], "pairs_measured": len(pairs),
        "pairs_under_load": sum(1 for p in pairs if p["under_load"]),
        "pairs_left_out": len(pairs) - len(counted),
        "most_other_cpus": max((p["other_cpus"] for p in pairs if p["other_cpus"] is not None), default=None),
        "pair_other_cpus": [p["other_cpus"] for p in pairs],
        "block_rounds": measured["block_rounds"], "stopped": measured["stopped"], "pairs_seconds": measured["seconds"],
        "kernel_round_ms": kernel,
        "kernel_median_ms": statistics.median(kernel) if kernel else None,
        "kernel_best_ms": min(kernel) if kernel else None,
        "best_round_ratio": min(program) / min(kernel) if kernel and program else None,
        "bounds": list(bounds), "verdict": found, "inside_bounds": found == "inside",
        "work_removed": high is not None and high < bounds[0],  # the whole interval below the row's bounds
    }


def measured_on(session):
    m = session["machine"]
    cpu = m.get("processor")
    named = processor.describe(cpu) if cpu else f"{m['model']} (family, model and stepping not recorded)"
    return {"started": session["started"], "machine": f"{named}, {m['cpus']} CPUs",
            "pin_cpu": session["settings"]["policy"]["pin_cpu"], "processor": cpu}


def program_summary(record, session, results, rvreport, dosbox_cycles_per_ms):
    report = rvreport_json(rvreport, os.path.join(results, record["report"]), record["whole_run"])
    run = outermost_run(report)
    rounds = [r["seconds"] * 1000 for r in run["rounds"] if not r["holds_nested_run"]]
    median = run["median_seconds"] * 1000 if run["median_seconds"] is not None else None
    summary = {key: record[key] for key in ("preset", "platform", "program", "runs_on", "front_end", "counters",
                                            "checked", "kernel", "rounds", "whole_run", "report", "loop_check")}
    summary.update({"round_ms": rounds, "median_round_ms": median, "best_round_ms": run["min_seconds"] * 1000,
                    "placement": loop_placement(record.get("loop_check"))})
    summary.update(paired_figures(record, BOUNDS[record["runs_on"]], session["settings"]["policy"]["leave_out_loaded"]))
    kernel_median = summary["kernel_median_ms"]
    steps = record["steps_a_round"]  # of the build measured, as its manifest gave them
    summary.update({
        "steps_a_round": steps,
        "ns_per_step": median * 1e6 / steps if median else None,
        "kernel_ns_per_step": kernel_median * 1e6 / steps if kernel_median else None,
        "warnings": report["warnings"], "measured": measured_on(session),
    })
    # Cycles a step: the machine's clock natively, DOSBox's fixed cycles (emulated instructions) there.
    mhz = session["machine"].get("mhz")
    per_ms = dosbox_cycles_per_ms if record["runs_on"] == "dosbox" else (mhz * 1000 if mhz else None)
    summary["cycles_per_step"] = median * per_ms / steps if per_ms and median else None
    summary["kernel_cycles_per_step"] = kernel_median * per_ms / steps if per_ms and kernel_median else None
    summary["cycles_are"] = "emulated" if record["runs_on"] == "dosbox" else "clock"
    if record.get("line_cost_problem"):
        summary["line_cost_problem"] = record["line_cost_problem"]
    if record.get("line_cost_report"):
        lines = rvreport_json(rvreport, os.path.join(results, record["line_cost_report"]), True)
        summary["line_cost_report"] = record["line_cost_report"]
        summary["line_cost_ms"] = line_cost_ms(lines)
    return summary


def loop_placement(loop_test):
    """The innermost loop's placement from the loop test's reading of the binary measured
    ("innermost: 4978: incb ...; 4981: jne 4978"): its last instruction is the backward branch,
    2 bytes when its target is within a signed byte of its end, else 6."""
    if not loop_test or "innermost: " not in loop_test:
        return None
    insns = loop_test.split("innermost: ", 1)[1].split("\n")[0].split("; ")
    addresses = [int(i.split(":")[0], 16) for i in insns]
    target = int(insns[-1].split()[-1], 16)
    branch = 2 if target - (addresses[-1] + 2) >= -128 else 6
    return work_module.placement(addresses[0], addresses[-1] + branch)


def counter_cost_summary(session):
    """A session's counter forms against the register kernel, kernel against kernel."""
    leave_out = session["settings"]["policy"]["leave_out_loaded"]
    return [{"kernel": c["kernel"], "versus": c["versus"], "measured": measured_on(session),
             **paired_figures(c, BOUNDS["native"], leave_out)} for c in session.get("counter_costs") or []]


def aa_summary(session):
    aa = session["aa"]
    figures = paired_figures(aa, BOUNDS["native"], session["settings"]["policy"]["leave_out_loaded"])
    low, high = figures["ratio_low"], figures["ratio_high"]
    # Two copies of one kernel run alike, so a sound interval holds 1. One that misses it says the
    # pairs of that session were not independent of one another, and its other intervals are too
    # narrow to be taken at their word.
    contains_one = None if low is None else low <= 1 <= high
    ratios = [p["ratio"] for p in counted_pairs(aa["pairs"], session["settings"]["policy"]["leave_out_loaded"])]
    return {"kernel": aa["kernel"], "measured": measured_on(session), **figures, "contains_one": contains_one,
            "lag1_autocorrelation": lag1_autocorrelation(ratios),
            "pairs_copy_faster": sum(1 for r in ratios if r < 1)}


def lag1_autocorrelation(ratios):
    """Of the pairs' log ratios in the order measured: near 0 for independent pairs, well above 0
    where a slow drift moves neighbouring pairs alike."""
    if len(ratios) < 3:
        return None
    logs = [math.log(r) for r in ratios]
    mean = statistics.mean(logs)
    spread = sum((v - mean) ** 2 for v in logs)
    if spread == 0:
        return None
    return sum((a - mean) * (b - mean) for a, b in zip(logs, logs[1:])) / spread


def load_work(results):
    """RESULTS/work.json, the exact figures bench/work counted, or None."""
    try:
        with open(os.path.join(results, "work.json")) as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def work_summary(work, programs):
    """The exact figures a row: instructions a round and predicted cycles a step, program and kernel."""
    loop_tests = {(p["preset"], p["program"]): p.get("loop_check") for p in programs}
    measured = {(p["preset"], p["program"]): (p.get("cycles_per_step"), p.get("kernel_cycles_per_step"))
                for p in programs if p.get("cycles_are") == "clock"}
    rows = []
    for r in work["rows"]:
        row = {"preset": r["preset"], "program": r["program"], "kernel": r["kernel"], "limit": r["limit"],
               "counted": r.get("counted")}
        if "problem" in r:
            rows.append(dict(row, problem=r["problem"]))
            continue
        f, k = r["figures"], r["kernel_figures"]
        row.update({
            "how": f["how"], "instructions_a_round": f["instructions_a_round"],
            "kernel_instructions_a_round": k["instructions_a_round"], "ratio": r["ratio"],
            "instructions_a_step_more": r["instructions_a_step_more"],
            "cycles_a_step": f["cycles_a_step"], "kernel_cycles_a_step": k["cycles_a_step"],
            "cycles_a_step_more": r["cycles_a_step_more"], "model_form": f["model_form"],
            "kernel_model_form": k["model_form"], "innermost_loop": f["innermost_loop"],
            "kernel_innermost_loop": k["innermost_loop"],
            "loop_test": f.get("loop_test") or loop_tests.get((r["preset"], r["program"])),
            "form_difference": r.get("form_difference"),
            "level_instructions": f.get("level_instructions"), "kernel_level_instructions": k.get("level_instructions"),
            "level_padding": f.get("level_padding"), "kernel_level_padding": k.get("level_padding"),
            "measured_cycles_a_step": measured.get((r["preset"], r["program"]), (None, None))[0],
            "kernel_measured_cycles_a_step": measured.get((r["preset"], r["program"]), (None, None))[1],
            "placement": f.get("placement"), "kernel_placement": k.get("placement"),
            "verdict": r["verdict"]})
        rows.append(row)
    return {"processor": work["processor"], "mcpu": work["mcpu"], "llvm_mca": work.get("llvm_mca"),
            "same_work_ratio": work["same_work_ratio"],
            "steps_a_round": work["steps_a_round"], "rows": rows}


def summarize(runs, results, rvreport):
    """summary.json's content from runs.json's: the last session's setting and machine on top,
    every row with its own session's."""
    sessions = {session["started"]: session for session in runs["sessions"]}
    last = runs["sessions"][-1]
    summary = {"work": None}
    summary.update({key: last[key] for key in ("started", "finished", "machine", "versions", "other_cpus_busy", "settings")})
    summary["sessions"] = [{key: s[key] for key in ("started", "finished", "machine", "versions", "settings")}
                           for s in runs["sessions"]]
    summary["quiet"] = {"quiet_cpus": quiet.QUIET_CPUS, "loaded_cpus": quiet.LOADED_CPUS}
    summary["bounds"] = {name: list(bound) for name, bound in BOUNDS.items()}
    summary["skipped"] = list(runs["skipped"])
    summary["text_line_cost"] = runs["text_line_cost"]["cases"] if runs["text_line_cost"] else None
    summary["aa"] = [aa_summary(s) for s in runs["sessions"] if s.get("aa")]
    summary["counter_costs"] = [c for s in runs["sessions"] for c in counter_cost_summary(s)]
    summary["processor"] = next((s["machine"].get("processor") for s in reversed(runs["sessions"])
                                 if s["machine"].get("processor")), None)
    summary["programs"] = []
    present = {r["preset"] for r in runs["programs"]} | {s["preset"] for s in runs["skipped"]}
    summary["presets_not_measured"] = [preset for preset in deliverables.presets() if preset not in present]
    for record in runs["programs"]:
        if "steps_a_round" not in record:
            raise SystemExit(f"{results}/runs.json: the row of {record['preset']} {record['program']} records no "
                             "steps_a_round: measure it again with bench/run")
        session = sessions[record["session"]]
        cycles_per_ms = int(session["settings"]["dosbox"]["cycles"].split()[-1])
        try:
            summary["programs"].append(program_summary(record, session, results, rvreport, cycles_per_ms))
        except RuntimeError as problem:
            summary["skipped"].append({"preset": record["preset"], "program": record["program"], "reason": str(problem)})
    return summary


def write_figures(results, rvreport):
    """Step one: the figures of the result set in `results` (runs.json, the reports, work.json)
    into results/summary.json. The summary."""
    with open(os.path.join(results, "runs.json")) as file:
        runs = json.load(file)
    summary = summarize(runs, results, rvreport)
    work = load_work(results)
    if work:
        summary["work"] = work_summary(work, summary["programs"])
    with open(os.path.join(results, "summary.json"), "w") as out:
        json.dump(summary, out, indent=1)
        out.write("\n")
    return summary
