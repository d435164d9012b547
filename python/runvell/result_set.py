"""A result set: RESULTS/runs.json (every row measured, each with the session that measured it:
when, on what machine, with what settings), the programs' reports, and what bench/summary
makes of them.

A session writes its set beside the old one, in RESULTS.new, and puts it in place of the old only
when it is complete: a run stopped part way leaves the last complete set as it was. A session
that measures some presets or programs merges into the set: its rows replace the same rows, and
every other row is kept with its reports and the session it came from. Rows of a set written by
an earlier method, without pairs, are not kept.
"""
import json
import os
import shutil

from . import processor
from .plan import PRESETS, known_programs

FORMAT = 2


class ResultSet:
    def __init__(self, target):
        self.target = os.path.abspath(target)
        self.new = self.target + ".new"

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
        kept = [r for r in old["programs"] if not in_scope(r["preset"], r["program"])]
        refuse_other_processor(old["sessions"], kept, session)
        if os.path.exists(os.path.join(self.target, "work.json")):
            shutil.copy2(os.path.join(self.target, "work.json"), os.path.join(self.new, "work.json"))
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
                "programs": sorted(kept + records, key=row_order), "skipped": kept_skipped + skipped,
                "text_line_cost": text_line_cost}
        with open(os.path.join(self.new, "runs.json"), "w") as out:
            json.dump(runs, out, indent=1)
            out.write("\n")

    def check_processor(self, machine, in_scope):
        """Before anything is measured: stops when the rows a merge would keep were timed on another processor."""
        old = self.old_runs()
        if old:
            kept = [r for r in old["programs"] if not in_scope(r["preset"], r["program"])]
            refuse_other_processor(old["sessions"], kept, {"machine": machine})

    def swap(self):
        """The new set in place of the old one."""
        old = self.target + ".old"
        shutil.rmtree(old, ignore_errors=True)
        if os.path.isdir(self.target):
            os.rename(self.target, old)
        os.rename(self.new, self.target)
        shutil.rmtree(old, ignore_errors=True)


class OtherProcessor(RuntimeError):
    pass


def refuse_other_processor(sessions, kept, session):
    """Rows timed on another processor do not measure the same thing (a memory counter's cost is the
    processor's), so a set never mixes them. A session that did not record its processor is kept and
    labelled so on the page."""
    ours = session["machine"].get("processor")
    by_start = {s["started"]: s for s in sessions}
    for record in kept:
        theirs = by_start.get(record["session"], {}).get("machine", {}).get("processor")
        if ours and theirs and not processor.same(ours, theirs):
            raise OtherProcessor(f"the set's {record['preset']} {record['program']} was timed on "
                                 f"{processor.describe(theirs)}, this machine is {processor.describe(ours)}: "
                                 "measure every row here (bench/run without --presets) or into another folder "
                                 "(--results)")


def row_order(record):
    """Rows in the order of the presets and of cmake/Deliverables.cmake's table."""
    def place(order, name):
        return order.index(name) if name in order else len(order)
    return place(PRESETS, record["preset"]), place(known_programs(), record["program"]), record["program"]
