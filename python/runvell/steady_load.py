"""A steady load for measuring under load: processes that each keep one CPU busy, away from the
CPUs being measured, for as long as the session runs. Steady, unlike a build's, so that a
measurement under load can be repeated."""
import os
import subprocess
import sys

SPIN = "while True: pass"


class SteadyLoad:
    """`count` spinning processes, each pinned to a CPU of its own not in `avoid`."""

    def __init__(self, count, avoid):
        self.count, self.avoid = count, {cpu for cpu in (avoid or ()) if cpu is not None}
        self.processes = []

    def cpus(self):
        free = [cpu for cpu in sorted(os.sched_getaffinity(0) | set(range(os.cpu_count() or 1))) if cpu not in self.avoid]
        if len(free) < self.count:
            raise SystemExit(f"bench/run: a steady load of {self.count} CPUs needs {self.count} CPUs besides "
                             f"{sorted(self.avoid)}; this machine has {len(free)}")
        return free[-self.count:] if self.count else []

    def __enter__(self):
        for cpu in self.cpus():
            self.processes.append(subprocess.Popen(
                [sys.executable, "-c", SPIN], preexec_fn=lambda cpu=cpu: os.sched_setaffinity(0, {cpu})))
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
