"""DOSBox, headless, for the DOS programs and the 16-bit kernel (bench/kernel16.S)."""
import os
import socket
import subprocess
import tempfile
import time
import threading

from ..progress import show
from .common import kill_when_set, note_arrivals, round_lines, show_rounds

KERNEL16_MOST_ROUNDS = 99  # what KERNEL16.COM takes
DOSBOX_CPU = {"core": "dynamic", "cycles": "fixed 100000"}


class DosBox:
    """DOSBox, headless, at a fixed core and cycles setting; the program's standard output goes to
    COM1, which DOSBox connects to a socket here, so its lines arrive as it writes them."""
    platform = "dosbox"

    def __init__(self, settings):
        self.settings = settings

    def session(self, folder, command):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        # A configuration of its own: a duet starts two DOSBoxes at once.
        descriptor, config = tempfile.mkstemp(prefix="dosbox-", suffix=".conf", dir=self.settings.scratch)
        with os.fdopen(descriptor, "w") as conf:
            conf.write("[sdl]\nautolock=false\n"
                       f"[cpu]\ncore={DOSBOX_CPU['core']}\ncycles={DOSBOX_CPU['cycles']}\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                       f"[serial]\nserial1=nullmodem server:127.0.0.1 port:{port} transparent:1\n"
                       f"[autoexec]\nmount c \"{folder}\"\nc:\n{command}\nexit\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        process = subprocess.Popen(["dosbox", "-conf", config, "-noconsole"], env=env, cwd=self.settings.scratch,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        listener.settimeout(60)
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            process.kill()
            process.wait()
            raise RuntimeError("DOSBox did not open COM1 within 60 s")
        finally:
            listener.close()
        return process, connection

    @staticmethod
    def lines(connection, process, timeout):
        """Yields each line as it arrives; a round is the longest wait."""
        connection.settimeout(timeout)
        pending = b""
        while True:
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                raise RuntimeError(f"no line from DOSBox for {timeout} s")
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield line + b"\n"

    def stop(self, process, connection):
        connection.close()
        if process.poll() is None:
            process.kill()
        process.wait()

    def run(self, entry, rounds, label, arrivals=None):
        file = entry["shipped"]["file"]
        process, connection = self.session(os.path.dirname(file), f"{os.path.basename(file)} < NUL > COM1")
        lines = []
        try:
            show_rounds(label, lines, rounds)
            for line in self.lines(connection, process, self.settings.dosbox_round_timeout):
                lines.append(line)
                note_arrivals(arrivals, lines)
                show_rounds(label, lines, rounds)
                if round_lines(lines) >= rounds:
                    break
        finally:
            self.stop(process, connection)
        if round_lines(lines) < rounds:
            raise RuntimeError(f"DOSBox gave {len(lines)} lines")
        return b"".join(lines).decode("latin-1")


class DosBoxKernels:
    """The 16-bit kernel (bench/kernel16.S) under DOSBox: one line a round, its hundredths."""

    def __init__(self, settings):
        self.settings = settings
        self.program = os.path.join(settings.build_root, "host", "bench", "KERNEL16.COM")

    def available(self):
        return os.path.exists(self.program)

    def rounds(self, kernel, count, label, arrivals=None, stop=None):
        """`count` rounds, in milliseconds from the kernel's hundredths; given the event `stop`,
        rounds until it is set (at most the kernel's 99), the last one cut short left out."""
        box = DosBox(self.settings)
        process, connection = box.session(os.path.dirname(self.program), f"KERNEL16.COM {count} > COM1")
        times = []
        what = f"{label}: 16-bit kernel under DOSBox"
        if stop is not None:
            threading.Thread(target=kill_when_set, args=(stop, process), daemon=True).start()
        try:
            show(what, f"round 1/{count}")
            for line in box.lines(connection, process, self.settings.dosbox_round_timeout):
                times.append(int(line) * 10.0)
                if arrivals is not None:
                    arrivals.append(time.monotonic())
                if len(times) == count:
                    break
                show(what, f"round {len(times) + 1}/{count}")
        finally:
            box.stop(process, connection)
        if len(times) != count and not (stop is not None and stop.is_set() and times):
            raise RuntimeError("the 16-bit kernel gave too few rounds")
        return times

    def rounds_until(self, kernel, stop, label, arrivals):
        return self.rounds(kernel, KERNEL16_MOST_ROUNDS, label, arrivals, stop)
