#!/usr/bin/env python3
"""The DOS programs of the build, real-mode or protected-mode (DPMI), under one of the DOS
emulators of EMULATORS: the report of the builds with a loop bound of 3, their exit codes read
through ERRORLEVEL, the wait for Enter with keys typed into the emulator and with files and NUL as
standard input, the processor check, a failed write and a failed read, and the shipped programs'
start. Every DOS emulator runs the same cases; EMULATORS holds what differs. bochs, which has no
DOS here, runs the program booted by BOOTCOM.IMG, with ESP's high half set.

  dos_programs_test.py --build-dir DIR --emulator dosbox|dosbox-x|bochs --launcher LAUNCH.COM
                       --exit-code EXITCODE.COM --cpu-check CPUCHECK.COM [--boot-fixture BOOTCOM.IMG]
                       [unittest args]
"""
import argparse
import contextlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
from typing import NamedTuple

from runvell import addresses, deliverables, platforms, testing

ARGS = None
MANIFEST = None

KEYBOARD = None  # standard input left to the console


class InputCase(NamedTuple):
    name: str
    stdin: object  # the bytes of a file, "NUL", or KEYBOARD
    typed_during_run: tuple = ()  # keys typed while the report is being written
    typed_at_wait: tuple = None  # keys typed at the wait that must not end it; Enter follows


INPUT_CASES = [
    InputCase("a line in a file", b"\r\n"),
    InputCase("an empty file", b""),
    InputCase("a file that ends without a line end", b"abc"),
    InputCase("the NUL device", "NUL"),
    InputCase("Enter at the wait", KEYBOARD, typed_at_wait=()),
    InputCase("text at the wait, then Enter", KEYBOARD, typed_at_wait=("a", "b", "c")),
    InputCase("a line typed during the run", KEYBOARD, typed_during_run=("a", "b", "c", "Return")),
]



class Emulator(NamedTuple):
    box: type  # platforms.DosBox or platforms.DosBoxX
    cycles: str  # the speed of most runs
    # A speed at which the small-bound run takes long enough for keys typed as it starts to arrive
    # while it runs.
    slow_cycles: str
    keys_need_a_screen: bool  # whether keys are typed into a window on a virtual screen
    # Whether a file a program still has open when the emulator is ended is there to read.
    writes_open_files: bool
    dos: bool = True  # whether a DOS runs the programs; else the boot fixture does, without files or keys


EMULATORS = {
    # DOSBox 0.74, its dynamic core at full speed; paced to 10 instructions a millisecond of real
    # time, the small-bound run takes several seconds.
    "dosbox": Emulator(platforms.DosBox, "max", "fixed 10", True, True),
    # DOSBox-X as a strict 386 at a fixed speed. Its slow run, at 5000 instructions a millisecond,
    # is short too, so keys typed as it starts may also arrive before it.
    "dosbox-x": Emulator(platforms.DosBoxX, "fixed 20000", "fixed 5000", False, False),
    # bochs, a Pentium that checks every segment limit in real mode too, booting BOOTCOM.IMG, which
    # runs the program with no files or keys, its clock in emulated time.
    "bochs": Emulator(platforms.Bochs, None, None, False, False, dos=False),
}
EMULATOR = None
WAIT_SHOWN = 3  # seconds after the start: the small-bound run at full speed is long over

NO_386_MESSAGE = b"This program needs an 80386 or later.\r\n"
CLEAR_ESP_HIGH_HALF = bytes.fromhex("660fb7e4")  # movzwl %sp, %esp


def dos_programs():
    return MANIFEST.select(front_end="text")


# First opcode bytes that an 8086 does not have (or runs as something else): two-byte opcodes, the
# 80186's additions, the 386's operand, address and FS/GS prefixes; 8086 prefixes come before them.
NOT_8086 = {0x0F, *range(0x60, 0x70), 0xC0, 0xC1, 0xC8, 0xC9}
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}


def disassembly(image):
    """The image's functions: name -> [(opcode bytes, instruction text)]."""
    listing = subprocess.run([*MANIFEST.objdump, "-d", "-w", image], check=True, capture_output=True, text=True,
                             timeout=60).stdout
    functions, current = {}, None
    for line in listing.splitlines():
        start = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if start:
            current = functions.setdefault(start.group(1), [])
            continue
        instruction = re.match(r"\s*[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t(.*)", line)
        if instruction and current is not None:
            current.append((bytes.fromhex(instruction.group(1)), instruction.group(2)))
    return functions


def opcode_after_prefixes(opcodes):
    return next(byte for byte in opcodes if byte not in PREFIXES_8086)


