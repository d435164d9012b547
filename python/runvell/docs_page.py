"""docs/benchmark.md: every result set in bench/results, one a processor, side by side, from the
sets' summary.json alone: the exact work (one table, since QEMU's instruction counts do not depend
on the processor; a column of llvm-mca's prediction for each processor's model), each program's
ratio to its kernel a processor a column, what a counter in memory costs against a register
counter in each form, where the rvwin16 rows' innermost loops lie, and each set in full; the ratio
chart of every set beside it. bench/benchmark.md.in is the page's frame, bench/notes.md its notes."""
import os

from . import ROOT, charts, method_table, processor, texts
from .plan import COUNTER_FORMS
from .shown_sets import load_sets, row_keys, table_order
from .texts import interval_text, number, verdict_text


FORMS = {"memory": "relative to RIP (`incb`/`cmpb` on `counters(%rip)`)",
         "stack": "in the stack frame (`0(%rsp)`)",
         "memory_absolute": "at absolute addresses, the 32-bit programs' form",
         "checked": "checked (`movzbl; add; jo; cmp; ja; mov; cmpb`), relative to RIP",
         "checked_absolute": "checked, at absolute addresses",
         "segment": "through a segment with a base (`%gs:0`), as 16-bit code through SS"}


PLACED_PROGRAMS = ("rvwin16",)  # rows whose loop placement the page shows beside their ratios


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
    for key in sorted(newest, key=table_order(sets)):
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
                    + f" | {texts.loop_test_text(w['loop_test'])} | {texts.work_verdict_text(w)} "
                    f"| {texts.why_text(w)} |")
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
            + texts.work_method_text(counted[-1].figures["work"]))


def processors_text(sets):
    lines = []
    for s in sets:
        f = s.figures
        sessions = ", ".join(f"{x['started']} to {x['finished']}" for x in f["sessions"])
        lines.append(f"- <span style=\"color:{s.colour}\">■</span> **{s.label}**: {processor.describe(s.cpu)}; "
                     f"`{s.name}/`, sessions {sessions}.")
    return "\n".join(lines) + "\n"


def methods_text(sets):
    """The sessions each set keeps that measured rows by both methods, their table, and the
    default method they chose."""
    out = []
    documents = []
    for s in sets:
        kept = method_table.kept_documents(os.path.join(s.root, s.name))
        if kept:
            documents += kept
            out.append(f"On {s.label}:\n\n{method_table.markdown(kept)}")
    if not documents:
        return ("No set keeps a comparison yet (`bench/run --method both --only NAME ... --results "
                f"bench/results/SET/{method_table.KEPT}/CONDITION` makes one).\n")
    chosen, widest = method_table.aa_choice(documents)
    if chosen:
        others = ", ".join(f"±{width:.2f} % by {method}" for method, width in sorted(widest.items()) if method != chosen)
        out.append(f"The default, `--method {chosen}`: its A/A row's widest interval over these sessions is "
                   f"±{widest[chosen]:.2f} %, against {others}.\n")
    return "\n".join(out)


def set_sections(sets, docs):
    out = []
    for s in sets:
        f = s.figures
        chart = os.path.relpath(os.path.join(s.root, s.name, "medians.svg"), os.path.dirname(os.path.abspath(docs)))
        out.append(f"### {s.label}\n\n{texts.machine_text(f)}\n\nWhat ran: {texts.settings_text(f)}\n\n"
                   f"{texts.markdown_table(f)}\n{texts.markdown_details(f)}\n![Median rounds on {s.label}]({chart})\n")
    return "\n".join(out)


def write_page(folders, docs, chart):
    """The page of the sets in `folders`, and its chart into the file `chart`."""
    sets = load_sets(folders)
    if not sets:
        raise SystemExit("no result set (a folder with summary.json)")
    with open(chart, "w") as out:
        out.write(charts.ratio_chart(sets))
    with open(os.path.join(ROOT, "bench", "benchmark.md.in")) as file:
        template = file.read()
    with open(os.path.join(ROOT, "bench", "notes.md")) as file:
        notes = file.read()
    here = os.path.dirname(os.path.abspath(docs))
    text = texts.fill(template, {
        "RATIOS": os.path.relpath(chart, here), "WORK": work_text(sets),
        "WORK_TABLE": work_table(sets), "PROCESSORS": processors_text(sets), "SIDE_BY_SIDE": side_by_side(sets),
        "COUNTER_COSTS": counter_costs(sets), "PLACEMENT": placements(sets), "SETS": set_sections(sets, docs),
        "METHODS": methods_text(sets),
        "NOTES": notes.strip() + "\n"})
    with open(docs, "w") as out:
        out.write(text)
    return text
