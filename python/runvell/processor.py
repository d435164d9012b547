"""The processor a result set was measured on, as /proc/cpuinfo names it, the folder its set is
kept in, and the name llvm-mca knows it by. What the programs measure depends on it: on AMD family 26 a counter in memory costs
nothing more than one in a register when it is addressed relative to RIP, and several times as
much at an absolute address."""

# The flags that change how the counting loops run: the hypervisor, the vector and bit units, and
# the memory features that bear on a read-modify-write of a byte.
FLAGS = ("hypervisor", "sse4_2", "avx2", "avx512f", "bmi1", "bmi2", "erms", "fsrm", "lahf_lm")
FIELDS = {"vendor_id": "vendor", "cpu family": "family", "model": "model", "stepping": "stepping",
          "microcode": "microcode", "model name": "model_name"}
# llvm-mca's -mcpu for (vendor, family); a processor not named here is modelled as the host's.
MCA_CPUS = {("AuthenticAMD", 23): "znver2", ("AuthenticAMD", 25): "znver3", ("AuthenticAMD", 26): "znver5"}
# What must agree for two rows to be read side by side.
SAME = ("vendor", "family", "model", "stepping", "microcode", "model_name")


def parse(text):
    """The first processor's fields of a /proc/cpuinfo text."""
    cpu = {}
    for line in text.splitlines():
        if not line.strip():
            if cpu:
                break
            continue
        key, _, value = line.partition(":")
        key, value = key.strip(), value.strip()
        if key in FIELDS:
            name = FIELDS[key]
            cpu[name] = int(value) if name in ("family", "model", "stepping") else value
        elif key == "flags":
            present = set(value.split())
            cpu["flags"] = [flag for flag in FLAGS if flag in present]
    return cpu


def this_processor(path="/proc/cpuinfo"):
    try:
        with open(path) as file:
            return parse(file.read())
    except OSError:
        return {}


def mca_cpu(cpu):
    return MCA_CPUS.get((cpu.get("vendor"), cpu.get("family")), "native")


def same(a, b):
    return bool(a) and bool(b) and all(a.get(field) == b.get(field) for field in SAME)


def set_name(cpu):
    """The folder of bench/results that holds this processor's result set."""
    if not cpu.get("vendor") or cpu.get("family") is None:
        return "unknown-processor"
    return f"{cpu['vendor']}-family{cpu['family']}-model{cpu.get('model', 0)}-stepping{cpu.get('stepping', 0)}"


def describe(cpu):
    if not cpu:
        return "not recorded"
    return (f"{cpu.get('model_name', '?')} ({cpu.get('vendor', '?')} family {cpu.get('family', '?')} model "
            f"{cpu.get('model', '?')} stepping {cpu.get('stepping', '?')}, microcode {cpu.get('microcode', '?')})")
