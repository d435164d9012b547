#!/usr/bin/env python3
"""scripts/install-deps.sh on a machine whose package manager is busy: it waits for the lock's
holder, names it, and then installs with apt's own lock timeout. apt-get, sudo, dpkg and dpkg-query
are stand-ins on PATH that record what they are asked; the lock is a file this test holds. And on a
machine that has every package, with the npm registry unreachable: only the commands whose tests
run DOSBox-X ask npm for its package.

  install_deps_test.py SOURCE_DIR
"""
import fcntl
import os
import shutil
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


class EverythingInstalled(unittest.TestCase):
    # dpkg-query finds every package; npm, with the registry unreachable, fails and says what it was asked.
    STAND_INS = {
        "dpkg-query": "#!/bin/sh\necho 'install ok installed'\n",
        "npm": "#!/bin/sh\necho \"npm $*\" >> \"$NPM_LOG\"\necho 'npm ERR! network request failed' >&2\nexit 1\n",
    }

    def test_only_the_commands_that_run_dosbox_x_ask_npm(self):
        # the command, and whether it installs the DOSBox-X runner's package
        cases = [("build", False), ("window", False), ("windows", False), ("win16", False), ("package", False),
                 ("dos", True), ("test", True)]
        for command, runs_dosbox_x in cases:
            with self.subTest(command), tempfile.TemporaryDirectory(prefix="rvdeps-") as scratch:
                # The script and the runner's package files without its node_modules: a fresh clone's.
                tree, stand_ins = os.path.join(scratch, "tree"), os.path.join(scratch, "bin")
                runner = os.path.join("tests", "support", "dosbox-x")
                os.makedirs(os.path.join(tree, "scripts"))
                os.makedirs(os.path.join(tree, runner))
                os.makedirs(stand_ins)
                shutil.copy(os.path.join(SOURCE, "scripts", "install-deps.sh"), os.path.join(tree, "scripts"))
                for name in ("package.json", "package-lock.json"):
                    shutil.copy(os.path.join(SOURCE, runner, name), os.path.join(tree, runner))
                for name, text in self.STAND_INS.items():
                    with open(os.path.join(stand_ins, name), "w") as script:
                        script.write(text)
                    os.chmod(os.path.join(stand_ins, name), 0o755)
                npm_log = os.path.join(scratch, "npm.log")
                env = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"], NPM_LOG=npm_log)
                done = subprocess.run([os.path.join(tree, "scripts", "install-deps.sh"), command], env=env,
                                      capture_output=True, text=True, timeout=120)
                asked = open(npm_log).read() if os.path.exists(npm_log) else ""
                if runs_dosbox_x:
                    self.assertIn("npm ci", asked)
                    self.assertNotEqual(done.returncode, 0, "npm's failure is the command's")
                else:
                    self.assertEqual(asked, "", f"{command} asked npm")
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
