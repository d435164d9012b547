#!/usr/bin/env python3
"""The benchmark: every program of every preset built here, run as a person runs it, each between
two sets of rounds of the hand-written kernel that does its work on the same platform.

  bench/run.py [--build-root build] [--results bench/results] [--presets P ...] [--only NAME ...]
               [--rounds N] [--no-build]

Each program runs after a warm-up round and a set of kernel rounds and before another warm-up and
set: as many timed kernel rounds in all as the program has rounds, half before and half after.
Its ratio is its median round over the kernel's median round, beside the same for the fastest
rounds. Everything runs strictly one after another. The measurements go to RESULTS/runs.json and
the reports to RESULTS/<preset>/; bench/summary.py then writes summary.json, summary.md, the chart
and docs/benchmark.md from them.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import rvtest  # noqa: E402

PRESETS = ["host", "host-clang", "win32", "dos", "dpmi", "win16"]
ROUNDS = 20
# A whole run under DOSBox takes hours: its programs run their first rounds only.
DOSBOX_ROUNDS = 2
DOSBOX_CPU = {"core": "dynamic", "cycles": "fixed 100000"}
KERNEL_OF_COUNTERS = {"registers": "registers", "program": "memory", "stack": "stack"}
# The windowed programs' window: where Start and the memo are, in the client area.
START_BUTTON = (152 + 44, 416 + 16)
MEMO_POINT = (8 + 40, 8 + 40)
# Clicks at once on a window built with the small bound: nested runs whose lines cost all the time.
LINE_COST_CLICKS = 5


def now():
    return time.monotonic()


class Progress:
    """One status line, rewritten in place every second: what runs, which round, how long so far."""

    def __init__(self, total):
        self.total, self.index, self.started = total, 0, now()
        self.what, self.detail, self.since = "", "", now()
        self.lock = threading.Lock()
        threading.Thread(target=self.tick, daemon=True).start()

    def tick(self):
        while True:
            time.sleep(1)
            with self.lock:
                if self.what:
                    self.render()

    def render(self):
        elapsed = now() - self.started
        print(f"\r  {self.what}{', ' + self.detail if self.detail else ''}: {now() - self.since:6.1f} s so far "
              f"(benchmark {elapsed / 60:5.1f} min)\033[K", end="", flush=True)

    def next(self, label):
        self.index += 1
        self.label = label
        print(f"\n[{self.index}/{self.total}] {label}", flush=True)

    def show(self, phase, detail=""):
        """`phase`: what runs (its time counts from its first call); `detail`: where it is."""
        with self.lock:
            if phase != self.what:
                self.what, self.since = phase, now()
            self.detail = detail
            self.render()

    def done(self, text):
        with self.lock:
            print(f"\r  {text}\033[K", flush=True)
            self.what = ""


PROGRESS = Progress(0)


def loud(message):
    bar = "!" * min(100, len(message) + 8)
    print(f"\n{bar}\n!!! {message} !!!\n{bar}", flush=True)


# ---------------------------------------------------------------------------------------------
# What there is to run: each preset's manifest of deliverables.


def manifest(build_dir):
    """The preset's deliverables.json, or None when the preset is not configured."""
    if not os.path.exists(os.path.join(build_dir, "deliverables.json")):
        return None
    return rvtest.load_manifest(build_dir)


def how_to_run(entry, platform_name):
    """(runner, kernel) for a deliverable, or (None, why it is not timed)."""
    if entry["target"] == "win16-text":
        return None, "has no report to time: the 16-bit Windows text task stops with run-time error 105 at its first line"
    counters = "checked" if entry.get("checked") else KERNEL_OF_COUNTERS[entry["counters"]]
    if platform_name in ("dos", "dpmi"):
        return DosBox, "dosbox-memory"
    runner = {("linux", "text"): NativeText, ("linux", "window"): QtWindow, ("win32", "text"): WineText,
              ("win32", "window"): WineWindow, ("win16", "window"): WineWindow}.get((platform_name, entry["front_end"]))
    if runner is None:
        return None, f"no way to run a {entry['front_end']} program of platform {platform_name} here"
    return runner, counters


