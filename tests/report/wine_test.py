#!/usr/bin/env python3
"""rvreport.exe under Wine, as a person runs it on Windows: its text on a console (a terminal Wine
gives the program as its console) and in a file is the same UTF-8 text that Linux's rvreport
writes, "±" included, each stream's where it belongs when only one of them is the console; names outside the ANSI code page open and are shown as they are; a path's
backslash is shown once.

  wine_test.py RVREPORT_EXE
"""
import fcntl
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

RVREPORT = None


def report(first_round_ms, step_ms):
    """A plain-style report whose 20 rounds last first + step * ((i * 7) % 20) ms."""
    at = 9 * 3600_000
    lines = []

    def stamp(ms):
        return f"{ms // 3600_000}:{ms // 60_000 % 60}:{ms // 1000 % 60}.{ms % 1000}"
    lines.append("Start ....  " + stamp(at))
    for i in range(20):
        at += first_round_ms + step_ms * ((i * 7) % 20)
        lines.append(f"{i + 1}.  " + stamp(at))
    lines.append("End..  " + stamp(at))
    return "".join(line + "\r\n" for line in lines)


def on_a_console(command, cwd, piped=None):
    """What `command` writes to a terminal of its own, and its exit code; with `piped` ("stdout" or
    "stderr"), that stream goes to a pipe instead, and what it holds is returned too."""
    leader, follower = pty.openpty()
    # Wide enough that Wine's console wraps none of the lines.
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    streams = {"stdout": follower, "stderr": follower}
    if piped:
        streams[piped] = subprocess.PIPE
    process = subprocess.Popen(command, cwd=cwd, stdin=follower, **streams)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    pipe = b""
    if piped:
        with getattr(process, piped) as stream:
            pipe = stream.read()
    code = process.wait(timeout=120)
    return (code, shown, pipe) if piped else (code, shown)


class RvreportUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rvreport-wine-")
        os.mkdir(os.path.join(self.folder, "sub"))
        # "a" twice as fast as the other: a ran 2.00 ± 0.09 times as fast.
        for name, text in (("sub/a.txt", report(1000, 4)), ("отчёт.txt", report(2000, 8)),
                           ("Zoë report.txt", report(2000, 8))):
            with open(os.path.join(self.folder, name), "w", newline="") as file:
                file.write(text)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def test_console_and_file_show_the_same_text(self):
        for other in ("отчёт.txt", "Zoë report.txt"):
            command = ["wine", RVREPORT, "sub\\a.txt", other]
            with self.subTest(other, output="file"):
                done = subprocess.run(command, cwd=self.folder, capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                text = done.stdout.decode("utf-8")
                self.assertIn("sub\\a.txt: 1 run", text)
                self.assertIn(f"\n{other}: 1 run", text)
                self.assertIn(f"sub\\a.txt ran 2.00 ± 0.09 times as fast as {other} (95 % interval 1.92 to 2.09)",
                              text)
            with self.subTest(other, output="console"):
                code, shown = on_a_console(command, self.folder)
                self.assertEqual(code, 0, shown.decode(errors="replace"))
                self.assertIn(f"sub\\a.txt ran 2.00 ± 0.09 times as fast as {other} (95 % interval 1.92 to 2.09)"
                              .encode(), shown)
                self.assertIn(f"{other}: 1 run".encode(), shown)

    def test_each_stream_where_it_belongs_when_one_is_a_console(self):
        # Two runs a program apart in one file: the table on standard output, a warning on standard
        # error; a file that is not there: an error alone.
        with open(os.path.join(self.folder, "joined.txt"), "w", newline="") as file:
            file.write(report(1000, 4) + report(3000, 8))
        table, warning = b"joined.txt: 2 runs", b"rvreport: warning: joined.txt: runs whose median rounds"
        error = "rvreport: нет.txt: cannot be read: No such file or directory".encode()
        cases = [
            ("joined.txt", "stderr", 0, [table], [warning]),
            ("joined.txt", "stdout", 0, [warning], [table]),
            ("нет.txt", "stderr", 2, [], [error]),
            ("нет.txt", "stdout", 2, [error], []),
        ]
        for name, piped, code, on_console, in_pipe in cases:
            with self.subTest(name, piped=piped):
                done, shown, pipe = on_a_console(["wine", RVREPORT, name], self.folder, piped)
                self.assertEqual(done, code, shown.decode(errors="replace"))
                for text in on_console:
                    self.assertIn(text, shown)
                    self.assertNotIn(text, pipe)
                for text in in_pipe:
                    self.assertIn(text, pipe)
                    self.assertNotIn(text, shown)
                if piped == "stdout" and not in_pipe:
                    self.assertEqual(pipe, b"", "nothing on standard output")

    def test_standard_input_read_when_no_file_is_named_unless_a_console(self):
        with open(os.path.join(self.folder, "sub", "a.txt"), "rb") as file:
            piped = subprocess.run(["wine", RVREPORT], input=file.read(), cwd=self.folder, capture_output=True,
                                   timeout=120)
        self.assertEqual(piped.returncode, 0, piped.stderr.decode(errors="replace"))
        self.assertIn(b"(standard input): 1 run", piped.stdout)
        code, shown = on_a_console(["wine", RVREPORT], self.folder)
        self.assertEqual(code, 2, shown.decode(errors="replace"))
        self.assertIn(b"rvreport: no report given", shown)

    def test_a_name_that_cannot_be_read_is_named_as_given_with_linuxs_reason(self):
        for name, reason in (("нет.txt", "No such file or directory"), ("sub", "Is a directory")):
            with self.subTest(name):
                done = subprocess.run(["wine", RVREPORT, name], cwd=self.folder, capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 2)
                self.assertIn(f"rvreport: {name}: cannot be read: {reason}", done.stderr.decode("utf-8"))


if __name__ == "__main__":
    RVREPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
