#!/usr/bin/env python3
"""The benchmark's result set, from one run's measurements: RESULTS/summary.json, summary.md and
medians.svg, and the generated docs page, all from the same numbers.

  bench/summary.py RESULTS --rvreport build/host/rvreport [--docs docs/benchmark.md]

RESULTS/runs.json holds what bench/run.py measured: the settings, the kernels' rounds and where
each program's report is. Every program figure comes from rvreport's JSON of its report.
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = 255 ** 4  # increments of B1 in a round
# (lowest, highest) ratio to the kernel. Below the lowest, the program did less work than the kernel.
BOUNDS = {"native": (0.98, 1.02), "wine": (0.98, 1.02), "dosbox": (0.95, 1.05)}
PLATFORMS = {
    "host": "Linux, g++",
    "host-clang": "Linux, clang",
    "win32": "32-bit Windows under Wine",
    "dos": "real-mode DOS under DOSBox",
    "dpmi": "protected-mode DOS under DOSBox",
    "win16": "16-bit Windows under Wine",
}
KERNEL_TEXT = {
    "registers": "counters in registers",
    "memory": "counters in memory",
    "stack": "counters in the stack frame",
    "checked": "checked, counters in memory",
    "dosbox-memory": "16-bit, counters in memory, under DOSBox",
}


def rvreport_json(rvreport, path, whole_run):
    command = [rvreport, "--json"] + ([] if whole_run else ["--partial"]) + [path]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"rvreport {path}: {done.stderr.strip()}")
    return json.loads(done.stdout)["reports"][0]


def outermost_run(report):
    runs = [run for run in report["runs"] if run["depth"] == 0]
    if len(runs) != 1:
        raise RuntimeError(f"{report['name']}: expected one run, found {len(runs)}")
    return runs[0]


def line_cost_ms(report):
    """Milliseconds a line over the runs of many clicks at once on a small-bound build, where the
    counting costs nothing: each outermost run's time over the lines inside it, nested ones too."""
    runs = sorted(report["runs"], key=lambda run: run["start_line"])
    seconds, intervals = 0.0, 0
    for run in runs:
        if run["depth"] == 0:
            seconds += run["whole_run_seconds"]
            intervals += 21
        else:
            intervals += 22
    return 1000 * seconds / intervals if intervals else None


def program_summary(record, results, rvreport, mhz, dosbox_cycles_per_ms):
    report = rvreport_json(rvreport, os.path.join(results, record["report"]), record["whole_run"])
    run = outermost_run(report)
    rounds = [r["seconds"] * 1000 for r in run["rounds"] if not r["holds_nested_run"]]
    median = run["median_seconds"] * 1000 if run["median_seconds"] is not None else None
    best = run["min_seconds"] * 1000
    kernel = record["kernel_rounds_ms"]["before"] + record["kernel_rounds_ms"]["after"]
    kernel_median, kernel_best = statistics.median(kernel), min(kernel)
    low, high = BOUNDS[record["runs_on"]]
    ratio = median / kernel_median if median else None
    summary = {key: record[key] for key in ("preset", "platform", "program", "runs_on", "front_end", "counters",
                                            "checked", "kernel", "rounds", "whole_run", "report")}
    summary.update({
        "round_ms": rounds, "median_round_ms": median, "best_round_ms": best,
        "kernel_round_ms": kernel, "kernel_median_ms": kernel_median, "kernel_best_ms": kernel_best,
        "ratio": ratio, "best_round_ratio": best / kernel_best,
        "bounds": [low, high], "inside_bounds": ratio is not None and low <= ratio <= high,
        "ns_per_step": median * 1e6 / STEPS if median else None,
        "kernel_ns_per_step": kernel_median * 1e6 / STEPS,
        "warnings": report["warnings"],
    })
    # Cycles a step: the machine's clock natively, DOSBox's fixed cycles (emulated instructions) there.
    per_ms = dosbox_cycles_per_ms if record["runs_on"] == "dosbox" else (mhz * 1000 if mhz else None)
    summary["cycles_per_step"] = median * per_ms / STEPS if per_ms and median else None
    summary["kernel_cycles_per_step"] = kernel_median * per_ms / STEPS if per_ms else None
    summary["cycles_are"] = "emulated" if record["runs_on"] == "dosbox" else "clock"
    if record.get("line_cost_problem"):
        summary["line_cost_problem"] = record["line_cost_problem"]
    if record.get("line_cost_report"):
        lines = rvreport_json(rvreport, os.path.join(results, record["line_cost_report"]), True)
        summary["line_cost_report"] = record["line_cost_report"]
        summary["line_cost_ms"] = line_cost_ms(lines)
    return summary


