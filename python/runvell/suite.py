"""`./dev test` and `./dev package`'s builds: every preset configured and built as the tests build
it, and for `test`, tested.

  python3 -m runvell.suite test            the installs, then every preset built and tested
  python3 -m runvell.suite build PRESET... those presets configured and built, one after another

`test` installs what the tests need once, then builds and tests the presets that are independent
of each other side by side, each in a job of its own (its configure, build and ctest) whose output
goes to build/test-logs/PRESET.log; the presets that make the bundles of the other trees
(deliverables.bundling_presets) come after them all. Up to half as many presets as this command may
use cores run at once (at least two, at most all), and each build gets its share of the cores; each
ctest runs twice its share of the cores at once (at least two), as most tests wait on an emulator,
a window or a browser, yet the tests that type into a window under Xvfb miss keys when the machine
runs many times more tests than it has cores. A log is shown whole as its preset ends, in preset order; a failed preset's at once.
The command fails if any preset does; the bundles are then made only if the trees they are made of
were built and tested. At the end a table gives each phase's time: the installs, and each preset's
build (configure and build) and tests.
"""
import concurrent.futures
import os
import subprocess
import sys
import threading
import time

from . import ROOT, deliverables

# How the tests build a preset: with the tests, and warnings as errors.
BUILD_OPTIONS = ["-DRV_BUILD_TESTS=ON", "-DRV_WARNINGS_AS_ERRORS=ON"]
LOGS = os.path.join(ROOT, "build", "test-logs")


def cores():
    """The cores this command may use (taskset's set, as nproc counts them)."""
    return len(os.sched_getaffinity(0))


def build_commands(preset, jobs=None):
    parallel = ["--parallel", str(jobs)] if jobs else []
    return [["cmake", "--preset", preset, *BUILD_OPTIONS], ["cmake", "--build", "--preset", preset, *parallel]]


def build(presets):
    """Configures and builds the presets in turn, their output on this command's."""
    for preset in presets:
        for command in build_commands(preset):
            subprocess.run(command, cwd=ROOT, check=True)


class Job:
    """One preset's configure, build and tests, its output to its log; the phases' times."""

    def __init__(self, preset, ctest_arguments, build_jobs, test_jobs):
        self.preset, self.ctest_arguments = preset, ctest_arguments
        self.build_jobs, self.test_jobs = build_jobs, test_jobs
        self.log = os.path.join(LOGS, f"{preset}.log")
        self.times = {}
        self.failed = None  # the phase that failed

    def run(self):
        with open(self.log, "w") as log:
            phases = [("build", build_commands(self.preset, self.build_jobs)),
                      ("tests", [["ctest", "--preset", self.preset, "-j", str(self.test_jobs), *self.ctest_arguments]])]
            for phase, commands in phases:
                started = time.monotonic()
                for command in commands:
                    log.write(f"$ {' '.join(command)}\n")
                    log.flush()
                    done = subprocess.run(command, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=log,
                                          stderr=subprocess.STDOUT)
                    if done.returncode != 0:
                        self.failed = phase
                        break
                self.times[phase] = time.monotonic() - started
                if self.failed:
                    return self


class Console:
    """Shows the logs in preset order as the presets end, a failed one's at once, and one line a
    phase as it ends."""

    def __init__(self, jobs):
        self.order = [job.preset for job in jobs]
        self.ended, self.shown = {}, set()
        self.lock = threading.Lock()

    def say(self, text):
        with self.lock:
            print(text, flush=True)

    def ended_job(self, job):
        with self.lock:
            self.ended[job.preset] = job
            ready = [job.preset] if job.failed else []
            for preset in self.order:
                if preset not in self.ended:
                    break
                ready.append(preset)
            for preset in ready:
                if preset not in self.shown:
                    self.shown.add(preset)
                    self._show(self.ended[preset])

    def _show(self, job):
        print(f"\n===== {job.preset}: {job.log}", flush=True)
        if os.path.exists(job.log):  # a job not run, for a preset it needs that failed, has none
            with open(job.log, errors="replace") as log:
                sys.stdout.write(log.read())
        result = f"its {job.failed} failed" if job.failed else "passed"
        print(f"===== {job.preset} {result}", flush=True)


def run_jobs(jobs, limit, console):
    with concurrent.futures.ThreadPoolExecutor(max_workers=limit) as pool:
        for done in concurrent.futures.as_completed([pool.submit(run_and_tell, job, console) for job in jobs]):
            done.result()


def run_and_tell(job, console):
    build_jobs = f"build -j {job.build_jobs}, " if job.build_jobs else ""
    console.say(f"{job.preset}: started ({build_jobs}ctest -j {job.test_jobs}), log {job.log}")
    job.run()
    phases = ", ".join(f"{phase} {seconds:.0f} s" for phase, seconds in job.times.items())
    console.say(f"{job.preset}: {'its ' + job.failed + ' failed' if job.failed else 'passed'} ({phases})")
    console.ended_job(job)


def test():
    """`./dev test`: see the module's text. Returns the exit status."""
    started = time.monotonic()
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "test"], cwd=ROOT, check=True)
    installs = time.monotonic() - started
    os.makedirs(LOGS, exist_ok=True)
    n = cores()
    tested = deliverables.tested_presets()
    last = set(deliverables.bundling_presets())
    first = [(preset, arguments) for preset, arguments in tested if preset not in last]
    limit = min(len(first), max(2, n // 2))
    build_jobs = max(1, -(-n // limit))
    test_jobs = max(2, -(-2 * n // limit))
    first_jobs = [Job(preset, arguments, build_jobs, test_jobs) for preset, arguments in first]
    console = Console(first_jobs)
    run_jobs(first_jobs, limit, console)
    bundled_failed = [job.preset for job in first_jobs if job.failed and job.preset in deliverables.bundled_presets()]
    last_jobs = [Job(preset, arguments, None, n) for preset, arguments in tested if preset in last]
    if bundled_failed:
        print(f"\nThe bundles are not made: {', '.join(bundled_failed)} failed.", flush=True)
    else:
        run_jobs(last_jobs, 1, Console(last_jobs))
    jobs = first_jobs + (last_jobs if not bundled_failed else [])
    print(f"\n{'phase':<24}{'seconds':>8}")
    print(f"{'installs':<24}{installs:>8.0f}")
    for job in jobs:
        for phase, seconds in job.times.items():
            print(f"{job.preset + ' ' + phase:<24}{seconds:>8.0f}" + ("  FAILED" if job.failed == phase else ""))
    print(f"{'in all':<24}{time.monotonic() - started:>8.0f}  ({n} cores, {limit} presets at once)")
    failed = [job.preset for job in jobs if job.failed] + bundled_failed
    if failed:
        print(f"Failed: {', '.join(dict.fromkeys(failed))}", flush=True)
        return 1
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv == ["test"]:
        sys.exit(test())
    if argv[:1] == ["build"] and len(argv) > 1:
        try:
            build(argv[1:])
        except subprocess.CalledProcessError as error:
            sys.exit(error.returncode)
        return
    sys.exit("usage: python3 -m runvell.suite test | build PRESET...")


if __name__ == "__main__":
    main()
