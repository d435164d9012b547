"""Building what the benchmark times: the packages it needs (scripts/install-deps.sh test), then
each preset with its tests (the window driver and rvreport come with them), host first, since the
kernels and rvreport are built there. A preset that does not build is said so, and its programs
are listed as not measured, with the log that says why."""
import os
import subprocess

from . import progress
from .runners.common import ROOT


def build(presets, build_root):
    """{preset: why it was not built} for the presets that did not build."""
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "test"], cwd=ROOT, check=True)
    failed = {}
    for preset in sorted(presets, key=lambda p: p != "host"):
        log = os.path.join(build_root, preset, "bench-build.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        progress.done(f"building {preset} (log: {os.path.relpath(log, ROOT)})")
        with open(log, "w") as out:
            ok = all(subprocess.run(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT).returncode == 0
                     for command in (["cmake", "--preset", preset, "-DRV_BUILD_TESTS=ON"],
                                     ["cmake", "--build", "--preset", preset]))
        if not ok:
            progress.done(f"{preset} did not build ({os.path.relpath(log, ROOT)}): its programs are skipped")
            failed[preset] = f"the preset did not build: see {os.path.relpath(log, ROOT)}"
    return failed
