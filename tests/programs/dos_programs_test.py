#!/usr/bin/env python3
"""The DOS programs of the build, real-mode or protected-mode (DPMI), under DOSBox, headless: the
report of the builds with a loop bound of 3, their exit codes read through ERRORLEVEL, a failed
write and a failed read, and the shipped programs' start.

  dos_programs_test.py --build-dir DIR --launcher LAUNCH.COM --exit-code EXITCODE.COM [unittest args]
"""
import argparse
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import rvtest  # noqa: E402

ARGS = None
MANIFEST = None


def dos_programs():
    return MANIFEST.select(front_end="text")


class DosProgram(unittest.TestCase):
    def dosbox(self, build, command, launcher=False):
        """DOSBox with the program's build (program.shipped or program.small) as its own file name."""
        name = os.path.basename(build.file)
        files = {name: build.file}
        if launcher:
            files["LAUNCH.COM"] = ARGS.launcher
        box = rvtest.DosBox(files, command.format(program=name))
        self.addCleanup(box.cleanup)
        return box

    def check_report(self, output, stamps):
        self.assertTrue(output.endswith(b"\r\n"))
        lines = output[:-2].split(b"\r\n")
        self.assertEqual(len(lines), 22, output)
        for line, pattern in zip(lines, rvtest.report_patterns(stamps)):
            self.assertRegex(line.decode("ascii"), "^" + pattern.pattern + "$")

    def test_errorlevel_is_read_for_every_exit_code(self):
        # Every code at the ends of the range, where a ladder of IF ERRORLEVEL tests can miss one.
        for code in [0, 1, 5, 254, 255]:
            with self.subTest(code):
                box = rvtest.DosBox({"EXITCODE.COM": ARGS.exit_code}, f"EXITCODE.COM {code}")
                self.addCleanup(box.cleanup)
                self.assertEqual(box.run(), code)

    def test_report_then_exit_code_0_after_a_line_of_input(self):
        for program in dos_programs():
            with self.subTest(program.name):
                box = self.dosbox(program.small, "{program} < ENTER.TXT > OUT.TXT")
                self.assertEqual(box.run(), 0)
                self.check_report(box.read("OUT.TXT"), program.stamps)

    def test_end_of_input_counts_as_enter(self):
        for program in dos_programs():
            with self.subTest(program.name):
                box = self.dosbox(program.small, "{program} < EMPTY.TXT > OUT.TXT")
                self.assertEqual(box.run(), 0)
                self.check_report(box.read("OUT.TXT"), program.stamps)

    def test_write_failure_stops_at_the_first_line(self):
        # Standard output is a file opened for reading: DOS refuses the start line with error 5.
        # The report follows the lines to standard output, where it is refused too.
        for program in dos_programs():
            with self.subTest(program.name):
                box = self.dosbox(program.shipped, "LAUNCH.COM O {program}", launcher=True)
                self.assertEqual(box.run(), 5)
                self.assertEqual(box.read("OUT.TXT"), b"", "no line was written")

    def test_read_failure_reports_the_failed_check_at_its_real_address(self):
        # Standard input is a file opened for writing: the final read fails after the report.
        for program in dos_programs():
            with self.subTest(program.name):
                box = self.dosbox(program.small, "LAUNCH.COM I {program} > OUT.TXT", launcher=True)
                self.assertEqual(box.run(), 5)
                output = box.read("OUT.TXT")
                report = re.search(rb"\r\nRuntime error 005 at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n$", output)
                self.assertIsNotNone(report, output[-60:])
                self.check_report(output[: report.start() + 2], program.stamps)
                # Real mode: CS is the program's segment. Protected mode: the logical segment 0001,
                # the program's one code segment, never a selector. IP: the return address of the I/O
                # check's call.
                if program.target == "dpmi":
                    self.assertEqual(report.group(1), b"0001")
                else:
                    self.assertGreater(int(report.group(1), 16), 0)
                offset = int(report.group(2), 16)
                self.assertTrue(rvtest.returns_from_check_io(MANIFEST.objdump, program.small.image, offset),
                                rvtest.instruction_before(MANIFEST.objdump, program.small.image, offset))

    def test_shipped_program_starts_with_its_start_line(self):
        for program in dos_programs():
            with self.subTest(program.name):
                box = self.dosbox(program.shipped, "{program} < ENTER.TXT > OUT.TXT")
                dosbox = box.start()
                try:
                    time.sleep(5)
                    self.assertIsNone(dosbox.poll(), "the program is counting its first round")
                finally:
                    box.stop(dosbox)  # DOSBox writes its files out when it shuts down.
                self.assertRegex(box.read("OUT.TXT").decode("ascii"), r"^Start \.\.\.\.  " + rvtest.STAMPS[program.stamps]
                                 + r"\r\n$")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--exit-code", required=True)
    ARGS, rest = parser.parse_known_args()
    MANIFEST = rvtest.load_manifest(ARGS.build_dir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
