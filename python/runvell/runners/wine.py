"""The Windows programs under Wine: a text program read like a native one, a window worked by the
project's driver (tests/window/win32_driver.cpp) from another Wine process. Wine's own processes
(wineserver and its services) start before anything is timed and are stopped after the row."""
import os
import subprocess
import time

from .. import platforms
from .common import Skip, show_rounds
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

    def run(self, entry, rounds, label):
        driver = self.driver()
        wanted = rounds + 2 if rounds == entry["rounds"] else rounds + 1
        with Screen(window_manager=False) as screen:
            env = dict(self.settings.wine_environment(), DISPLAY=screen.env["DISPLAY"])
            process = subprocess.Popen(["wine", driver, "run", entry["shipped"]["file"], entry["caption"], str(wanted)],
                                       stdout=subprocess.PIPE, env=env)
            lines, outcome = [], ""
            try:
                for raw in process.stdout:
                    line = raw.decode("latin-1").rstrip("\r\n")
                    if line.startswith("line="):
                        lines.append(line[5:] + "\r\n")
                        show_rounds(label, lines, rounds)
                    elif line.startswith(("FAIL", "exit", "killed")):
                        outcome = line
                        break  # the driver's last line: Wine's processes may hold the pipe open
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

