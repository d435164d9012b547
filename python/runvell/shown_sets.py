"""The result sets as the pages show them: each set's folder name, its summary.json and its colour,
the complete sets of a folder, and the order of their rows (the presets' and the programs'), which
the sets' own rows give: each set's rows are in the build's order already."""
import json
import os

from . import processor
from . import result_set


# One colour a processor, in the order of the sets' folder names (colour-blind safe).
COLOURS = ("#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9", "#d55e00")


class ShownSet:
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
        sets.append(ShownSet(root, name, figures, COLOURS[len(sets) % len(COLOURS)]))
    return sets


def row_keys(sets):
    """(preset, program) of every timed row of any set, in the order of the presets and programs."""
    keys = [(p["preset"], p["program"]) for s in sets for p in s.figures["programs"]]
    return sorted(dict.fromkeys(keys), key=table_order(sets))


def table_order(sets):
    """A sort key of (preset, program) for the rows of these sets: the presets' order, and the
    programs' as each set's rows and exact work give them (bench/run and bench/work write both in
    the build's table's order)."""
    sequences = []
    for s in sets:
        for rows in (s.figures["programs"], (s.figures.get("work") or {}).get("rows") or []):
            sequences.append([(r["preset"], r["program"]) for r in rows])
    return result_set.table_order(sequences)