def verdict(program):
    low, high = program["bounds"]
    if program["ratio"] is None:
        return "no rounds"
    if program["ratio"] < low:
        return f"BELOW {low}: work removed?"
    if program["ratio"] > high:
        return f"OVER {high}"
    return "inside"


def number(value, digits):
    return "–" if value is None else f"{value:.{digits}f}"


def markdown_table(summary):
    rows = ["| platform | program | kernel | rounds | median round (s) | kernel median (s) | ratio | best-round ratio "
            "| bounds | ns a step | cycles a step (kernel) | |",
            "|---|---|---|---:|---:|---:|---:|---:|---|---:|---:|---|"]
    for p in summary["programs"]:
        cycles = f"{number(p['cycles_per_step'], 2)} ({number(p['kernel_cycles_per_step'], 2)})"
        if p["cycles_are"] == "emulated" and p["cycles_per_step"] is not None:
            cycles += " emulated"
        rows.append(f"| {p['preset']} | {p['program']} | {p['kernel']} | {p['rounds']} | {number(p['median_round_ms'] / 1000, 3)} "
                    f"| {p['kernel_median_ms'] / 1000:.3f} | {number(p['ratio'], 3)} | {p['best_round_ratio']:.3f} "
                    f"| {p['bounds'][0]:.2f}–{p['bounds'][1]:.2f} | {number(p['ns_per_step'], 3)} | {cycles} | {verdict(p)} |")
    return "\n".join(rows) + "\n"


def markdown_details(summary):
    out = []
    outside = [p for p in summary["programs"] if not p["inside_bounds"]]
    out.append("**Outside their bounds:** " + (", ".join(f"{p['preset']} {p['program']} ({number(p['ratio'], 3)}, {verdict(p)})"
                                                        for p in outside) if outside else "none") + ".\n")
    windows = [p for p in summary["programs"] if p.get("line_cost_ms") is not None]
    if windows:
        out.append("The cost of one line in a window (appending it to the memo and handling the waiting messages), "
                   f"from {summary['settings']['line_cost_clicks']} clicks at once on the build with a loop bound of 3:\n")
        out.append("| platform | program | per line (µs) |\n|---|---|---:|")
        out += [f"| {p['preset']} | {p['program']} | {p['line_cost_ms'] * 1000:.1f} |" for p in windows]
        out.append("")
    out += [f"The cost of a line in {p['preset']} {p['program']} was not measured: {p['line_cost_problem']}\n"
            for p in summary["programs"] if p.get("line_cost_problem")]
    if summary.get("text_line_cost"):
        out.append("The cost of one text line (Google Benchmark, `build/host/bench/line_cost`):\n")
        out.append("| case | per line (µs) |\n|---|---:|")
        out += [f"| {c['name']} | {c['ns'] / 1000:.2f} |" for c in summary["text_line_cost"]]
        out.append("")
    if summary["skipped"]:
        out.append("Not measured:\n")
        out += [f"- {s['preset'] or '–'} {s['program'] or '(every program)'}: {s['reason']}" for s in summary["skipped"]]
        out.append("")
    return "\n".join(out) + "\n"


