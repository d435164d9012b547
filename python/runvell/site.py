"""bench/summary: each result set's figures and pages, and docs/benchmark.md from every result set
in bench/results, one a processor, side by side: the
exact work (one table, since QEMU's instruction counts do not depend on the processor; a column of
llvm-mca's prediction for each processor's model), each program's ratio to its kernel a processor
a column, what a counter in memory costs against a register counter in each form, where the
rvwin16 rows' innermost loops lie, and each set in full. The page is made from the sets'
summary.json alone.

  bench/summary RESULTS [--rvreport build/host/rvreport] [--docs docs/benchmark.md]

RESULTS is one set (a folder with runs.json) or a folder of sets (bench/results); with --rvreport
each set's summary.json is made again from its runs.json and reports. bench/run does all of it
after a whole run.
"""
import argparse
import json
import os
import sys
import unicodedata
from html import escape

from . import ROOT, processor
from . import summary as set_pages
from .plan import COUNTER_FORMS
from .result_set import row_order
from .summary import interval_text, number, verdict_text

# One colour a processor, in the order of the sets' folder names (colour-blind safe).
COLOURS = ("#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9", "#d55e00")
FORMS = {"memory": "relative to RIP (`incb`/`cmpb` on `counters(%rip)`)",
         "stack": "in the stack frame (`0(%rsp)`)",
         "memory_absolute": "at absolute addresses, the 32-bit programs' form",
         "checked": "checked (`movzbl; add; jo; cmp; ja; mov; cmpb`), relative to RIP",
         "checked_absolute": "checked, at absolute addresses",
         "segment": "through a segment with a base (`%gs:0`), as 16-bit code through SS"}
PLACED_PROGRAMS = ("rvwin16",)  # rows whose loop placement the page shows beside their ratios


class ResultSet:
    """One processor's set: its folder's name, its summary.json, its colour on the page."""

    def __init__(self, root, name, figures, colour):
        self.root, self.name, self.figures, self.colour = root, name, figures, colour

    @property
    def cpu(self):
        return self.figures.get("processor") or {}

    @property
    def label(self):
        cpu = self.cpu
        if not cpu:
            return self.name
        return f"family {cpu.get('family')} model {cpu.get('model')} ({processor.mca_cpu(cpu)})"

    def row(self, preset, program):
        return next((p for p in self.figures["programs"] if (p["preset"], p["program"]) == (preset, program)), None)


def set_folders(root):
    """Every complete set under root (a folder with summary.json), in the order of their names."""
    return [os.path.join(root, name) for name in sorted(os.listdir(root))
            if not name.endswith((".new", ".old")) and os.path.isfile(os.path.join(root, name, "summary.json"))]


def load_sets(folders):
    sets = []
    for folder in folders:
        with open(os.path.join(folder, "summary.json")) as file:
            figures = json.load(file)
        root, name = os.path.split(os.path.abspath(folder))
        sets.append(ResultSet(root, name, figures, COLOURS[len(sets) % len(COLOURS)]))
    return sets


def row_keys(sets):
    """(preset, program) of every timed row of any set, in the order of the presets and programs."""
    keys = {(p["preset"], p["program"]) for s in sets for p in s.figures["programs"]}
    return sorted(keys, key=table_order)


def table_order(key):
    """A (preset, program) in the order of the presets and of cmake/Deliverables.cmake's table."""
    return row_order({"preset": key[0], "program": key[1]})


def ratio_cell(p):
    if p is None or p.get("ratio") is None:
        return "–"
    return f"{p['ratio']:.3f} ({interval_text(p)}, {p['pairs']} pairs) {verdict_text(p)}"


def side_by_side(sets):
    head = "| platform | program | kernel | " + " | ".join(s.label for s in sets) + " |"
    rows = [head, "|---|---|---|" + "---|" * len(sets)]
    rows.append("| A/A | registers kernel, a copy | registers | "
                + " | ".join("<br>".join(ratio_cell(a) for a in s.figures["aa"]) or "–" for s in sets) + " |")
    for preset, program in row_keys(sets):
        found = [s.row(preset, program) for s in sets]
        kernel = next(p["kernel"] for p in found if p)
        # A set timed against another kernel (an older session's) says which.
        cells = [ratio_cell(p) + (f" (against `{p['kernel']}`)" if p and p["kernel"] != kernel else "") for p in found]
        rows.append(f"| {preset} | {program} | {kernel} | " + " | ".join(cells) + " |")
    return "\n".join(rows) + "\n"


