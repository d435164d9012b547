#!/usr/bin/env python3
"""Where RVTEXT16.COM's DOS calls come from, under DOSBox: LAUNCH.COM watches interrupt 21h in real
mode while the program runs and notes, for every call, its function and the address it returns to.
The code of the program's linked file just before that address made the call. The protected-mode
program (dpmi) reads the clock, writes the report and reads the final line through its DPMI host,
which calls down to real mode for the client in protected mode; only its stub's start and the
host's end call DOS from real-mode code. The real-mode program (dos) makes every call itself.

  dos_calls_test.py --build-dir DIR --launcher LAUNCH.COM --platform dos|dpmi [unittest args]
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dos_programs_test import PADDED_LINE, DosBox  # noqa: E402

ARGS = None
CLOCK, WRITE, READ, EXIT = "2C", "40", "3F", "4C"  # functions (AH), as CALLS.TXT lists them
FROM_PROTECTED_MODE = "real_mode_call"  # the host's call down to real mode for its client
CALLERS = {
    # function: the code that makes the call
    "dpmi": {"4A": "_start", "62": "mode_switch_entry",  # the stub and the host before the switch up
             CLOCK: FROM_PROTECTED_MODE, WRITE: FROM_PROTECTED_MODE, READ: FROM_PROTECTED_MODE,
             EXIT: "end_program"},                       # the host, back in real mode
    "dos": {CLOCK: "rv::dos::Int21(rv::dos::Registers)", WRITE: "rv::dos::Int21(rv::dos::Registers)",
            READ: "rv::dos::Int21(rv::dos::Registers)", EXIT: "_start"},
}


def program(shipped):
    return os.path.join(ARGS.build_dir, "" if shipped else "bound3", "RVTEXT16.COM")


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
    def watch(self, shipped, mode):
        """Runs RVTEXT16.COM under LAUNCH.COM's watch (mode W or S), with a line of input. Returns
        its exit code, its output, and, by function, the set of callers."""
        box = DosBox(program(shipped), f"LAUNCH.COM {mode} RVTEXT16.COM < ENTER.TXT > OUT.TXT")
        self.addCleanup(box.cleanup)
        shutil.copy(ARGS.launcher, os.path.join(box.folder, "LAUNCH.COM"))
        code = box.run(timeout=120)
        *rows, total = box.read("CALLS.TXT").decode("ascii").splitlines()
        self.assertEqual(total.split()[0], "CALLS")
        image = program(shipped)[: -len(".COM")] + ".elf"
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

    def expected(self, functions):
        return {function: {CALLERS[ARGS.platform][function]} for function in functions}

    def test_report_calls_dos_from_where_the_program_runs(self):
        code, output, callers = self.watch(shipped=False, mode="W")
        self.assertEqual(code, 0)
        self.assertRegex(output.decode("ascii"), rf"^({PADDED_LINE}\r\n){{22}}$", "the report, as unwatched")
        self.assertEqual(callers, self.expected(CALLERS[ARGS.platform]))

    def test_shipped_program_calls_dos_from_where_it_runs_up_to_its_start_line(self):
        # The watcher ends the program as soon as it has written its first line.
        code, output, callers = self.watch(shipped=True, mode="S")
        self.assertEqual(code, 0)
        self.assertRegex(output.decode("ascii"), r"^Start \.\.\.\.  \d\d:\d\d:\d\d\.\d\d\r\n$")
        self.assertEqual(callers, self.expected(f for f in CALLERS[ARGS.platform] if f not in (READ, EXIT)))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--platform", choices=sorted(CALLERS), required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
