#!/usr/bin/env python3
"""The shared test helpers give up on a virtual screen or a DOSBox that hangs: with a message that
says what, after their timeout, and with the hung processes and what they started killed; and on a
DOSBox that aborts, saying so; and a wait for what a program was to show ends when the program has.
Fakes of Xvfb and DOSBox stand in for hung and aborting ones.

  rvtest_test.py
"""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from runvell import platforms

# A program that starts a child, says something on standard error, writes both ids, and hangs.
HANGING = """#!/bin/sh
sleep 300 &
echo "$$ $!" > "{pids}"
echo "{name}: hanging" >&2
wait
"""

# A program that ends itself with SIGABRT.
ABORTING = """#!/bin/sh
kill -ABRT $$
"""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class HungProcesses(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="rvtest-")
        self.addCleanup(self.folder.cleanup)
        self.pids = os.path.join(self.folder.name, "pids")
        self.path = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", self.path)
        os.environ["PATH"] = self.folder.name + os.pathsep + self.path

    def fake(self, name, behaviour=HANGING):
        path = os.path.join(self.folder.name, name)
        with open(path, "w") as script:
            script.write(behaviour.format(pids=self.pids, name=name))
        os.chmod(path, stat.S_IRWXU)

    def assert_all_killed(self):
        deadline = time.monotonic() + 5
        pids = [int(p) for p in open(self.pids).read().split()]
        while any(alive(p) for p in pids) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([p for p in pids if alive(p)], [], "processes left running")

    def test_virtual_screen_that_reports_no_display(self):
        self.fake("Xvfb")
        started = time.monotonic()
        with self.assertRaisesRegex(RuntimeError, r"Xvfb reported no display within 2 s, killed it: Xvfb: hanging"):
            with platforms.VirtualScreen(timeout=2):
                pass
        self.assertLess(time.monotonic() - started, 30)
        self.assert_all_killed()

    def test_dosbox_that_does_not_finish(self):
        self.fake("dosbox")
        started = time.monotonic()
        with platforms.DosBox({}, "RVTEXT16.COM") as box:
            with self.assertRaisesRegex(AssertionError, r"DOSBox did not finish 'RVTEXT16.COM' within 2 s; killed it"):
                box.run(timeout=2)
        self.assertLess(time.monotonic() - started, 30)
        self.assert_all_killed()

    def test_wait_on_a_program_that_ended(self):
        # What a program was to show never comes once it has ended: the wait says so at once, where
        # its timeout is kept long for a busy machine.
        program = subprocess.Popen(["sh", "-c", "exit 3"])
        started = time.monotonic()
        with self.assertRaisesRegex(AssertionError, r"^sh ended with 3 before its window$"):
            platforms.wait_for(lambda: None, 60, "its window", program)
        self.assertLess(time.monotonic() - started, 30)

    def test_dosbox_that_aborts(self):
        # As DOSBox does when the emulated processor faults while it starts a fault's handler.
        self.fake("dosbox", ABORTING)
        with platforms.DosBox({}, "RVTEXT16.COM", resident=["TSR.COM"]) as box:
            with self.assertRaisesRegex(AssertionError, r"DOSBox was ended by SIGABRT while it ran 'TSR.COM, then RVTEXT16.COM'"):
                box.run(timeout=30)


if __name__ == "__main__":
    unittest.main(verbosity=2)
