#!/usr/bin/env python3
"""The Windows programs' windows under Wine on a virtual screen, driven by win32_driver.exe as a
user drives them: Form1 of every windowed program (built with the loop bound of 3), and the message
box of the 16-bit Windows text task.

  win32_windows_test.py --build-dir DIR --driver EXE --form-test DIR
"""
import argparse
import os
import subprocess
import sys
import unittest

from runvell import deliverables, platforms, testing
from runvell.win32_driver import FormRuns, check_message_box

ARGS = None
MANIFEST = None


def drive(*args):
    return platforms.run_window_driver(ARGS.driver, *args)


def windows():
    return MANIFEST.select(front_end="window")


class WindowsWindows(FormRuns, unittest.TestCase):
    windows = staticmethod(windows)
    drive = staticmethod(drive)

    def test_font_and_memo_capacity_in_process(self):
        for program in windows():
            with self.subTest(program.name):
                done = subprocess.run(["wine", os.path.join(ARGS.form_test, f"form_win32_test_{program.name}.exe")],
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_16_bit_text_task_stops_with_a_message_box(self):
        for program in MANIFEST.select(front_end="text", errors="message-box"):
            with self.subTest(program.name):
                code, output = drive("message-box", program.shipped.file)
                check_message_box(self, code, output, MANIFEST.objdump, program.shipped.image)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--form-test", required=True)
    ARGS, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(ARGS.build_dir)
    platforms.use_build_environment(MANIFEST)
    sys.exit(0 if testing.run_tests_under_wine(ARGS.build_dir, [sys.argv[0]] + rest) else 1)
