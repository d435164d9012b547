"""A result set's figures and pages, from its measurements: RESULTS/summary.json, summary.md and
its charts, all from the same numbers (bench/summary runs it; runvell.site makes the docs page).

RESULTS/runs.json holds what bench/run measured, row by row, each row with the session that
measured it: its pairs of blocks and where the program's report is. Every program figure comes
from rvreport's JSON of its report; every ratio from the row's pairs (python/runvell/intervals.py).
"""
import argparse
import json
import math
import os
import statistics
import sys
from html import escape  # quote=True by default: text and attribute values alike

from . import ROOT, deliverables, intervals, loops, processor, quiet
from . import work as work_module
from .intervals import BOUNDS
from .rvreport import outermost_run, rvreport_json

PLATFORMS = deliverables.presets()  # preset -> what its programs run on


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
        "work_removed": high is not None and high < 0.98,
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


def aa_coverage_text(summary):
    """What the intervals do not cover, from the set's A/A rows."""
    rows = [p for p in summary["aa"] if p["ratio"] is not None]
    if len(rows) < 2:
        return ""
    ratios = sorted(p["ratio"] for p in rows)
    lags = ", ".join(number(p["lag1_autocorrelation"], 2) for p in rows)
    read = ", ".join(f"{p['ratio']:.3f}" for p in rows)
    return (f"**What an interval here does not cover.** The {len(rows)} A/A rows of this set, one a session, read "
            f"{read}: identical binaries {ratios[0]:.3f} to {ratios[-1]:.3f} "
            "apart. The pairs are not drifting together: their ratios' lag-1 autocorrelation, in the order measured, is "
            f"{lags} (a drift over minutes would make it clearly positive), so a block bootstrap over neighbouring pairs "
            "would not widen the intervals. What moves is one side of a session as a whole"
            + "".join(f"; in the row of {p['measured']['started']}, which missed 1.00, the copy's block was the faster in "
                      f"{p['pairs_copy_faster']} of {p['pairs']} pairs" for p in rows if p["contains_one"] is False)
            + ". Each interval "
            "covers the pair-to-pair noise of its own session only; a difference between the two sides that lasts a "
            "session, up to the A/A rows' spread above, is not covered, so a time ratio on this machine is uncertain "
            "by at least that much whatever its interval says. The exact work above is not.\n")


def verdict_text(p):
    low, high = p["bounds"]
    if "contains_one" in p:
        return {None: "no interval", True: "holds 1.00", False: "MISSES 1.00"}[p["contains_one"]]
    if p["verdict"] == "inside":
        return "inside"
    if p["verdict"] == "above":
        return f"OVER {high}"
    if p["verdict"] == "below":
        removed = f": work removed? loop test: {p.get('loop_check') or 'not run'}" if p["work_removed"] else ""
        return f"BELOW {low}{removed}"
    return "not resolved" + ("" if p["ratio_low"] is not None else f" (too few pairs: {p['pairs']})")


def number(value, digits):
    return "–" if value is None else f"{value:.{digits}f}"


def interval_text(p):
    if p["ratio_low"] is None:
        return "–"
    return f"{p['ratio_low']:.3f}–{p['ratio_high']:.3f} (±{p['half_width_percent']:.1f} %)"


def load_text(p):
    under = f", {p['pairs_under_load']} under load" if p["pairs_under_load"] else ""
    return f"{number(p['most_other_cpus'], 1)}{under}"


