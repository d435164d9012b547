"""What a result set's pages say, from its summary.json alone: the table of every row, what the
rows and sessions come to, the machine and the method, and the exact work's table and method.
summary.md is these texts; the docs page (runvell.docs_page) puts each set's beside the others'."""
from . import loops, processor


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
    rows = ["| platform | program | kernel | method | pairs | ratio | 95 % interval | | bounds | median round (s) "
            "| kernel median (s) | best-round ratio | ns a step | cycles a step (kernel) | other CPUs busy (most) | measured |",
            "|---|---|---|---|---:|---:|---|---|---|---:|---:|---:|---:|---:|---|---|"]
    for p in summary["aa"]:
        rows.append(f"| A/A | {p['kernel']} kernel, a copy | {p['kernel']} | {p['method']} | {p['pairs']} | {number(p['ratio'], 3)} "
                    f"| {interval_text(p)} | {verdict_text(p)} | {p['bounds'][0]:.2f}–{p['bounds'][1]:.2f} | – "
                    f"| {number(p['kernel_median_ms'] and p['kernel_median_ms'] / 1000, 3)} | {number(p['best_round_ratio'], 3)} "
                    f"| – | – | {load_text(p)} | {p['measured']['started']} |")
    for p in summary["programs"]:
        cycles = f"{number(p['cycles_per_step'], 2)} ({number(p['kernel_cycles_per_step'], 2)})"
        if p["cycles_are"] == "emulated" and p["cycles_per_step"] is not None:
            cycles += " emulated"
        rows.append(f"| {p['preset']} | {p['program']} | {p['kernel']} | {p['method']} | {p['pairs']} | {number(p['ratio'], 3)} "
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
    if policy.get("method") == "duet":  # sessions before duets have no method: pairs
        cpus = policy["duet_cpus"]
        how = (f"duets: {blocks} of the program on one CPU while its kernel ran rounds on another (CPUs {cpus[0]} "
               f"and {cpus[1]}, swapped from pair to pair), the kernel started first and stopped after the "
               "program's block; a pair's ratio is the program's rounds wholly inside the time both ran over the "
               "kernel's progress in those seconds")
        pinned = ""
    else:
        how = (f"pairs of {blocks} of the program and of its kernel, one right after the other, alternating which "
               "goes first; a pair's ratio is the program's block over the kernel's")
    return (f"For its report, {report}. For its ratio, {how}, the row's ratio the median of its pairs' ratios, "
            f"with a distribution-free 95 % "
            f"interval for the median (the sorted ratios at the ranks a binomial of the pairs at one half gives; "
            f"no random numbers). {stopping[0].upper() + stopping[1:]}; {machine}{pinned}. DOSBox "
            f"core={s['dosbox']['core']}, cycles={s['dosbox']['cycles']}.")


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


def set_page(summary):
    """summary.md, and what a person reads at the prompt: the tables and notes, and a loud line a
    row whose ratio lies outside its bounds."""
    table, details = markdown_table(summary), markdown_details(summary)
    work_table, work_text = markdown_work_table(summary), work_details(summary)
    page = (f"# Benchmark results\n\n## Exact work\n\n{work_text}\n{work_table}\n"
            f"## Wall time on a shared machine\n\n{machine_text(summary)}\n\n{settings_text(summary)}\n\n"
            f"{table}\n{details}")
    lines = [work_table, table, details]
    for p in summary["programs"]:
        if p["verdict"] in ("above", "below"):
            bar = "!" * 80
            lines.append(f"{bar}\n!!! {p['preset']} {p['program']}: ratio {number(p['ratio'], 3)} to its kernel, interval "
                         f"{interval_text(p)}, outside {p['bounds'][0]}–{p['bounds'][1]}: {verdict_text(p)} !!!\n{bar}")
    return page, "\n".join(lines) + "\n"
