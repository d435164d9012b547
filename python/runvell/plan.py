"""What a benchmark session measures, in order, and how long it may take: the rows (each program
of each preset built here, against its kernel, and the A/A row first), the blocks each pair holds,
and when a row stops adding pairs.

The presets are CMakePresets.json's that make programs (runvell.deliverables reads them); the
programs are those each preset's build lists in build/<preset>/deliverables.json, from
cmake/Deliverables.cmake's table; each program's kernel is runvell.kernel_choice's.
"""
import functools
import json
import math
import os

from . import duet
from . import intervals
from . import methods
from .runners import how_to_run
from .runners.common import ROOT
from .runners.dosbox import DosBox
from . import deliverables

# Seconds a block costs beyond its rounds: starting the program (Wine, Xvfb, DOSBox) and stopping it.
BLOCK_OVERHEAD = {"native": 0.2, "window": 4.0, "wine": 3.0, "dosbox": 5.0}
AA_KERNEL = "registers"
# The counter forms whose cost against a register counter each session measures, kernel against
# kernel: relative to RIP, in the stack frame, at absolute addresses, checked (both addressings)
# and through a segment with a base.
COUNTER_FORMS = ("memory", "stack", "memory_absolute", "checked", "checked_absolute", "segment")
BLOCK_SECONDS = 3


@functools.cache
def measured_round_seconds():
    """Each kernel's round in seconds as bench/round_seconds.json gives them, measured on one machine
    (the file says which and when)."""
    with open(os.path.join(ROOT, "bench", "round_seconds.json")) as file:
        return json.load(file)["seconds"]


class Policy:
    """How a row is measured: rounds a block, when it stops adding pairs, the quiet wait."""

    def __init__(self, args):
        self.short = args.rounds is not None
        # A short run: a fixed number of one-round blocks, the fewest pairs that give an interval.
        self.fixed_pairs = args.pairs or (intervals.FEWEST_PAIRS if self.short else None)
        self.block_rounds = args.block_rounds or (1 if self.short else None)
        self.report_rounds = args.rounds
        self.row_seconds = {"native": args.row_minutes * 60, "wine": args.row_minutes * 60,
                            "dosbox": args.dosbox_row_minutes * 60}
        self.max_pairs = 400
        self.quiet_wait = args.quiet_wait if not args.no_quiet_wait else 0
        # Without the wait every pair is kept, each marked with its load.
        self.leave_out_loaded = not args.no_quiet_wait
        self.pin_cpu = args.pin_cpu
        self.method = getattr(args, "method", None) or methods.DEFAULT_METHOD
        self.duet_cpus = None  # (first, second, home) once the session has chosen them
        self.duet_shared = None  # what the two share, as the machine shows it

    def rounds_in_block(self, row):
        if self.block_rounds:
            return self.block_rounds
        # DOSBox's clock is its own emulated one, the same every round: one round a block is enough.
        if row.runs_on == "dosbox":
            return 1
        # The fewest rounds that make a block of BLOCK_SECONDS: longer blocks of the register kernel
        # spread no less here than blocks of 3 s, and cost three times as long a pair.
        return max(1, math.ceil(BLOCK_SECONDS / measured_round_seconds().get(row.kernel, BLOCK_SECONDS)))

    def rounds_in_report(self, row):
        limit = 2 if row.runs_on == "dosbox" else row.entry["rounds"]  # a whole run under DOSBox takes hours
        return min(limit, self.report_rounds) if self.report_rounds else limit

    def as_record(self):
        return {"fixed_pairs": self.fixed_pairs, "block_rounds": self.block_rounds, "report_rounds": self.report_rounds,
                "fewest_pairs": intervals.FEWEST_PAIRS, "max_pairs": self.max_pairs, "confidence": intervals.CONFIDENCE,
                "row_seconds": self.row_seconds, "quiet_wait_seconds": self.quiet_wait,
                "leave_out_loaded": self.leave_out_loaded, "pin_cpu": self.pin_cpu, "method": self.method,
                "duet_cpus": list(self.duet_cpus[:2]) if self.duet_cpus else None,
                "duet_cpus_share": list(self.duet_shared) if self.duet_shared is not None else None}


class Row:
    def __init__(self, preset, platform, entry, runner, kernel, objdump=None, versus=None):
        self.preset, self.platform, self.entry, self.runner, self.kernel = preset, platform, entry, runner, kernel
        self.objdump = objdump
        self.versus = versus  # a counter-cost row: this kernel against that one
        self.runs_on = "dosbox" if runner is DosBox else (runner.platform if runner else "native")

    @property
    def name(self):
        if self.versus:
            return f"{self.kernel} cost"
        return self.entry["name"] if self.entry else "A/A"

    @property
    def label(self):
        if self.versus:
            return f"counter cost: the {self.kernel} kernel against the {self.versus} kernel"
        if self.entry is None:
            return f"A/A: the {self.kernel} kernel against a second copy of itself"
        return f"{self.preset} {self.name} ({self.runner.__name__}, kernel {self.kernel})"


def aa_row():
    return Row(None, "linux", None, None, AA_KERNEL)


def counter_cost_rows():
    return [Row(None, "linux", None, None, form, versus=AA_KERNEL) for form in COUNTER_FORMS]


def unknown_names(presets, only, build_root):
    """What the command line names that does not exist, with what does: empty when all is known.
    The programs are the build's (none are known before a preset of build_root is configured)."""
    problems = []
    known = list(deliverables.presets())
    bad = [p for p in presets if p not in known]
    if bad:
        problems.append(f"no preset {', '.join(bad)}: the presets are {', '.join(known)}")
    programs = deliverables.programs(build_root)
    for name in only if programs else ():
        preset, _, program = name.rpartition("/")
        if program not in programs or (preset and preset not in known):
            problems.append(f"no program {name}: the programs are {', '.join(programs)}"
                            f"{', each alone or as PRESET/PROGRAM' if '/' not in name else ''}")
    return problems


