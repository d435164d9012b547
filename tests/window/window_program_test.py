#!/usr/bin/env python3
"""The windowed program under Xvfb with a window manager, driven as a user drives it.

  WindowProgram  the shipped program: its window appears with its caption and frame and stays where
                 the user moves it, a click on Start makes lines appear, and a close request during
                 the run ends the process once the run is over
  Keys           the build with the loop bound of 3: the keys of key_cases.py typed into it

  window_program_test.py BUILD_DIR PROGRAM [WindowProgram|Keys]
                                               (PROGRAM: a windowed program of the build's manifest)
"""
import os
import re
import subprocess
import sys
import time
import unittest

from runvell import deliverables, platforms
from key_cases import CAPTIONS, KEY_CASES, ONE_RUN, RUN, expected_labels, labelled, memo_lines  # noqa: E402

PROGRAM = deliverables.load_manifest(sys.argv[1]).program(sys.argv[2])
CAPTION = CAPTIONS[PROGRAM.name]


class Display:
    """A virtual screen of its own with openbox on it."""

    def __enter__(self):
        self.screen = platforms.VirtualScreen().__enter__()
        self.env = dict(self.screen.env)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            platforms.wait_for(lambda: self.run("wmctrl", "-m").returncode == 0, 20, "the window manager")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.wm.terminate()
        try:
            self.wm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.wm.kill()
            self.wm.wait()
        self.screen.__exit__()

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)

    def shown_windows(self, caption):
        return platforms.shown_windows(self.env, caption)

    def gone(self, window):
        # Asked of the window itself, not found by its caption: a window manager may retitle a
        # window that is slow to answer its close request (one that counts), which is not a close.
        state = self.run("xwininfo", "-id", window)
        return state.returncode != 0 or "IsViewable" not in state.stdout

    def darkest_in(self, left, top, width, height):
        """The darkest grey (0 black .. 1 white) in a rectangle of the screen."""
        shot = self.run("import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "-colorspace", "gray",
                        "-format", "%[fx:minima]", "info:")
        return float(shot.stdout)


def client_position(display, window):
    info = display.run("xwininfo", "-id", window).stdout
    return tuple(int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", info).group(1)) for axis in "XY")


class WindowProgram(unittest.TestCase):
    def test_window_click_and_close(self):
        with Display() as display:
            program = subprocess.Popen([PROGRAM.shipped.file], env=display.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                window = platforms.wait_for(lambda: display.shown_windows(CAPTION), 30, "the window")[0]
                info = display.run("xwininfo", "-id", window).stdout
                client_left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
                client_top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
                width = int(re.search(r"Width:\s+(\d+)", info).group(1))
                height = int(re.search(r"Height:\s+(\d+)", info).group(1))
                extents = platforms.wait_for(lambda: re.findall(r"\d+", display.run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout.split("=")[-1]),
                                   10, "the frame")
                left, right, top, bottom = (int(e) for e in extents)
                self.assertEqual((client_left - left, client_top - top, width + left + right, height + top + bottom),
                                 (200, -2, 435, 483), "the outer frame")

                # The user moves the window; it stays there.
                display.run("wmctrl", "-r", CAPTION, "-e", "0,500,300,-1,-1")
                platforms.wait_for(lambda: client_position(display, window) == (500, 300), 10, "the window moved to 500, 300")
                time.sleep(1)
                self.assertEqual(client_position(display, window), (500, 300), "the window stays where it was moved")
                client_left, client_top = 500, 300

                memo = (client_left + 8 + 4, client_top + 8 + 4, 409 - 8, 401 - 8)
                platforms.wait_for(lambda: display.darkest_in(*memo) > 0.9, 20, "the empty memo painted")
                display.run("xdotool", "windowactivate", "--sync", window)
                display.run("xdotool", "mousemove", "--sync", str(client_left + 152 + 44), str(client_top + 416 + 16),
                            "click", "1")
                platforms.wait_for(lambda: display.darkest_in(*memo) < 0.5, 20, "lines in the memo")

                # A close request during the run waits for the run to end.
                display.run("wmctrl", "-c", CAPTION)
                time.sleep(1)
                self.assertIsNone(program.poll(), "the run goes on after a close request")
                # The window goes when the run is over, and the program with it; a window that went at
                # the close request would leave the rest of the run, many rounds, still to come.
                platforms.wait_for(lambda: display.gone(window), 600, "the window to close")
                try:
                    program.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.fail("the run went on after its window had closed")
                self.assertEqual(program.returncode, 0)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait()


# Where the controls are in the window's client area: a point inside each, and one beside both.
MEMO_POINT = (8 + 204, 8 + 200)
BUTTON_POINT = (152 + 44, 416 + 16)
BESIDE = (4, 412)
XDOTOOL_KEYS = {"tab": "Tab", "shift+tab": "shift+Tab", "return": "Return", "space": "space", "escape": "Escape",
                "x": "x", "ctrl+home": "ctrl+Home", "ctrl+shift+end": "ctrl+shift+End"}


class Keys(unittest.TestCase):
    def memo(self, display, origin):
        """The memo's lines, copied as a person copies them: a click into it, select all, copy."""
        # No --sync: it waits for the pointer to move, and it may be there already.
        display.run("xdotool", "mousemove", str(origin[0] + MEMO_POINT[0]), str(origin[1] + MEMO_POINT[1]),
                    "click", "1", "key", "ctrl+a", "ctrl+c")
        copied = display.run("xclip", "-o", "-selection", "clipboard")
        return memo_lines(copied.stdout if copied.returncode == 0 else "")

    def settled_memo(self, display, origin, timeout=60):
        """The memo once it is the same a second apart, every run it holds ended."""
        lines, deadline = None, time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(1)
            now = self.memo(display, origin)
            labels = labelled(now)
            if now == lines and labels.count("Start") == labels.count("End"):
                return now
            lines = now
        self.fail(f"the memo did not settle within {timeout} s")

    def check_keys(self, display, control, keys, expected):
        """The keys typed into a new window of the program with the focus on `control`, or where it
        starts when None, and the memo they leave."""
        program = subprocess.Popen([PROGRAM.small.file], env=display.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            window = platforms.wait_for(lambda: display.shown_windows(CAPTION), 30, "the window")[0]
            display.run("xdotool", "windowactivate", "--sync", window)
            origin = client_position(display, window)
            if control is not None:
                # The focus put on the control as a user puts it: the mouse pressed on it and let go
                # beside it, so that a button is not clicked.
                on = MEMO_POINT if control == "Memo1" else BUTTON_POINT
                display.run("xdotool", "mousemove", str(origin[0] + on[0]), str(origin[1] + on[1]),
                            "mousedown", "1", "mousemove", str(origin[0] + BESIDE[0]),
                            str(origin[1] + BESIDE[1]), "mouseup", "1")
            display.run("xdotool", "key", "--delay", "50", *(XDOTOOL_KEYS[key] for key in keys))
            lines = self.settled_memo(display, origin)
            self.assertEqual(labelled(lines), expected_labels(expected), lines[:3])
        finally:
            program.kill()
            program.wait()

    def test_keys(self):
        with Display() as display:
            for control, keys, expected in KEY_CASES:
                with self.subTest(focus=control, keys=keys):
                    self.check_keys(display, control, keys, expected)

    def test_focus_starts_on_the_memo_and_tab_goes_to_start(self):
        # Typed before anything is clicked: the x lands in Memo1, and Tab takes the focus on to
        # Button1, whose Space clicks it. With the focus starting on Start, the x would be lost.
        with Display() as display:
            self.check_keys(display, None, ["x", "tab", "space"], ["x", RUN])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
