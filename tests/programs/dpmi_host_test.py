#!/usr/bin/env python3
"""The DPMI host of the protected-mode DOS programs under a DOS emulator, DOSBox (core=dynamic,
cycles=max, as the DOS tests run) or DOSBox-X as a strict 386, driven by DPMITEST.COM, a small client of the same stub, host and run-time as
RVTEXT16.COM: protected mode itself, the int 31h functions, the timer's interrupts passed down to
real mode, CPU exceptions, and the refusal in virtual 8086 mode. Two resident programs loaded first
stand in for what DOSBox does not do: LOADGDT.COM loads a GDT of its own in real mode at every tick,
as a BIOS block move does; STALEESP.COM, a copy of the host that the stub finds as a foreign host,
returns to 16-bit stacks with ESP's high half stale, as a host running its client at a lower
privilege does, and makes the next access through it fault by paging; STALESS.COM, the same host
without the paging, leaves the fault to the emulator's own segment limit check.

  dpmi_host_test.py --build-dir DIR --emulator dosbox|dosbox-x --client DPMITEST.COM
                    --load-gdt LOADGDT.COM --stale-esp-host STALEESP.COM --stale-ss-host STALESS.COM
                    --launcher LAUNCH.COM [unittest args]
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

from runvell import deliverables, platforms, testing

ARGS = None
MANIFEST = None
RESIDENT = {}  # the resident programs' names in DOSBox: their files
ALL = None  # a case for every emulator
# The machine status word with PE set. Its reserved bits read as 0 in DOSBox and as 1 in DOSBox-X.
PROTECTED_MODE_STATUS = r"^MSW [0-9A-F]{3}[13579BDF]\r\n"
EXCEPTION_EXIT_CODE = 253
VIRTUAL_8086_EXIT_CODE = 251
BIG_SEGMENT = 1 << 22  # in a selector's access rights as LAR reads them


def symbol(name):
    """The address of a symbol of the client's linked file."""
    listing = subprocess.run(["nm", ARGS.client[: -len(".COM")] + ".elf"], capture_output=True, text=True,
                             check=True).stdout
    return int(re.search(rf"^([0-9a-f]+) T {name}$", listing, re.M).group(1), 16)


def instruction_at(address):
    """The text of the client's instruction at an address of its linked file."""
    listing = subprocess.run([*MANIFEST.objdump, "-d", "-w", "--no-show-raw-insn", ARGS.client[: -len(".COM")] + ".elf"],
                             capture_output=True, text=True, check=True).stdout
    found = re.search(rf"^\s*{address:x}:\s+(.*)$", listing, re.M)
    return found.group(1) if found else f"(no instruction at {address:04X})"


