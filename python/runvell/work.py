#!/usr/bin/env python3
"""The exact work of every program beside its kernel's: instructions a round, counted under QEMU
user mode by the project's plugin (bench/insn_count.c) from the shipped binary, and predicted cycles
a step of the innermost loop, from llvm-mca on the loop the loop test reads. Neither depends on how
busy the machine is, so they decide what the wall times cannot on a shared machine.

  bench/work [--presets host host-clang ...] [--only PROGRAM ...] [--out FILE] [--jobs N] [--loops-only]

Counted: the program runs under qemu-x86_64 (qemu-i386 for 32-bit code) with the plugin, which
notes the instruction count at each write to standard output; the count at a line's last write
minus the one at the line before is that round's instructions (its counting, its clock reading and
its line). Rounds 2 and 3 are counted (the program is stopped after its round 3 line) and must
agree to a few dozen instructions, the stamps' digits. The Qt windows run the same way on a
virtual screen of their own after a click on Start, a line marked where its stamp reads the clock;
their rounds hold the memo's drawing of a line too, which varies from round to round (bench/notes.md).
The kernel's rounds are counted the same way from rvkernels' lines. Computed (where a program
cannot run under QEMU: the Windows windows under Wine, the DOS and 16-bit Windows programs): each
counting level's own instructions times the steps it makes a round, from the disassembly, which
leaves out the round's clock reading and line.
"""
import argparse
import concurrent.futures
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

from . import ROOT, deliverables, loops, platforms, processor, result_set
from .kernel_choice import DOSBOX_KERNEL, kernel_of
from . import rows as rows_module

KERNEL_BOUND = 255  # each counting level's steps in rvkernels, as bench/kernels.S builds it
LLVM_MCA = "llvm-mca-19"
MCA_ITERATIONS = 1000
# "Same work": instructions a round within this ratio of the kernel's, and equal predicted cycles.
SAME_WORK_RATIO = 1.0001
COUNTED_ROUNDS = (2, 3)
ROUNDS_AGREE = 1000  # instructions: the stamps' digits and the line's length differ a little
WINDOW_ROUNDS_AGREE = 1_000_000  # a window's round also draws its memo, which varies from round to round
LIMITS = {
    "memory_absolute": "the counter's store-to-load forwarding: increment, store, reload a step",
    "checked_absolute": "the counter's store-to-load forwarding, through the checked add",
    DOSBOX_KERNEL: "the counter's store-to-load forwarding (DOSBox counts emulated instructions)",
    "registers": "one dependent add a step: 1 cycle",
    "memory": "the counter's store-to-load forwarding: increment, store, reload a step",
    "stack": "the counter's store-to-load forwarding: increment, store, reload a step",
    "checked": "the counter's store-to-load forwarding, through the checked add",
}


class CountError(RuntimeError):
    pass


