#!/usr/bin/env python3
"""The text-mode programs run as a user runs them: their report, their wait for Enter and their
run-time errors, on the shipped builds and on the same programs built with a loop bound of 3.

  text_programs_test.py --build-dir DIR [unittest args]

The programs are those of the build's deliverables.json; on win32 they are the real Windows
programs, run under Wine.
"""
import argparse
import codecs
import contextlib
import os
import re
import resource
import select
import subprocess
import sys
import tempfile
import time
import unittest

from runvell import addresses, deliverables, platforms, testing

MANIFEST = None
# The I/O error numbers of the fault table: Linux's own table, and the Windows error numbers that
# Wine reports for the same faults (Windows has no file-size limit).
FAULT_ERRORS = {
    "linux": {"disk full": 101, "output closed": 105, "reader gone": 32, "input closed": 104,
              "file too large": 27, "output open for reading": 105, "input open for writing": 104},
    "win32": {"disk full": 112, "output closed": 6, "reader gone": 233, "input closed": 1,
              "output open for reading": 6, "input open for writing": 6},
}
# The Linux programs' words for the faults that share a number with another.
FAULT_MEANINGS = {
    "file too large": "File too large",
    "output open for reading": "standard output is open for reading only",
    "input open for writing": "standard input is open for writing only",
    "output closed": "standard output is closed",
    "input closed": "standard input is closed",
}
RUN_ERROR_16 = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.")
RUN_ERROR_32 = re.compile(rb"Runtime error (\d+) at ([0-9A-F]{4}):([0-9A-F]{4}): ")


def programs_here():
    """The text programs that write their report: every one but those whose standard output is
    never opened."""
    return [p for p in MANIFEST.select(front_end="text") if p.errors != "message-box"]


def fault_error(fault):
    return FAULT_ERRORS[MANIFEST.platform][fault]


def command(path):
    return deliverables.program_command(MANIFEST, path)


def stamp_value(match, style):
    h, m, s, f = (int(g) for g in match.groups())
    return ((h * 60 + m) * 60 + s) * (1000 if style == "plain" else 100) + f