def markdown_table(summary):
    rows = ["| platform | program | kernel | pairs | ratio | 95 % interval | | bounds | median round (s) "
            "| kernel median (s) | best-round ratio | ns a step | cycles a step (kernel) | other CPUs busy (most) | measured |",
            "|---|---|---|---:|---:|---|---|---|---:|---:|---:|---:|---:|---|---|"]
    for p in summary["aa"]:
        rows.append(f"| A/A | {p['kernel']} kernel, a copy | {p['kernel']} | {p['pairs']} | {number(p['ratio'], 3)} "
                    f"| {interval_text(p)} | {verdict_text(p)} | {p['bounds'][0]:.2f}–{p['bounds'][1]:.2f} | – "
                    f"| {number(p['kernel_median_ms'] and p['kernel_median_ms'] / 1000, 3)} | {number(p['best_round_ratio'], 3)} "
                    f"| – | – | {load_text(p)} | {p['measured']['started']} |")
    for p in summary["programs"]:
        cycles = f"{number(p['cycles_per_step'], 2)} ({number(p['kernel_cycles_per_step'], 2)})"
        if p["cycles_are"] == "emulated" and p["cycles_per_step"] is not None:
            cycles += " emulated"
        rows.append(f"| {p['preset']} | {p['program']} | {p['kernel']} | {p['pairs']} | {number(p['ratio'], 3)} "
                    f"| {interval_text(p)} | {verdict_text(p)} | {p['bounds'][0]:.2f}–{p['bounds'][1]:.2f} "
                    f"| {number(p['median_round_ms'] and p['median_round_ms'] / 1000, 3)} "
                    f"| {number(p['kernel_median_ms'] and p['kernel_median_ms'] / 1000, 3)} "
                    f"| {number(p['best_round_ratio'], 3)} | {number(p['ns_per_step'], 3)} | {cycles} "
                    f"| {load_text(p)} | {p['measured']['started']} |")
    return "\n".join(rows) + "\n"


def listed(programs):
    return ", ".join(f"{p['preset']} {p['program']} ({number(p['ratio'], 3)}, {interval_text(p)})" for p in programs) or "none"


def markdown_details(summary):
    out = []
    programs = summary["programs"]
    out.append("**Outside their bounds** (the whole interval beyond one): "
               + listed([p for p in programs if p["verdict"] in ("above", "below")]) + ".\n")
    out.append("**Not resolved** (the interval straddles a bound when the row stopped): "
               + listed([p for p in programs if p["verdict"] == "not resolved"]) + ".\n")
    for p in summary["aa"]:
        out.append(f"**The A/A row** of the session started {p['measured']['started']}: {p['pairs']} pairs, "
                   + (f"ratio {p['ratio']:.3f}, interval {interval_text(p)}" if p["ratio_low"] is not None
                      else "too few pairs for an interval")
                   + f", stopped at {p['stopped']} after {p['pairs_seconds'] / 60:.1f} min"
                   + (f"; {p['pairs_under_load']} of {p['pairs_measured']} pairs under load" if p["pairs_under_load"] else "")
                   + "."
                   + (" Its interval misses 1.00, which two copies of one kernel cannot truly differ by: that "
                      "session's pairs did not behave as the interval assumes (independent of one another and alike), "
                      "so the intervals of the rows it measured may be narrower than their true uncertainty."
                      if p["contains_one"] is False else "")
                   + "\n")
    coverage = aa_coverage_text(summary)
    if coverage:
        out.append(coverage)
    for session in summary["sessions"]:
        m, policy = session["machine"], session["settings"]["policy"]
        rows = [f"{p['preset']} {p['program']}" for p in programs if p["measured"]["started"] == session["started"]]
        out.append(f"The session started {session['started']} (to {session['finished']}) on {m['model']}, {m['cpus']} CPUs"
                   + (f", pinned to CPU {policy['pin_cpu']}" if policy["pin_cpu"] is not None else "")
                   + ("" if policy["leave_out_loaded"] else ", without the wait for a quiet machine")
                   + f", measured: {', '.join(rows) or 'the A/A row only'}.\n")
    windows = [p for p in programs if p.get("line_cost_ms") is not None]
    if windows:
        out.append("The cost of one line in a window (appending it to the memo and handling the waiting messages), "
                   f"from {summary['settings']['line_cost_clicks']} clicks at once on the build with a loop bound of 3:\n")
        out.append("| platform | program | per line (µs) |\n|---|---|---:|")
        out += [f"| {p['preset']} | {p['program']} | {p['line_cost_ms'] * 1000:.1f} |" for p in windows]
        out.append("")
    out += [f"The cost of a line in {p['preset']} {p['program']} was not measured: {p['line_cost_problem']}\n"
            for p in programs if p.get("line_cost_problem")]
    if summary.get("text_line_cost"):
        out.append("The cost of one text line (Google Benchmark, `build/host/bench/line_cost`):\n")
        out.append("| case | per line (µs) |\n|---|---:|")
        out += [f"| {c['name']} | {c['ns'] / 1000:.2f} |" for c in summary["text_line_cost"]]
        out.append("")
    missing = summary["presets_not_measured"]
    if missing:
        out.append(f"**Not in this set**: {', '.join(missing)}: no row of {'theirs' if len(missing) > 1 else 'its'} "
                   f"has been measured in pairs yet (`bench/run --presets {' '.join(missing)}` adds "
                   f"{'them' if len(missing) > 1 else 'it'}).\n")
    if summary["skipped"]:
        out.append("Not measured:\n")
        out += [f"- {s['preset'] or '–'} {s['program'] or '(every program)'}: {s['reason']}" for s in summary["skipped"]]
        out.append("")
    return "\n".join(out) + "\n"


