"""A duet pair's ratio from the rounds the program and its kernel ran at the same time.

Each side gives its rounds' durations from its own stamps (the program's report, the kernel's
lines) and the moment each of its lines reached the benchmark, on the benchmark's clock. The
stamps say how long each round took; the arrivals say where the rounds lie against the other
side's, so two clocks that do not agree (each DOSBox keeps its own) are never compared directly.

The ratio is taken over the program's rounds that lie wholly inside the time both sides were
running: the program's first and last rounds, cut by the kernel's start or end, are left out.
Over exactly those seconds the kernel's progress is counted in rounds, a kernel round cut by the
window's ends counted by the part of it inside (a round's speed taken as even across it). The
program's rounds over the kernel's progress in the same seconds is the program's time a round over
the kernel's: whatever slowed the machine in those seconds slowed both.
"""
import statistics


class NoOverlap(ValueError):
    """The two sides did not run at the same time for a whole round of the program."""


def placed_rounds(durations_ms, arrivals, start_line):
    """(start, end) of each round in seconds on the benchmark's clock. `arrivals` holds when each
    line arrived: with `start_line` one before the first round (the report's start line) and one a
    round, else one a round. The rounds lie end to end as their stamps give them, shifted by the
    median of the lines' arrival less their stamp, which is robust to a line held up on its way."""
    ends, elapsed = [], 0.0
    for ms in durations_ms:
        elapsed += ms / 1000
        ends.append(elapsed)
    stamped = ([0.0] if start_line else []) + ends
    if len(arrivals) != len(stamped):
        raise ValueError(f"{len(arrivals)} lines arrived for {len(durations_ms)} rounds")
    shift = statistics.median(arrival - stamp for arrival, stamp in zip(arrivals, stamped))
    starts = [0.0] + ends[:-1]
    return [(start + shift, end + shift) for start, end in zip(starts, ends)]


def duet_ratio(program, kernel):
    """{"ratio", "program_rounds", "kernel_rounds", "seconds"} of two sides' placed rounds: the
    program's whole rounds inside the time both ran, and the kernel's progress over exactly them."""
    if not program or not kernel:
        raise NoOverlap("a side has no round")
    both_from, both_to = max(program[0][0], kernel[0][0]), min(program[-1][1], kernel[-1][1])
    inside = [(start, end) for start, end in program if both_from <= start and end <= both_to]
    if not inside:
        raise NoOverlap("no round of the program lies wholly inside the time both ran")
    window_from, window_to = inside[0][0], inside[-1][1]
    progress = sum(max(0.0, min(end, window_to) - max(start, window_from)) / (end - start)
                   for start, end in kernel if end > start)
    return {"ratio": progress / len(inside), "program_rounds": len(inside), "kernel_rounds": round(progress, 4),
            "seconds": round(window_to - window_from, 3)}
