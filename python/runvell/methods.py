"""How a row's ratio is measured: `pairs` (runvell.pairs: the program's block and the kernel's one
after the other on one CPU), `duet` (runvell.duet: both at once, each on a CPU of its own), or
`both`, the two interleaved pair by pair so that both see the same minutes, each method's pairs
stopping by the row's rule on their own. A row gives its two sides as a Sides; every method takes
the same ones.
"""
import dataclasses
import os
from typing import Callable

from . import duet, pairs

METHODS = ("pairs", "duet", "both")
DEFAULT_METHOD = "duet"  # the narrower A/A interval where measured: bench/results/*/methods/


@dataclasses.dataclass
class Sides:
    """program(n, arrivals) and kernel(n, arrivals) each run n rounds and return their milliseconds,
    appending when each line arrived to `arrivals` when it is a list; kernel_until(stop, arrivals)
    runs the kernel's rounds until the event `stop` is set. `start_line`: the program's first line
    comes before its first round (a report's start line; a kernel has none)."""
    program: Callable
    kernel: Callable
    kernel_until: Callable
    start_line: bool


def on_cpu(cpu, work):
    """work() on a thread pinned to `cpu` (what it starts runs there too), its result or its error."""
    if cpu is None:
        return work()
    side = duet.Side(cpu, lambda _arrivals: work())
    side.start()
    try:
        side.join()
    except BaseException:  # Ctrl-C or a signal: the block's processes stopped, its thread let end
        duet.kill_children()
        side.join(60)
        raise
    if side.problem is not None:
        raise side.problem
    return side.result


def pair_maker(method, sides, rounds, policy, label):
    if method == "duet":
        return lambda number: duet.duet_pair(number, sides.program, sides.kernel_until, rounds, sides.start_line,
                                             policy.duet_cpus, policy, label)
    # Beside duets the blocks run on the duets' first CPU; alone, wherever the session is pinned.
    cpu = policy.duet_cpus[0] if policy.duet_cpus else None
    return lambda number: on_cpu(cpu, lambda: pairs.block_pair(
        number, lambda n: sides.program(n, None), lambda n: sides.kernel(n, None), rounds, policy, label))


def measure(sides, rounds, bounds, policy, runs_on, label, precision=None):
    """The row's result by the session's method: {"method", ...the pairs' result} for one method;
    for both, {"method": "both", "pairs": ..., "duet": ...}."""
    if policy.method != "both":
        result = pairs.until_decided(pair_maker(policy.method, sides, rounds, policy, label), bounds, policy, runs_on,
                                     precision)
        return {"method": policy.method, **result}
    makers = {method: pair_maker(method, sides, rounds, policy, f"{label} ({method})") for method in ("pairs", "duet")}
    stoppers = {method: pairs.Stopper(bounds, policy, runs_on, precision, f"{method}: pair") for method in makers}
    results = {}
    while len(results) < len(makers):
        for method, make in makers.items():
            if method not in results:
                done = stoppers[method].add(make(len(stoppers[method].pairs)))
                if done:
                    results[method] = done
    return {"method": "both", **results}


def pin_home(policy):
    """The session's own thread onto the duets' third CPU, where there is one."""
    if policy.duet_cpus and policy.duet_cpus[2] is not None:
        os.sched_setaffinity(0, {policy.duet_cpus[2]})