def machine_text(summary):
    m, v = summary["machine"], summary["versions"]
    clock = f", {m['mhz']:.0f} MHz" if m.get("mhz") else ""
    tools = "; ".join(f"{name}: {text}" for name, text in v.items() if text)
    load = summary["other_cpus_busy"]
    return (f"{m['model']}{clock}, {m['cpus']} CPUs, {m['system']}. {tools}. Other processes kept "
            f"{number(load['start'], 2)} CPUs busy at the start of the last session, {number(load['end'], 2)} at its end.")


def settings_text(summary):
    s = summary["settings"]
    policy = s["policy"]
    report = (f"the first {policy['report_rounds']} rounds of each program" if policy["report_rounds"] else
              "a whole run of each program (20 rounds; the DOSBox programs their first 2)")
    blocks = (f"blocks of {policy['block_rounds']} round(s)" if policy["block_rounds"] else
              "blocks of as many rounds as take about 3 s (2 of the register kernel, 1 of the others and under DOSBox)")
    if policy["fixed_pairs"]:
        stopping = f"exactly {policy['fixed_pairs']} pairs a row"
    else:
        caps = policy["row_seconds"]
        stopping = (f"each row measures {policy['fewest_pairs']} pairs, the fewest that give an interval, then adds "
                    "pairs until its interval lies wholly inside its bounds or wholly beyond one, looked at after "
                    "every pair (the looks make the true coverage a little lower than 95 %), or until its pairs "
                    f"have taken {caps['native'] / 60:g} min "
                    f"({caps['dosbox'] / 60:g} min under DOSBox) or {policy['max_pairs']} pairs")
    if policy["leave_out_loaded"]:
        machine = (f"before each block the session waited, at most {policy['quiet_wait_seconds']:g} s, until other "
                   f"processes kept fewer than {summary['quiet']['quiet_cpus']} CPUs busy (from `/proc/stat`); a "
                   f"pair during which they kept more than {summary['quiet']['loaded_cpus']} CPUs busy is marked "
                   "and left out")
    else:
        machine = ("the session did not wait for a quiet machine and kept every pair, each marked with what else "
                   "kept the CPUs busy")
    pinned = f"; pinned to CPU {policy['pin_cpu']}" if policy["pin_cpu"] is not None else ""
    return (f"For its report, {report}. For its ratio, pairs of {blocks} of the program and of its kernel, one "
            f"right after the other, alternating which goes first; a pair's ratio is the program's block over "
            f"the kernel's, the row's ratio the median of its pairs' ratios, with a distribution-free 95 % "
            f"interval for the median (the sorted ratios at the ranks a binomial of the pairs at one half gives; "
            f"no random numbers). {stopping[0].upper() + stopping[1:]}; {machine}{pinned}. DOSBox "
            f"core={s['dosbox']['core']}, cycles={s['dosbox']['cycles']}.")