# ---------------------------------------------------------------------------------------------
# Kernels.


class NativeKernels:
    def __init__(self, build_root):
        self.program = os.path.join(build_root, "host", "bench", "rvkernels")

    def available(self):
        return os.path.exists(self.program)

    def rounds(self, kernel, count, label):
        """A warm-up round, then `count` timed rounds, in milliseconds."""
        if count == 0:
            return []
        process = subprocess.Popen([self.program, kernel, str(count + 1)], stdout=subprocess.PIPE, text=True)
        times = []
        PROGRESS.show(f"{label}: kernel {kernel}", "warm-up round")
        for line in process.stdout:
            times.append(float(line.split()[2]))
            PROGRESS.show(f"{label}: kernel {kernel}", f"round {len(times)}/{count}")
        if process.wait() != 0 or len(times) != count + 1:
            raise RuntimeError(f"the {kernel} kernel failed")
        return times[1:]


# ---------------------------------------------------------------------------------------------
# Runners: each runs one program as a person does and returns the text of its report.


def round_lines(lines):
    return max(0, len([l for l in lines if l.strip()]) - 1)


def show_rounds(label, lines, wanted):
    done = min(round_lines(lines), wanted)
    PROGRESS.show(f"{label}: the program", f"round {done + 1}/{wanted}" if done < wanted else "its last line")


class NativeText:
    """A text program: read its lines as they come; the whole run ends with Enter, a part by a kill."""
    platform = "native"

    def __init__(self, settings):
        self.settings = settings

    def command(self, file):
        return [file]

    def environment(self):
        return None

    def run(self, entry, rounds, label):
        process = subprocess.Popen(self.command(entry["shipped"]["file"]), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=self.environment())
        lines = []
        try:
            while round_lines(lines) < rounds:
                show_rounds(label, lines, rounds)
                line = process.stdout.readline()
                if not line:
                    raise RuntimeError(f"the program ended after {len(lines)} lines")
                lines.append(line)
            if rounds == ROUNDS:
                lines.append(process.stdout.readline())  # the end line
                process.stdin.write(b"\n")
                process.stdin.close()
                if process.wait(timeout=60) != 0:
                    raise RuntimeError(f"the program exited with {process.returncode}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return b"".join(lines).decode("latin-1")


def start_wine(settings):
    """Wine's own processes started and idle before anything is timed, and kept until stop_wine."""
    env = settings.wine_environment()
    # Wine's processes outlive the command: they must not hold a pipe of ours.
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-p"], env=env, check=False, timeout=60, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=300, **quiet)
    time.sleep(2)


def stop_wine(settings):
    rvtest.stop_wine(settings.wine_build, timeout=60)


class WineText(NativeText):
    platform = "wine"

    def prepare(self):
        start_wine(self.settings)

    def finish(self):
        stop_wine(self.settings)

    def command(self, file):
        return ["wine", file]

    def environment(self):
        return self.settings.wine_environment()


class Screen(rvtest.VirtualScreen):
    """A virtual screen of its own, with a window manager on it for the Qt programs."""

    def __init__(self, window_manager):
        super().__init__()
        self.window_manager = window_manager

    def __enter__(self):
        super().__enter__()
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = None
        if self.window_manager:
            self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            rvtest.wait_for(lambda: self.run("wmctrl", "-m").returncode == 0, 20, "the window manager")
        return self

    def __exit__(self, *exc):
        if self.wm is not None:
            self.wm.terminate()
            self.wm.wait()
        super().__exit__(*exc)

    def run(self, *command, timeout=30):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout)