def counter_costs(sets):
    """The newest session's cost of each counter form on each processor."""
    head = "| counter | kernel | " + " | ".join(s.label for s in sets) + " |"
    rows = [head, "|---|---|" + "---|" * len(sets)]
    for form in COUNTER_FORMS:
        cells = []
        for s in sets:
            found = [c for c in s.figures.get("counter_costs", []) if c["kernel"] == form]
            c = found[-1] if found else None
            cells.append("not measured" if c is None or c["ratio"] is None else
                         f"{c['ratio']:.2f} ({interval_text(c)}, {c['pairs']} pairs)")
        rows.append(f"| {FORMS[form]} | `{form}` | " + " | ".join(cells) + " |")
    return "\n".join(rows) + "\n"


def placement_text(place):
    if not place:
        return "not recorded"
    return f"0x{place['address']:x}, {place['line_offset']} in its line" + (", crosses into the next" if place["crosses_line"] else "")


def placements(sets):
    """The innermost loop's placement, program and kernel, beside each placed row's ratio."""
    rows = ["| platform | program | processor | ratio | program's innermost loop | kernel's |", "|---|---|---|---|---|---|"]
    for preset, program in row_keys(sets):
        if program not in PLACED_PROGRAMS:
            continue
        for s in sets:
            p = s.row(preset, program)
            if p is None:
                continue
            work = next((w for w in ((s.figures.get("work") or {}).get("rows") or [])
                         if (w["preset"], w["program"]) == (preset, program)), {})
            rows.append(f"| {preset} | {program} | {s.label} | {number(p['ratio'], 3)} ({interval_text(p)}) "
                        f"| {placement_text(p.get('placement') or work.get('placement'))} "
                        f"| {placement_text(work.get('kernel_placement'))} |")
    return "\n".join(rows) + "\n"


def work_rows(sets):
    """Each row's exact figures from the set that counted it last, a count under QEMU before a
    round computed from the loops."""
    newest = {}

    def rank(w):
        return ("problem" not in w, "counted" in (w.get("how") or ""), w.get("counted") or "")
    for s in sets:
        for w in ((s.figures.get("work") or {}).get("rows") or []):
            key = (w["preset"], w["program"])
            if key not in newest or rank(w) > rank(newest[key][1]):
                newest[key] = (s, w)
    return newest


def work_table(sets):
    counted = [s for s in sets if s.figures.get("work")]
    if not counted:
        return "No exact figures in any set: `bench/run --work-only` counts them.\n"
    newest = work_rows(sets)
    models = " | ".join(f"cycles a step, llvm-mca `-mcpu={s.figures['work']['mcpu']}` (kernel's)" for s in counted)
    rows = [f"| platform | program | kernel | instructions a round | kernel's | ratio | how | counted on | {models} "
            "| loop test | verdict | where the loops differ |",
            "|---|---|---|---:|---:|---:|---|---|" + "---:|" * len(counted) + "---|---|---|"]
    for key in sorted(newest, key=table_order):
        owner, w = newest[key]
        if "problem" in w:
            rows.append(f"| {key[0]} | {key[1]} | {w['kernel']} | – | – | – | – | {owner.label} | "
                        + " | ".join("–" for _ in counted) + f" | – | not counted: {w['problem'][:120]} | – |")
            continue
        predicted = []
        for s in counted:
            mine = next((r for r in s.figures["work"]["rows"] if (r["preset"], r["program"]) == key and "problem" not in r), None)
            predicted.append("–" if mine is None else f"{mine['cycles_a_step']:.2f} ({mine['kernel_cycles_a_step']:.2f})")
        rows.append(f"| {key[0]} | {key[1]} | {w['kernel']} | {w['instructions_a_round']:,} "
                    f"| {w['kernel_instructions_a_round']:,} | {w['ratio']:.6f} | {w['how']} | {owner.label} | "
                    + " | ".join(predicted)
                    + f" | {set_pages.loop_test_text(w['loop_test'])} | {set_pages.work_verdict_text(w)} "
                    f"| {set_pages.why_text(w)} |")
    return "\n".join(rows) + "\n"


