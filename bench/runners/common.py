"""What the runners share: the length of a whole run, how many round lines a report has so far,
and the progress of a program's rounds."""
import os
import sys

from progress import show

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

ROUNDS = 20


class Skip(Exception):
    """The row cannot be measured here; the reason is the message."""


def round_lines(lines):
    return max(0, len([l for l in lines if l.strip()]) - 1)


def show_rounds(label, lines, wanted):
    done = min(round_lines(lines), wanted)
    show(f"{label}: the program", f"round {done + 1}/{wanted}" if done < wanted else "its last line")