class QtWindow:
    """A Qt window under Xvfb: a click on Start, the memo read back as a person copies it (select
    all, copy, and the clipboard read), a few seconds apart."""
    platform = "native"
    poll_seconds = 3

    def __init__(self, settings):
        self.settings = settings

    def open(self, screen, file, caption):
        process = subprocess.Popen([file], env=screen.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = rvtest.wait_for(lambda: screen.run("xdotool", "search", "--onlyvisible", "--name",
                                             "^" + re.escape(caption) + "$").stdout.split(), 30, "the window")[0]
        info = screen.run("xwininfo", "-id", window).stdout
        left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        screen.run("xdotool", "windowactivate", "--sync", window)
        return process, (left, top)

    @staticmethod
    def click(screen, origin, point, repeat=1):
        screen.run("xdotool", "mousemove", "--sync", str(origin[0] + point[0]), str(origin[1] + point[1]),
                   "click", "--repeat", str(repeat), "--delay", "1", "1")

    @staticmethod
    def memo(screen):
        # The window answers between lines only: a round of the slowest program is the longest wait.
        screen.run("xdotool", "key", "ctrl+a", "ctrl+c")
        try:
            return screen.run("xclip", "-o", "-selection", "clipboard", timeout=60).stdout
        except subprocess.TimeoutExpired:
            return ""

    def run(self, entry, rounds, label):
        with Screen(window_manager=True) as screen:
            process, origin = self.open(screen, entry["shipped"]["file"], entry["caption"])
            try:
                self.click(screen, origin, START_BUTTON)
                self.click(screen, origin, MEMO_POINT)
                wanted = rounds + 2 if rounds == ROUNDS else rounds + 1
                text = ""
                while len(text.splitlines()) < wanted:
                    show_rounds(label, text.splitlines(), rounds)
                    time.sleep(self.poll_seconds)
                    if process.poll() is not None:
                        raise RuntimeError(f"the program ended with {process.returncode}")
                    text = self.memo(screen) or text
                if rounds == ROUNDS:
                    screen.run("wmctrl", "-c", entry["caption"])
                    process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        return "\n".join(text.splitlines()[:wanted]) + "\n"

    def line_cost_report(self, entry):
        with Screen(window_manager=True) as screen:
            process, origin = self.open(screen, entry["small"]["file"], entry["caption"])
            try:
                self.click(screen, origin, START_BUTTON, repeat=LINE_COST_CLICKS)
                self.click(screen, origin, MEMO_POINT)
                text = rvtest.wait_for(lambda: (lambda t: t if t.count("End..") >= LINE_COST_CLICKS else None)(self.memo(screen)),
                                120, "the runs of the clicks")
            finally:
                process.kill()
                process.wait()
        return text


class WineWindow:
    """A Windows window under Wine, worked by the project's driver from another process."""
    platform = "wine"

    def __init__(self, settings):
        self.settings = settings

    def prepare(self):
        start_wine(self.settings)

    def finish(self):
        stop_wine(self.settings)

    def driver(self):
        driver = os.path.join(self.settings.build_root, "win32", "tests", "win32_driver.exe")
        if not os.path.exists(driver):
            raise Skip("the window driver is not built (build the win32 preset with its tests)")
        return driver

    def run(self, entry, rounds, label):
        driver = self.driver()
        wanted = rounds + 2 if rounds == ROUNDS else rounds + 1
        with Screen(window_manager=False) as screen:
            env = dict(self.settings.wine_environment(), DISPLAY=screen.env["DISPLAY"])
            process = subprocess.Popen(["wine", driver, "run", entry["shipped"]["file"], entry["caption"], str(wanted)],
                                       stdout=subprocess.PIPE, env=env)
            lines, outcome = [], ""
            try:
                for raw in process.stdout:
                    line = raw.decode("latin-1").rstrip("\r\n")
                    if line.startswith("line="):
                        lines.append(line[5:] + "\r\n")
                        show_rounds(label, lines, rounds)
                    elif line.startswith(("FAIL", "exit", "killed")):
                        outcome = line
                        break  # the driver's last line: Wine's processes may hold the pipe open
                process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        if len(lines) < wanted or outcome.startswith("FAIL"):
            raise RuntimeError(f"the driver read {len(lines)} lines: {outcome}")
        return "".join(lines)

    def line_cost_report(self, entry):
        with Screen(window_manager=False) as screen:
            env = dict(self.settings.wine_environment(), DISPLAY=screen.env["DISPLAY"])
            try:
                done = subprocess.run(["wine", self.driver(), "form", entry["small"]["file"], entry["caption"],
                                       str(LINE_COST_CLICKS)], capture_output=True, env=env, timeout=120)
            finally:
                stop_wine(self.settings)
        output = done.stdout.decode("latin-1")
        if "memo.begin\n" not in output:
            raise RuntimeError(output[-300:])
        return output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]