def finish(process, path, when, timeout=10):
    """What a program still running writes until it ends by itself (standard output and standard
    error), which must be within `timeout` seconds; standard input is left as it is."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{path} did not end within {timeout} s {when}: it hung in its final read") from None
    return process.stdout.read(), process.stderr.read()


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()


class ReportCase(unittest.TestCase):
    def check_report(self, output, style):
        self.assertTrue(output.endswith(b"\r\n"), output[-40:])
        lines = output[:-2].split(b"\r\n")
        self.assertEqual(len(lines), 22, output)
        self.assertNotIn(b"\n", output.replace(b"\r\n", b""), "every line ends in exactly one CR LF")
        previous = -1
        for line, pattern in zip(lines, testing.report_patterns(style)):
            match = pattern.fullmatch(line.decode("ascii"))
            self.assertIsNotNone(match, f"{line!r} is not {pattern.pattern}")
            value = stamp_value(match, style)
            self.assertGreaterEqual(value, previous, f"stamps go backwards at {line!r}")
            previous = value

    def run_waiting(self, path, style, timeout):
        """Runs a program to its final wait, checks it waits, then presses Enter."""
        started = time.monotonic()
        process = subprocess.Popen(command(path), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        output, arrivals = b"", []
        try:
            while output.count(b"\r\n") < 22:
                ready, _, _ = select.select([process.stdout], [], [], max(0.0, started + timeout - time.monotonic()))
                self.assertTrue(ready, f"{path}: only {len(arrivals)} lines after {timeout} s")
                chunk = os.read(process.stdout.fileno(), 4096)
                self.assertTrue(chunk, f"{path} ended before its 22nd line: {output!r}")
                arrivals += [time.monotonic()] * chunk.count(b"\r\n")
                output += chunk
            time.sleep(0.5)
            self.assertIsNone(process.poll(), "the program waits for Enter after the end line")
            # Enter alone ends the wait: standard input stays open until the program has ended.
            process.stdin.write(b"\n")
            process.stdin.flush()
            rest, errors = finish(process, path, "after Enter, with standard input still open")
        finally:
            stop(process)
        self.assertEqual(process.returncode, 0, errors)
        self.assertEqual(rest, b"", "nothing after the end line")
        self.assertEqual(errors, b"")
        self.check_report(output, style)
        return arrivals


class SmallBoundReport(ReportCase):
    """The report of every text program, byte for byte, on the builds with a loop bound of 3."""

    def test_report_and_wait_for_enter(self):
        for program in programs_here():
            with self.subTest(program.name):
                self.run_waiting(program.small.file, program.stamps, timeout=20)

    def test_final_read_ends_at_a_line_end_or_the_end_of_input(self):
        # what reaches standard input, and whether the input ends after it (else it stays open
        # until the program has ended)
        cases = {
            "Enter": (b"\n", False),
            "Enter as a Windows console sends it": (b"\r\n", False),
            "a line typed, then Enter": (b"typed\n", False),
            "two lines: the first is read": (b"first\nsecond\n", False),
            "text without a line end, then the end of input": (b"typed", True),
            "the end of input at once": (b"", True),
        }
        for case, (typed, input_ends) in cases.items():
            for program in programs_here():
                with self.subTest(case, program=program.name):
                    process = subprocess.Popen(command(program.small.file), stdin=subprocess.PIPE,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    try:
                        process.stdin.write(typed)
                        process.stdin.flush()
                        if input_ends:
                            process.stdin.close()
                        output, errors = finish(process, program.small.file, f"once it had {case}", timeout=20)
                    finally:
                        stop(process)
                    self.assertEqual(process.returncode, 0, errors)
                    self.assertEqual(errors, b"")
                    self.check_report(output, program.stamps)


class ShippedRvtext32(ReportCase):
    """The shipped rvtext32, whole: about half a minute of counting."""

    def test_full_run(self):
        rvtext32 = MANIFEST.program("rvtext32")
        arrivals = self.run_waiting(rvtext32.shipped.file, rvtext32.stamps, timeout=600)
        # Each line reaches the reader when it is made, not at the end: a round of counting lies
        # between the start line and the first round line.
        self.assertGreater(arrivals[1] - arrivals[0], 0.05)


class ShippedFirstLine(unittest.TestCase):
    """The shipped programs write their start line before any counting: it comes within a second of
    the start, on its own, long before the first round is counted."""

    def test_start_line_before_the_first_round(self):
        if MANIFEST.platform != "linux":
            return self.check_start_line_a_round_before_round_1()
        for program in programs_here():
            with self.subTest(program.name):
                path = program.shipped.file
                started = time.monotonic()
                process = subprocess.Popen(command(path), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL)
                try:
                    output = b""
                    while b"\r\n" not in output:
                        ready, _, _ = select.select([process.stdout], [], [], max(0.0, started + 1 - time.monotonic()))
                        self.assertTrue(ready, f"{path} wrote no start line within 1 s of its start: it counts first")
                        chunk = os.read(process.stdout.fileno(), 4096)
                        self.assertTrue(chunk, f"{path} ended before its start line: {output!r}")
                        output += chunk
                    start_line = r"^Start \.\.\.\.  " + testing.STAMPS[program.stamps] + r"\r\n$"
                    self.assertRegex(output.decode("ascii"), start_line, "the start line alone, while round 1 is counted")
                finally:
                    stop(process)


    def check_start_line_a_round_before_round_1(self):
        # Under Wine the start itself takes seconds: what shows that the start line comes before
        # the counting is that it arrives alone and round 1's line follows it a round of counting
        # later (a second or more here; a busy machine only makes the gap longer).
        for program in programs_here():
            with self.subTest(program.name):
                process = subprocess.Popen(command(program.shipped.file), stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    # A program that checks after the text and again after the line end writes a
                    # line in two pieces: a line has arrived when its CR LF has.
                    output, arrivals = b"", []
                    deadline = time.monotonic() + 120
                    while output.count(b"\r\n") < 2:
                        ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
                        self.assertTrue(ready, f"no start line and round 1 within 120 s: {output!r}")
                        chunk = os.read(process.stdout.fileno(), 4096)
                        self.assertTrue(chunk, f"the program ended before round 1: {output!r}")
                        output += chunk
                        if not arrivals and b"\r\n" in output:
                            self.assertRegex(output.decode("ascii"),
                                             r"^Start \.\.\.\.  " + testing.STAMPS[program.stamps] + r"\r\n$",
                                             "the start line alone, while round 1 is counted")
                            arrivals.append(time.monotonic())
                    arrivals.append(time.monotonic())
                    self.assertGreater(arrivals[1] - arrivals[0], 0.3, "round 1 was counted before the start line")
                finally:
                    stop(process)


def run_with(path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=20):
    return subprocess.run(command(path), stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=timeout)


class FaultTable(unittest.TestCase):
    """Every way the report cannot be written or the Enter key read, on the programs that ship."""

    def expect_run_error(self, program, done, code, lines, meaning=None):
        self.assertEqual(done.returncode, code, done.stderr)
        if done.stdout is not None:
            self.assertEqual(done.stdout.count(b"\r\n") - len(RUN_ERROR_16.findall(done.stdout)), lines, done.stdout)
        if program.errors == "stderr":
            self.assertRegex(done.stderr.decode(),
                             rf"^{program.name}(\.exe)?: Runtime error {code} at [0-9A-F]{{4}}:[0-9A-F]{{4}}: \S.*\r?\n$")
            if meaning and MANIFEST.platform == "linux":
                self.assertIn(meaning, done.stderr.decode())

    def test_output_to_a_full_disk(self):
        for program in programs_here():
            with self.subTest(program.name), open("/dev/full", "wb") as full:
                self.expect_run_error(program, run_with(program.shipped.file, stdout=full), fault_error("disk full"), 0)

    def test_output_closed(self):
        for program in programs_here():
            with self.subTest(program.name):
                done = subprocess.run(command(program.shipped.file), stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      timeout=20, pass_fds=(), close_fds=True, preexec_fn=lambda: os.close(1))
                self.expect_run_error(program, done, fault_error("output closed"), 0, FAULT_MEANINGS["output closed"])

    def test_reader_closes_the_pipe(self):
        for program in programs_here():
            with self.subTest(program.name):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    done = run_with(program.shipped.file, stdout=write_end)
                finally:
                    os.close(write_end)
                self.assertNotEqual(done.returncode, -13, "killed by SIGPIPE instead of a run-time error")
                self.expect_run_error(program, done, fault_error("reader gone"), 0)

    def test_input_closed(self):
        # The final read comes after the whole run, so this uses the builds with a small bound.
        for program in programs_here():
            with self.subTest(program.name):
                done = subprocess.run(command(program.small.file), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=20, preexec_fn=lambda: os.close(0))
                self.expect_run_error(program, done, fault_error("input closed"), 22, FAULT_MEANINGS["input closed"])
                report = (RUN_ERROR_16.search(done.stdout) if program.errors.startswith("stdout")
                          else RUN_ERROR_32.search(done.stderr))
                if report:
                    address = int(report.group(2) + report.group(3), 16)
                    self.assertTrue(addresses.returns_from_check_io(MANIFEST.objdump, program.small.image, address),
                                    "the report names the address of the failed check")

    def test_file_too_large_and_files_open_the_wrong_way(self):
        """A report file that reaches the file-size limit part-way through the start line, so that the
        write comes up short and its retry fails, and standard files open for the other direction."""
        size_limit = 10
        # fault: (shipped build?, file-size limit, standard input, standard output, lines written); a
        # standard file is (name in a fresh folder, or an absolute path, and the mode it is opened in).
        cases = {
            "file too large": (True, size_limit, None, ("report.txt", "wb"), 0),
            "output open for reading": (True, None, None, (os.devnull, "rb"), 0),
            "input open for writing": (False, None, ("input.txt", "wb"), None, 22),
        }
        for fault, (shipped, limit, input_file, output_file, lines) in cases.items():
            if fault not in FAULT_ERRORS[MANIFEST.platform]:
                continue
            for program in programs_here():
                build = program.shipped if shipped else program.small
                with self.subTest(fault=fault, program=program.name), tempfile.TemporaryDirectory() as folder, \
                        contextlib.ExitStack() as files:
                    def opened(file, default):
                        return files.enter_context(open(os.path.join(folder, file[0]), file[1])) if file else default
                    set_limit = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))) if limit else None
                    done = subprocess.run(command(build.file), stdin=opened(input_file, subprocess.DEVNULL),
                                          stdout=opened(output_file, subprocess.PIPE), stderr=subprocess.PIPE,
                                          timeout=20, preexec_fn=set_limit)
                    self.expect_run_error(program, done, fault_error(fault), lines, FAULT_MEANINGS[fault])
                    if limit:
                        with open(os.path.join(folder, output_file[0]), "rb") as written:
                            self.assertEqual(written.read(), b"Start ....  "[:limit])

    def test_addr2line_names_the_failed_check(self):
        """The address of a report is where the failed check's call of CheckIO returns to, as the
        disassembly at that address shows; `addr2line -e PROGRAM 0xSSSSOOOO` names the check's file,
        and the byte before the address, the end of the call, names the line of the call."""
        if MANIFEST.platform != "linux":
            self.skipTest("the Linux programs")
        closed_input, closed_output = {"preexec_fn": lambda: os.close(0)}, {"preexec_fn": lambda: os.close(1)}
        # program, shipped build?, how it fails, the file of the check that fails: the final read's,
        # the check after the text, the check after the start line
        cases = [
            ("rvtext16-dos", False, closed_input, "text/main.cpp"),
            ("rvtext32chk", True, closed_output, "text/write_line.h"),
            ("rvtext16-win16", True, {}, "core/benchmark.h"),
        ]
        for name, shipped, failing, check_file in cases:
            with self.subTest(name):
                build = MANIFEST.program(name).shipped if shipped else MANIFEST.program(name).small
                path = build.file
                done = subprocess.run(command(path), stdin=subprocess.DEVNULL, capture_output=True, timeout=20, **failing)
                report = re.search(rb"Runtime error \d+ at ([0-9A-F]{4}):([0-9A-F]{4})", done.stdout + done.stderr)
                self.assertIsNotNone(report, done)
                address = int(report.group(1) + report.group(2), 16)
                call = addresses.address_and_instruction_before(MANIFEST.objdump, build.image, address)
                self.assertIsNotNone(call, f"no instruction of {path} starts at {address:#x}")
                self.assertRegex(call[1], r"call.*CheckIO", f"{address:#x} is not where a call of CheckIO returns to")
                named = [subprocess.run(["addr2line", "-e", path, f"0x{a:08X}"], capture_output=True, text=True,
                                        timeout=20, check=True).stdout.strip() for a in (address, address - 1, call[0])]
                self.assertRegex(named[0], rf"/{re.escape(check_file)}:\d+$")
                self.assertEqual(named[1], named[2], "one less than the address names the line of the call")

    def test_16_bit_windows_stops_at_its_first_line(self):
        if MANIFEST.platform != "linux":
            self.skipTest("the Linux stand-in; the Windows program is tested by the window driver")
        for program in MANIFEST.select(front_end="text", errors="message-box"):
            with self.subTest(program.name):
                done = run_with(program.shipped.file)
                self.assertEqual(done.returncode, 105)
                self.assertEqual(done.stdout, b"")
                self.assertRegex(done.stderr.decode(), r"^Runtime error 105 at [0-9A-F]{4}:[0-9A-F]{4}\.\n$")

    def test_16_bit_report_one_character_a_write_or_one_string(self):
        if MANIFEST.platform != "linux":
            self.skipTest("the Linux stand-ins")
        writes_of_report = {"stdout-by-character": [1] * 33, "stdout": [33]}
        for program in programs_here():
            if program.errors not in writes_of_report:
                continue
            with self.subTest(program.name):
                traced = subprocess.run(["strace", "-e", "trace=write", "-e", "signal=none", "-qq", "-s", "300", "-o",
                                         "/dev/stderr"] + command(program.small.file), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=20, preexec_fn=lambda: os.close(0))
                self.assertEqual(traced.returncode, 104)
                writes = [codecs.decode(w, "unicode_escape")
                          for w in re.findall(r'write\(1, "([^"]*)"', traced.stderr.decode())]
                self.assertEqual(len(writes) > 44 and "".join(writes[:44]), traced.stdout[: -33].decode())
                report = writes[44:]  # after 22 lines, each its text and then its CR LF
                self.assertEqual([len(w) for w in report], writes_of_report[program.errors], report)
                self.assertRegex("".join(report), r"^Runtime error 104 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(args.build_dir)
    platforms.use_build_environment(MANIFEST)
    sys.exit(0 if testing.run_tests([sys.argv[0]] + rest) else 1)
