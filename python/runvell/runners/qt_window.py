"""A Qt window under Xvfb, worked with xdotool as a person does: a click on Start, the memo read
back through the clipboard."""
import re
import subprocess
import time

from .. import platforms
from .common import note_arrivals, show_rounds

# The windowed programs' window: where Start and the memo are, in the client area.
START_BUTTON = (152 + 44, 416 + 16)
MEMO_POINT = (8 + 40, 8 + 40)
# Clicks at once on a window built with the small bound: nested runs whose lines cost all the time.
LINE_COST_CLICKS = 5


class Screen(platforms.VirtualScreen):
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
            platforms.wait_for(lambda: self.run("wmctrl", "-m").returncode == 0, 20, "the window manager")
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
    # A click's start line shows at once; a round line takes at most this long in any window here.
    start_seconds = 10
    round_seconds_at_most = 600

    def __init__(self, settings):
        self.settings = settings

    def open(self, screen, file, caption):
        process = subprocess.Popen([file], env=screen.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return process, self.locate(screen, caption)

    @staticmethod
    def locate(screen, caption):
        """The window's upper-left corner on the screen, activated. Of the visible windows with the
        caption the largest: Qt and the window manager may show a 1 x 1 one of that name too."""
        def biggest():
            found = []
            for window in screen.run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(caption) + "$").stdout.split():
                info = screen.run("xwininfo", "-id", window).stdout
                numbers = [re.search(pattern + r":\s+(-?\d+)", info) for pattern in
                           ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
                if all(numbers):
                    left, top, width, height = (int(n.group(1)) for n in numbers)
                    found.append((width * height, window, (left, top)))
            best = max(found, default=None)
            return best if best and best[0] > 1 else None
        _, window, origin = platforms.wait_for(biggest, 30, "the window")
        screen.run("xdotool", "windowactivate", "--sync", window)
        return origin

    def start_run(self, screen, origin, caption, tries=3):
        """A click on Start that started a run: the memo shows its start line. A click that found
        no button (the window placed after it was found) is made again where the window is now;
        a memo that shows a line is never clicked again, so no second run starts."""
        for _ in range(tries):
            self.click(screen, origin, START_BUTTON)
            self.click(screen, origin, MEMO_POINT)
            deadline = time.monotonic() + self.start_seconds
            while time.monotonic() < deadline:
                text = self.memo(screen)
                if text.strip():
                    return text
                time.sleep(0.5)
            origin = self.locate(screen, caption)
            self.click(screen, origin, MEMO_POINT)
            text = self.memo(screen)
            if text.strip():
                return text
        raise RuntimeError(f"{tries} clicks on Start started no run: the memo stayed empty")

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

    def run(self, entry, rounds, label, arrivals=None):
        with Screen(window_manager=True) as screen:
            process, origin = self.open(screen, entry["shipped"]["file"], entry["caption"])
            try:
                text = self.start_run(screen, origin, entry["caption"])
                wanted = rounds + 2 if rounds == entry["rounds"] else rounds + 1
                note_arrivals(arrivals, text.splitlines()[:wanted])
                last_line_at = time.monotonic()
                while len(text.splitlines()) < wanted:
                    show_rounds(label, text.splitlines(), rounds)
                    time.sleep(self.poll_seconds)
                    if process.poll() is not None:
                        raise RuntimeError(f"the program ended with {process.returncode}")
                    lines = len(text.splitlines())
                    text = self.memo(screen) or text
                    note_arrivals(arrivals, text.splitlines()[:wanted])
                    if len(text.splitlines()) > lines:
                        last_line_at = time.monotonic()
                    elif time.monotonic() - last_line_at > self.round_seconds_at_most:
                        raise RuntimeError(f"no new line in the memo for {self.round_seconds_at_most} s")
                if rounds == entry["rounds"]:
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
                text = platforms.wait_for(lambda: (lambda t: t if t.count("End..") >= LINE_COST_CLICKS else None)(self.memo(screen)),
                                120, "the runs of the clicks")
            finally:
                process.kill()
                process.wait()
        # A memo's text has no line end after its last line, which the reader would take for a line
        # cut short; every run here has ended, so its last line is whole.
        return text if text.endswith("\n") else text + "\n"