class DosBox:
    """DOSBox, headless, at a fixed core and cycles setting; the program's standard output goes to
    COM1, which DOSBox connects to a socket here, so its lines arrive as it writes them."""
    platform = "dosbox"

    def __init__(self, settings):
        self.settings = settings

    def session(self, folder, command):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        config = os.path.join(self.settings.scratch, "dosbox.conf")
        with open(config, "w") as conf:
            conf.write("[sdl]\nautolock=false\n"
                       f"[cpu]\ncore={DOSBOX_CPU['core']}\ncycles={DOSBOX_CPU['cycles']}\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                       f"[serial]\nserial1=nullmodem server:127.0.0.1 port:{port} transparent:1\n"
                       f"[autoexec]\nmount c \"{folder}\"\nc:\n{command}\nexit\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        process = subprocess.Popen(["dosbox", "-conf", config, "-noconsole"], env=env, cwd=self.settings.scratch,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        listener.settimeout(60)
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            process.kill()
            process.wait()
            raise RuntimeError("DOSBox did not open COM1 within 60 s")
        finally:
            listener.close()
        return process, connection

    @staticmethod
    def lines(connection, process, timeout):
        """Yields each line as it arrives; a round is the longest wait."""
        connection.settimeout(timeout)
        pending = b""
        while True:
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                raise RuntimeError(f"no line from DOSBox for {timeout} s")
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield line + b"\n"

    def stop(self, process, connection):
        connection.close()
        if process.poll() is None:
            process.kill()
        process.wait()

    def run(self, entry, rounds, label):
        file = entry["shipped"]["file"]
        process, connection = self.session(os.path.dirname(file), f"{os.path.basename(file)} < NUL > COM1")
        lines = []
        try:
            show_rounds(label, lines, rounds)
            for line in self.lines(connection, process, self.settings.dosbox_round_timeout):
                lines.append(line)
                show_rounds(label, lines, rounds)
                if round_lines(lines) >= rounds:
                    break
        finally:
            self.stop(process, connection)
        if round_lines(lines) < rounds:
            raise RuntimeError(f"DOSBox gave {len(lines)} lines")
        return b"".join(lines).decode("latin-1")


class DosBoxKernels:
    """The 16-bit kernel (bench/kernel16.S) under DOSBox: one line a round, its hundredths."""

    def __init__(self, settings):
        self.settings = settings
        self.program = os.path.join(settings.build_root, "host", "bench", "KERNEL16.COM")

    def available(self):
        return os.path.exists(self.program)

    def rounds(self, kernel, count, label):
        if count == 0:
            return []
        box = DosBox(self.settings)
        process, connection = box.session(os.path.dirname(self.program), f"KERNEL16.COM {count + 1} > COM1")
        times = []
        try:
            PROGRESS.show(f"{label}: 16-bit kernel under DOSBox", "warm-up round")
            for line in box.lines(connection, process, self.settings.dosbox_round_timeout):
                times.append(int(line) * 10.0)
                if len(times) == count + 1:
                    break
                PROGRESS.show(f"{label}: 16-bit kernel under DOSBox", f"round {len(times)}/{count}")
        finally:
            box.stop(process, connection)
        if len(times) != count + 1:
            raise RuntimeError("the 16-bit kernel gave too few rounds")
        return times[1:]


class Skip(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The session.


class Settings:
    def __init__(self, args):
        self.build_root = os.path.abspath(args.build_root)
        self.results = os.path.abspath(args.results)
        self.rounds = args.rounds
        self.scratch = tempfile.mkdtemp(prefix="rvbench-")
        self.wine_build = os.path.join(self.build_root, "win32")
        self.dosbox_round_timeout = 3600

    def wine_environment(self):
        """Wine in the win32 build's prefix, the one its tests use, made when it is missing."""
        env = rvtest.wine_environment(self.wine_build)
        if not os.path.isdir(env["WINEPREFIX"]):
            PROGRESS.show("making the Wine prefix")
            rvtest.make_wine_prefix(self.wine_build, timeout=600)
        return env

    def program_rounds(self, runner):
        limit = DOSBOX_ROUNDS if runner is DosBox else ROUNDS
        return min(limit, self.rounds) if self.rounds else limit


def machine():
    info = {"system": platform.platform(), "cpus": os.cpu_count(), "model": platform.processor() or platform.machine(),
            "mhz": None}
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            text = cpuinfo.read()
        model = re.search(r"^model name\s*:\s*(.+)$", text, re.M)
        mhz = re.search(r"^cpu MHz\s*:\s*([\d.]+)$", text, re.M)
        if model:
            info["model"] = model.group(1).strip()
        if mhz:
            info["mhz"] = float(mhz.group(1))
    except OSError:
        pass
    return info


def versions():
    def first_line(*command):
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=60)
            return (done.stdout or done.stderr).splitlines()[0].strip()
        except (OSError, IndexError, subprocess.TimeoutExpired):
            return None
    return {"g++": first_line("g++", "--version"), "clang++": first_line("clang++", "--version"),
            "mingw-w64": first_line("i686-w64-mingw32-g++", "--version"), "wine": first_line("wine", "--version"),
            "dosbox": first_line("dosbox", "--version"), "python": platform.python_version()}


def load_average():
    try:
        return os.getloadavg()[0]
    except OSError:
        return None


def wanted(only, preset, name):
    return not only or name in only or f"{preset}/{name}" in only


def plan(settings, presets, only):
    """What runs, in order, and what is skipped and why."""
    jobs, skipped = [], []
    for preset in presets:
        build_dir = os.path.join(settings.build_root, preset)
        deliverables = manifest(build_dir)
        if deliverables is None:
            skipped.append({"preset": preset, "program": None,
                            "reason": f"not built here: no {os.path.relpath(os.path.join(build_dir, 'deliverables.json'), ROOT)}"})
            continue
        for entry in deliverables["programs"]:
            if not wanted(only, preset, entry["name"]):
                continue
            runner, kernel = how_to_run(entry, deliverables["platform"])
            if runner is None:
                skipped.append({"preset": preset, "program": entry["name"], "reason": kernel})
            elif not os.path.exists(entry["shipped"]["file"]):
                skipped.append({"preset": preset, "program": entry["name"],
                                "reason": f"{os.path.relpath(entry['shipped']['file'], ROOT)} is not built"})
            else:
                jobs.append((preset, deliverables["platform"], entry, runner, kernel))
    if only:
        found = {e["name"] for _, _, e, _, _ in jobs} | {s["program"] for s in skipped}
        found |= {f"{p}/{e['name']}" for p, _, e, _, _ in jobs}
        for name in only:
            if name not in found:
                skipped.append({"preset": None, "program": name, "reason": "no preset built here ships it"})
    return jobs, skipped


def measure(settings, job, kernels):
    preset, platform_name, entry, runner_class, kernel = job
    label = f"{preset} {entry['name']}"
    runner = runner_class(settings)
    rounds = settings.program_rounds(runner_class)
    kernel_rounds = kernels["dosbox" if runner_class is DosBox else "native"]
    if not kernel_rounds.available():
        raise Skip(f"its kernel is not built ({os.path.relpath(kernel_rounds.program, ROOT)})")
    if hasattr(runner, "prepare"):
        PROGRESS.show(f"{label}: starting Wine")
        runner.prepare()
    try:
        return measure_prepared(settings, job, runner, rounds, kernel, kernel_rounds, label)
    finally:
        if hasattr(runner, "finish"):
            runner.finish()


def measure_prepared(settings, job, runner, rounds, kernel, kernel_rounds, label):
    preset, platform_name, entry, runner_class, _ = job
    before = kernel_rounds.rounds(kernel, (rounds + 1) // 2, label)
    PROGRESS.done(f"kernel {kernel} before: " + ", ".join(f"{t / 1000:.3f}" for t in before) + " s")
    started = now()
    report = runner.run(entry, rounds, label)
    PROGRESS.done(f"{entry['name']}: {rounds} rounds in {now() - started:.1f} s")
    after = kernel_rounds.rounds(kernel, rounds // 2, label)
    if after:
        PROGRESS.done(f"kernel {kernel} after: " + ", ".join(f"{t / 1000:.3f}" for t in after) + " s")

    report_file = os.path.join(settings.results, preset, entry["name"] + ".txt")
    os.makedirs(os.path.dirname(report_file), exist_ok=True)
    with open(report_file, "w", newline="") as out:
        out.write(report)
    record = {"preset": preset, "platform": platform_name, "program": entry["name"], "runs_on": runner_class.platform,
              "front_end": entry["front_end"], "counters": entry["counters"], "checked": bool(entry.get("checked")),
              "kernel": kernel, "rounds": rounds, "whole_run": rounds == ROUNDS,
              "report": os.path.relpath(report_file, settings.results),
              "kernel_rounds_ms": {"before": before, "after": after}}
    if hasattr(runner, "line_cost_report") and entry.get("small") and os.path.exists(entry["small"]["file"]):
        PROGRESS.show(f"{label}: the cost of a line", f"{LINE_COST_CLICKS} clicks at once on the small-bound build")
        line_report = os.path.join(settings.results, preset, entry["name"] + "-lines.txt")
        try:
            text = runner.line_cost_report(entry)
        except (RuntimeError, AssertionError, subprocess.TimeoutExpired, OSError) as problem:
            record["line_cost_problem"] = str(problem)
            PROGRESS.done(f"the cost of a line not measured: {problem}")
        else:
            with open(line_report, "w", newline="") as out:
                out.write(text)
            record["line_cost_report"] = os.path.relpath(line_report, settings.results)
            PROGRESS.done("the cost of a line measured")
    return record


def line_cost(settings):
    """Google Benchmark's figures for one text line, when it was found at configure time."""
    program = os.path.join(settings.build_root, "host", "bench", "line_cost")
    if not os.path.exists(program):
        return None, "line_cost is not built: Google Benchmark was not found when build/host was configured"
    PROGRESS.show("the cost of one text line (Google Benchmark)")
    done = subprocess.run([program, "--benchmark_format=json"], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return None, f"line_cost failed: {done.stderr.strip()[-200:]}"
    PROGRESS.done("the cost of one text line measured")
    return [{"name": b["name"], "ns": b["real_time"] if b.get("time_unit") == "ns" else b["real_time"] * {"us": 1e3, "ms": 1e6}[b["time_unit"]]}
            for b in json.loads(done.stdout)["benchmarks"]], None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-root", default=os.path.join(ROOT, "build"))
    parser.add_argument("--results", help="where the result set goes: bench/results for a whole run, "
                        "build/bench-results for a part")
    parser.add_argument("--build-notes", help="a file of PRESET<tab>why it was not built, from bench/run")
    parser.add_argument("--presets", nargs="+", default=PRESETS, metavar="PRESET")
    parser.add_argument("--only", action="append", default=[], metavar="NAME",
                        help="run only this program (rvtext32, or PRESET/PROGRAM such as win32/rvtext32); repeatable")
    parser.add_argument("--rounds", type=int, help="each program's first N rounds only, and N kernel rounds")
    parser.add_argument("--docs", help="the generated page to write; docs/benchmark.md after a whole run")
    args = parser.parse_args()
    if args.rounds is not None and not 1 <= args.rounds <= ROUNDS:
        parser.error(f"--rounds takes 1 to {ROUNDS}")
    # Only a whole run makes the committed result set and the page; a part goes elsewhere.
    whole = not args.only and args.rounds is None
    if args.results is None:
        args.results = os.path.join(ROOT, "bench", "results") if whole else os.path.join(args.build_root, "bench-results")
    if args.docs is None and whole and os.path.abspath(args.results) == os.path.join(ROOT, "bench", "results"):
        args.docs = os.path.join(ROOT, "docs", "benchmark.md")

    settings = Settings(args)
    jobs, skipped = plan(settings, args.presets, args.only)
    if args.build_notes and os.path.exists(args.build_notes):
        with open(args.build_notes) as notes:
            not_built = dict(line.rstrip("\n").split("\t", 1) for line in notes if "\t" in line)
        for s in skipped:
            if s["program"] is None and s["preset"] in not_built:
                s["reason"] = not_built[s["preset"]]
    global PROGRESS
    PROGRESS = Progress(len(jobs))
    busy = load_average()
    if busy is not None and busy > 1.5:
        loud(f"the machine is busy (load average {busy:.1f}): every ratio below carries its noise")
    started = datetime.datetime.now().astimezone()
    for s in skipped:
        print(f"skipped: {s['preset'] or '-'} {s['program'] or '(every program)'}: {s['reason']}")

    # Earlier results would mix with this run's: the set is one run's.
    if os.path.isdir(settings.results):
        for name in os.listdir(settings.results):
            path = os.path.join(settings.results, name)
            if os.path.isdir(path) and name in PRESETS or name in ("runs.json", "summary.json", "summary.md", "rounds.svg",
                                                                      "ratios.md") or name.endswith(".txt"):
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    os.makedirs(settings.results, exist_ok=True)

    kernels = {"native": NativeKernels(settings.build_root), "dosbox": DosBoxKernels(settings)}
    records = []
    try:
        costs, why = line_cost(settings) if not args.only else (None, "not measured: --only")
        if why:
            print(f"skipped: the text line cost: {why}")
        for job in jobs:
            PROGRESS.next(f"{job[0]} {job[2]['name']} ({job[3].__name__}, kernel {job[4]})")
            try:
                records.append(measure(settings, job, kernels))
            except (Skip, RuntimeError, AssertionError, subprocess.TimeoutExpired, OSError) as problem:
                PROGRESS.done(f"skipped: {problem}")
                skipped.append({"preset": job[0], "program": job[2]["name"], "reason": str(problem)})
    finally:
        shutil.rmtree(settings.scratch, ignore_errors=True)

    runs = {"started": started.isoformat(timespec="seconds"),
            "finished": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
            "machine": machine(), "versions": versions(),
            "load_average": {"start": busy, "end": load_average()},
            "settings": {"rounds": args.rounds, "program_rounds": ROUNDS, "dosbox_rounds": DOSBOX_ROUNDS,
                         "dosbox": DOSBOX_CPU, "warm_up_rounds": 1, "line_cost_clicks": LINE_COST_CLICKS,
                         "only": args.only, "presets": args.presets},
            "programs": records, "skipped": skipped, "text_line_cost": costs}
    with open(os.path.join(settings.results, "runs.json"), "w") as out:
        json.dump(runs, out, indent=1)
        out.write("\n")
    print()
    command = [sys.executable, os.path.join(ROOT, "bench", "summary.py"), settings.results,
               "--rvreport", os.path.join(settings.build_root, "host", "rvreport")]
    if args.docs:
        command += ["--docs", args.docs]
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
