#!/usr/bin/env python3
"""The benchmark: every text-mode program run to completion beside the hand-written reference
kernel that does the same work, in one session; their median rounds, the ratios, and a chart.

  bench/run.py [--build-dir build/host] [--results bench/results] [--kernel-rounds 3] [PROGRAM...]

A program's ratio is its median round over its kernel's median round, and its best-round ratio the
same for the fastest rounds. Both below 0.98: the program did less work than the kernel, the build
removed some of it.
"""
import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import rvtest  # noqa: E402

# The kernel doing the work of a program's counters.
COUNTER_KERNELS = {"registers": "registers", "program": "memory", "stack": "stack"}


def kernel_of(program):
    return "checked" if program.checked else COUNTER_KERNELS[program.counters]


def text_programs(manifest):
    """The text-mode programs that run to completion: all but those whose output is never opened."""
    return [p for p in manifest.select(front_end="text") if p.errors != "message-box"]


def run_program(path, report_file):
    """Runs the program to its wait for Enter, showing its progress, then presses Enter."""
    name = os.path.basename(path)
    process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lines = []
    started = time.monotonic()
    while len(lines) < 22:
        line = process.stdout.readline()
        if not line:
            sys.exit(f"{name} ended after {len(lines)} lines")
        lines.append(line)
        print(f"\r  {name}: {len(lines) - 1:2d}/21 lines after the start line, {time.monotonic() - started:6.1f} s",
              end="", flush=True)
    process.stdin.write(b"\n")
    process.stdin.close()
    if process.wait() != 0:
        sys.exit(f"{name} exited with {process.returncode}")
    print()
    with open(report_file, "wb") as report:
        report.writelines(lines)


def run_kernel(kernels, kernel, rounds):
    print(f"  kernel {kernel}: {rounds} rounds ...", end="", flush=True)
    output = subprocess.run([kernels, str(rounds), kernel], check=True, capture_output=True, text=True).stdout
    times = [float(t) for t in output.split()[1:]]
    print(" " + ", ".join(f"{t / 1000:.3f} s" for t in times))
    return times


def median_and_best_round(rvreport, report_file):
    data = json.loads(subprocess.run([rvreport, "--json", report_file], check=True, capture_output=True,
                                     text=True).stdout)
    run = data["reports"][0]["runs"][0]
    return run["median_seconds"] * 1000, run["min_seconds"] * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="*")
    parser.add_argument("--build-dir", default="build/host")
    parser.add_argument("--results", default="bench/results")
    parser.add_argument("--kernel-rounds", type=int, default=3, help="kernel rounds before and after each program")
    args = parser.parse_args()
    manifest = rvtest.load_manifest(args.build_dir)
    programs = {p.name: p for p in text_programs(manifest)}
    unknown = [name for name in args.programs if name not in programs]
    if unknown:
        parser.error(f"not a text-mode program of {args.build_dir}: {', '.join(unknown)}")

    rvreport = os.path.join(args.build_dir, "rvreport")
    kernels = os.path.join(args.build_dir, "bench", "rvkernels")
    os.makedirs(args.results, exist_ok=True)
    rows, reports = [], []
    for name in args.programs or list(programs):
        kernel = kernel_of(programs[name])
        print(f"{name} (about {'a minute' if kernel == 'registers' else 'four minutes'} with its kernel):")
        report_file = os.path.join(args.results, name + ".txt")
        # The kernel's rounds come just before and just after the program's, so that both see the
        # machine in the same state.
        before = run_kernel(kernels, kernel, args.kernel_rounds)
        run_program(programs[name].shipped.file, report_file)
        after = run_kernel(kernels, kernel, args.kernel_rounds)
        program_ms, program_best = median_and_best_round(rvreport, report_file)
        kernel_ms, kernel_best = statistics.median(before + after), min(before + after)
        rows.append((name, kernel, program_ms, kernel_ms, program_ms / kernel_ms, program_best / kernel_best))
        reports.append(report_file)

    print()
    subprocess.run([rvreport, "--svg", os.path.join(args.results, "rounds.svg"), *reports], check=True)
    table = ["| program | kernel | median round (s) | kernel median (s) | ratio | best-round ratio |",
             "|---|---|---:|---:|---:|---:|"]
    loud = []
    for name, kernel, program_ms, kernel_ms, ratio, best_ratio in rows:
        verdict = ""
        # Removed work makes every round faster, the least disturbed one too; one ratio alone
        # below 0.98 is the machine's noise.
        if ratio < 0.98 and best_ratio < 0.98:
            verdict = " WORK REMOVED?"
            loud.append(f"!!! {name} counts faster than the kernel doing its work ({ratio:.3f}, best round "
                        f"{best_ratio:.3f}): the build has removed or shortened its loops !!!")
        elif ratio < 0.98 or best_ratio < 0.98:
            verdict = " (noise?)"
        elif ratio > 1.02:
            verdict = " (over 1.02)"
        table.append(f"| {name} | {kernel} | {program_ms / 1000:.3f} | {kernel_ms / 1000:.3f} | {ratio:.3f}{verdict} "
                     f"| {best_ratio:.3f} |")
    machine = f"{platform.processor() or platform.machine()}, {os.cpu_count()} CPUs, {platform.platform()}"
    try:
        with open("/proc/cpuinfo") as info:
            model = next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
            machine = f"{model}, {os.cpu_count()} CPUs, {platform.platform()}"
    except (OSError, StopIteration):
        pass
    summary = "\n".join(["Machine: " + machine, "", *table]) + "\n"
    with open(os.path.join(args.results, "ratios.md"), "w") as out:
        out.write(summary)
    print(summary)
    for line in loud:
        print(line)
    return 1 if loud else 0


if __name__ == "__main__":
    sys.exit(main())
