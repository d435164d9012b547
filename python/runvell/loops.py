"""The loop test: a shipped program's compiled counting loops: four nested loops of 255 steps inside the
loop of 20 rounds, every level an increment, a comparison with 255 and a backward branch, none of
them removed, merged, unrolled or vectorised.

  check(program, counters, storage, checked, objdump, kernel) -> Verdict      for code
  bench/check-loops --counters registers|memory [--storage program|stack] [--checked] [--objdump "CMD [FLAGS]"] PROGRAM

registers: the innermost loop is exactly an increment, a compare and a branch on one register.
memory:    every increment reads the counter's byte from memory, adds one and writes it back before
           the comparison, which reads it again; nothing else happens in the loop. The innermost
           loop compares the byte in memory with 255 (cmpb), as the kernel does.
--storage: where the memory counters are: program, at fixed addresses (static storage); stack, in
           the stack frame (addressed through the stack or frame pointer).
--checked: the innermost loop also holds the overflow check (jo, to run-time error 215) right
           after a 32-bit add of 1 (addl $1, not incl), and the range check (above 255, to run-time
           error 201) before the store.
"""
import argparse
import dataclasses
import re
import subprocess
import sys

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(?:(?:[0-9a-f]{2} )+\s*)?([a-z][a-z0-9.]*)\s*([^#<]*?)\s*(<[^>]*>)?\s*(#.*)?$")
COUNTER_BRANCHES = {"jne", "jnz"}
PREFIXES = {"cs", "ds", "es", "ss", "addr32", "data16"}
INCREMENTS = ("add", "inc", "addb", "addl", "addw", "incb", "incl")


class Insn:
    def __init__(self, address, mnemonic, operands, comment):
        self.address = address
        self.mnemonic = mnemonic
        self.operands = operands.strip()
        self.comment = comment or ""

    @property
    def target(self):
        match = re.match(r"(?:0x)?([0-9a-f]+)$", self.operands)
        return int(match.group(1), 16) if match else None

    def memory_operand(self):
        """The memory operand of the instruction, named by its absolute address where objdump gives it."""
        for operand in split_operands(self.operands):
            if "(" in operand or re.fullmatch(r"(?:%[a-z]s:)?0x[0-9a-f]+", operand):
                absolute = re.search(r"#\s*(?:0x)?([0-9a-f]+)", self.comment)
                return absolute.group(1) if absolute and "rip" in operand else operand
        return None

    def __str__(self):
        return f"{self.address:x}: {self.mnemonic} {self.operands}"


def split_operands(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        depth += ch == "("
        depth -= ch == ")"
        current += ch
    if current:
        parts.append(current)
    return [p.strip() for p in parts]


def is_test_for_255(insn, bound=0xff):
    """A comparison of a byte with 255: cmp $0xff, or adding one to a byte register (zero iff it was
    255). A copy built with a smaller bound compares with that bound instead."""
    if insn.mnemonic.startswith("cmp"):
        if bound != 0xff:
            return re.match(rf"\$0x{bound:x},", insn.operands) is not None
        return re.match(r"\$0x(?:ff|ffffffff)\b", insn.operands) is not None
    byte_register = re.search(r"%(?:[abcd]l|[sd]il|r\d+b)$", insn.operands) is not None
    return byte_register and (insn.mnemonic == "inc" or (insn.mnemonic == "add" and insn.operands.startswith("$0x1,")))


def register_family(register):
    """%eax, %ax and %al are one register; %r8d and %r8b too."""
    name = register.lstrip("%")
    match = re.fullmatch(r"r(\d+)[dwb]?", name)
    if match:
        return "r" + match.group(1)
    for family in ("ax", "bx", "cx", "dx", "si", "di", "bp", "sp"):
        low_byte = family[0] + "l" if family.endswith("x") else family + "l"
        if name in (family, "e" + family, "r" + family, low_byte):
            return family
    return name


def disassemble(objdump, program):
    command = objdump.split() + ["-d", "--no-show-raw-insn", "-w"]
    text = subprocess.run(command + [program], check=True, capture_output=True, text=True).stdout
    insns = []
    for line in text.splitlines():
        match = LINE.match(line)
        if match:
            address, mnemonic, operands, _symbol, comment = match.groups()
            while (mnemonic.startswith("data") or mnemonic in PREFIXES) and operands:
                # A prefix on the instruction's line (cs nopw ...): the instruction is what follows.
                mnemonic, _, operands = operands.partition(" ")
            if mnemonic.startswith("data") or mnemonic in PREFIXES:
                # A prefix objdump shows on its own line: fold it into the next instruction.
                continue
            insns.append(Insn(int(address, 16), mnemonic, operands, comment))
    return insns


class Loop:
    def __init__(self, insns, start, end):
        self.body = insns[start : end + 1]
        self.first, self.last = self.body[0].address, self.body[-1].address

    def contains(self, other):
        return self.first <= other.first and other.last <= self.last and self is not other


def counting_loops(insns, bound=0xff):
    """Backward branches closing on a comparison with 255: the candidates for a counting level."""
    index = {insn.address: i for i, insn in enumerate(insns)}
    loops = []
    for i, insn in enumerate(insns):
        target = insn.target
        if insn.mnemonic in COUNTER_BRANCHES and target is not None and target <= insn.address and target in index:
            test = i - 1
            while test > 0 and insns[test].mnemonic.startswith("set"):
                test -= 1  # a copy of the flags leaves them as the comparison set them
            if test >= 0 and is_test_for_255(insns[test], bound):
                loops.append(Loop(insns, index[target], i))
    return loops


def find_nest(loops):
    """The single chain of four counting loops, outermost first."""
    chains = []
    for innermost in loops:
        if any(innermost.contains(other) for other in loops):
            continue
        chain = [innermost]
        while True:
            parents = [p for p in loops if p.contains(chain[-1])]
            if not parents:
                break
            chain.append(min(parents, key=lambda p: p.last - p.first))
        if len(chain) >= 4:
            chains.append(list(reversed(chain)))
    return chains


def own_part(loop, inner):
    return [insn for insn in loop.body if inner is None or not (inner.first <= insn.address <= inner.last)]


class LoopFailure(Exception):
    """What the loops fail of the test, with the instructions that show it."""

    def __init__(self, message, insns=()):
        super().__init__(message)
        self.message = message
        self.insns = tuple(str(insn) for insn in insns)


def fail(message, *insns):
    raise LoopFailure(message, insns)


@dataclasses.dataclass(frozen=True)
class Verdict:
    """The loop test's answer on one program: whether its loops pass, why not, and the instructions
    that show it (the innermost loop when they pass)."""
    program: str
    ok: bool
    message: str
    instructions: tuple = ()
    nest: tuple = None  # (first, last) address of the outermost counting loop, when found

    def line(self):
        """The verdict in one line, as a result set keeps it: "ok: ..." or "FAIL: ..."."""
        if self.ok:
            return f"ok: {self.message}, innermost: " + "; ".join(self.instructions)
        return f"FAIL: {self.message}"

    @staticmethod
    def passed(line):
        """Whether a verdict kept as its line passed."""
        return line.startswith("ok:")


def check_register_level(part, level):
    increments = [i for i in part if i.mnemonic.startswith(INCREMENTS) and ("$0x1," in i.operands or i.mnemonic.startswith("inc"))]
    if not increments:
        fail(f"level {level}: no increment", *part)
    if any(i.memory_operand() for i in increments):
        fail(f"level {level}: the counter is not held in a register", *part)


def check_memory_level(part, level):
    """Returns the counter's memory operand after checking load, increment, store and reload."""
    part = [insn for insn in part if not insn.mnemonic.startswith("set")]
    reads, stores = [], []
    for insn in part[:-1]:
        memory = insn.memory_operand()
        if memory is None:
            continue
        destination = split_operands(insn.operands)[-1]
        writes = insn.memory_operand() is not None and ("(" in destination or re.fullmatch(r"0x[0-9a-f]+", destination))
        if writes and not insn.mnemonic.startswith("cmp"):
            stores.append((insn, memory))
            if not insn.mnemonic.startswith("mov"):
                reads.append((insn, memory))  # read-modify-write
        else:
            reads.append((insn, memory))
    # The counter is what the level's closing comparison reads, itself or through the last load.
    reads_before_test = [m for insn, m in reads if insn.address <= part[-2].address]
    if not reads_before_test or not stores:
        fail(f"level {level}: the counter does not go through memory", *part)
    counter = reads_before_test[-1]
    stored = [insn for insn, m in stores if m == counter]
    if not stored:
        fail(f"level {level}: the increment is not written back to memory", *part)
    read_before = [insn for insn, m in reads if m == counter and insn.address <= stored[-1].address]
    read_after = [insn for insn, m in reads if m == counter and insn.address > stored[-1].address]
    if not read_before or not read_after:
        fail(f"level {level}: the counter is not read from memory before its increment and again for the comparison", *part)
    return counter


def check_innermost(loop, counters, checked, program_insns):
    body = loop.body
    if counters == "registers":
        shape = [i.mnemonic for i in body]
        ok = (len(body) == 3 and shape[0] in ("add", "inc") and shape[2] in COUNTER_BRANCHES
              and is_test_for_255(body[1]))
        same = register_family(split_operands(body[0].operands)[-1]) == register_family(split_operands(body[1].operands)[-1])
        if not ok or not same or any(i.memory_operand() for i in body):
            fail("the innermost loop is not exactly an increment, a compare and a branch on one register", *body)
        return
    allowed = ("mov", "add", "inc", "cmp", "jne", "jnz") + (("jo", "ja", "jg", "jb", "jl", "jae", "jbe", "jle", "jge", "jnb", "jna") if checked else ())
    extra = [i for i in body if not i.mnemonic.startswith(allowed)]
    if extra:
        fail("the innermost loop does more than count", *extra)
    if checked:
        by_address = {insn.address: k for k, insn in enumerate(program_insns)}
        def leads_to(insn, code):
            k = by_address.get(insn.target)
            return k is not None and any(f"$0x{code:x}" in i.operands for i in program_insns[k : k + 4])
        overflow = [i for i in body if i.mnemonic == "jo" and leads_to(i, 215)]
        wide_compare = [k for k, i in enumerate(body) if i.mnemonic.startswith("cmp") and re.match(r"\$0xff,%e", i.operands)]
        range_check = [body[k + 1] for k in wide_compare if k + 1 < len(body) and leads_to(body[k + 1], 201)]
        if not overflow:
            fail("the overflow check (run-time error 215) is missing from the innermost loop", *body)
        # The kernel's checked step: one 32-bit add of 1 whose overflow flag the check reads. An
        # incl sets the same flag but is a slower instruction, so it is not the kernel's work.
        checked_adds = [body[k - 1] for k, i in enumerate(body) if i in overflow and k > 0
                        and body[k - 1].mnemonic in ("add", "addl") and re.match(r"\$0x1,%e[a-z0-9]+$", body[k - 1].operands)]
        if not checked_adds:
            fail("the overflow check does not follow one 32-bit add of 1 (addl $1)", *body)
        if not range_check:
            fail("the range check (run-time error 201) is missing from the innermost loop", *body)
    # The kernel compares the stored byte in memory (cmpb $255); reading it back into a register and
    # comparing that is one instruction more a step.
    closing = body[-2]
    if not (closing.mnemonic.startswith("cmp") and closing.memory_operand() is not None and is_test_for_255(closing)):
        fail("the comparison with 255 is not made on the counter's byte in memory (cmpb $255)", *body)


def symbol_range(file, symbol):
    """(address, size) of a sized symbol of an ELF file."""
    listing = subprocess.run(["nm", "-S", "--defined-only", file], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3] == symbol:
            return int(parts[0], 16), int(parts[1], 16)
    raise LookupError(f"{file} has no sized symbol {symbol}")


OPERAND_KINDS = [(re.compile(r"^\$"), "immediate"), (re.compile(r"\(%[re]?ip\)"), "relative to the instruction pointer"),
                 (re.compile(r"\(%[er]?[sb]p\b"), "in the stack frame"), (re.compile(r"^%"), "register"),
                 (re.compile(r"\("), "through a register"), (re.compile(r"^(?:%[a-z]s:)?(?:0x)?[0-9a-f]+$"), "absolute")]


def loop_form(instructions):
    """The loop as the kinds of its instructions and operands, whatever the registers and addresses."""
    form = []
    for text in instructions:
        mnemonic, _, operands = text.partition(" ")
        if mnemonic.startswith("j"):
            form.append((mnemonic, ()))
            continue
        kinds = []
        for operand in split_operands(operands):
            kinds.append(next((kind for pattern, kind in OPERAND_KINDS if pattern.search(operand)), operand))
        form.append((mnemonic, tuple(kinds)))
    return form


def form_difference(program, kernel):
    """None where the program's innermost loop is the kernel's instruction for instruction, operand
    kinds included; else what differs first."""
    a, b = loop_form(program), loop_form(kernel)
    if a == b:
        return None
    if len(a) != len(b):
        return f"{len(a)} instructions where the kernel has {len(b)}"
    for (pm, pk), (km, kk), text in zip(a, b, program):
        if (pm, pk) != (km, kk):
            return f"{text}: {', '.join(pk) or pm} where the kernel's is {km} {', '.join(kk)}".strip()
    return None


def kernel_loop(file, symbol):
    """The innermost loop of a kernel, the sized symbol of an ELF file, as text a line."""
    try:
        start, size = symbol_range(file, symbol)
    except LookupError as problem:
        fail(str(problem))
    insns = [i for i in disassemble("objdump", file) if start <= i.address < start + size]
    chains = find_nest(counting_loops(insns))
    if len(chains) != 1:
        fail(f"{file} {symbol}: not one nest of counting loops")
    return [f"{i.mnemonic} {i.operands}".strip() for i in chains[0][3].body]


def check(program, counters, storage=None, checked=False, objdump="objdump", kernel=None):
    """The verdict on PROGRAM's loops. counters: "registers" or "memory"; storage: None, "program" or
    "stack"; kernel: (file, symbol) whose innermost loop the program's must be, or None."""
    try:
        return _check(program, counters, storage, checked, objdump, kernel)
    except LoopFailure as failure:
        return Verdict(program, False, failure.message, failure.insns)


def _check(program, counters, storage, checked, objdump, kernel):
    insns = disassemble(objdump, program)
    chains = find_nest(counting_loops(insns))
    if len(chains) != 1 or len(chains[0]) != 4:
        fail(f"expected one nest of exactly four counting loops, found {[len(c) for c in chains]}")
    nest = chains[0]
    memory_counters = set()
    for level, loop in enumerate(nest, start=1):
        inner = nest[level] if level < 4 else None
        part = own_part(loop, inner)
        if counters == "registers":
            check_register_level(part, level)
        else:
            memory_counters.add(check_memory_level(part, level))
    if counters == "memory" and len(memory_counters) != 4:
        fail(f"the four levels do not count four counters in memory: {sorted(memory_counters)}")
    # Addressed through the stack or frame pointer of any width: %sp/%bp, %esp/%ebp, %rsp/%rbp.
    in_frame = {c for c in memory_counters if re.search(r"\(%[er]?[sb]p\b", c)}
    if storage == "stack" and in_frame != memory_counters:
        fail(f"the counters are not in the stack frame: {sorted(memory_counters - in_frame)}")
    if storage == "program" and in_frame:
        fail(f"the counters are not at program level: {sorted(in_frame)}")
    check_innermost(nest[3], counters, checked, insns)
    if kernel:
        difference = form_difference([f"{i.mnemonic} {i.operands}".strip() for i in nest[3].body], kernel_loop(*kernel))
        if difference:
            fail(f"the innermost loop is not the kernel's {kernel[1]}: {difference}", *nest[3].body)

    # The round loop: a backward branch around the nest whose closing test compares with 20.
    outer = nest[0]
    rounds = [i for k, i in enumerate(insns) if i.target is not None and i.target < outer.first and i.address > outer.last
              and i.mnemonic.startswith("j") and any(re.match(r"\$0x14,", p.operands) for p in insns[k - 3 : k])]
    if not rounds:
        fail("no loop of 20 rounds around the counting loops")
    return Verdict(program, True, f"{program}: four nested counting loops at {outer.first:#x}..{outer.last:#x}",
                   tuple(str(i) for i in nest[3].body), (outer.first, outer.last))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="bench/check-loops", description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--counters", choices=["registers", "memory"], required=True)
    parser.add_argument("--storage", choices=["program", "stack"])
    parser.add_argument("--checked", action="store_true")
    parser.add_argument("--objdump", default="objdump", help="the command and flags that disassemble PROGRAM")
    parser.add_argument("--kernel", nargs=2, metavar=("FILE", "SYMBOL"),
                        help="and the innermost loop is this kernel's, instruction for instruction and operand kind "
                             "for operand kind (register, immediate, relative to the instruction pointer, absolute, "
                             "in the stack frame)")
    args = parser.parse_args(argv)

    verdict = check(args.program, args.counters, args.storage, args.checked, args.objdump, args.kernel)
    print(verdict.line())
    if not verdict.ok:
        for insn in verdict.instructions:
            print("   ", insn)
    return 0 if verdict.ok else 1


if __name__ == "__main__":
    sys.exit(main())