def wanted(only, preset, name):
    return not only or name in only or f"{preset}/{name}" in only


def manifest(build_dir):
    """The preset's deliverables.json, or None when the preset is not configured."""
    if not os.path.exists(os.path.join(build_dir, "deliverables.json")):
        return None
    return deliverables.load_manifest(build_dir)


def make_plan(build_root, presets, only):
    """The rows to measure, the A/A row first, then (with the host preset and every program) the
    counter forms' costs, and what is skipped and why."""
    rows, skipped = [aa_row()], []
    if "host" in presets and not only:
        rows += counter_cost_rows()
    for preset in presets:
        build_dir = os.path.join(build_root, preset)
        deliverables = manifest(build_dir)
        if deliverables is None:
            skipped.append({"preset": preset, "program": None,
                            "reason": f"not built here: no {os.path.relpath(os.path.join(build_dir, 'deliverables.json'), ROOT)}"})
            continue
        for entry in deliverables["programs"]:
            if not wanted(only, preset, entry["name"]):
                continue
            runner, kernel = how_to_run(entry, deliverables["platform"])
            if runner is None:
                skipped.append({"preset": preset, "program": entry["name"], "reason": kernel})
            elif not os.path.exists(entry["shipped"]["file"]):
                skipped.append({"preset": preset, "program": entry["name"],
                                "reason": f"{os.path.relpath(entry['shipped']['file'], ROOT)} is not built"})
            else:
                rows.append(Row(preset, deliverables["platform"], entry, runner, kernel, deliverables["objdump"]))
    return rows, skipped


def round_seconds(results):
    """Each kernel's round in seconds: the result set's medians where it has them."""
    seconds = dict(measured_round_seconds())
    try:
        with open(os.path.join(results, "summary.json")) as file:
            for p in json.load(file)["programs"]:
                seconds[p["kernel"]] = p["kernel_median_ms"] / 1000
    except (OSError, ValueError, KeyError, TypeError):
        pass
    return seconds


def duet_pair_seconds(block, per_round):
    """A duet pair's time, which is the kernel's: its head start (its first round, or
    duet.KERNEL_HEAD_START_SECONDS at most), the program's block, then its rounds until the second
    one that ends after the block."""
    head = min(per_round, duet.KERNEL_HEAD_START_SECONDS)
    return (math.floor((head + block) / per_round) + 2) * per_round


def row_seconds(row, policy, seconds):
    """(least, most) seconds the row takes: its report's run, then its pairs, to a decision or its cap."""
    per_round = seconds.get(row.kernel, max(measured_round_seconds().values()))
    overhead = BLOCK_OVERHEAD["window" if row.entry and row.entry["front_end"] == "window" and row.runs_on == "native"
                              else row.runs_on]
    block = policy.rounds_in_block(row) * per_round + overhead
    report = 0.0 if row.entry is None or policy.method == "both" else policy.rounds_in_report(row) * per_round + overhead
    # A pair of blocks runs one after the other, a duet its two at once; both methods, one of each.
    duet_pair = duet_pair_seconds(block, per_round)
    pair = {"pairs": 2 * block, "duet": duet_pair, "both": 2 * block + duet_pair}[policy.method]
    if policy.fixed_pairs:
        pairs = pair * policy.fixed_pairs
        return report + pairs, report + pairs
    least = pair * intervals.FEWEST_PAIRS
    # The cap is looked at after each pair, and each pair may first wait for a quiet machine.
    most = max(least, policy.row_seconds[row.runs_on] + pair + policy.quiet_wait)
    if row.versus:
        block = policy.rounds_in_block(row) * (per_round + seconds.get(row.versus, per_round)) + 2 * overhead
        least = block * intervals.FEWEST_PAIRS
        most = max(least, policy.row_seconds[row.runs_on] + block + policy.quiet_wait)
    return report + least, report + most


def describe(rows, skipped, policy, seconds):
    """The plan as text, for --list."""
    out, least_total, most_total = [], 0.0, 0.0
    wide = max([14] + [len(row.name) for row in rows])
    out.append(f"{'row':>3}  {'platform':10}  {'program':{wide}}  {'runs on':7}  {'kernel':16}  {'blocks':34}  time")
    for number, row in enumerate(rows, start=1):
        least, most = row_seconds(row, policy, seconds)
        least_total, most_total = least_total + least, most_total + most
        pairs = f"{policy.fixed_pairs} pairs" if policy.fixed_pairs else f"{intervals.FEWEST_PAIRS} pairs or more"
        blocks = f"{policy.rounds_in_block(row)} round(s) a side, {pairs}"
        out.append(f"{number:3}  {row.preset or '-':10}  {row.name:{wide}}  {row.runs_on:7}  {row.kernel:16}  "
                   f"{blocks:34}  {span(least, most)}")
    for s in skipped:
        out.append(f"     skipped: {s['preset'] or '-'} {s['program'] or '(every program)'}: {s['reason']}")
    out.append(f"estimated time: {span(least_total, most_total)}"
               + ("" if policy.fixed_pairs else " (a row stops adding pairs once its interval decides, or at its cap)"))
    return "\n".join(out) + "\n"


def span(least, most):
    def text(seconds):
        if seconds >= 2 * 3600:
            return f"{seconds / 3600:.1f} h"
        return f"{seconds / 60:.1f} min" if seconds >= 120 else f"{seconds:.0f} s"
    return text(least) if abs(most - least) < 1 else f"{text(least)} to {text(most)}"