def work_text(sets):
    counted = [s for s in sets if s.figures.get("work")]
    if not counted:
        return ""
    def when(s):
        dates = sorted({w["counted"][:10] for w in s.figures["work"]["rows"] if w.get("counted")})
        return ", ".join(dates) or "at an unknown time"
    models = "; ".join(f"{s.label}: {processor.describe(s.figures['work']['processor'])}, counted {when(s)}, "
                       f"`-mcpu={s.figures['work']['mcpu']}`" for s in counted)
    return ("One table for every processor: QEMU counts the instructions a program executes, which do not depend on "
            "the processor it runs on, so each row gives the newest count under QEMU of any set, else the newest "
            "round computed from the loops (the processor it was counted on is named). What does depend on the "
            "processor is llvm-mca's prediction of the innermost loop's cycles, from each processor's model: a column "
            f"a set ({models}). These figures do not depend on how busy the machine was.\n\n"
            + set_pages.work_method_text(counted[-1].figures["work"]))


def processors_text(sets):
    lines = []
    for s in sets:
        f = s.figures
        sessions = ", ".join(f"{x['started']} to {x['finished']}" for x in f["sessions"])
        lines.append(f"- <span style=\"color:{s.colour}\">■</span> **{s.label}**: {processor.describe(s.cpu)}; "
                     f"`{s.name}/`, sessions {sessions}.")
    return "\n".join(lines) + "\n"


def set_sections(sets, docs):
    out = []
    for s in sets:
        f = s.figures
        chart = os.path.relpath(os.path.join(s.root, s.name, "medians.svg"), os.path.dirname(os.path.abspath(docs)))
        out.append(f"### {s.label}\n\n{set_pages.machine_text(f)}\n\nWhat ran: {set_pages.settings_text(f)}\n\n"
                   f"{set_pages.markdown_table(f)}\n{set_pages.markdown_details(f)}\n![Median rounds on {s.label}]({chart})\n")
    return "\n".join(out)


# The most a character advances, in ems, in sans-serif: DejaVu Sans's widths (the face Chromium
# draws here, wider than Liberation Sans, Arial or Helvetica) rounded up a class at a time. A text
# is at most as wide as its characters' sum, so a chart that wide holds it whatever the viewer's face.
NARROW = frozenset(" !'(),-./:;I[\\]fijlt|")  # at most 0.42 em
WIDE = frozenset("%@MWmw#+<=>^~&")  # at most 1.0 em


def text_width(text, size):
    """At most how wide `text` is at `size` px in sans-serif: 1 em a character that is wide
    (CJK) or not ASCII, none a combining mark, a narrow, wide or other ASCII character's most."""
    ems = 0.0
    for c in text:
        if unicodedata.combining(c):
            continue
        if c in NARROW:
            ems += 0.42
        elif c in WIDE or not c.isascii() or unicodedata.east_asian_width(c) in "WF":
            ems += 1.0
        elif c.isupper():
            ems += 0.8
        else:
            ems += 0.65
    return ems * size