class DpmiHost(unittest.TestCase):
    def run_in_dosbox(self, command, files=None, then=None, resident=(), timeout=120):
        """Runs a command with its output to OUT.TXT, in a DOSBox with DPMITEST.COM and the files
        given (name: path), after the resident programs given (names of RESIDENT); `then` runs after
        it in the same DOSBox. Returns the exit code, the output and the DOSBox."""
        files = {"DPMITEST.COM": ARGS.client, **(files or {}), **{name: RESIDENT[name] for name in resident}}
        box = platforms.dos_emulator(ARGS.emulator)(files, f"{command} > OUT.TXT", resident=resident)
        self.addCleanup(box.cleanup)
        if then:
            box.then(then)
        return box.run(timeout=timeout), box.read("OUT.TXT"), box

    def run_client(self, command, **options):
        """Runs DPMITEST.COM with the command tail given, as run_in_dosbox() runs a command."""
        return self.run_in_dosbox(f"DPMITEST.COM {command}", **options)

    def lines(self, output):
        self.assertTrue(output.endswith(b"\r\n"), output)
        return dict(line.split(" ", 1) if " " in line else (line, "")
                    for line in output.decode("ascii")[:-2].split("\r\n"))

    def test_the_client_runs_in_protected_mode(self):
        # The machine status word's PE bit, CS a selector of the LDT (not the real-mode segment),
        # whose base is the program's real-mode segment: the same code, now in protected mode.
        code, output, _ = self.run_client("MODE")
        self.assertEqual(code, 0)
        seen = {name: int(value, 16) for name, value in self.lines(output).items()}
        self.assertEqual(seen["MSW"] & 1, 1, "PE is set")
        self.assertEqual(seen["CS"] & 4, 4, "CS is an LDT selector")
        self.assertNotEqual(seen["CS"], seen["SEGMENT"])
        self.assertEqual(seen["CS-BASE"], seen["SEGMENT"] * 16)
        self.assertEqual({seen["DS"] & 4, seen["SS"] & 4}, {4})
        # The stub's stack: a writable data segment with the big bit, so ESP is used whole.
        self.assertEqual((seen["SS-RIGHTS"] >> 8 & 0x9A, seen["SS-RIGHTS"] & BIG_SEGMENT), (0x92, BIG_SEGMENT))

    def test_int31_functions(self):
        code, output, _ = self.run_client("INT31")
        self.assertEqual(code, 0)
        # function: carry flag, then what it returned
        expected = {
            "0400": "005A 0002 03 0870 0",   # DPMI 0.90, 16-bit, reflects to real mode, 386, PIC at 08h/70h
            "0003": "0008 0",                # selector increment
            "0000": "0 4",                   # two LDT selectors allocated
            "0007": "0", "0008": "0",        # a window of 16 bytes onto a buffer of the client
            "0006": "0 1",                   # whose base reads back
            "WRITTEN": "5A",                 # a byte written through it lands in the buffer
            "0008-PAGES": "0",               # a limit above 1 MiB in pages
            "0008-BAD": "1 8021",            # one that is not a whole number of pages
            "0001": "0 0",                   # both freed
            "0001-TWICE": "1 8022",          # a freed selector is invalid
            "0001-OWN-CODE": "1 8022",       # the client's own code descriptor stays
            "0000-NONE": "1 8021",           # no descriptor asked for
            "000A": "0 1 92",                # an alias of the data segment: its base, writable data
            "0009": "0 1",                   # made big
            "0009-SYSTEM": "1 8021",         # a system descriptor is refused
            "000A-FREED": "1 8022",          # no alias of a freed selector
            "0300": "0 05",                  # DOS's version by interrupt 21h in real mode
            "0300-WORDS": "1 8021",          # copying stack words is not supported
            "0301": "0 1234",                # a real-mode far procedure of the client
            "0302": "0 05",                  # DOS's handler called with an IRET frame
            "0EEE": "1 8001",                # an unsupported function
        }
        self.assertEqual(self.lines(output), expected)

    def test_timer_interrupts_reach_the_bios_while_the_client_counts(self):
        # DOS's clock comes from the BIOS tick, which stands still unless IRQ 0 is passed down.
        code, output, _ = self.run_client("CLOCK")
        self.assertEqual((code, output), (0, b"TICKS 1\r\n"))

    def test_timer_interrupts_passed_down_to_code_that_loads_its_own_gdt(self):
        # LOADGDT.COM loads a GDT of its own at every tick, in real mode, while the host has passed
        # IRQ 0 down: the host's switch back up must load its own table again. A host that does not
        # faults in its switch with no usable descriptor, and again as the processor starts the
        # fault's handler: DOSBox aborts (a real 386 shuts down), or, if it hung, the timeout says so.
        code, output, _ = self.run_client("CLOCK", resident=["LOADGDT.COM"], timeout=60)
        self.assertEqual((code, output), (0, b"TICKS 1\r\n"))

    def test_cpu_exceptions_stop_the_program_with_a_report(self):
        cases = [("DIVIDE", "00h (divide error)"), ("OPCODE", "06h (invalid opcode)"),
                 ("PROTECTION", "0Dh (general protection fault)")]
        for command, exception in cases:
            with self.subTest(command):
                # DOSBox goes on: the client runs again afterwards, in protected mode.
                code, output, box = self.run_client(command, then="DPMITEST.COM MODE > NEXT.TXT")
                self.assertEqual(code, EXCEPTION_EXIT_CODE)
                address = f"0001:{symbol('rv_test_' + command.lower()):04X}"
                self.assertEqual(output.decode("ascii"),
                                 f"\r\nCPU exception {exception} at {address}: the program was stopped.\r\n")
                self.assertRegex(box.read("NEXT.TXT").decode("ascii"), PROTECTED_MODE_STATUS)

    def test_under_a_host_that_leaves_esp_stale(self):
        # STALEESP.COM, the host found as a foreign one is, returns to a 16-bit stack with ESP's high
        # half nonzero, as a host running its client at a lower privilege does, and makes the next
        # access through such an ESP fault. The stub gives the compiled code a big stack, which it
        # returns to with ESP whole; on a 16-bit stack the client stops with the exception's report.
        program = MANIFEST.program("rvtext16-dpmi")
        report = "".join(p.pattern + "\r\n" for p in testing.report_patterns(program.stamps))
        start_line = r"Start \.\.\.\.  " + testing.STAMPS[program.stamps] + r"\r\n"

        def stopped(exception):
            return rf"\r\nCPU exception {exception} at 0001:([0-9A-F]{{4}}): the program was stopped\.\r\n"
        # A stack access past SS's limit on a 386 raises a stack fault. Neither emulator raises it:
        # DOSBox checks no limits, and DOSBox-X checks those of the data segments only, so the
        # access through the stale ESP reads whatever lies there, and the client stops later, at
        # the load of what it read into SS (a general protection fault). The page fault of
        # STALEESP.COM stops it at the access itself, in both.
        stale_read_loaded_into_ss = (stopped(r"0Dh \(general protection fault\)"), "mov    %ax,%ss")
        cases = [
            # the emulators it runs in, the resident host, what runs, its files, its exit code and
            # output, and for a stop, the instruction at its address
            (ALL, "STALEESP.COM", "DPMITEST.COM MODE", {}, 0, PROTECTED_MODE_STATUS + r"(.*\r\n)*"),
            (ALL, "STALEESP.COM", "DPMITEST.COM CLOCK", {}, 0, r"TICKS 1\r\n"),
            (ALL, "STALEESP.COM", "DPMITEST.COM SMALL-STACK", {}, EXCEPTION_EXIT_CODE,
             (stopped(r"0Eh \(page fault\)"), "(%esp)")),
            (["dosbox-x"], "STALESS.COM", "DPMITEST.COM SMALL-STACK", {}, EXCEPTION_EXIT_CODE, stale_read_loaded_into_ss),
            (ALL, "STALEESP.COM", "RVTEXT16.COM < ENTER.TXT", {"RVTEXT16.COM": program.small.file}, 0, report),
            (["dosbox-x"], "STALESS.COM", "RVTEXT16.COM < ENTER.TXT", {"RVTEXT16.COM": program.small.file}, 0, report),
            (ALL, "STALEESP.COM", "LAUNCH.COM S RVTEXT16.COM < ENTER.TXT",
             {"RVTEXT16.COM": program.shipped.file, "LAUNCH.COM": ARGS.launcher}, 0, start_line),
        ]
        for emulators, host, command, files, exit_code, output in cases:
            if emulators is not ALL and ARGS.emulator not in emulators:
                continue
            with self.subTest(command, host=host):
                code, seen, _ = self.run_in_dosbox(command, files, resident=[host])
                output, instruction = output if isinstance(output, tuple) else (output, None)
                stop = re.fullmatch(output, seen.decode("ascii"), re.S)
                self.assertIsNotNone(stop, f"{seen!r} is not {output!r}")
                self.assertEqual(code, exit_code)
                if instruction:
                    self.assertIn(instruction, instruction_at(int(stop.group(1), 16)))

    def test_virtual_8086_mode_without_a_host_is_refused(self):
        # The stub's search made again in protected mode: no host answers interrupt 2Fh, and the
        # status word shows PE set, as under a memory manager.
        code, output, _ = self.run_client("V86")
        self.assertEqual(code, VIRTUAL_8086_EXIT_CODE)
        self.assertRegex(output.decode("ascii"), r"^No DPMI host is loaded, and the processor runs in virtual 8086 mode")
        self.assertNotIn(b"NOT-REFUSED", output)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--emulator", required=True, choices=["dosbox", "dosbox-x"])
    parser.add_argument("--client", required=True)
    parser.add_argument("--load-gdt", required=True, help="LOADGDT.COM")
    parser.add_argument("--stale-esp-host", required=True, help="STALEESP.COM")
    parser.add_argument("--stale-ss-host", required=True, help="STALESS.COM")
    parser.add_argument("--launcher", required=True, help="LAUNCH.COM")
    ARGS, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(ARGS.build_dir)
    RESIDENT.update({"LOADGDT.COM": ARGS.load_gdt, "STALEESP.COM": ARGS.stale_esp_host,
                     "STALESS.COM": ARGS.stale_ss_host})
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
