#!/usr/bin/env python3
"""scripts/install-deps.sh on a machine whose package manager is busy: it waits for the lock's
holder, names it, and then installs with apt's own lock timeout. apt-get, sudo, dpkg and dpkg-query
are stand-ins on PATH that record what they are asked; the lock is a file this test holds.

  install_deps_test.py SOURCE_DIR
"""
import fcntl
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = None
STAND_INS = {
    # Every package is missing, i386 is already known, and apt-get says when it ran and with what.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "dpkg": "#!/bin/sh\necho i386\n",
    "sudo": "#!/bin/sh\nexec \"$@\"\n",
    "apt-get": "#!/bin/sh\necho \"$(date +%s.%N) $*\" >> \"$APT_LOG\"\n",
}


def write_stand_ins(folder):
    for name, text in STAND_INS.items():
        path = os.path.join(folder, name)
        with open(path, "w") as script:
            script.write(text)
        os.chmod(path, 0o755)


class BusyPackageManager(unittest.TestCase):
    def test_waits_for_the_lock_and_names_its_holder(self):
        with tempfile.TemporaryDirectory(prefix="rvdeps-") as scratch:
            write_stand_ins(scratch)
            lock_path, apt_log = os.path.join(scratch, "lock-frontend"), os.path.join(scratch, "apt.log")
            lock = open(lock_path, "w")
            fcntl.lockf(lock, fcntl.LOCK_EX)
            released = []

            def release():
                time.sleep(7)
                released.append(time.time())
                lock.close()
            threading.Thread(target=release).start()
            env = dict(os.environ, PATH=scratch + os.pathsep + os.environ["PATH"], APT_LOG=apt_log,
                       RV_APT_LOCK_FILES=lock_path)
            done = subprocess.run([os.path.join(SOURCE, "scripts", "install-deps.sh"), "build"], env=env,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn(f"Waiting for the package manager: {os.getpid()} (", done.stdout)
            self.assertIn(f") holds {lock_path}", done.stdout)
            with open(apt_log) as log:
                calls = [line.split(" ", 1) for line in log.read().splitlines()]
            self.assertEqual([call.split()[2] for _, call in calls], ["update", "install"])
            for started, call in calls:
                self.assertGreaterEqual(float(started), released[0], "apt-get ran while the lock was held")
                self.assertIn("-o DPkg::Lock::Timeout=", call)

    def test_gives_up_after_its_wait_and_says_who_is_busy(self):
        with tempfile.TemporaryDirectory(prefix="rvdeps-") as scratch:
            write_stand_ins(scratch)
            lock_path = os.path.join(scratch, "lock")
            with open(lock_path, "w") as lock:
                fcntl.lockf(lock, fcntl.LOCK_EX)
                env = dict(os.environ, PATH=scratch + os.pathsep + os.environ["PATH"],
                           APT_LOG=os.path.join(scratch, "apt.log"), RV_APT_LOCK_FILES=lock_path,
                           RV_APT_LOCK_WAIT_SECONDS="5")
                done = subprocess.run([os.path.join(SOURCE, "scripts", "install-deps.sh"), "build"], env=env,
                                      capture_output=True, text=True, timeout=120)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(f"still busy after 5 s: {os.getpid()} (", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(scratch, "apt.log")), "apt-get ran while the lock was held")


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
