"""The hand-written kernels (bench/kernels.S) natively, through build/host/bench/rvkernels: one
line a round with its milliseconds. A second copy of the program, a binary of its own, is the
other side of the A/A row: the kernel measured against itself shows the noise the method leaves."""
import os
import shutil
import subprocess

from ..progress import show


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

    def rounds(self, kernel, count, label):
        """`count` timed rounds, in milliseconds, each from its own clock readings."""
        what = f"{label}: kernel {kernel}" + (" (the copy)" if self.program.endswith("-copy") else "")
        process = subprocess.Popen([self.program, kernel, str(count)], stdout=subprocess.PIPE, text=True)
        times = []
        try:
            show(what, f"round 1/{count}")
            for line in process.stdout:
                times.append(float(line.split()[2]))
                if len(times) < count:
                    show(what, f"round {len(times) + 1}/{count}")
            if process.wait() != 0 or len(times) != count:
                raise RuntimeError(f"the {kernel} kernel failed")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return times
