"""What the runners share: how many round lines a report has so far, and the progress of a
program's rounds. A whole run is entry["rounds"] rounds, as the build's manifest gives them."""
import time

from .. import ROOT  # noqa: F401  (the runners' modules take it from here)
from ..progress import show



class Skip(Exception):
    """The row cannot be measured here; the reason is the message."""


def note_arrivals(arrivals, lines):
    """Appends the benchmark's clock to `arrivals` once for each line with something on it in
    `lines` that has not been noted yet: when each line of a report reached the benchmark."""
    if arrivals is not None:
        now = time.monotonic()
        while len(arrivals) < len([l for l in lines if l.strip()]):
            arrivals.append(now)


def kill_when_set(event, process):
    """Kills `process` once `event` is set: a duet's kernel, stopped when the program is done."""
    event.wait()
    if process.poll() is None:
        process.kill()


def round_lines(lines):
    return max(0, len([l for l in lines if l.strip()]) - 1)


def show_rounds(label, lines, wanted):
    done = min(round_lines(lines), wanted)
    show(f"{label}: the program", f"round {done + 1}/{wanted}" if done < wanted else "its last line")

