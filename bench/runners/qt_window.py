"""A Qt window under Xvfb, worked with xdotool as a person does: a click on Start, the memo read
back through the clipboard."""
import re
import subprocess
import time

import rvtest
from runners.common import ROUNDS, show_rounds

# The windowed programs' window: where Start and the memo are, in the client area.
START_BUTTON = (152 + 44, 416 + 16)
MEMO_POINT = (8 + 40, 8 + 40)
# Clicks at once on a window built with the small bound: nested runs whose lines cost all the time.
LINE_COST_CLICKS = 5


class Screen(rvtest.VirtualScreen):
    """A virtual screen of its own, with a window manager on it for the Qt programs."""

    def __init__(self, window_manager):
        super().__init__()
        self.window_manager = window_manager

    def __enter__(self):
        super().__enter__()
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = None
        if self.window_manager:
            self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            rvtest.wait_for(lambda: self.run("wmctrl", "-m").returncode == 0, 20, "the window manager")
        return self

    def __exit__(self, *exc):
        if self.wm is not None:
            self.wm.terminate()
            self.wm.wait()
        super().__exit__(*exc)

    def run(self, *command, timeout=30):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout)


class QtWindow:
    """A Qt window under Xvfb: a click on Start, the memo read back as a person copies it (select
    all, copy, and the clipboard read), a few seconds apart."""
    platform = "native"
    poll_seconds = 3

    def __init__(self, settings):
        self.settings = settings

    def open(self, screen, file, caption):
        process = subprocess.Popen([file], env=screen.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = rvtest.wait_for(lambda: screen.run("xdotool", "search", "--onlyvisible", "--name",
                                             "^" + re.escape(caption) + "$").stdout.split(), 30, "the window")[0]
        info = screen.run("xwininfo", "-id", window).stdout
        left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        screen.run("xdotool", "windowactivate", "--sync", window)
        return process, (left, top)

    @staticmethod
    def click(screen, origin, point, repeat=1):
        screen.run("xdotool", "mousemove", "--sync", str(origin[0] + point[0]), str(origin[1] + point[1]),
                   "click", "--repeat", str(repeat), "--delay", "1", "1")

    @staticmethod
    def memo(screen):
        # The window answers between lines only: a round of the slowest program is the longest wait.
        screen.run("xdotool", "key", "ctrl+a", "ctrl+c")
        try:
            return screen.run("xclip", "-o", "-selection", "clipboard", timeout=60).stdout
        except subprocess.TimeoutExpired:
            return ""

    def run(self, entry, rounds, label):
        with Screen(window_manager=True) as screen:
            process, origin = self.open(screen, entry["shipped"]["file"], entry["caption"])
            try:
                self.click(screen, origin, START_BUTTON)
                self.click(screen, origin, MEMO_POINT)
                wanted = rounds + 2 if rounds == ROUNDS else rounds + 1
                text = ""
                while len(text.splitlines()) < wanted:
                    show_rounds(label, text.splitlines(), rounds)
                    time.sleep(self.poll_seconds)
                    if process.poll() is not None:
                        raise RuntimeError(f"the program ended with {process.returncode}")
                    text = self.memo(screen) or text
                if rounds == ROUNDS:
                    screen.run("wmctrl", "-c", entry["caption"])
                    process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        return "\n".join(text.splitlines()[:wanted]) + "\n"

    def line_cost_report(self, entry):
        with Screen(window_manager=True) as screen:
            process, origin = self.open(screen, entry["small"]["file"], entry["caption"])
            try:
                self.click(screen, origin, START_BUTTON, repeat=LINE_COST_CLICKS)
                self.click(screen, origin, MEMO_POINT)
                text = rvtest.wait_for(lambda: (lambda t: t if t.count("End..") >= LINE_COST_CLICKS else None)(self.memo(screen)),
                                120, "the runs of the clicks")
            finally:
                process.kill()
                process.wait()
        # A memo's text has no line end after its last line, which the reader would take for a line
        # cut short; every run here has ended, so its last line is whole.
        return text if text.endswith("\n") else text + "\n"

