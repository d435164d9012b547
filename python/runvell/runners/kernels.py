"""The hand-written kernels (bench/kernels.S) natively, through build/host/bench/rvkernels: one
line a round with its milliseconds. A second copy of the program, a binary of its own, is the
other side of the A/A row: the kernel measured against itself shows the noise the method leaves."""
import os
import shutil
import subprocess
import threading
import time

from ..progress import show
from .common import kill_when_set


MOST_ROUNDS = 100000  # a duet's kernel runs until it is stopped, long before this


class NativeKernels:
    def __init__(self, build_root, program=None):
        self.program = program or os.path.join(build_root, "host", "bench", "rvkernels")

    def available(self):
        return os.path.exists(self.program)

    def copy(self, folder):
        """The same kernels from a second file, for the A/A row."""
        copy = os.path.join(folder, "rvkernels-copy")
        shutil.copy2(self.program, copy)
        return NativeKernels(None, copy)

    def rounds(self, kernel, count, label, arrivals=None, stop=None):
        """`count` timed rounds, in milliseconds, each from its own clock readings; with `arrivals`
        (a list), when each round's line reached the benchmark is appended to it; given the event
        `stop`, rounds until it is set, the round it cuts short left out."""
        what = f"{label}: kernel {kernel}" + (" (the copy)" if self.program.endswith("-copy") else "")
        process = subprocess.Popen([self.program, kernel, str(count)], stdout=subprocess.PIPE, text=True)
        times, of = [], f"/{count}" if stop is None else ""
        if stop is not None:
            threading.Thread(target=kill_when_set, args=(stop, process), daemon=True).start()
        try:
            show(what, f"round 1{of}")
            for line in process.stdout:
                times.append(float(line.split()[2]))
                if arrivals is not None:
                    arrivals.append(time.monotonic())
                if len(times) < count:
                    show(what, f"round {len(times) + 1}{of}")
            stopped = stop is not None and stop.is_set()
            if not stopped and (process.wait() != 0 or len(times) != count) or stopped and not times:
                raise RuntimeError(f"the {kernel} kernel failed")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()
        return times

    def rounds_until(self, kernel, stop, label, arrivals):
        return self.rounds(kernel, MOST_ROUNDS, label, arrivals, stop)
