"""A result set: RESULTS/runs.json (every row measured, each with the session that measured it:
when, on what machine, with what settings), the programs' reports, and what bench/summary
makes of them.

A session writes its set beside the old one, in RESULTS.new, and puts it in place of the old only
when it is complete: a run stopped part way leaves the last complete set as it was. A session
that measures some presets or programs merges into the set: its rows replace the same rows, and
every other row is kept with its reports and the session it came from. Rows of a set written by
an earlier method, without pairs, are not kept. The set's exact work, RESULTS/work.json, merges
the same way (`merge_work`), into the new set before it is put in place, and the sessions that
compared the two methods (RESULTS/methods/) are kept whole. Either merge refuses rows of another
processor: a set holds one processor's.
"""
import json
import os
import shutil

from . import deliverables, method_table, processor

FORMAT = 2
WORK_FILE = "work.json"


class ResultSet:
    def __init__(self, target, programs=()):
        self.target = os.path.abspath(target)
        self.new = self.target + ".new"
        self.programs = tuple(programs)  # the build's programs in its table's order, for the rows' order

    def begin(self):
        shutil.rmtree(self.new, ignore_errors=True)
        os.makedirs(self.new)

    def write(self, relative, text):
        """A report into the new set; its path inside the set."""
        path = os.path.join(self.new, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as out:
            out.write(text)
        return relative

    def abandon(self):
        shutil.rmtree(self.new, ignore_errors=True)

    def old_runs(self):
        try:
            with open(os.path.join(self.target, "runs.json")) as file:
                runs = json.load(file)
        except (OSError, ValueError):
            return None
        return runs if runs.get("format") == FORMAT else None

    def complete(self, session, records, skipped, text_line_cost, in_scope):
        """Writes the new set's runs.json: this session's rows and, of the old set, every row
        outside `in_scope(preset, program)`, their reports copied along."""
        old = self.old_runs() or {"sessions": [], "programs": [], "skipped": [], "text_line_cost": None}
        kept, rows = merge_rows(old["programs"], records, lambda r: in_scope(r["preset"], r["program"]),
                                session_processors(old["sessions"]), session["machine"].get("processor"), self.programs)
        if os.path.exists(os.path.join(self.target, WORK_FILE)):
            shutil.copy2(os.path.join(self.target, WORK_FILE), os.path.join(self.new, WORK_FILE))
        # The sessions that compared the two methods are no session's rows: every one is kept.
        if os.path.isdir(os.path.join(self.target, method_table.KEPT)):
            shutil.copytree(os.path.join(self.target, method_table.KEPT), os.path.join(self.new, method_table.KEPT))
        for record in kept:
            for key in ("report", "line_cost_report"):
                if record.get(key):
                    source, copy = os.path.join(self.target, record[key]), os.path.join(self.new, record[key])
                    os.makedirs(os.path.dirname(copy), exist_ok=True)
                    shutil.copy2(source, copy)
        kept_skipped = [s for s in old["skipped"] if s["preset"] is not None and not in_scope(s["preset"], s["program"])]
        for record in records:
            record["session"] = session["started"]
        if text_line_cost is None and old["text_line_cost"]:
            text_line_cost = old["text_line_cost"]
        used = {r["session"] for r in kept} | ({text_line_cost["session"]} if text_line_cost else set())
        sessions = [s for s in old["sessions"] if s["started"] in used and s["started"] != session["started"]] + [session]
        runs = {"format": FORMAT, "sessions": sessions,
                "programs": rows, "skipped": kept_skipped + skipped,
                "text_line_cost": text_line_cost}
        with open(os.path.join(self.new, "runs.json"), "w") as out:
            json.dump(runs, out, indent=1)
            out.write("\n")

    def check_processor(self, machine, in_scope):
        """Before anything is measured: stops when the rows a merge would keep were timed on another processor."""
        old = self.old_runs()
        if old:
            merge_rows(old["programs"], [], lambda r: in_scope(r["preset"], r["program"]),
                       session_processors(old["sessions"]), machine.get("processor"))

    def swap(self):
        """The new set in place of the old one."""
        old = self.target + ".old"
        shutil.rmtree(old, ignore_errors=True)
        if os.path.isdir(self.target):
            os.rename(self.target, old)
        os.rename(self.new, self.target)
        shutil.rmtree(old, ignore_errors=True)


def merge_work(results, new, programs=()):
    """RESULTS/work.json with the rows of `new` (a bench/work session's figures) in place of the same
    rows, every other row kept. The merged figures."""
    path = os.path.join(results, WORK_FILE)
    try:
        with open(path) as file:
            old = json.load(file)
    except (OSError, ValueError):
        old = {"rows": []}
    fresh = {(r["preset"], r["program"]) for r in new["rows"]}
    _, rows = merge_rows(old["rows"], new["rows"], lambda r: (r["preset"], r["program"]) in fresh,
                         lambda r: r.get("processor") or old.get("processor"), new["processor"], programs)
    merged = dict(new, rows=rows)
    os.makedirs(results, exist_ok=True)
    with open(path, "w") as file:
        json.dump(merged, file, indent=1)
        file.write("\n")
    return merged


class OtherProcessor(RuntimeError):
    pass


def merge_rows(old, new, replaced, processor_of, ours, programs=()):
    """A set's rows after a session: the `new` rows and every `old` row that `replaced(row)` does not
    take the place of, in the table's order; (the old rows kept, every row). Rows measured on
    another processor than `ours` do not measure the same thing (a memory counter's cost is the
    processor's), so a kept row whose `processor_of(row)` is another processor stops the merge.
    A row whose processor was not recorded is kept, and labelled so on the page."""
    kept = [r for r in old if not replaced(r)]
    for row in kept:
        theirs = processor_of(row)
        if ours and theirs and not processor.same(ours, theirs):
            raise OtherProcessor(f"the set's {row['preset']} {row['program']} was measured on "
                                 f"{processor.describe(theirs)}, this machine is {processor.describe(ours)}: "
                                 "measure every row here (bench/run without --presets) or into another set "
                                 "(--results FOLDER)")
    presets = list(deliverables.presets())
    manifest = [(preset, program) for preset in presets for program in programs]
    key = table_order([manifest, [(r["preset"], r["program"]) for r in old], [(r["preset"], r["program"]) for r in new]])
    return kept, sorted(kept + list(new), key=lambda r: key((r["preset"], r["program"])))


def session_processors(sessions):
    """A runs.json row's processor: its session's, where the session recorded it."""
    by_start = {s["started"]: s for s in sessions}
    return lambda row: by_start.get(row.get("session"), {}).get("machine", {}).get("processor")


def table_order(sequences):
    """A sort key of (preset, program): the presets in CMakePresets.json's order, and a preset's
    programs in the build's table's order as the sequences give it, each a list of (preset,
    program) already in that order (a manifest's programs, a set's rows). Where no sequence orders
    two programs, the one seen first goes first."""
    before, seen = {}, []
    for sequence in sequences:
        for i, key in enumerate(sequence):
            if key not in before:
                before[key] = set()
                seen.append(key)
            if i:
                before[key].add(sequence[i - 1])
    place = {}
    while len(place) < len(seen):
        ready = [k for k in seen if k not in place and before[k] <= place.keys()]
        place[(ready or [k for k in seen if k not in place])[0]] = len(place)
    presets = list(deliverables.presets())
    return lambda key: (presets.index(key[0]) if key[0] in presets else len(presets), place.get(key, len(place)), key[1])
