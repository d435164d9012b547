"""Paired, alternating blocks: a row's ratio from many pairs of short blocks, the program's block
and the kernel's block, of as many rounds each, measured one right after the other on the same
platform. Whatever the machine does over minutes (a process's speed drifts here by several per
cent for as long as it lives) reaches both blocks of a pair alike and cancels in the pair's ratio.
The pairs alternate which side goes first, so a drift within a pair does not favour one side.

A row adds pairs until the interval of its median ratio decides against the row's bounds (wholly
inside, or wholly beyond one), or until its time cap or pair count is reached, both looked at from
the sixth pair on: a row stopped sooner would have spent its time and have no interval at all.
Before each block the session waits for a quiet machine; a pair during either of whose blocks
other processes kept more than half a CPU busy is marked and left out of the estimate.
"""
import datetime
import time

from . import intervals
from . import progress
from . import quiet


def measure_pairs(program_block, kernel_block, rounds, bounds, policy, runs_on, label, precision=None):
    """The row's pairs: program_block(n) and kernel_block(n) each run n rounds and return their
    milliseconds. Returns the pairs, their estimate and why the row stopped. Given a `precision`
    (per cent) instead of bounds, the row stops once its interval is that narrow: a cost to be
    measured, not a ratio to be judged."""
    return until_decided(lambda number: block_pair(number, program_block, kernel_block, rounds, policy, label),
                         bounds, policy, runs_on, precision)


def block_pair(number, program_block, kernel_block, rounds, policy, label):
    """Pair `number`: the two blocks one after the other, the kernel's first in even pairs."""
    pair = {"started": now(), "first": "program" if number % 2 else "kernel"}
    blocks = {"program": program_block, "kernel": kernel_block}
    order = ["program", "kernel"] if pair["first"] == "program" else ["kernel", "program"]
    loads, waited = [], 0.0
    for side in order:
        ms, other_cpus, seconds = measured_block(blocks[side], rounds, policy, label)
        pair[f"{side}_ms"] = ms
        loads.append(other_cpus)
        waited += seconds
    pair["waited_s"] = round(waited, 1)
    # The busier of the two blocks: either one's load reaches the pair's ratio.
    known = [load for load in loads if load is not None]
    mark_load(pair, max(known) if known else None)
    pair["ratio"] = intervals.pair_ratio(pair["program_ms"], pair["kernel_ms"])
    return pair


def now():
    return datetime.datetime.now().astimezone().isoformat(timespec="seconds")


def mark_load(pair, other_cpus):
    """How many CPUs other processes kept busy while the pair ran, and whether that is a load."""
    pair["other_cpus"] = None if other_cpus is None else round(other_cpus, 2)
    pair["under_load"] = pair["other_cpus"] is not None and pair["other_cpus"] > quiet.LOADED_CPUS


class Stopper:
    """A row's stopping rule over the pairs given to add(), whatever made them."""

    def __init__(self, bounds, policy, runs_on, precision=None, name="pair"):
        self.bounds, self.policy, self.precision, self.name = bounds, policy, precision, name
        self.cap = policy.row_seconds[runs_on]
        self.pairs, self.started = [], time.monotonic()

    def add(self, pair):
        """The row's result once this pair ends it, else None."""
        policy, pairs = self.policy, self.pairs
        pairs.append(pair)
        counted = [p for p in pairs if not (p["under_load"] and policy.leave_out_loaded)]
        estimate = intervals.paired_estimate(counted)
        progress.done(f"{self.name} {len(pairs)}: {pair['ratio']:.3f}, {summary_text(pair, estimate)}")
        elapsed = time.monotonic() - self.started
        if policy.fixed_pairs:
            if len(pairs) >= policy.fixed_pairs:
                return finish(pairs, estimate, "the fixed number of pairs", elapsed)
        elif self.precision is not None and (intervals.half_width_percent(estimate["low"], estimate["high"]) or 100) <= self.precision:
            return finish(pairs, estimate, "the precision", elapsed)
        elif self.bounds is not None and intervals.decided(estimate["low"], estimate["high"], self.bounds):
            return finish(pairs, estimate, "a decision", elapsed)
        elif elapsed >= self.cap and len(pairs) >= intervals.FEWEST_PAIRS:
            return finish(pairs, estimate, "the time cap", elapsed)
        elif len(pairs) >= policy.max_pairs:
            return finish(pairs, estimate, "the most pairs", elapsed)
        return None


def until_decided(one_pair, bounds, policy, runs_on, precision=None):
    """Pairs from one_pair(number) until the stopping rule ends the row."""
    stopper = Stopper(bounds, policy, runs_on, precision)
    while True:
        done = stopper.add(one_pair(len(stopper.pairs)))
        if done:
            return done


def measured_block(block, rounds, policy, label):
    """One block after the wait for a quiet machine: its milliseconds, how many CPUs something
    else kept busy meanwhile (the block's own process keeps one busy), and the seconds waited."""
    waited = 0.0
    if policy.quiet_wait:
        waited, _ = quiet.wait_until_quiet(policy.quiet_wait, lambda text: progress.show(label, text))
    meter = quiet.CpuMeter()
    ms = block(rounds)
    busy = meter.busy_cpus()
    return ms, None if busy is None else max(0.0, busy - 1.0), waited


def finish(pairs, estimate, stopped, elapsed):
    return {"pairs": pairs, "estimate": estimate, "stopped": stopped, "seconds": round(elapsed, 1)}


def summary_text(pair, estimate):
    load = f"under load ({pair['other_cpus']:.1f} other CPUs busy), " if pair["under_load"] else ""
    if estimate["point"] is None:
        return load + "no pair counted yet"
    interval = (f", 95 % interval {estimate['low']:.3f} to {estimate['high']:.3f}" if estimate["low"] is not None
                else ", too few pairs for an interval")
    return f"{load}median {estimate['point']:.3f} of {estimate['pairs']} pairs{interval}"
