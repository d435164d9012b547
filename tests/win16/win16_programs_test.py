#!/usr/bin/env python3
"""The 16-bit Windows programs of the build (RVTEXT16.EXE, RVWIN16.EXE).

  NeFiles    the NE files as the NE writer made them, and the writer's refusal of a program over
             64 KiB
  UnderWine  the text task's message box and exit code, and Form1 of each windowed program built
             with the loop bound of 3, driven by win32_driver.exe on a virtual screen, with clicks
             nested as deep as its stack holds

  win16_programs_test.py --build-dir DIR --driver EXE --writer MKNE --too-big ELF [NeFiles|UnderWine]
"""
import argparse
import contextlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from runvell import deliverables, platforms, testing
from runvell.key_cases import ONE_RUN
from runvell.win32_driver import FormRuns, check_message_box, memo_labels, properties

ARGS = None
MANIFEST = None
# What a 16-bit Windows program may import, and what the end of the task looks up at run time.
MODULES = {"KERNEL", "USER", "GDI"}
LOOKED_UP = [b"KERNEL\0", b"LoadLibraryEx32W\0", b"GetProcAddress32W\0", b"CallProc32W\0", b"KERNEL32.DLL\0",
             b"ExitProcess\0"]


class Ne:
    """An NE file as a loader reads it."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        assert data[:2] == b"MZ", "no MZ stub"
        self.at = at = struct.unpack_from("<H", data, 0x3C)[0]
        self.header = data[at:at + 0x40]
        (self.magic, self.program_flags, self.application_flags, self.autodata, self.heap, self.stack, self.ip, self.cs, self.sp, self.ss,
         self.segment_count, self.module_count) = struct.unpack_from("<2s10xBBHHHHHHHHH", self.header, 0)
        segment_table, _, _, modules_at, imported_at = struct.unpack_from("<HHHHH", self.header, 0x22)
        self.align, = struct.unpack_from("<H", self.header, 0x32)
        self.os, = struct.unpack_from("<B", self.header, 0x36)
        self.version, = struct.unpack_from("<H", self.header, 0x3E)
        self.segments = [struct.unpack_from("<HHHH", data, at + segment_table + 8 * i) for i in range(self.segment_count)]
        self.modules = []
        for i in range(self.module_count):
            name_at = at + imported_at + struct.unpack_from("<H", data, at + modules_at + 2 * i)[0]
            self.modules.append(data[name_at + 1:name_at + 1 + data[name_at]].decode())

    def segment(self, number):
        sector, length, flags, minimum = self.segments[number - 1]
        start = sector << self.align
        return start, self.data[start:start + length], flags, minimum

    def relocations(self, number):
        start, contents, _, _ = self.segment(number)
        at = start + len(contents)
        count, = struct.unpack_from("<H", self.data, at)
        return [struct.unpack_from("<BBHHH", self.data, at + 2 + 8 * i) for i in range(count)]


def placeholder_far_calls(elf):
    """The addresses of the far pointers of every `lcall $0xffff,$0xffff` in the linked program."""
    listing = subprocess.run([*MANIFEST.objdump, "-d", "-w", elf], check=True, capture_output=True,
                             text=True).stdout
    return {int(m.group(1), 16) + 1 for m in re.finditer(r"^\s*([0-9a-f]+):.*\blcall\s+\$0xffff,\$0xffff", listing, re.M)}


class NeFiles(unittest.TestCase):
    def test_each_program_is_an_ne_that_imports_only_windows(self):
        for program in MANIFEST.programs:
            for build in ("shipped", "small"):
                with self.subTest(name=program.name, build=build):
                    ne = Ne(program[build].file)
                    self.assertEqual((ne.magic, ne.os, ne.version), (b"NE", 2, 0x030A), "a Windows 3.1 NE")
                    self.assertEqual(ne.segment_count, 2)
                    code_at, code, code_flags, _ = ne.segment(1)
                    data_at, data, data_flags, data_size = ne.segment(2)
                    self.assertEqual((code_flags & 1, data_flags & 1), (0, 1), "segment 1 code, segment 2 data")
                    self.assertFalse((code_flags | data_flags) & 0x0800, "no segment is self-loading")
                    self.assertEqual((code_at, code), (data_at, data), "code and data are one image")
                    self.assertEqual(code[:16], bytes(16), "InitTask's first 16 bytes of DGROUP hold nothing")
                    self.assertEqual((ne.autodata, ne.ss, ne.cs), (2, 2, 1))
                    # DGROUP, the stack and the local heap as the loader adds them, in 16 bits with
                    # room to spare; a heap that holds a whole memo of runs.
                    self.assertLessEqual(data_size + ne.stack + ne.heap, 0xF000, "DGROUP below 64 KiB with room to spare")
                    self.assertGreaterEqual(ne.stack, 0x1400)
                    self.assertGreaterEqual(ne.heap, 0x4000)
                    self.assertEqual(ne.program_flags & 0x03, 0x02, "a data segment for each instance")
                    self.assertTrue(ne.program_flags & 0x08, "protected mode only")
                    self.assertTrue(ne.program_flags & 0x40, "80386 instructions")
                    self.assertEqual(ne.application_flags & 0x07, 0x03, "uses the Windows API")
                    self.assertTrue(set(ne.modules) <= MODULES, ne.modules)
                    for text in LOOKED_UP:
                        self.assertIn(text, code, "the end of the task looks these up")

                    # Every far call to Windows has its relocation, import by ordinal of a far pointer.
                    elf = program[build].image
                    relocations = ne.relocations(1)
                    self.assertEqual({(kind, flags) for kind, flags, *_ in relocations}, {(3, 1)})
                    self.assertEqual(sorted(offset for _, _, offset, _, _ in relocations),
                                     sorted(placeholder_far_calls(elf)))
                    for _, _, offset, module, _ in relocations:
                        self.assertEqual(code[offset:offset + 2], b"\xff\xff", "a chain of one site")
                        self.assertIn(ne.modules[module - 1], MODULES)
                    start = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
                    self.assertIn(f"{ne.ip:08x} T _start", start)

    def test_the_writer_refuses_a_program_over_64_kib(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "BIG.EXE")
            done = subprocess.run([sys.executable, ARGS.writer, "--module", "BIG", ARGS.too_big, out],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("BIG does not fit in 64 KiB with room to spare", done.stderr)
            self.assertFalse(os.path.exists(out))


# The text the local heap probe gives its EDIT control (tests/win16/local_heap_probe.cpp).
TEXT_LENGTH = 3000


def task(module):
    """A test task of tests/win16/, by its module name."""
    return os.path.join(ARGS.tasks, module + ".EXE")


def findings(output):
    """A test task's findings, name=value in hexadecimal in its message box."""
    text = properties(output)["box.text"]
    return {name: int(value, 16) for name, value in (pair.split("=") for pair in text.split())}