def ratio_chart(summary):
    """Every row's time ratio as a dot with its 95 % interval as a bar, against its bounds drawn as a
    band, and beside it the exact work ratio of the same program: what a reader looks at first."""
    work = {(w["preset"], w["program"]): w for w in (summary.get("work") or {}).get("rows", []) if "problem" not in w}
    rows = [("A/A", f"{p['kernel']} kernel, a copy ({p['measured']['started'][:16]})", p, None) for p in summary["aa"]]
    rows += [(p["preset"], p["program"], p, work.get((p["preset"], p["program"]))) for p in summary["programs"]]
    low, high = 0.7, 1.4
    left, width, line, top = 330, 520, 20, 56

    def x(ratio):
        return left + width * (min(max(ratio, low), high) - low) / (high - low)

    body, y = [], top
    for preset, program, p, w in rows:
        b_low, b_high = p["bounds"]
        body.append(f'<text x="{left - 8}" y="{y + 4}" text-anchor="end">{escape(preset)} {escape(program)}</text>')
        body.append(f'<rect class="bounds" x="{x(b_low):.1f}" y="{y - 7}" width="{x(b_high) - x(b_low):.1f}" height="14" '
                    f'fill="#cde8cd"/>')
        if p["ratio_low"] is not None:
            body.append(f'<line class="interval" data-preset="{escape(preset)}" data-program="{escape(program)}" '
                        f'data-low="{p["ratio_low"]:.4f}" data-high="{p["ratio_high"]:.4f}" x1="{x(p["ratio_low"]):.1f}" '
                        f'x2="{x(p["ratio_high"]):.1f}" y1="{y}" y2="{y}" stroke="black" stroke-width="2"/>')
        if p["ratio"] is not None:
            colour = {"inside": "#2ca02c", "not resolved": "#777777"}.get(p["verdict"], "#d62728")
            if "contains_one" in p:
                colour = "#2ca02c" if p["contains_one"] else "#d62728"
            body.append(f'<circle class="ratio" data-preset="{escape(preset)}" data-program="{escape(program)}" '
                        f'data-ratio="{p["ratio"]:.4f}" cx="{x(p["ratio"]):.1f}" cy="{y}" r="4" fill="{colour}">'
                        f'<title>{escape(program)}: {p["ratio"]:.3f} ({interval_text(p)})</title></circle>')
            if not low <= p["ratio"] <= high:
                # A dot held at the edge says what it stands for.
                inward = "end" if p["ratio"] > high else "start"
                body.append(f'<text class="beyond" x="{x(p["ratio"]) + (-8 if p["ratio"] > high else 8):.1f}" '
                            f'y="{y - 6}" text-anchor="{inward}" font-size="10">{p["ratio"]:.3f}</text>')
        exact = (f'work {w["ratio"]:.6f}, {w["verdict"]}' if w else ("–" if preset == "A/A" else "work not counted"))
        body.append(f'<text class="work" x="{left + width + 10}" y="{y + 4}">{escape(exact)}</text>')
        y += line
    axis = []
    tick = low
    while tick <= high + 1e-9:
        axis.append(f'<line x1="{x(tick):.1f}" x2="{x(tick):.1f}" y1="{top - 14}" y2="{y - 8}" '
                    f'stroke="{"#444" if abs(tick - 1) < 1e-9 else "#ddd"}"/>')
        axis.append(f'<text x="{x(tick):.1f}" y="{y + 8}" text-anchor="middle">{tick:.1f}</text>')
        tick = round(tick + 0.1, 10)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 230}" height="{y + 30}" '
            f'font-family="sans-serif" font-size="12">\n<rect width="100%" height="100%" fill="white"/>\n'
            f'<text x="10" y="20" font-size="14">Time ratio to the kernel (dot) with its 95 % interval (bar), on a shared '
            f'machine; green band: the row\'s bounds; right: the exact work ratio</text>\n'
            f'<text x="10" y="38" fill="#555">Dots beyond {low} or {high} are drawn at the edge, with their ratio. Green dot: inside its '
            f'bounds (A/A: holds 1.00); red: outside (A/A: misses 1.00); grey: not resolved.</text>\n'
            + "\n".join(axis + body) + "\n</svg>\n")