def machine_text(summary):
    m, v = summary["machine"], summary["versions"]
    clock = f", {m['mhz']:.0f} MHz" if m.get("mhz") else ""
    tools = "; ".join(f"{name}: {text}" for name, text in v.items() if text)
    load = summary["load_average"]
    return (f"{m['model']}{clock}, {m['cpus']} CPUs, {m['system']}. {tools}. Load average at the start "
            f"{number(load['start'], 2)}, at the end {number(load['end'], 2)}.")


def settings_text(summary):
    s = summary["settings"]
    rounds = f"the first {s['rounds']} rounds of each program" if s["rounds"] else \
        f"whole runs ({s['program_rounds']} rounds), DOSBox programs their first {s['dosbox_rounds']} rounds"
    return (f"{rounds}; each program between two sets of its kernel's rounds, each set after {s['warm_up_rounds']} "
            f"warm-up round, as many kernel rounds in all as the program's; DOSBox core={s['dosbox']['core']}, "
            f"cycles={s['dosbox']['cycles']}.")


def chart(summary):
    """Every program's median round on a log scale, grouped by platform; the kernel's median as a tick."""
    programs = [p for p in summary["programs"] if p["median_round_ms"]]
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
            colour = "#2ca02c" if p["inside_bounds"] else "#d62728"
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
            f'median; red: ratio outside its bounds</text>\n' + "\n".join(axis + body) + "\n</svg>\n")


def fill(template, values):
    for key, value in values.items():
        template = template.replace("@" + key + "@", value)
    return template


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--rvreport", required=True)
    parser.add_argument("--docs", help="the generated page to write, such as docs/benchmark.md")
    args = parser.parse_args()
    with open(os.path.join(args.results, "runs.json")) as file:
        runs = json.load(file)

    cycles_per_ms = int(runs["settings"]["dosbox"]["cycles"].split()[-1])
    summary = {key: runs[key] for key in ("started", "finished", "machine", "versions", "load_average", "settings",
                                          "skipped", "text_line_cost")}
    summary["bounds"] = {name: list(bound) for name, bound in BOUNDS.items()}
    summary["steps_per_round"] = STEPS
    summary["programs"] = []
    for record in runs["programs"]:
        try:
            summary["programs"].append(program_summary(record, args.results, args.rvreport,
                                                       runs["machine"].get("mhz"), cycles_per_ms))
        except RuntimeError as problem:
            summary["skipped"].append({"preset": record["preset"], "program": record["program"], "reason": str(problem)})

    with open(os.path.join(args.results, "summary.json"), "w") as out:
        json.dump(summary, out, indent=1)
        out.write("\n")
    table, details = markdown_table(summary), markdown_details(summary)
    with open(os.path.join(args.results, "summary.md"), "w") as out:
        out.write(f"# Benchmark results\n\n{machine_text(summary)}\n\n{settings_text(summary)}\n\n{table}\n{details}")
    with open(os.path.join(args.results, "medians.svg"), "w") as out:
        out.write(chart(summary))
    if args.docs:
        with open(os.path.join(HERE, "benchmark.md.in")) as file:
            template = file.read()
        with open(os.path.join(HERE, "notes.md")) as file:
            notes = file.read()
        chart_path = os.path.relpath(os.path.join(args.results, "medians.svg"), os.path.dirname(os.path.abspath(args.docs)))
        with open(args.docs, "w") as out:
            out.write(fill(template, {"STARTED": summary["started"], "MACHINE": machine_text(summary),
                                      "SETTINGS": settings_text(summary), "TABLE": table, "DETAILS": details,
                                      "CHART": chart_path, "NOTES": notes.strip() + "\n"}))

    print(table)
    print(details)
    for p in summary["programs"]:
        if not p["inside_bounds"]:
            bar = "!" * 80
            print(f"{bar}\n!!! {p['preset']} {p['program']}: ratio {number(p['ratio'], 3)} to its kernel, "
                  f"outside {p['bounds'][0]}–{p['bounds'][1]}: {verdict(p)} !!!\n{bar}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
