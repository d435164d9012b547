"""The Windows programs under Wine: a text program read like a native one, a window worked by the
project's driver (tests/window/win32_driver.cpp) from another Wine process. Wine's own processes
(wineserver and its services) start before anything is timed and are stopped after the row."""
import os
import subprocess
import tempfile
import time

from .. import platforms
from .common import Skip, note_arrivals, show_rounds
from .native_text import NativeText
from .qt_window import LINE_COST_CLICKS, Screen


def start_wine(settings):
    """Wine's own processes started and idle before anything is timed, and kept until stop_wine."""
    env = settings.wine_environment()
    # Wine's processes outlive the command: they must not hold a pipe of ours.
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-p"], env=env, check=False, timeout=60, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=300, **quiet)
    time.sleep(2)


def stop_wine(settings):
    platforms.stop_wine(settings.wine_build, timeout=60)


def lines_written(output, process, poll_seconds=0.2):
    """Each whole line written to the file `output` by `process`, as it comes, until the process
    has ended and its last line is read."""
    at, pending = 0, b""
    while True:
        ended = process.poll() is not None
        chunk = os.pread(output.fileno(), 1 << 16, at)
        at += len(chunk)
        pending += chunk
        *whole, pending = pending.split(b"\n")
        yield from (line + b"\n" for line in whole)
        if not chunk:
            if ended:
                if pending:
                    yield pending
                return
            time.sleep(poll_seconds)


class WineText(NativeText):
    platform = "wine"

    def prepare(self):
        start_wine(self.settings)

    def finish(self):
        stop_wine(self.settings)

    def command(self, file):
        return ["wine", file]

    def environment(self):
        return self.settings.wine_environment()


class WineWindow:
    """A Windows window under Wine, worked by the project's driver from another process."""
    platform = "wine"

    def __init__(self, settings):
        self.settings = settings

    def prepare(self):
        start_wine(self.settings)

    def finish(self):
        stop_wine(self.settings)

    def driver(self):
        driver = os.path.join(self.settings.build_root, "win32", "tests", "win32_driver.exe")
        if not os.path.exists(driver):
            raise Skip("the window driver is not built (build the win32 preset with its tests)")
        return driver

    def run(self, entry, rounds, label, arrivals=None):
        driver = self.driver()
        wanted = rounds + 2 if rounds == entry["rounds"] else rounds + 1
        with Screen(window_manager=False) as screen:
            env = dict(self.settings.wine_environment(), DISPLAY=screen.env["DISPLAY"])
            lines, outcome = [], ""
            # The driver's output goes to a file, read as it grows: a pipe left unread (after the
            # driver's last line, or Wine's warnings in it) would block whatever writes to it once it
            # is full, and Wine's processes may hold a pipe open past the driver's end.
            with tempfile.TemporaryFile() as output:
                process = subprocess.Popen(["wine", driver, "run", entry["shipped"]["file"], entry["caption"],
                                            str(wanted)], stdout=output, env=env)
                try:
                    for raw in lines_written(output, process):
                        line = raw.decode("latin-1").rstrip("\r\n")
                        if line.startswith("line="):
                            lines.append(line[5:] + "\r\n")
                            note_arrivals(arrivals, lines)
                            show_rounds(label, lines, rounds)
                        elif line.startswith(("FAIL", "exit", "killed")):
                            outcome = line
                            break  # the driver's last line
                    process.wait(timeout=60)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
        if len(lines) < wanted or outcome.startswith("FAIL"):
            raise RuntimeError(f"the driver read {len(lines)} lines: {outcome}")
        return "".join(lines)

    def line_cost_report(self, entry):
        with Screen(window_manager=False) as screen:
            env = dict(self.settings.wine_environment(), DISPLAY=screen.env["DISPLAY"])
            try:
                done = subprocess.run(["wine", self.driver(), "form", entry["small"]["file"], entry["caption"],
                                       str(LINE_COST_CLICKS)], capture_output=True, env=env, timeout=120)
            finally:
                stop_wine(self.settings)
        output = done.stdout.decode("latin-1")
        if "memo.begin\n" not in output:
            raise RuntimeError(output[-300:])
        return output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]