def chart(summary):
    """Every program's median round on a log scale, grouped by platform; the kernel's median as a tick."""
    programs = [p for p in summary["programs"] if p["median_round_ms"] and p["kernel_median_ms"]]
    values = [p["median_round_ms"] / 1000 for p in programs] + [p["kernel_median_ms"] / 1000 for p in programs]
    low = 10 ** math.floor(math.log10(min(values))) if values else 0.1
    high = 10 ** math.ceil(math.log10(max(values))) if values else 100
    if high <= low:
        high = low * 10
    left, width, bar, gap, top = 260, 560, 16, 6, 50

    def x(seconds):
        return left + width * (math.log10(seconds) - math.log10(low)) / (math.log10(high) - math.log10(low))

    body, y = [], top
    for preset in dict.fromkeys(p["preset"] for p in programs):
        body.append(f'<text x="10" y="{y + 12}" font-weight="bold">{escape(preset)} ({escape(PLATFORMS.get(preset, ""))})</text>')
        y += bar + gap
        for p in (p for p in programs if p["preset"] == preset):
            median, kernel = p["median_round_ms"] / 1000, p["kernel_median_ms"] / 1000
            colour = {"inside": "#2ca02c", "not resolved": "#999999"}.get(p["verdict"], "#d62728")
            body.append(f'<text x="{left - 8}" y="{y + 12}" text-anchor="end">{escape(p["program"])}</text>')
            body.append(f'<rect class="median" data-preset="{escape(p["preset"])}" data-program="{escape(p["program"])}" '
                        f'data-seconds="{median:.4f}" x="{left}" y="{y}" width="{x(median) - left:.1f}" height="{bar}" '
                        f'fill="{colour}"><title>{escape(p["program"])}: median round {median:.3f} s, ratio '
                        f'{number(p["ratio"], 3)}</title></rect>')
            body.append(f'<line class="kernel" data-seconds="{kernel:.4f}" x1="{x(kernel):.1f}" x2="{x(kernel):.1f}" '
                        f'y1="{y - 2}" y2="{y + bar + 2}" stroke="black" stroke-width="2"/>')
            body.append(f'<text x="{x(median) + 6:.1f}" y="{y + 12}">{median:.3f} s ({number(p["ratio"], 3)})</text>')
            y += bar + gap
        y += gap
    height = y + 40
    axis = [f'<line x1="{left}" x2="{left + width}" y1="{y}" y2="{y}" stroke="black"/>']
    decade = low
    while decade <= high * 1.0001:
        axis.append(f'<line x1="{x(decade):.1f}" x2="{x(decade):.1f}" y1="{top - 6}" y2="{y}" stroke="#ccc"/>')
        axis.append(f'<text x="{x(decade):.1f}" y="{y + 16}" text-anchor="middle">{decade:g} s</text>')
        decade *= 10
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 160}" height="{height}" '
            f'font-family="sans-serif" font-size="12">\n'
            f'<text x="10" y="20" font-size="14">Median round of every program (log scale); black tick: its kernel\'s '
            f'median; green: ratio inside its bounds, red: outside, grey: not resolved</text>\n' + "\n".join(axis + body) + "\n</svg>\n")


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


def work_verdict_text(w):
    if w["verdict"] == "same work":
        return "same work"
    more = w["instructions_a_step_more"]
    cycles = f", {w['cycles_a_step_more']:+.2f} cycles a step" if w["cycles_a_step_more"] else ""
    return f"{w['verdict']}: {more:+.4f} instructions a step{cycles}"


def levels_text(own, padding):
    """Each level's own instructions, innermost first, with the alignment padding among them."""
    if not own:
        return "–"
    return " / ".join(f"{n}" + (f" ({pad} pad)" if pad else "") for n, pad in zip(own, padding))


def why_text(w):
    """Where a row's loops differ from its kernel's."""
    reasons = []
    if w.get("form_difference"):
        reasons.append(f"innermost loop: {w['form_difference']}")
    if w.get("level_instructions") and w["level_instructions"] != w["kernel_level_instructions"]:
        reasons.append(f"own instructions a level, innermost first: {levels_text(w['level_instructions'], w['level_padding'])}"
                       f" where the kernel has {levels_text(w['kernel_level_instructions'], w['kernel_level_padding'])}")
    return "; ".join(reasons) or "–"


def loop_test_text(text):
    if not text:
        return "–"
    return "ok" if loops.Verdict.passed(text) else text.split("\n")[0][:80]


def markdown_work_table(summary):
    work = summary.get("work")
    if not work:
        return "No exact figures in this set: `bench/run --work-only` counts them.\n"
    rows = ["| platform | program | kernel | instructions a round | kernel's | ratio | how | cycles a step (llvm-mca) "
            "| kernel's | limit | measured, shared machine (kernel's) | loop test | verdict | where the loops differ |",
            "|---|---|---|---:|---:|---:|---|---:|---:|---|---:|---|---|---|"]
    for w in work["rows"]:
        if "problem" in w:
            rows.append(f"| {w['preset']} | {w['program']} | {w['kernel']} | – | – | – | – | – | – | {w['limit']} | – | – "
                        f"| not counted: {w['problem'][:120]} | – |")
            continue
        form = "" if w["model_form"] == "x86-64" else f" ({w['model_form']})"
        kform = "" if w["kernel_model_form"] == "x86-64" else f" ({w['kernel_model_form']})"
        rows.append(f"| {w['preset']} | {w['program']} | {w['kernel']} | {w['instructions_a_round']:,} "
                    f"| {w['kernel_instructions_a_round']:,} | {w['ratio']:.6f} | {w['how']} "
                    f"| {w['cycles_a_step']:.2f}{form} | {w['kernel_cycles_a_step']:.2f}{kform} | {w['limit']} "
                    f"| {number(w['measured_cycles_a_step'], 2)} ({number(w['kernel_measured_cycles_a_step'], 2)}) "
                    f"| {loop_test_text(w['loop_test'])} | {work_verdict_text(w)} | {why_text(w)} |")
    return "\n".join(rows) + "\n"


