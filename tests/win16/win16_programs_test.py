#!/usr/bin/env python3
"""The 16-bit Windows programs RVTEXT16.EXE and RVWIN16.EXE.

  NeFiles    the NE files as the NE writer made them, and the writer's refusal of a program over
             64 KiB
  UnderWine  RVTEXT16.EXE's message box and exit code, and Form1 of RVWIN16.EXE built with the loop
             bound of 3, driven by win32_driver.exe on a virtual screen

  win16_programs_test.py --build-dir DIR --driver EXE --writer MKNE --too-big ELF --program NAME...
                         [NeFiles|UnderWine]
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from win32_windows_test import ONE_RUN, Screen, check_form_and_one_run, memo_labels, properties  # noqa: E402

ARGS = None
CAPTION = "Runvell (QV)"
# What a 16-bit Windows program may import, and what the end of the task looks up at run time.
MODULES = {"KERNEL", "USER", "GDI"}
LOOKED_UP = [b"KERNEL\0", b"LoadLibraryEx32W\0", b"GetProcAddress32W\0", b"CallProc32W\0", b"KERNEL32.DLL\0",
             b"ExitProcess\0"]


def program(name, small=False):
    return os.path.join(ARGS.build_dir, "bound3" if small else "", name)


class Ne:
    """An NE file as a loader reads it."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        assert data[:2] == b"MZ", "no MZ stub"
        self.at = at = struct.unpack_from("<H", data, 0x3C)[0]
        self.header = data[at:at + 0x40]
        (self.magic, self.flags, self.autodata, self.heap, self.stack, self.ip, self.cs, self.sp, self.ss,
         self.segment_count, self.module_count) = struct.unpack_from("<2s10xHHHHHHHHHH", self.header, 0)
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
    listing = subprocess.run(["objdump", "-d", "-M", "i8086", "-w", elf], check=True, capture_output=True,
                             text=True).stdout
    return {int(m.group(1), 16) + 1 for m in re.finditer(r"^\s*([0-9a-f]+):.*\blcall\s+\$0xffff,\$0xffff", listing, re.M)}


class NeFiles(unittest.TestCase):
    def test_each_program_is_an_ne_that_imports_only_windows(self):
        for name in ARGS.programs:
            for small in (False, True):
                with self.subTest(name=name, small=small):
                    ne = Ne(program(name + ".EXE", small))
                    self.assertEqual((ne.magic, ne.os, ne.version), (b"NE", 2, 0x030A), "a Windows 3.1 NE")
                    self.assertEqual(ne.segment_count, 2)
                    code_at, code, code_flags, _ = ne.segment(1)
                    data_at, data, data_flags, data_size = ne.segment(2)
                    self.assertEqual((code_flags & 1, data_flags & 1), (0, 1), "segment 1 code, segment 2 data")
                    self.assertFalse((code_flags | data_flags) & 0x0800, "no segment is self-loading")
                    self.assertEqual((code_at, code), (data_at, data), "code and data are one image")
                    self.assertEqual(code[:16], bytes(16), "InitTask's first 16 bytes of DGROUP hold nothing")
                    self.assertEqual((ne.autodata, ne.ss, ne.cs), (2, 2, 1))
                    self.assertLessEqual(data_size + ne.stack + ne.heap, 0x10000, "DGROUP within 64 KiB")
                    self.assertGreaterEqual(ne.stack, 0x1400)
                    self.assertTrue(set(ne.modules) <= MODULES, ne.modules)
                    for text in LOOKED_UP:
                        self.assertIn(text, code, "the end of the task looks these up")

                    # Every far call to Windows has its relocation, import by ordinal of a far pointer.
                    elf = program(name + ".elf", small)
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
            self.assertIn("BIG does not fit in 64 KiB", done.stderr)
            self.assertFalse(os.path.exists(out))


def drive(*args):
    done = subprocess.run(["wine", ARGS.driver, *args], capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("latin-1")


class UnderWine(unittest.TestCase):
    def test_text_task_stops_with_a_message_box_and_exit_code_105(self):
        code, output = drive("message-box", program("RVTEXT16.EXE"))
        self.assertEqual(code, 0, output)
        seen = properties(output)
        self.assertEqual(seen["box.caption"], "Error", "the system's default caption")
        self.assertEqual(seen["box.owner"], "00000000", "no owner window")
        self.assertEqual(seen["box.topmost"], "1", "system-modal")
        self.assertEqual(seen["box.icon"], "stop")
        self.assertEqual(seen["box.button"], "OK")
        report = re.fullmatch(r"Runtime error 105 at 0001:([0-9A-F]{4})\.", seen["box.text"])
        self.assertIsNotNone(report, seen["box.text"])
        self.assertEqual(output.split()[-2:], ["exit", "105"], "dismissing the box ends the task with 105")
        # The offset is that of the check after the start line: a return address of CheckIO.
        listing = subprocess.run(["objdump", "-d", "-M", "i8086", "-C", "-w", "--no-show-raw-insn",
                                  program("RVTEXT16.elf")], check=True, capture_output=True, text=True).stdout
        before = re.search(rf"^\s*[0-9a-f]+:\s+(.*)\n\s*{int(report.group(1), 16):x}:", listing, re.M)
        self.assertIsNotNone(before)
        self.assertRegex(before.group(1), r"call.*CheckIO")

    def test_form_properties_and_one_run(self):
        code, output = drive("form", program("RVWIN16.EXE", small=True), CAPTION, "1")
        check_form_and_one_run(self, code, output, CAPTION, hundredths=True)

    def test_click_during_a_run_nests_a_second_run(self):
        code, output = drive("form", program("RVWIN16.EXE", small=True), CAPTION, "2")
        self.assertEqual(code, 0, output)
        labels, _ = memo_labels(output)
        # The second click is handled after the first run's start line.
        self.assertEqual(labels, ONE_RUN[:1] + ONE_RUN + ONE_RUN[1:])

    def test_close_during_a_run_ends_the_program_after_it(self):
        code, output = drive("close-during-run", program("RVWIN16.EXE", small=True), CAPTION)
        self.assertEqual((code, output.strip()), (0, "exit 0"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--too-big", required=True)
    parser.add_argument("--program", dest="programs", action="append", required=True)
    ARGS, rest = parser.parse_known_args()
    if "UnderWine" in rest:
        with Screen():
            result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    else:
        result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
