#!/usr/bin/env python3
"""The Windows programs' windows under Wine on a virtual screen, driven by win32_driver.exe as a
user drives them: Form1 of rvwin32.exe and rvwin16.exe (built with the loop bound of 3), and the
message box of rvtext16.exe.

  win32_windows_test.py --build-dir DIR --driver EXE --form-test DIR [--objdump CMD]
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None
CAPTIONS = {"rvwin32": "Runvell (QX)", "rvwin16": "Runvell (QV)"}
PLAIN_LINE = re.compile(r"(Start \.\.\.\.|End\.\.|\d{1,2}\.)  (\d{1,2}):(\d{1,2}):(\d{1,2})\.(\d{1,3})")


class Screen:
    """One Xvfb for every window of the run, so that Wine's own desktop process keeps its display."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            number += os.read(read_end, 16)
        os.close(read_end)
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], check=False)
        self.server.terminate()
        self.server.wait()


def drive(*args):
    done = subprocess.run(["wine", ARGS.driver, *args], capture_output=True, timeout=300)
    done.stdout = done.stdout.decode("latin-1")
    return done.returncode, done.stdout


def properties(output):
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line and not PLAIN_LINE.match(line))


def memo_labels(output):
    memo = output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]
    assert memo.endswith("\r\n") and "\n" not in memo.replace("\r\n", ""), "every memo line ends in CR LF"
    lines = memo[:-2].split("\r\n")
    labels = []
    for line in lines:
        match = PLAIN_LINE.fullmatch(line)
        assert match, line
        labels.append(match.group(1).rstrip(". "))
    return labels, lines


ONE_RUN = ["Start"] + [str(n) for n in range(1, 21)] + ["End"]


def check_form_and_one_run(test, code, output, caption, hundredths):
    """What the driver's `form ... 1` saw: Form1's layout, one run in the memo, exit code 0. A clock
    of hundredths gives milliseconds that are multiples of 10."""
    test.assertEqual(code, 0, output)
    seen = properties(output)
    test.assertEqual(seen["form.caption"], caption)
    test.assertEqual(seen["form.bounds"], "200,-2,435,483")
    test.assertEqual(seen["memo.bounds"], "8,8,409,401")
    test.assertEqual(seen["button.bounds"], "152,416,89,33")
    test.assertEqual(seen["button.caption"], "Start")
    test.assertEqual((seen["memo.multiline"], seen["memo.readonly"]), ("1", "0"))
    test.assertEqual((seen["tab.first"], seen["tab.after_memo"]), ("Edit", "Button"))
    test.assertEqual(seen["button.enabled"], "1")
    labels, lines = memo_labels(output)
    test.assertEqual(labels, ONE_RUN)
    if hundredths:
        for line in lines:
            test.assertEqual(int(line.rsplit(".", 1)[1]) % 10, 0, line)
    test.assertTrue(output.rstrip().endswith("exit 0"), output[-200:])


class WindowsWindows(unittest.TestCase):
    def program(self, name, shipped=False):
        return os.path.join(ARGS.build_dir, "" if shipped else "bound3", name + ".exe")

    def test_form_properties_and_one_run(self):
        for name, caption in CAPTIONS.items():
            with self.subTest(name):
                code, output = drive("form", self.program(name), caption, "1")
                check_form_and_one_run(self, code, output, caption, hundredths=name == "rvwin16")

    def test_click_during_a_run_nests_a_second_run(self):
        code, output = drive("form", self.program("rvwin32"), CAPTIONS["rvwin32"], "2")
        self.assertEqual(code, 0, output)
        labels, _ = memo_labels(output)
        # The second click is handled after the first run's start line.
        self.assertEqual(labels, ONE_RUN[:1] + ONE_RUN + ONE_RUN[1:])

    def test_close_during_a_run_ends_the_program_after_it(self):
        for name, caption in CAPTIONS.items():
            with self.subTest(name):
                code, output = drive("close-during-run", self.program(name), caption)
                self.assertEqual((code, output.strip()), (0, "exit 0"))

    def test_font_and_memo_capacity_in_process(self):
        for name in CAPTIONS:
            with self.subTest(name):
                done = subprocess.run(["wine", os.path.join(ARGS.form_test, f"form_win32_test_{name}.exe")],
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_16_bit_text_task_stops_with_a_message_box(self):
        program = self.program("rvtext16", shipped=True)
        code, output = drive("message-box", program)
        self.assertEqual(code, 0, output)
        seen = properties(output)
        self.assertEqual(seen["box.caption"], "Error", "the system's default caption")
        self.assertEqual(seen["box.owner"], "00000000", "no owner window")
        self.assertEqual(seen["box.topmost"], "1", "system-modal")
        self.assertEqual(seen["box.icon"], "stop")
        self.assertEqual(seen["box.button"], "OK")
        report = re.fullmatch(r"Runtime error 105 at ([0-9A-F]{4}):([0-9A-F]{4})\.", seen["box.text"])
        self.assertIsNotNone(report, seen["box.text"])
        self.assertIn("exit 105", output, "dismissing the box ends the program with 105")
        # The address is that of the check after the start line: a return address of CheckIO.
        headers = subprocess.run(ARGS.objdump.split() + ["-p", program], capture_output=True, text=True).stdout
        address = int(report.group(1) + report.group(2), 16) + int(re.search(r"^ImageBase\s+(\S+)", headers, re.M).group(1), 16)
        listing = subprocess.run(ARGS.objdump.split() + ["-d", "-C", "-w", "--no-show-raw-insn", program],
                                 capture_output=True, text=True).stdout
        before = re.search(rf"^\s*([0-9a-f]+):\s+(.*)\n\s*{address:x}:", listing, re.M)
        self.assertIsNotNone(before)
        self.assertRegex(before.group(2), r"call.*CheckIO")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--form-test", required=True)
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    ARGS, rest = parser.parse_known_args()
    with Screen():
        result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
