"""The runners: each runs one program as a person runs it, on its platform, and returns its
report's text, cut after a number of round lines or whole. Which runner a program of the
build's manifest gets (its kernel is runvell.kernel_choice's):

  native_text.py   a Linux text program, its standard output read line by line
  qt_window.py     a Linux Qt window under Xvfb, worked with xdotool
  wine.py          the Windows text programs and windows under Wine
  dosbox.py        the DOS programs and the 16-bit kernel under DOSBox
  kernels.py       the hand-written kernels, natively: the reference of the native and Wine rows
"""
from .dosbox import DosBox
from .native_text import NativeText
from .qt_window import QtWindow
from .wine import WineText, WineWindow
from ..kernel_choice import kernel_of

RUNNERS = {("linux", "text"): NativeText, ("linux", "window"): QtWindow, ("win32", "text"): WineText,
           ("win32", "window"): WineWindow, ("win16", "window"): WineWindow}


def how_to_run(entry, platform_name):
    """(runner, kernel) for a deliverable, or (None, why it is not timed)."""
    if entry["target"] == "win16-text":
        return None, "has no report to time: the 16-bit Windows text task stops with run-time error 105 at its first line"
    if platform_name in ("dos", "dpmi"):
        return DosBox, kernel_of(entry, platform_name)
    runner = RUNNERS.get((platform_name, entry["front_end"]))
    if runner is None:
        return None, f"no way to run a {entry['front_end']} program of platform {platform_name} here"
    return runner, kernel_of(entry, platform_name)
