#!/usr/bin/env python3
"""RVTEXT16.COM, real-mode or protected-mode (DPMI), under DOSBox, headless: the report of the build with a loop bound of 3, its exit
codes read through ERRORLEVEL, a failed write and a failed read, and the shipped program's start.

  dos_programs_test.py --build-dir DIR --launcher LAUNCH.COM [--platform dos|dpmi] [unittest args]
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PADDED_LINE = r"(Start \.\.\.\.|\d\d\.|End\.\.)  \d\d:\d\d:\d\d\.\d\d"


class DosBox:
    """A folder mounted as drive C:, a batch file run there, and its ERRORLEVEL written to RC.TXT."""

    def __init__(self, program, command, launcher=False):
        self.folder = tempfile.mkdtemp(prefix="rvdos-")
        shutil.copy(program, os.path.join(self.folder, "RVTEXT16.COM"))
        if launcher:
            shutil.copy(ARGS.launcher, os.path.join(self.folder, "LAUNCH.COM"))
        with open(os.path.join(self.folder, "ENTER.TXT"), "wb") as enter:
            enter.write(b"\r\n")
        open(os.path.join(self.folder, "EMPTY.TXT"), "wb").close()
        # DOSBox's IF has no ERRORLEVEL variable: one test a value, appending the one that holds.
        batch = ["@ECHO OFF", command] + [
            f"IF ERRORLEVEL {n} IF NOT ERRORLEVEL {n + 1} ECHO {n} >> RC.TXT" for n in range(256)]
        with open(os.path.join(self.folder, "RUN.BAT"), "w", newline="\r\n") as script:
            script.write("\n".join(batch) + "\n")
        with open(os.path.join(self.folder, "dosbox.conf"), "w") as conf:
            conf.write("[sdl]\nautolock=false\n[cpu]\ncore=dynamic\ncycles=max\n[mixer]\nnosound=true\n"
                       f"[autoexec]\nmount c {self.folder}\nc:\ncall RUN.BAT\nexit\n")
        self.env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

    def start(self):
        return subprocess.Popen(["dosbox", "-conf", os.path.join(self.folder, "dosbox.conf"), "-noconsole"],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                cwd=self.folder)

    def run(self, timeout=120):
        process = self.start()
        process.wait(timeout=timeout)
        return self.exit_code()

    def exit_code(self):
        with open(os.path.join(self.folder, "RC.TXT")) as rc:
            return int(rc.read().split()[0])

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as file:
            return file.read()

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def program(shipped):
    return os.path.join(ARGS.build_dir, "" if shipped else "bound3", "RVTEXT16.COM")


class DosProgram(unittest.TestCase):
    def dosbox(self, *args, **kwargs):
        box = DosBox(*args, **kwargs)
        self.addCleanup(box.cleanup)
        return box

    def check_report(self, output):
        self.assertTrue(output.endswith(b"\r\n"))
        lines = output[:-2].split(b"\r\n")
        self.assertEqual(len(lines), 22, output)
        labels = [l.split(b".")[0] for l in lines]
        self.assertEqual(labels, [b"Start "] + [b"%02d" % n for n in range(1, 21)] + [b"End"])
        for line in lines:
            self.assertRegex(line.decode("ascii"), "^" + PADDED_LINE + "$")

    def test_report_then_exit_code_0_after_a_line_of_input(self):
        box = self.dosbox(program(False), "RVTEXT16.COM < ENTER.TXT > OUT.TXT")
        self.assertEqual(box.run(), 0)
        self.check_report(box.read("OUT.TXT"))

    def test_end_of_input_counts_as_enter(self):
        box = self.dosbox(program(False), "RVTEXT16.COM < EMPTY.TXT > OUT.TXT")
        self.assertEqual(box.run(), 0)
        self.check_report(box.read("OUT.TXT"))

    def test_write_failure_stops_at_the_first_line(self):
        # Standard output is a file opened for reading: DOS refuses the start line with error 5.
        # The report follows the lines to standard output, where it is refused too.
        box = self.dosbox(program(True), "LAUNCH.COM O RVTEXT16.COM", launcher=True)
        self.assertEqual(box.run(), 5)
        self.assertEqual(box.read("OUT.TXT"), b"", "no line was written")

    def test_read_failure_reports_the_failed_check_at_its_real_address(self):
        # Standard input is a file opened for writing: the final read fails after the report.
        box = self.dosbox(program(False), "LAUNCH.COM I RVTEXT16.COM > OUT.TXT", launcher=True)
        self.assertEqual(box.run(), 5)
        output = box.read("OUT.TXT")
        report = re.search(rb"\r\nRuntime error 005 at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n$", output)
        self.assertIsNotNone(report, output[-60:])
        self.check_report(output[: report.start() + 2])
        # Real mode: CS is the program's segment. Protected mode: the logical segment 0001, the
        # program's one code segment, never a selector. IP: the return address of the I/O check's call.
        if ARGS.platform == "dpmi":
            self.assertEqual(report.group(1), b"0001")
        else:
            self.assertGreater(int(report.group(1), 16), 0)
        listing = subprocess.run(["objdump", "-d", "-M", "i8086", "-C", "-w", "--no-show-raw-insn",
                                  program(False)[: -len(".COM")] + ".elf"], capture_output=True, text=True).stdout
        before = re.search(rf"^\s*[0-9a-f]+:\s+(.*)\n\s*{int(report.group(2), 16):x}:", listing, re.M)
        self.assertIsNotNone(before, "the address is an instruction of the program")
        self.assertRegex(before.group(1), r"call.*CheckIO")

    def test_shipped_program_starts_with_its_start_line(self):
        box = self.dosbox(program(True), "RVTEXT16.COM < ENTER.TXT > OUT.TXT")
        dosbox = box.start()
        try:
            time.sleep(5)
            self.assertIsNone(dosbox.poll(), "the program is counting its first round")
        finally:
            # DOSBox writes its files out when it shuts down.
            dosbox.send_signal(signal.SIGTERM)
            dosbox.wait(timeout=30)
        self.assertRegex(box.read("OUT.TXT").decode("ascii"), r"^Start \.\.\.\.  \d\d:\d\d:\d\d\.\d\d\r\n$")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--platform", choices=["dos", "dpmi"], default="dos")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
