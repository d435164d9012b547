#!/usr/bin/env python3
"""The windowed program under Xvfb with a window manager, driven as a user drives it.

  WindowProgram  the shipped program: its window appears with its caption and frame and stays where
                 the user moves it, a click on Start makes lines appear, and a close request during
                 the run ends the process once the run is over
  Keys           the build with the loop bound of 3: the keys of runvell/key_cases.py typed into it

  window_program_test.py BUILD_DIR PROGRAM [WindowProgram|Keys]
                                               (PROGRAM: a windowed program of the build's manifest)
"""
import re
import subprocess
import sys
import time
import unittest

from runvell import deliverables, platforms
from runvell.key_cases import CAPTIONS, KEY_CASES, RUN, expected_labels, labelled, memo_lines

PROGRAM = deliverables.load_manifest(sys.argv[1]).program(sys.argv[2])
CAPTION = CAPTIONS[PROGRAM.name]
FORM_FRAME = (200, -2, 435, 483)  # Form1's bounds: the outer frame's left, top, width and height


class Display:
    """A virtual screen of its own with openbox on it."""

    def __enter__(self):
        self.screen = platforms.VirtualScreen().__enter__()
        self.env = dict(self.screen.env)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            platforms.wait_for(lambda: self.run("wmctrl", "-m").returncode == 0, 120, "the window manager", self.wm)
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

    def picture_of(self, left, top, width, height):
        """A digest of the pixels of a rectangle of the screen: it changes when anything there is drawn anew."""
        return self.run("import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "-format", "%#",
                        "info:").stdout

    def darkest_in(self, left, top, width, height):
        """The darkest grey (0 black .. 1 white) in a rectangle of the screen."""
        shot = self.run("import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "-colorspace", "gray",
                        "-format", "%[fx:minima]", "info:")
        return float(shot.stdout)


def client_position(display, window):
    info = display.run("xwininfo", "-id", window).stdout
    return tuple(int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", info).group(1)) for axis in "XY")


def placed_window(display, program):
    """The program's window once it is shown and its outer frame is at Form1's bounds: the program
    places the frame once the window manager has framed the window, which on a busy machine comes a
    while after the window is shown. Waits as long as the program runs."""
    window = platforms.wait_for(lambda: display.shown_windows(CAPTION), 240, "the window", program)[0]
    seen = [None]

    def outer_frame():
        # Left, top, width and height of the frame, from the client area and the frame's extents.
        info = display.run("xwininfo", "-id", window).stdout
        extents = re.findall(r"\d+", display.run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout.split("=")[-1])
        if len(extents) == 4 and "Width:" in info:
            left, right, top, bottom = (int(e) for e in extents)
            x, y = client_position(display, window)
            width, height = (int(re.search(rf"{side}:\s+(\d+)", info).group(1)) for side in ("Width", "Height"))
            seen[0] = (x - left, y - top, width + left + right, height + top + bottom)
        return seen[0] == FORM_FRAME
    try:
        platforms.wait_for(outer_frame, 120, "the outer frame at Form1's bounds", program)
    except AssertionError as error:
        raise AssertionError(f"{error}; the frame is at {seen[0]}") from None
    return window


def wait_until_gone(display, window, memo, quiet):
    """Waits for the window to go as long as the run in it goes on: fails once the memo's picture,
    where each line is drawn as it comes, has not changed for `quiet` seconds with the window still
    there."""
    picture, changed = None, time.monotonic()
    while not display.gone(window):
        now = display.picture_of(*memo)
        if now != picture:
            picture, changed = now, time.monotonic()
        elif time.monotonic() - changed > quiet:
            raise AssertionError(f"no line drawn for {quiet} s, and the window is still there")
        time.sleep(1)


class WindowProgram(unittest.TestCase):
    def test_window_click_and_close(self):
        with Display() as display:
            program = subprocess.Popen([PROGRAM.shipped.file], env=display.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                # The outer frame comes to Form1's bounds.
                window = placed_window(display, program)

                # The user moves the window; it stays there.
                display.run("wmctrl", "-r", CAPTION, "-e", "0,500,300,-1,-1")
                platforms.wait_for(lambda: client_position(display, window) == (500, 300), 60, "the window moved to 500, 300",
                                program)
                time.sleep(1)
                self.assertEqual(client_position(display, window), (500, 300), "the window stays where it was moved")
                client_left, client_top = 500, 300

                memo = (client_left + 8 + 4, client_top + 8 + 4, 409 - 8, 401 - 8)
                platforms.wait_for(lambda: display.darkest_in(*memo) > 0.9, 60, "the empty memo painted", program)
                display.run("xdotool", "windowactivate", "--sync", window)
                display.run("xdotool", "mousemove", "--sync", str(client_left + 152 + 44), str(client_top + 416 + 16),
                            "click", "1")
                platforms.wait_for(lambda: display.darkest_in(*memo) < 0.5, 60, "lines in the memo", program)

                # A close request during the run waits for the run to end.
                display.run("wmctrl", "-c", CAPTION)
                time.sleep(1)
                self.assertIsNone(program.poll(), "the run goes on after a close request")
                # The window goes when the run is over, and the program with it; a window that went at
                # the close request would leave the rest of the run, many rounds, still to come.
                wait_until_gone(display, window, memo, quiet=300)
                try:
                    program.wait(timeout=60)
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

    def settled_memo(self, display, origin, expected, timeout=45):
        """The memo once it holds the lines `expected` (labelled) and still holds them a second
        later; the lines last seen when it does not within `timeout` seconds. A program slow to
        handle the keys, as on a busy machine, shows their lines late, and a copy made before the
        program has handled the one asked for reads an older clipboard."""
        lines, deadline = None, time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(1)
            now = self.memo(display, origin)
            if now == lines and labelled(now) == expected:
                break
            lines = now
        return lines

    def check_keys(self, display, control, keys, expected):
        """The keys typed into a new window of the program with the focus on `control`, or where it
        starts when None, and the memo they leave."""
        program = subprocess.Popen([PROGRAM.small.file], env=display.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            window = placed_window(display, program)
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
            lines = self.settled_memo(display, origin, expected_labels(expected))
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