def ratio_chart(sets):
    """Every row's time ratio a processor a dot with its interval as a bar, in the processor's colour,
    against the row's bounds as a band."""
    keys = [("A/A", "registers kernel, a copy")] + row_keys(sets)
    low, high = 0.7, 1.6
    left, width, line, top = 330, 560, 10, 78 + 18 * len(sets)

    def x(ratio):
        return left + width * (min(max(ratio, low), high) - low) / (high - low)

    body, y = [], top
    for preset, program in keys:
        found = [(s, a) for s in sets for a in s.figures["aa"]] if preset == "A/A" else \
                [(s, s.row(preset, program)) for s in sets if s.row(preset, program)]
        height = line * max(1, len(found))
        bounds = found[0][1]["bounds"] if found else (0.98, 1.02)
        body.append(f'<text x="{left - 8}" y="{y + height / 2 + 4:.0f}" text-anchor="end">{escape(preset)} {escape(program)}</text>')
        body.append(f'<rect class="bounds" x="{x(bounds[0]):.1f}" y="{y}" width="{x(bounds[1]) - x(bounds[0]):.1f}" '
                    f'height="{height}" fill="#e4f2e4"/>')
        for number_in_row, (s, p) in enumerate(found):
            cy = y + line * number_in_row + line / 2
            if p["ratio_low"] is not None:
                body.append(f'<line class="interval" data-set="{escape(s.name)}" data-preset="{escape(preset)}" '
                            f'data-program="{escape(program)}" x1="{x(p["ratio_low"]):.1f}" x2="{x(p["ratio_high"]):.1f}" '
                            f'y1="{cy:.1f}" y2="{cy:.1f}" stroke="{s.colour}" stroke-width="2"/>')
            if p["ratio"] is not None:
                body.append(f'<circle class="ratio" data-set="{escape(s.name)}" data-preset="{escape(preset)}" '
                            f'data-program="{escape(program)}" data-ratio="{p["ratio"]:.4f}" cx="{x(p["ratio"]):.1f}" '
                            f'cy="{cy:.1f}" r="3.5" fill="{s.colour}"><title>{escape(s.label)}: {escape(program)} '
                            f'{p["ratio"]:.3f} ({escape(interval_text(p))})</title></circle>')
                if not low <= p["ratio"] <= high:
                    body.append(f'<text class="beyond" x="{x(p["ratio"]) + (-6 if p["ratio"] > high else 6):.1f}" '
                                f'y="{cy + 3:.1f}" text-anchor="{"end" if p["ratio"] > high else "start"}" font-size="9">'
                                f'{p["ratio"]:.2f}</text>')
        y += height + 6
    axis, tick = [], low
    while tick <= high + 1e-9:
        axis.append(f'<line x1="{x(tick):.1f}" x2="{x(tick):.1f}" y1="{top - 6}" y2="{y}" '
                    f'stroke="{"#444" if abs(tick - 1) < 1e-9 else "#ddd"}"/>')
        axis.append(f'<text x="{x(tick):.1f}" y="{y + 14}" text-anchor="middle">{tick:.1f}</text>')
        tick = round(tick + 0.1, 10)
    legends = [f"{s.label}: {processor.describe(s.cpu)}" for s in sets]
    legend = [f'<circle cx="16" cy="{62 + 18 * i}" r="5" fill="{s.colour}"/><text class="legend" x="28" y="{66 + 18 * i}">'
              f'{escape(text)}</text>' for i, (s, text) in enumerate(zip(sets, legends))]
    # As wide as the scale and its margin, or as the longest legend text can be.
    chart_width = max([left + width + 40] + [28 + text_width(text, 12) + 10 for text in legends])
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{chart_width:.0f}" height="{y + 30}" '
            f'font-family="sans-serif" font-size="12">\n<rect width="100%" height="100%" fill="white"/>\n'
            f'<text x="10" y="20" font-size="14">Time ratio to the kernel (dot) with its 95 % interval (bar), a colour a '
            f'processor</text>\n<text x="10" y="38" fill="#555">Green band: the row\'s bounds; dots beyond {low} or {high} '
            f'are drawn at the edge, with their ratio.</text>\n'
            + "\n".join(legend + axis + body) + "\n</svg>\n")


def write_page(folders, docs, chart):
    """The page of the sets in `folders`, and its chart into the file `chart`."""
    sets = load_sets(folders)
    if not sets:
        raise SystemExit("no result set (a folder with summary.json)")
    with open(chart, "w") as out:
        out.write(ratio_chart(sets))
    with open(os.path.join(ROOT, "bench", "benchmark.md.in")) as file:
        template = file.read()
    with open(os.path.join(ROOT, "bench", "notes.md")) as file:
        notes = file.read()
    here = os.path.dirname(os.path.abspath(docs))
    text = set_pages.fill(template, {
        "RATIOS": os.path.relpath(chart, here), "WORK": work_text(sets),
        "WORK_TABLE": work_table(sets), "PROCESSORS": processors_text(sets), "SIDE_BY_SIDE": side_by_side(sets),
        "COUNTER_COSTS": counter_costs(sets), "PLACEMENT": placements(sets), "SETS": set_sections(sets, docs),
        "NOTES": notes.strip() + "\n"})
    with open(docs, "w") as out:
        out.write(text)
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(prog="bench/summary", description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("results", help="a result set, or a folder of them (bench/results)")
    parser.add_argument("--rvreport", help="the rvreport that reads the reports: each set's figures are made again "
                        "into its summary.json; without it the pages are made from the summary.json there")
    parser.add_argument("--docs", help="the generated page to write, such as docs/benchmark.md")
    args = parser.parse_args(argv)
    one = os.path.exists(os.path.join(args.results, "runs.json"))
    folders = [args.results] if one else set_folders(args.results)
    for folder in folders:
        if args.rvreport:
            set_pages.write_figures(folder, args.rvreport)
        sys.stdout.write(set_pages.write_pages(folder))
    if args.docs:
        chart = os.path.join(os.path.dirname(os.path.abspath(args.docs)) if one else args.results, "ratios.svg")
        write_page(folders, args.docs, chart)
    return 0


if __name__ == "__main__":
    sys.exit(main())
