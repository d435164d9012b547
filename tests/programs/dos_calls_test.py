#!/usr/bin/env python3
"""Where RVTEXT16.COM's DOS calls come from, under DOSBox: LAUNCH.COM watches interrupt 21h in real
mode while the program runs and notes, for every call, its function and the address it returns to.
The code of the program's linked file just before that address made the call. The protected-mode
program (target dpmi) reads the clock, writes the report and reads the final line through its DPMI
host, which calls down to real mode for the client in protected mode; only its stub's start and the
host's end call DOS from real-mode code. The real-mode program (target dos) makes every call itself.

  dos_calls_test.py --build-dir DIR --launcher LAUNCH.COM [unittest args]
"""
import argparse
import os
import subprocess
import sys
import unittest

from runvell import deliverables, platforms, testing

ARGS = None
MANIFEST = None
# functions (AH), as CALLS.TXT lists them; the final read asks for standard input's device first
CLOCK, WRITE, INPUT_DEVICE, READ, EXIT = "2C", "40", "44", "3F", "4C"
FROM_PROTECTED_MODE = "rv_dpmi_call_real_mode"  # the host's call down to real mode for its client
CALLERS = {
    # target: {function: the code that makes the call}
    "dpmi": {"4A": "_start", "62": "mode_switch_entry",  # the stub and the host before the switch up
             CLOCK: FROM_PROTECTED_MODE, WRITE: FROM_PROTECTED_MODE, INPUT_DEVICE: FROM_PROTECTED_MODE,
             READ: FROM_PROTECTED_MODE, EXIT: "end_program"},  # the host, back in real mode
    "dos": {CLOCK: "rv::dos::Int21(rv::dos::Registers)", WRITE: "rv::dos::Int21(rv::dos::Registers)",
            INPUT_DEVICE: "rv::dos::Int21(rv::dos::Registers)", READ: "rv::dos::Int21(rv::dos::Registers)",
            EXIT: "_start"},
}


def code_around(image, address):
    """The name of the code symbol of the linked file whose code holds the address."""
    listing = subprocess.run(["nm", "-n", "-C", image], capture_output=True, text=True, check=True).stdout
    name = None
    for line in listing.splitlines():
        value, kind, symbol = line.split(" ", 2)
        if kind in "tTwW" and int(value, 16) <= address:
            name = symbol
    return name


class DosCalls(unittest.TestCase):
    def watch(self, build, mode):
        """Runs a build of a program (program.shipped or program.small) under LAUNCH.COM's watch
        (mode W or S), with a line of input. Returns its exit code, its output, and, by function, the
        set of callers."""
        name = os.path.basename(build.file)
        box = platforms.DosBox({name: build.file, "LAUNCH.COM": ARGS.launcher},
                            f"LAUNCH.COM {mode} {name} < ENTER.TXT > OUT.TXT")
        self.addCleanup(box.cleanup)
        code = box.run(timeout=120)
        *rows, total = box.read("CALLS.TXT").decode("ascii").splitlines()
        self.assertEqual(total.split()[0], "CALLS")
        image = build.image
        callers, segments, counted = {}, set(), 0
        for row in rows:
            function, address, count = row.split()
            segment, offset = address.split(":")
            # A return address follows its call: the byte before it is the calling code's.
            callers.setdefault(function, set()).add(code_around(image, int(offset, 16) - 1))
            segments.add(segment)
            counted += int(count, 16)
        self.assertEqual(counted, int(total.split()[1], 16), "every call was noted")
        self.assertEqual(len(segments), 1, f"every call from the program's segment: {rows}")
        return code, box.read("OUT.TXT"), callers

    @staticmethod
    def expected(program, functions):
        return {function: {CALLERS[program.target][function]} for function in functions}

    def test_report_calls_dos_from_where_the_program_runs(self):
        for program in MANIFEST.select(front_end="text"):
            with self.subTest(program.name):
                code, output, callers = self.watch(program.small, mode="W")
                self.assertEqual(code, 0)
                report = "".join(p.pattern + "\r\n" for p in testing.report_patterns(program.stamps))
                self.assertRegex(output.decode("ascii"), f"^{report}$", "the report, as unwatched")
                self.assertEqual(callers, self.expected(program, CALLERS[program.target]))

    def test_shipped_program_calls_dos_from_where_it_runs_up_to_its_start_line(self):
        # The watcher ends the program as soon as it has written its first line.
        for program in MANIFEST.select(front_end="text"):
            with self.subTest(program.name):
                code, output, callers = self.watch(program.shipped, mode="S")
                self.assertEqual(code, 0)
                self.assertRegex(output.decode("ascii"), r"^Start \.\.\.\.  " + testing.STAMPS[program.stamps] + r"\r\n$")
                self.assertEqual(callers, self.expected(program, (f for f in CALLERS[program.target]
                                                                  if f not in (INPUT_DEVICE, READ, EXIT))))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True)
    ARGS, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(ARGS.build_dir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