def line_counts(command, lines, plugin, qemu="qemu-x86_64", timeout=600, env=None):
    """The instruction count at the last write of each of the first `lines` lines that the command
    writes to standard output, run under QEMU with the plugin. The writes of every descriptor are
    noted, and the report's descriptor is the one whose writes end where the lines end (Wine writes
    through a copy of descriptor 1, beside its requests to wineserver)."""
    with tempfile.TemporaryDirectory(prefix="rvwork-") as folder:
        marks_file = os.path.join(folder, "marks")
        process = subprocess.Popen([qemu, "-plugin", f"{plugin},out={marks_file},fd=any", *command],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        text = b""
        try:
            while text.count(b"\n") < lines:
                chunk = process.stdout.read1(4096)
                if not chunk:
                    break
                text += chunk
        finally:
            process.kill()
            _, error = process.communicate(timeout=timeout)
        written = text.count(b"\n")
        if written < lines:
            raise CountError(f"{' '.join(command)} wrote {written} lines under {qemu}, not {lines}: "
                             f"{error.decode(errors='replace').strip()[-300:]}")
        by_fd = {}
        with open(marks_file) as file:
            for line in file:
                parts = line.split()
                if parts[0] == "write" and len(parts) >= 5:
                    by_fd.setdefault(parts[4], []).append((int(parts[2]), int(parts[3])))
    ends = [m.end() for m in re.finditer(b"\n", text)][:lines]
    for marks in by_fd.values():
        counts, end, pending = [], 0, list(ends)
        for count, size in marks:
            end += size
            while pending and pending[0] <= end:
                counts.append(count)
                pending.pop(0)
        offsets = set()
        total = 0
        for _, size in marks:
            total += size
            offsets.add(total)
        if ends[0] in offsets and ends[1] in offsets and len(counts) >= lines:
            return counts[:lines]
    raise CountError(f"{' '.join(command)}: no descriptor's writes end where its {lines} lines end")


def rounds_from_lines(counts, first_round_line):
    """Instructions of each counted round: round r ends at line first_round_line + r - 1."""
    rounds = {}
    for r in COUNTED_ROUNDS:
        end = first_round_line + r - 1
        rounds[r] = counts[end] - counts[end - 1]
    return rounds


def agreed(rounds, what, at_most=ROUNDS_AGREE):
    values = list(rounds.values())
    if max(values) - min(values) > at_most:
        raise CountError(f"{what}: rounds {rounds} differ by more than {at_most} instructions")
    return min(values)


def count_program(command, plugin, qemu="qemu-x86_64", env=None):
    """Rounds 2 and 3 of a text program: its start line is line 0, round r's line is line r."""
    file = command[-1]
    counts = line_counts(command, 1 + max(COUNTED_ROUNDS), plugin, qemu, env=env)
    rounds = rounds_from_lines(counts, 1)
    return {"rounds": {str(r): n for r, n in rounds.items()}, "per_round": agreed(rounds, file)}


CLOCK_GETTIME, CLOCK_REALTIME = 228, 0  # x86-64's system call and the clock the programs' stamps read
WINDOW_START_SECONDS = 60  # a click's start line under QEMU: Qt handles the click between lines only


def clock_marks(marks_file):
    """The main thread's marks of a plugin's call= file: (count, other threads' system calls since)."""
    marks = []
    if not os.path.exists(marks_file):
        return marks
    with open(marks_file) as file:
        for line in file:
            parts = line.split()
            if parts[0] == "call" and parts[5] == "0":
                marks.append((int(parts[2]), int(parts[6])))
    return marks


def count_window(file, caption, plugin, qemu="qemu-x86_64", timeout=1800):
    """Rounds 2 and 3 of a Qt window: it runs under QEMU on a virtual screen of its own and gets a
    click on Start; its lines go to the memo, not to a descriptor, so a line is marked where its
    stamp reads the clock (one reading a line, on the main thread). Round r is the instructions from
    line r-1's reading to line r's: the round's counting, the line before it put in the memo and
    drawn, and the stamp. The mouse is left alone after the click that started the run, so that
    Qt's thread for the X connection only reads the X server's answers to the drawing (a few system
    calls a line, noted beside each round): its instructions are counted with the round's, as the
    window's own work for its line."""
    from .runners import qt_window
    lines = 1 + max(COUNTED_ROUNDS)
    with tempfile.TemporaryDirectory(prefix="rvwork-") as folder, qt_window.Screen(window_manager=True) as screen:
        marks_file = os.path.join(folder, "marks")
        process = subprocess.Popen([qemu, "-plugin", f"{plugin},out={marks_file},call={CLOCK_GETTIME},"
                                    f"fd={CLOCK_REALTIME},stop={lines}", file], env=screen.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            window = qt_window.QtWindow(None)
            origin = window.locate(screen, caption)
            for _ in range(3):
                window.click(screen, origin, qt_window.START_BUTTON)
                try:
                    platforms.wait_for(lambda: clock_marks(marks_file) or None, WINDOW_START_SECONDS, "the start line")
                    break
                except AssertionError:  # the window moved before the click: find it again
                    origin = window.locate(screen, caption)
            _, error = process.communicate(timeout=timeout)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        marks = clock_marks(marks_file)
    if len(marks) < lines:
        raise CountError(f"{file} read the clock {len(marks)} times under {qemu}, not {lines}: "
                         f"{error.decode(errors='replace').strip()[-300:]}")
    rounds, others = {}, {}
    for r in COUNTED_ROUNDS:
        rounds[r] = marks[r][0] - marks[r - 1][0]
        others[r] = marks[r][1]
    return {"rounds": {str(r): n for r, n in rounds.items()}, "other_thread_calls": {str(r): n for r, n in others.items()},
            "per_round": agreed(rounds, file, WINDOW_ROUNDS_AGREE)}


def count_kernel(rvkernels, kernel, plugin, qemu="qemu-x86_64"):
    """Rounds 2 and 3 of a kernel: rvkernels writes one line as each round ends, line r-1 for round r."""
    counts = line_counts([rvkernels, kernel, str(max(COUNTED_ROUNDS))], max(COUNTED_ROUNDS), plugin, qemu)
    rounds = {r: counts[r - 1] - counts[r - 2] for r in COUNTED_ROUNDS}
    return {"rounds": {str(r): n for r, n in rounds.items()}, "per_round": agreed(rounds, f"kernel {kernel}")}


def nest(objdump, file, symbol=None, bound=KERNEL_BOUND, with_end=False):
    """The four counting loops, outermost first, as the loop test finds them; with_end: and the
    address just past the innermost loop's last byte (the next instruction's)."""
    every = loops.disassemble(objdump, file)
    insns = every
    if symbol:
        start, size = loops.symbol_range(file, symbol)
        insns = [i for i in every if start <= i.address < start + size]
    chains = loops.find_nest(loops.counting_loops(insns, bound))
    if len(chains) != 1 or len(chains[0]) != 4:
        raise CountError(f"{file}: not one nest of four counting loops ({[len(c) for c in chains]})")
    if not with_end:
        return chains[0]
    last = chains[0][3].last
    end = next((i.address for i in every if i.address > last), None)
    return chains[0], end


LINE_BYTES = 64  # the cache line and the instruction fetch's line on the x86 processors measured


def placement(first, end):
    """Where a loop of the bytes first..end-1 lies: its offset in a 64-byte line and whether it
    runs into the next line."""
    if end is None:
        return None
    return {"address": first, "end": end, "line_offset": first % LINE_BYTES,
            "crosses_line": first // LINE_BYTES != (end - 1) // LINE_BYTES}


def loop_text(loop):
    """The innermost loop as assembly for llvm-mca: its backward branch goes to a label at its top,
    a branch out of it (a checked step's, never taken) to one after it."""
    lines, leaves = ["1:"], False
    for insn in loop.body:
        operands = re.sub(r"\s+", "", insn.operands)
        if insn.mnemonic.startswith("j") and insn.target is not None:
            operands = "1b" if insn.target == loop.first else "9f"
            leaves = leaves or operands == "9f"
        lines.append(f"        {insn.mnemonic} {operands}".rstrip())
    return "\n".join(lines + (["9:"] if leaves else [])) + "\n"


def is_padding(insn):
    """An instruction that does nothing, put in to align the loop after it: nop, xchg %ax,%ax, or
    lea of a register to itself with no offset."""
    if insn.mnemonic.startswith("nop") or (insn.mnemonic == "xchg" and insn.operands == "%ax,%ax"):
        return True
    match = re.fullmatch(r"0x0\((%[a-z0-9]+)(?:,%[er]iz,1)?\),(%[a-z0-9]+)", insn.operands)
    return insn.mnemonic == "lea" and match is not None and match.group(1) == match.group(2)


def own_parts(levels):
    """Each level's own instructions (its loop's, the inner loop's left out), innermost first."""
    return [loops.own_part(loop, levels[depth] if depth < 4 else None)
            for depth, loop in reversed(list(enumerate(levels, start=1)))]


def level_parts(levels):
    """Each level's own instructions and the padding among them, innermost first."""
    return [(len(own), sum(1 for i in own if is_padding(i))) for own in own_parts(levels)]


ADDRESS = re.compile(r"(?<![$\w])0x[0-9a-f]+(?![0-9a-f(])")


def shape(insn):
    """An instruction with its absolute addresses and branch target written `A`; an immediate
    (`$0xff`) and an offset from a register (`0x8(%rsp)`) stay as they are."""
    if insn.target is not None:
        return f"{insn.mnemonic} A"
    operands = ADDRESS.sub("A", insn.operands)
    return f"{insn.mnemonic} {operands}".strip()


def level_shapes(levels):
    """Each level's own instructions, innermost first, as mnemonic and operands with every address
    and branch target written `A`: two nests whose shapes are equal run the same instructions, the
    padding included, whatever their addresses."""
    return [[shape(i) for i in own] for own in own_parts(levels)]


def computed_round(levels, bound=KERNEL_BOUND):
    """Each level's own instructions times its steps a round (the innermost bound**4): the four
    loops only."""
    return sum(len(own) * bound ** (4 - inner_first) for inner_first, own in enumerate(own_parts(levels)))


def predicted_cycles(assembly, bits, mcpu, llvm_mca=LLVM_MCA):
    """llvm-mca's cycles an iteration of the loop, the store-to-load chains through memory included
    (-noalias=false: a load may read what the store before it wrote)."""
    triple = "x86_64" if bits == 64 else "i386"
    done = subprocess.run([llvm_mca, f"-mtriple={triple}", f"-mcpu={mcpu}", "-noalias=false",
                           f"-iterations={MCA_ITERATIONS}"], input=assembly, capture_output=True, text=True)
    if done.returncode != 0:
        raise CountError(f"{llvm_mca}: {done.stderr.strip()}")
    cycles = int(re.search(r"^Total Cycles:\s+(\d+)", done.stdout, re.M).group(1))
    iterations = int(re.search(r"^Iterations:\s+(\d+)", done.stdout, re.M).group(1))
    return round(cycles / iterations, 2)


def bits_of(file, objdump):
    if "i8086" in objdump:
        return 16
    header = subprocess.run(objdump.split() + ["-f", file], capture_output=True, text=True).stdout
    return 64 if "x86-64" in header else 32


def verdict(program, kernel, steps):
    """"same work", "more work" or "less work" from the exact figures, with the difference a step."""
    p, k = program["instructions_a_round"], kernel["instructions_a_round"]
    difference = (p - k) / steps
    ratio = p / k
    cycles_equal = program["cycles_a_step"] == kernel["cycles_a_step"]
    if 1 / SAME_WORK_RATIO <= ratio <= SAME_WORK_RATIO and cycles_equal:
        word = "same work"
    elif difference > 0 or (abs(difference) < 1e-9 and program["cycles_a_step"] > kernel["cycles_a_step"]):
        word = "more work"
    elif difference < 0 or program["cycles_a_step"] < kernel["cycles_a_step"]:
        word = "less work"
    else:
        word = "more work"
    return {"verdict": word, "ratio": round(ratio, 6), "instructions_a_step_more": round(difference, 4),
            "cycles_a_step_more": round(program["cycles_a_step"] - kernel["cycles_a_step"], 2)}


WINE_LOADER = "/usr/lib/wine/wine"  # the 32-bit loader that /usr/bin/wine starts


class Work:
    """Counts and predictions for one session, the kernels' cached by (rvkernels, kernel)."""

    def __init__(self, plugin, mcpu, jobs=4, llvm_mca=LLVM_MCA, count=True):
        self.plugin, self.mcpu, self.jobs, self.llvm_mca = plugin, mcpu, jobs, llvm_mca
        self.count = count  # False: the loops' figures only, every round computed (no QEMU)
        self.prefixes, self.prefix_lock = {}, threading.Lock()

    def wine_environment(self, build_dir):
        """The build's Wine prefix, made once, for Wine's 32-bit loader under qemu-i386. The loader
        must not hand the program to a preloader by exec, which would leave QEMU."""
        with self.prefix_lock:
            if build_dir not in self.prefixes:
                platforms.make_wine_prefix(build_dir)
                self.prefixes[build_dir] = dict(platforms.wine_environment(build_dir), WINELOADERNOEXEC="1")
        return self.prefixes[build_dir]

    def loop_figures(self, objdump, file, symbol=None, bits=None, bound=KERNEL_BOUND):
        levels, end = nest(objdump, file, symbol, bound, with_end=True)
        bits = bits or bits_of(file, objdump)
        assembly = loop_text(levels[3])
        parts = level_parts(levels)
        return {"innermost_loop": [f"{i.mnemonic} {i.operands}".strip() for i in levels[3].body],
                "loop_instructions": len(levels[3].body), "computed_a_round": computed_round(levels, bound),
                "level_instructions": [n for n, _ in parts],
                "level_padding": [pad for _, pad in parts],
                "cycles_a_step": predicted_cycles(assembly, bits, self.mcpu, self.llvm_mca),
                "model_form": {64: "x86-64", 32: "32-bit", 16: "16-bit code fed in 32-bit form"}[bits],
                "placement": placement(levels[3].first, end)}

    def kernel(self, rvkernels, kernel):
        if kernel == DOSBOX_KERNEL:
            # DOSBox's cycles are its own, exact already: the 16-bit kernel's loops are computed.
            figures = self.loop_figures("objdump -M i8086", os.path.join(os.path.dirname(rvkernels), "kernel16.elf"))
            figures.update({"instructions_a_round": figures["computed_a_round"], "how": "computed"})
            return figures
        figures = self.loop_figures("objdump", rvkernels, f"kernel_{kernel}")
        if not self.count:
            figures.update({"instructions_a_round": figures["computed_a_round"], "how": "computed"})
            return figures
        counted = count_kernel(rvkernels, kernel, self.plugin)
        figures.update({"instructions_a_round": counted["per_round"], "counted_rounds": counted["rounds"],
                        "how": "counted"})
        return figures

    def program(self, entry, objdump, platform):
        file = entry["shipped"]["file"]
        figures = self.loop_figures(objdump, entry["shipped"]["image"], bound=entry["shipped"]["bound"])
        figures["loop_test"] = rows_module.loop_check(entry, objdump.split(), platform)
        counted = None
        if not self.count:
            pass
        elif platform == "linux" and entry["front_end"] == "text":
            counted = count_program([file], self.plugin)
        elif platform == "linux" and entry["front_end"] == "window":
            counted = count_window(file, entry["caption"], self.plugin)
        elif platform == "win32" and entry["front_end"] == "text" and os.path.exists(WINE_LOADER):
            env = self.wine_environment(build_dir_of(entry))
            counted = count_program([WINE_LOADER, file], self.plugin, "qemu-i386", env)
        if counted:
            figures.update({"instructions_a_round": counted["per_round"], "counted_rounds": counted["rounds"],
                            "how": "counted" if platform == "linux" else "counted under Wine"})
            if "other_thread_calls" in counted:
                figures["other_thread_calls"] = counted["other_thread_calls"]
        else:
            figures.update({"instructions_a_round": figures["computed_a_round"], "how": "computed"})
        return figures

    def rows(self, build_root, presets, only=()):
        """One row a program of each preset: its figures, its kernel's, and the verdict."""
        jobs, rows, steps = [], [], set()
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as pool:
            kernels = {}
            for preset in presets:
                build_dir = os.path.join(build_root, preset)
                if not os.path.exists(os.path.join(build_dir, "deliverables.json")):
                    continue
                with open(os.path.join(build_dir, "deliverables.json")) as file:
                    manifest = json.load(file)
                objdump = " ".join(manifest["objdump"])
                for entry in manifest["programs"]:
                    if only and entry["name"] not in only and f"{preset}/{entry['name']}" not in only:
                        continue
                    if entry["target"] == "win16-text":
                        continue  # stops with run-time error 105 at its first line: no rounds
                    kernel = kernel_of(entry, manifest["platform"])
                    rvkernels = os.path.join(build_root, "host", "bench", "rvkernels")
                    if kernel not in kernels:
                        kernels[kernel] = pool.submit(self.kernel, rvkernels, kernel)
                    steps.add(entry["shipped"]["steps_a_round"])
                    jobs.append((preset, entry, kernel, pool.submit(self.program, entry, objdump, manifest["platform"])))
            for preset, entry, kernel, job in jobs:
                row = {"preset": preset, "program": entry["name"], "kernel": kernel, "limit": LIMITS[kernel]}
                try:
                    row["figures"] = job.result()
                    row["kernel_figures"] = dict(kernels[kernel].result())
                    if row["figures"]["how"] == "computed":
                        # Like with like: the kernel's four loops, as the program's are computed.
                        row["kernel_figures"].update(instructions_a_round=row["kernel_figures"]["computed_a_round"],
                                                     how="computed")
                    row.update(verdict(row["figures"], row["kernel_figures"], entry["shipped"]["steps_a_round"]))
                    row["form_difference"] = loops.form_difference(row["figures"]["innermost_loop"],
                                                             row["kernel_figures"]["innermost_loop"])
                except (CountError, LookupError, subprocess.SubprocessError, OSError) as problem:
                    row["problem"] = str(problem)
                rows.append(row)
        if len(steps) > 1:
            raise CountError(f"the builds' rounds are not all of as many steps: {sorted(steps)}")
        return rows, (steps.pop() if steps else None)


def session(build_root, presets, only=(), jobs=4, count=True):
    """The exact figures of the presets' programs on this machine, with the processor named;
    count=False: the loops' figures and computed rounds only, in seconds rather than minutes."""
    for tool in ("qemu-x86_64", LLVM_MCA) if count else (LLVM_MCA,):
        if shutil.which(tool) is None:
            raise CountError(f"{tool} is missing: scripts/install-deps.sh test installs it")
    cpu = processor.this_processor()
    work = Work(plugin_path(build_root), processor.mca_cpu(cpu), jobs, count=count)
    counted = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
    rows, steps = work.rows(build_root, presets, only)
    for row in rows:
        row["counted"] = counted
        row["processor"] = cpu
    return {"format": 1, "processor": cpu, "mcpu": work.mcpu, "llvm_mca": work.llvm_mca, "steps_a_round": steps,
            "same_work_ratio": SAME_WORK_RATIO, "rows": rows}


def build_dir_of(entry):
    """The build tree a program of the manifest was built in (its shipped file's folder)."""
    return os.path.dirname(os.path.abspath(entry["shipped"]["file"]))


def plugin_path(build_root):
    return os.path.join(build_root, "host", "bench", "insn_count.so")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--presets", nargs="+", default=["host", "host-clang"])
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--build-root", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", help="write the figures as JSON here (default: standard output)")
    parser.add_argument("--merge", metavar="RESULTS", help="merge the rows into RESULTS/work.json (runvell.result_set)")
    parser.add_argument("--jobs", type=int, default=4, help="programs counted at once (the counts do not depend on it)")
    parser.add_argument("--loops-only", action="store_true", help="the loops' figures (levels, placement, llvm-mca's "
                        "cycles) and computed rounds only: nothing run under QEMU")
    args = parser.parse_args()
    try:
        result = session(args.build_root, args.presets, args.only, args.jobs, count=not args.loops_only)
        if args.merge:
            result_set.merge_work(args.merge, result, deliverables.programs(args.build_root))
    except (CountError, result_set.OtherProcessor) as problem:
        raise SystemExit(f"bench/work: {problem}") from None
    text = json.dumps(result, indent=1) + "\n"
    if args.out:
        with open(args.out, "w") as file:
            file.write(text)
    elif not args.merge:
        sys.stdout.write(text)
    for row in result["rows"]:
        if "problem" in row:
            print(f"{row['preset']} {row['program']}: {row['problem']}", file=sys.stderr)
    return 1 if any("problem" in row for row in result["rows"]) else 0


if __name__ == "__main__":
    sys.exit(main())
