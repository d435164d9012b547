#!/usr/bin/env python3
"""rvreport.exe under Wine, as a person runs it on Windows: its text on a console (a terminal Wine
gives the program as its console) and in a file is the same UTF-8 text that Linux's rvreport
writes, "±" included; names outside the ANSI code page open and are shown as they are; a path's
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


def on_a_console(command, cwd):
    """What `command` writes to a terminal of its own, and its exit code."""
    leader, follower = pty.openpty()
    # Wide enough that Wine's console wraps none of the lines.
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    process = subprocess.Popen(command, cwd=cwd, stdin=follower, stdout=follower, stderr=follower)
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
    return process.wait(timeout=120), shown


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

    def test_a_name_that_cannot_be_read_is_named_as_given(self):
        done = subprocess.run(["wine", RVREPORT, "нет.txt"], cwd=self.folder, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 2)
        self.assertIn("rvreport: нет.txt: cannot be read: No such file or directory", done.stderr.decode("utf-8"))


if __name__ == "__main__":
    RVREPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
