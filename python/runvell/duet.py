"""Duets: a row's ratio from pairs in which the program and its kernel run at the same time, each
on a CPU of its own, so that whatever reaches both CPUs at once (the host taking time from the
guest, the memory system's load, the clock's speed) slows both alike and cancels in the ratio.

A duet pair starts the kernel first, running rounds until it is told to stop; once its first
round is done (or after a few seconds) the program runs its block; when the program's block ends
and the kernel has ended the round then under way and one more, the kernel is stopped. The pair's
ratio is runvell.overlap's: the program's whole rounds inside the time both ran, over the kernel's
progress in exactly those seconds. The two CPUs (runvell.cpus) swap from
pair to pair. The stopping rule, the quiet wait and the load marks are the pairs' (runvell.pairs):
a pair is under load when other processes kept more than half a CPU busy beside the two sides.

What the duet does not cancel: a difference between the two CPUs that the swap does not take out
(the swap cancels a steady one, not one that changes from pair to pair); the two programs' effect
on each other, which for these loops is the shared last-level cache and memory; and anything that
reaches one CPU alone (an interrupt, another process scheduled there).
"""
import os
import signal
import threading
import time

from . import cpus as cpu_choice
from . import overlap
from . import pairs
from . import progress
from . import quiet

# How long the program waits for the kernel's first line before it starts anyway: the DOSBox
# kernel's first round takes minutes, a native kernel's about 1.5 s.
KERNEL_HEAD_START_SECONDS = 3.0


class Side(threading.Thread):
    """One side of a duet pair, run on its own thread pinned to `cpu`; what it starts inherits the
    thread's CPU (Linux sets a thread's affinity, and a child takes its parent thread's)."""

    def __init__(self, cpu, work):
        super().__init__(daemon=True)
        self.cpu, self.work = cpu, work
        self.arrivals, self.result, self.problem = [], None, None

    def run(self):
        try:
            os.sched_setaffinity(0, {self.cpu})
            self.result = self.work(self.arrivals)
        except BaseException as problem:  # handed to the thread that waits for this one
            self.problem = problem


def duet_pair(number, program, kernel_until, rounds, program_lines_start, cpus, policy, label):
    """One duet pair: program(n, arrivals) runs n rounds and returns their milliseconds, appending
    each line's arrival; kernel_until(stop, arrivals) runs rounds until the event `stop` is set.
    `program_lines_start` says whether the program's first line comes before its first round."""
    program_cpu, kernel_cpu = cpu_choice.sides(number, cpus[0], cpus[1])
    pair = {"started": pairs.now(), "first": "kernel", "program_cpu": program_cpu, "kernel_cpu": kernel_cpu}
    waited = 0.0
    if policy.quiet_wait:
        waited, _ = quiet.wait_until_quiet(policy.quiet_wait, lambda text: progress.show(label, text))
    meter = quiet.CpuMeter()
    stop = threading.Event()
    kernel_side = Side(kernel_cpu, lambda arrivals: kernel_until(stop, arrivals))
    program_side = Side(program_cpu, lambda arrivals: program(rounds, arrivals))
    kernel_side.start()
    try:
        head_start_ends = time.monotonic() + KERNEL_HEAD_START_SECONDS
        while kernel_side.is_alive() and not kernel_side.arrivals and time.monotonic() < head_start_ends:
            kernel_side.join(0.05)
        program_side.start()
        program_side.join()
        # The kernel's round under way when the program ended is let finish, and one more: until
        # then the kernel's progress in the program's last round is not known, and a line held up
        # on a busy machine may place that round later than it ran.
        program_end = program_side.arrivals[-1] if program_side.arrivals else 0.0
        while kernel_side.is_alive() and sum(1 for t in list(kernel_side.arrivals) if t > program_end) < 2:
            kernel_side.join(0.02)
    except BaseException:  # Ctrl-C or a signal: the program's thread cannot be interrupted, its processes can
        stop.set()
        kill_children()
        if program_side.ident is not None:  # started
            program_side.join(60)
        raise
    finally:
        stop.set()
        kernel_side.join()
    busy = meter.busy_cpus()
    for side in (program_side, kernel_side):
        if side.problem is not None:
            raise side.problem
    placed_program = overlap.placed_rounds(program_side.result, program_side.arrivals, program_lines_start)
    placed_kernel = overlap.placed_rounds(kernel_side.result, kernel_side.arrivals, start_line=False)
    found = overlap.duet_ratio(placed_program, placed_kernel)
    pair.update({"program_ms": program_side.result, "kernel_ms": kernel_side.result, "waited_s": round(waited, 1),
                 "overlap": {key: found[key] for key in ("program_rounds", "kernel_rounds", "seconds")}})
    pairs.mark_load(pair, None if busy is None else max(0.0, busy - 2.0))
    pair["ratio"] = found["ratio"]
    return pair


def kill_children():
    """Every process this one started and still has: a side's program, its kernel, a virtual
    screen. What they started in turn ends with them or is stopped by its runner's cleanup."""
    me = str(os.getpid())
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = stat.read().rsplit(")", 1)[1].split()[1]
            if parent == me:
                os.kill(int(entry), signal.SIGKILL)
        except (OSError, ValueError, IndexError):
            pass  # not a process, or one that has ended
