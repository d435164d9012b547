"""How busy the machine is, from /proc/stat: the CPUs' busy time over an interval, as a number of
CPUs kept busy. The benchmark waits for a quiet machine before each block and records what else ran
while the pair was measured: a second busy process here slows a round by up to 2x.

Busy counts user, nice, system, interrupt and steal time (a virtual machine's CPU taken by the
host is as much noise as a process beside ours); idle and I/O wait are not busy.
"""
import os
import time

# Less than this many CPUs busy while nothing of ours runs: quiet.
QUIET_CPUS = 0.25
# More than this many CPUs busy beside the block's own process during a pair: measured under load.
LOADED_CPUS = 0.5


def cpu_times(cpu=""):
    """(busy, total) jiffies of all CPUs together, or of CPU number `cpu`; None without them."""
    try:
        with open("/proc/stat") as stat:
            line = next(l for l in stat if l.split()[0] == f"cpu{cpu}")
        fields = [int(f) for f in line.split()[1:]]
    except (OSError, ValueError, StopIteration):
        return None
    user, nice, system, idle, iowait, irq, softirq, steal = (fields + [0] * 8)[:8]
    busy = user + nice + system + irq + softirq + steal
    return busy, busy + idle + iowait


def cpu_busy(cpus, seconds=1.0):
    """{cpu: its busy share (0 to 1) over the next `seconds`} of CPUs `cpus`; 1 where not known."""
    first = {cpu: cpu_times(cpu) for cpu in cpus}
    time.sleep(seconds)
    shares = {}
    for cpu in cpus:
        last = cpu_times(cpu)
        if first[cpu] is None or last is None or last[1] <= first[cpu][1]:
            shares[cpu] = 1.0
        else:
            shares[cpu] = (last[0] - first[cpu][0]) / (last[1] - first[cpu][1])
    return shares


def idlest_cpu(cpus, seconds=1.0):
    """Of the CPUs this process may use, the one least busy over the next `seconds`."""
    busy = cpu_busy(cpus, seconds)
    return min(sorted(cpus), key=lambda cpu: busy[cpu])


class CpuMeter:
    """Busy CPUs between start() and busy_cpus()."""

    def __init__(self):
        self.start()

    def start(self):
        self.first = cpu_times()

    def busy_cpus(self):
        last = cpu_times()
        if self.first is None or last is None or last[1] <= self.first[1]:
            return None
        return (os.cpu_count() or 1) * (last[0] - self.first[0]) / (last[1] - self.first[1])


def busy_now(seconds=1.0):
    meter = CpuMeter()
    time.sleep(seconds)
    return meter.busy_cpus()


def wait_until_quiet(limit_seconds, show):
    """Waits until fewer than QUIET_CPUS CPUs are busy, at most limit_seconds; `show(text)` says
    why it waits. Returns (seconds waited, the last busy CPUs seen)."""
    started = time.monotonic()
    while True:
        busy = busy_now()
        waited = time.monotonic() - started
        if busy is None or busy < QUIET_CPUS or waited >= limit_seconds:
            return waited, busy
        show(f"waiting for a quiet machine: {busy:.1f} CPUs busy with other processes "
             f"({waited:.0f} of at most {limit_seconds:.0f} s)")
