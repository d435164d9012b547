"""What the runners share: how many round lines a report has so far, and the progress of a
program's rounds. A whole run is entry["rounds"] rounds, as the build's manifest gives them."""
from .. import ROOT  # noqa: F401  (the runners' modules take it from here)
from ..progress import show



class Skip(Exception):
    """The row cannot be measured here; the reason is the message."""


def round_lines(lines):
    return max(0, len([l for l in lines if l.strip()]) - 1)


def show_rounds(label, lines, wanted):
    done = min(round_lines(lines), wanted)
    show(f"{label}: the program", f"round {done + 1}/{wanted}" if done < wanted else "its last line")

