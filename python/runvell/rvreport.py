"""A program's report read by the project's own reader (build/host/rvreport): every program figure
the benchmark gives comes from it."""
import json
import os
import subprocess
import tempfile


def rvreport_json(rvreport, path, whole_run):
    command = [rvreport, "--json"] + ([] if whole_run else ["--partial"]) + [path]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"rvreport {path}: {done.stderr.strip()}")
    return json.loads(done.stdout)["reports"][0]


def outermost_run(report):
    runs = [run for run in report["runs"] if run["depth"] == 0]
    if len(runs) != 1:
        raise RuntimeError(f"{report['name']}: expected one run, found {len(runs)}")
    return runs[0]


def round_ms(rvreport, text, folder):
    """The milliseconds of each round of a report cut after some round lines, from its stamps."""
    with tempfile.NamedTemporaryFile("w", dir=folder, suffix=".txt", newline="", delete=False) as file:
        file.write(text)
    try:
        run = outermost_run(rvreport_json(rvreport, file.name, whole_run=False))
    finally:
        os.remove(file.name)
    return [r["seconds"] * 1000 for r in run["rounds"] if not r["holds_nested_run"]]
