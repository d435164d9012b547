"""The two ways of measuring a row side by side: `bench/run --method both` writes each row's pairs
by both methods into RESULTS/methods.json; this module makes that document, its table (printed by
bench/run, and on the benchmark page for the sessions a result set keeps in its methods/ folder),
and the choice of the default method from them: the one whose A/A interval is narrower.
"""
import glob
import json
import os

from . import intervals

FILE = "methods.json"
KEPT = "methods"  # a result set's folder of compared sessions, one folder each holding FILE
COMPARED = ("pairs", "duet")


def document(session, records, skipped):
    return {"format": 1, "session": session, "rows": records, "skipped": skipped}


def kept_documents(set_folder):
    """The compared sessions a result set keeps, oldest first."""
    found = []
    for path in sorted(glob.glob(os.path.join(set_folder, KEPT, "*", FILE))):
        with open(path) as file:
            found.append(json.load(file))
    return sorted(found, key=lambda d: d["session"]["started"])


def row_name(record):
    if record.get("program") is None:
        return "A/A (registers against a copy)" if record.get("versus") is None else f"{record['kernel']} cost"
    return f"{record['preset']} {record['program']}"


def figures(measured):
    """The figures of one method's pairs of a row: its median and interval over the pairs kept."""
    counted = [p for p in measured["pairs"] if not p["under_load"]] if measured.get("leave_out_loaded") else measured["pairs"]
    estimate = intervals.paired_estimate(counted)
    return {"point": estimate["point"], "low": estimate["low"], "high": estimate["high"],
            "half_width_percent": intervals.half_width_percent(estimate["low"], estimate["high"]),
            "pairs": estimate["pairs"], "minutes": measured["seconds"] / 60, "stopped": measured["stopped"]}


def condition(session):
    """What else ran: the steady load the session added, or none (its pairs then waited for a
    quiet machine and left out those measured under load, unless --no-quiet-wait kept them)."""
    load = session.get("steady_load") or 0
    if load:
        return f"a steady load on {load} other CPUs"
    return "quiet" if session["policy"]["quiet_wait_seconds"] else "no load added, no quiet wait"


def narrower(by_method):
    widths = {m: f["half_width_percent"] for m, f in by_method.items() if f["half_width_percent"] is not None}
    if len(widths) < 2:
        return "-"
    best = min(widths, key=widths.get)
    return best if widths[best] < max(widths.values()) else "the same"


def cell(f):
    if f["point"] is None:
        return "no pair"
    if f["low"] is None:
        return f"{f['point']:.3f}, {f['pairs']} pairs (too few for an interval)"
    # The two methods' pairs take turns: each one's minutes are the row's until its last pair.
    return (f"{f['point']:.3f} ({f['low']:.3f} to {f['high']:.3f}, ±{f['half_width_percent']:.2f} %), "
            f"{f['pairs']} pairs, done {f['minutes']:.1f} min into the row")


def rows_of(doc):
    """(name, runs on, {method: figures}) of each row of a compared session."""
    leave_out = doc["session"]["policy"]["leave_out_loaded"]
    return [(row_name(r), r["runs_on"], {m: figures({**r[m], "leave_out_loaded": leave_out}) for m in COMPARED})
            for r in doc["rows"]]


def text(documents):
    """Each compared session's table, as bench/run prints it."""
    out = []
    for doc in documents:
        s = doc["session"]
        cpus = s["policy"].get("duet_cpus")
        out.append(f"{condition(s)}, {s['started']} to {s['finished']}, duets on CPUs {cpus[0]} and {cpus[1]}, "
                   f"pairs on CPU {cpus[0]}:")
        for name, runs_on, by_method in rows_of(doc):
            out.append(f"  {name} ({runs_on})")
            for method in COMPARED:
                out.append(f"    {method:5}  {cell(by_method[method])}")
            out.append(f"    narrower: {narrower(by_method)}")
    return "\n".join(out) + "\n"


def markdown(documents):
    """The sessions' tables as the benchmark page shows them: a row a program, by both methods."""
    out = ["| measured | row | runs on | pairs: median (95 % interval), ± | duet: median (95 % interval), ± | narrower |",
           "|---|---|---|---|---|---|"]
    for doc in documents:
        when = f"{condition(doc['session'])}, {doc['session']['started'][:16].replace('T', ' ')}"
        for name, runs_on, by_method in rows_of(doc):
            cells = []
            for method in COMPARED:
                f = by_method[method]
                cells.append("no interval" if f["low"] is None else
                             f"{f['point']:.3f} ({f['low']:.3f} to {f['high']:.3f}), ±{f['half_width_percent']:.2f} %, "
                             f"{f['pairs']} pairs")
            out.append(f"| {when} | {name} | {runs_on} | {cells[0]} | {cells[1]} | {narrower(by_method)} |")
    return "\n".join(out) + "\n"


def aa_choice(documents):
    """(the method with the narrower A/A interval over every session, {method: its widest A/A
    half width in per cent}): the one narrower where the machine was quiet and loaded alike."""
    widest = {}
    for doc in documents:
        for name, _, by_method in rows_of(doc):
            if name.startswith("A/A"):
                for method, f in by_method.items():
                    if f["half_width_percent"] is not None:
                        widest[method] = max(widest.get(method, 0.0), f["half_width_percent"])
    if len(widest) < len(COMPARED):
        return None, widest
    return min(widest, key=widest.get), widest
