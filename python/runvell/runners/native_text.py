"""A text program run natively: its lines read from its standard output as they come."""
import subprocess

from .common import note_arrivals, round_lines, show_rounds


class NativeText:
    """A text program: read its lines as they come; the whole run ends with Enter, a part by a kill."""
    platform = "native"

    def __init__(self, settings):
        self.settings = settings

    def command(self, file):
        return [file]

    def environment(self):
        return None

    def run(self, entry, rounds, label, arrivals=None):
        """The report's text, cut after `rounds` round lines or whole; with `arrivals` (a list),
        when each line reached the benchmark is appended to it."""
        process = subprocess.Popen(self.command(entry["shipped"]["file"]), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=self.environment())
        lines = []
        try:
            while round_lines(lines) < rounds:
                show_rounds(label, lines, rounds)
                line = process.stdout.readline()
                if not line:
                    raise RuntimeError(f"the program ended after {len(lines)} lines")
                lines.append(line)
                note_arrivals(arrivals, lines)
            if rounds == entry["rounds"]:
                lines.append(process.stdout.readline())  # the end line
                process.stdin.write(b"\n")
                process.stdin.close()
                if process.wait(timeout=60) != 0:
                    raise RuntimeError(f"the program exited with {process.returncode}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return b"".join(lines).decode("latin-1")