class DosProgram(unittest.TestCase):
    def setUp(self):
        if not EMULATOR.dos and not self._testMethodName.startswith("test_under_the_boot_fixture"):
            self.skipTest(f"{ARGS.emulator} runs no DOS here, only the boot fixture")

    def emulator(self, files, command, cycles=None):
        """The emulator of this run on a folder of the files given (name: path)."""
        box = EMULATOR.box(files, command, cycles=cycles or EMULATOR.cycles)
        self.addCleanup(box.cleanup)
        return box

    def dosbox(self, build, command, launcher=False, cycles=None):
        """The emulator with the program's build (program.shipped or program.small) as its own file
        name."""
        name = os.path.basename(build.file)
        files = {name: build.file}
        if launcher:
            files["LAUNCH.COM"] = ARGS.launcher
        return self.emulator(files, command.format(program=name), cycles)

    def check_report(self, output, stamps):
        self.assertTrue(output.endswith(b"\r\n"))
        lines = output[:-2].split(b"\r\n")
        self.assertEqual(len(lines), 22, output)
        for line, pattern in zip(lines, testing.report_patterns(stamps)):
            self.assertRegex(line.decode("ascii"), "^" + pattern.pattern + "$")

    def test_under_the_boot_fixture_with_esp_high_half_set(self):
        # The fixture starts a program with ESP's high half not zero, as DOS may leave it; the
        # start-up clears it before any 32-bit address, as the bound-3 builds show, the real-mode
        # one and the protected-mode one under its own host. The controls take the stack fault a
        # real 386 raises, which DOSBox and DOSBox-X do not: in real mode a copy of the program
        # whose start-up does not clear the high half, at its first address through ESP, past
        # FFFFh; in protected mode DPMISTAL.COM, the tests' client whose own host returns to a
        # 16-bit stack with the high half stale, at its first access through ESP after one.
        if EMULATOR.dos:
            self.skipTest("the boot fixture runs under bochs")
        stack_fault = r"\r\nCPU exception 0Ch \(stack fault\) at 0001:([0-9A-F]{4}): the program was stopped\.\r\n"
        for program in dos_programs():
            report = "".join(p.pattern + "\r\n" for p in testing.report_patterns(program.stamps))
            cases = [
                # the program, its ELF file, its command tail, how it must end, its output, and
                # for a stop, the group of the output or end that holds the stop's offset
                (program.small.file, program.small.image, "", ("EXIT", "0"), report, None),
            ]
            if program.target == "dos":
                cases.append((self.start_up_keeping_esp_high_half(program.small.file), program.small.image, "",
                              ("FAULT", r"0C +AT [0-9A-F]{4}:([0-9A-F]{4})"), "", "end"))
            else:
                client = ARGS.stale_client[: -len(".COM")] + ".elf"
                cases.append((ARGS.stale_client, client, "SMALL-STACK", ("EXIT", "253"), stack_fault, "output"))
            for path, elf, tail, (how, what), output, stop_in in cases:
                with self.subTest(program.name, file=os.path.basename(path)):
                    box = platforms.Bochs(ARGS.boot_fixture, path, tail)
                    self.addCleanup(box.cleanup)
                    seen, (ended, detail) = box.run()
                    end = re.fullmatch(what, str(detail))
                    self.assertEqual(ended, how, detail)
                    self.assertIsNotNone(end, f"{detail!r} is not {what!r}")
                    shown = re.fullmatch(output, seen.decode("ascii"))
                    self.assertIsNotNone(shown, f"{seen!r} is not {output!r}")
                    if stop_in:
                        offset = int((end if stop_in == "end" else shown).group(1), 16)
                        listing = subprocess.run([*MANIFEST.objdump, "-d", "-w", "--no-show-raw-insn", elf],
                                                 capture_output=True, text=True, check=True).stdout
                        at = re.search(rf"^\s*{offset:x}:\s+(.*)$", listing, re.M)
                        self.assertIn("%esp)", at.group(1) if at else "", f"the instruction at {offset:04X}")

    def start_up_keeping_esp_high_half(self, path):
        """A copy of the real-mode program with NOPs for its start-up's clearing of ESP's high half;
        its addresses are those of the program."""
        with open(path, "rb") as file:
            image = file.read()
        clears_esp = image.find(CLEAR_ESP_HIGH_HALF, 0, 16)  # in _start, after the processor check's call
        self.assertGreater(clears_esp, 0, "the start-up's movzwl %sp, %esp")
        stale = os.path.join(self.enterContext(tempfile.TemporaryDirectory()), "STALE.COM")
        with open(stale, "wb") as file:
            file.write(image.replace(CLEAR_ESP_HIGH_HALF, b"\x90" * len(CLEAR_ESP_HIGH_HALF), 1))
        return stale

    def test_errorlevel_is_read_for_every_exit_code(self):
        # Every code at the ends of the range, where a ladder of IF ERRORLEVEL tests can miss one.
        for code in [0, 1, 5, 254, 255]:
            with self.subTest(code):
                box = self.emulator({"EXITCODE.COM": ARGS.exit_code}, f"EXITCODE.COM {code}")
                self.assertEqual(box.run(), code)

    def test_the_wait_for_enter_ends_at_the_line_end_or_the_end_of_input(self):
        # Every case must end with ERRORLEVEL 0 and the whole report, within a bound. Keys are typed
        # into the emulator: at the wait, a few seconds after the start, which show that it does not
        # end by itself; or as the run starts, slowed down so that they arrive during it.
        with contextlib.ExitStack() as stack:
            screen = stack.enter_context(platforms.VirtualScreen()) if EMULATOR.keys_need_a_screen else None
            for program, case in [(p, c) for p in dos_programs() for c in INPUT_CASES]:
                with self.subTest(program=program.name, input=case.name):
                    stdin = "" if case.stdin is KEYBOARD else " < NUL" if case.stdin == "NUL" else " < IN.TXT"
                    box = self.dosbox(program.small, "{program}" + stdin + " > OUT.TXT",
                                      cycles=EMULATOR.slow_cycles if case.typed_during_run else None)
                    if isinstance(case.stdin, bytes):
                        with open(os.path.join(box.folder, "IN.TXT"), "wb") as file:
                            file.write(case.stdin)
                    keys = [(0, case.typed_during_run)] if case.typed_during_run else []
                    if case.typed_at_wait is not None:
                        keys += [(WAIT_SHOWN, case.typed_at_wait), (WAIT_SHOWN + 1, ("Return",))]
                    code, running = box.run_typing(keys, screen)
                    if case.typed_at_wait is not None:
                        self.assertTrue(running[-1], "the program ended before Enter")
                    self.assertEqual(code, 0)
                    self.check_report(box.read("OUT.TXT"), program.stamps)

    def test_processor_check_refuses_an_8086_or_a_286(self):
        # The start-up's check with its probe answered by CPUCHECK.COM's command line.
        for answer, code, output in [("0", 250, NO_386_MESSAGE), ("2", 250, NO_386_MESSAGE), ("3", 0, b"")]:
            with self.subTest(answer=answer):
                box = self.emulator({"CPUCHECK.COM": ARGS.cpu_check}, f"CPUCHECK.COM {answer} > OUT.TXT")
                self.assertEqual(box.run(), code)
                self.assertEqual(box.read("OUT.TXT"), output)

    def test_start_up_reaches_the_processor_check_in_8086_instructions(self):
        # The emulators are a 386 or later, so only the code shows what an 8086 would run: every instruction
        # from the entry to the check's call, and the check with its probe.
        for program in dos_programs():
            with self.subTest(program.name):
                functions = disassembly(program.shipped.image)
                entry = functions["_start"]
                calls = [at for at, (_, text) in enumerate(entry) if "<rv_dos_require_386>" in text]
                self.assertTrue(calls, "_start does not call rv_dos_require_386")
                path = (entry[: calls[0] + 1] + functions["rv_dos_require_386"]
                        + functions["rv_processor_generation"])
                for opcodes, text in path:
                    self.assertFalse(opcode_after_prefixes(opcodes) in NOT_8086, f"not an 8086 instruction: {text}")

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
                self.assertTrue(addresses.returns_from_check_io(MANIFEST.objdump, program.small.image, offset),
                                addresses.instruction_before(MANIFEST.objdump, program.small.image, offset))

    def test_shipped_program_starts_with_its_start_line(self):
        for program in dos_programs():
            with self.subTest(program.name):
                box = self.dosbox(program.shipped, "{program} < ENTER.TXT > OUT.TXT")
                self.assertTrue(box.run_for(5), "the program is counting its first round")
                output = box.read("OUT.TXT").decode("ascii") if EMULATOR.writes_open_files else box.console_output()
                self.assertRegex(output, r"^Start \.\.\.\.  " + testing.STAMPS[program.stamps]
                                 + r"\r\n$")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--emulator", required=True, choices=EMULATORS)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--exit-code", required=True)
    parser.add_argument("--cpu-check", required=True)
    parser.add_argument("--boot-fixture", help="BOOTCOM.IMG, for bochs")
    parser.add_argument("--stale-client", help="DPMISTAL.COM, for bochs")
    ARGS, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(ARGS.build_dir)
    EMULATOR = EMULATORS[ARGS.emulator]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