def drive(*args):
    return platforms.run_window_driver(ARGS.driver, *args)


def windows():
    return MANIFEST.select(front_end="window")


def nested_runs(depth):
    """The memo of `depth` runs, each started by a click handled after the start line of the run
    before it, so that every run ends inside the one it interrupted."""
    return ONE_RUN[:1] * depth + ONE_RUN[1:] * depth


class UnderWine(FormRuns, unittest.TestCase):
    windows = staticmethod(windows)
    drive = staticmethod(drive)

    def test_clicks_nest_as_deep_as_the_stack_holds(self):
        # The clicks wait in the queue together and each nests a run in the one before. Twenty nest
        # whole; of sixty, those past the deepest run the stack holds are refused, and the runs
        # going on end whole.
        for program in windows():
            for clicks in (20, 60):
                with self.subTest(program.name, clicks=clicks):
                    code, output = drive("form", program.small.file, program.caption, str(clicks))
                    self.assertEqual(code, 0, output[-500:])
                    labels, _ = memo_labels(output)
                    depth = labels.count("Start")
                    self.assertTrue(20 <= depth <= clicks, f"{depth} runs of {clicks} clicks")
                    self.assertEqual(labels, nested_runs(depth))

    def test_the_task_has_a_local_heap_that_holds_an_edit_controls_text(self):
        # InitTask builds the local heap from the registers the loader passed; the EDIT control's
        # text is then a local handle of the task's data segment, taking the heap's free bytes.
        code, output = drive("message-box", task("HEAPPROB"))
        self.assertEqual(code, 0, output)
        seen = findings(output)
        self.assertNotEqual(seen["heap"], 0, "InitTask built no local heap (the word at DS:0006)")
        self.assertNotEqual(seen["edit"], 0, "no EDIT control")
        self.assertTrue(seen["heap"] < seen["handle"], f"EM_GETHANDLE gave {seen['handle']:#x}, not a local handle")
        self.assertGreaterEqual(seen["size"], TEXT_LENGTH + 1)
        self.assertGreaterEqual(seen["free"] - seen["free_after"], TEXT_LENGTH + 1, "the text is in the heap")

    def test_compiled_code_runs_on_a_big_alias_of_the_data_segment(self):
        # Its stack segment has the big bit, so that the processor restores the whole of ESP on
        # every return from an interrupt, and it is not DS, on which Windows runs.
        code, output = drive("message-box", task("HEAPPROB"))
        self.assertEqual(code, 0, output)
        seen = findings(output)
        self.assertEqual((seen["ss_big"], seen["ss_alias"]), (1, 1))

    def test_the_start_up_refuses_a_processor_older_than_the_386(self):
        # Tasks whose FLAGS round trip answers as the older processors do, through the start-up's
        # own check: the box, and the end of the task before main (whose exit code would be 7).
        # DOS function 4Ch's code (250) is lost under Wine, where the process ends with 0.
        for module, processor in (("ON8086", "an 8086"), ("ON286", "a 286 in real mode")):
            with self.subTest(processor):
                code, output = drive("message-box", task(module))
                self.assertEqual(code, 0, output)
                seen = properties(output)
                self.assertEqual(seen["box.text"], "This program needs an 80386 or later.")
                self.assertEqual((seen["box.icon"], seen["box.button"], seen["box.topmost"]), ("stop", "OK", "1"))
                self.assertEqual(output.split()[-2:], ["exit", "0"], "the task ends when the box is dismissed")

    def test_a_task_ends_alone_beside_another_task_of_its_process(self):
        # TWOTASKS starts RVTEXT16.EXE in the same Wine process and waits for it: RVTEXT16's end
        # (its box dismissed) must leave TWOTASKS running, which then ends with 42 as the only task.
        program = MANIFEST.select(front_end="text", errors="message-box")[0]
        with contextlib.chdir(os.path.dirname(program.shipped.file)):
            code, output = drive("message-box", task("TWOTASKS"))
        self.assertEqual(code, 0, output)
        self.assertTrue(properties(output)["box.text"].startswith("Runtime error 105 at "), output)
        self.assertEqual(output.split()[-2:], ["exit", "42"], "the other task's end ended the process")

    def test_a_full_memo_refuses_clicks_and_keeps_every_line(self):
        # 16-bit positions address 65,535 characters of the memo. Clicks one after another fill it
        # until a click is refused, which must come before a run could pass the limit and not more
        # than two longest runs (429 characters each: 22 lines with "23:59:59.999") before it.
        for program in windows():
            with self.subTest(program.name):
                code, output = drive("fill", program.small.file, program.caption)
                self.assertEqual(code, 0, output[-500:])
                self.assertEqual(properties(output)["refused"], "1", "a click refused")
                labels, _ = memo_labels(output)
                self.assertEqual(labels, ONE_RUN * int(properties(output)["runs"]), "every run whole and in place")
                memo = output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]
                self.assertLessEqual(len(memo), 0xFFFF)
                self.assertGreater(len(memo) + 2 * 429, 0xFFFF, "refused only near the limit")

    def test_text_task_stops_with_a_message_box_and_exit_code_105(self):
        for program in MANIFEST.select(front_end="text", errors="message-box"):
            with self.subTest(program.name):
                code, output = drive("message-box", program.shipped.file)
                check_message_box(self, code, output, MANIFEST.objdump, program.shipped.image, segment="0001")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--too-big", required=True)
    parser.add_argument("--tasks", required=True, help="the folder of the test tasks")
    ARGS, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(ARGS.build_dir)
    platforms.use_build_environment(MANIFEST)
    if "UnderWine" in rest:
        passed = testing.run_tests_under_wine(ARGS.build_dir, [sys.argv[0]] + rest)
    else:
        passed = testing.run_tests([sys.argv[0]] + rest)
    sys.exit(0 if passed else 1)