def work_details(summary):
    """What the exact figures are, on which processor, and how they were had."""
    work = summary.get("work")
    if not work:
        return ""
    counted = sorted({w["counted"] for w in work["rows"] if w.get("counted")})
    return (f"Counted {', '.join(counted) or 'at an unknown time'} on {processor.describe(work['processor'])}, "
            f"flags {', '.join(work['processor'].get('flags', [])) or 'not recorded'}; cycles from {work.get('llvm_mca') or 'llvm-mca'} "
            f"with `-mcpu={work['mcpu']} -noalias=false`. These figures do not depend on how busy the machine was.\n\n"
            + work_method_text(work))


def work_method_text(work):
    """How the exact figures are had, whichever processor counted them."""
    return ("Instructions a round: *counted* ones are the instructions the shipped binary executed between its "
            "round 1 and round 2 lines and between its round 2 and round 3 lines (the two agree to a few dozen, "
            "the stamps' digits; the smaller is given), under QEMU user mode with the project's plugin "
            "(`bench/insn_count.c`), the Windows text programs under Wine, its 32-bit loader under `qemu-i386` "
            "(*counted under Wine*), and the kernel's the same way from `rvkernels`; so they include the round's "
            "clock reading and line. The Qt windows are counted on a virtual screen after a click on Start, each line "
            "marked where its stamp reads the clock; their rounds include the memo's drawing of a line, which varies "
            "from round to round (the notes below give by how much in this set). *Computed* ones (the Windows windows "
            "under Wine, and the DOS and 16-bit Windows programs) are each counting level's own instructions in the "
            "disassembly times its steps a round, for the program and for its kernel alike: the four loops only. "
            f"A round is {work['steps_a_round']:,} innermost steps. Cycles a step: llvm-mca's prediction for the "
            "innermost loop the loop test reads, with loads allowed to depend on the stores before them; 16-bit "
            "and 32-bit loops are fed as 32-bit code. The verdict is *same work* where the instruction ratio lies "
            f"within {work['same_work_ratio']} either way and the predicted cycles are equal; otherwise *more* or "
            "*less work*, by the difference in instructions a step (and in predicted cycles).\n")


def fill(template, values):
    for key, value in values.items():
        template = template.replace("@" + key + "@", value)
    return template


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
    summary["presets_not_measured"] = [preset for preset in PLATFORMS if preset not in present]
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


def write_pages(results):
    """Step two: the pages of results/summary.json, from it alone: summary.md and the two charts.
    What a person reads at the prompt. The docs page is runvell.site's, of one set or many."""
    with open(os.path.join(results, "summary.json")) as file:
        summary = json.load(file)
    table, details = markdown_table(summary), markdown_details(summary)
    work_table, work_text = markdown_work_table(summary), work_details(summary)
    with open(os.path.join(results, "summary.md"), "w") as out:
        out.write(f"# Benchmark results\n\n## Exact work\n\n{work_text}\n{work_table}\n"
                  f"## Wall time on a shared machine\n\n{machine_text(summary)}\n\n{settings_text(summary)}\n\n"
                  f"{table}\n{details}")
    with open(os.path.join(results, "medians.svg"), "w") as out:
        out.write(chart(summary))
    with open(os.path.join(results, "ratios.svg"), "w") as out:
        out.write(ratio_chart(summary))
    lines = [work_table, table, details]
    for p in summary["programs"]:
        if p["verdict"] in ("above", "below"):
            bar = "!" * 80
            lines.append(f"{bar}\n!!! {p['preset']} {p['program']}: ratio {number(p['ratio'], 3)} to its kernel, interval "
                         f"{interval_text(p)}, outside {p['bounds'][0]}–{p['bounds'][1]}: {verdict_text(p)} !!!\n{bar}")
    return "\n".join(lines) + "\n"
