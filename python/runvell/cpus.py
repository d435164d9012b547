"""The CPUs a duet runs on: two quiet ones that share as little as this machine shows of its
topology (a core's hardware threads first, then a second-level cache, then a last-level cache,
then a package), and a third, the benchmark's own, for everything else it runs. The two are
swapped from pair to pair, so that a difference between them reaches the program and the kernel
alike.

What a machine shows of itself is Linux's /sys/devices/system/cpu; a virtual machine shows what
its host gives it (this project's measuring machine, a KVM guest, shows 15 CPUs of one thread each,
each with a second-level cache of its own and one last-level cache for all), not where its CPUs
really run.
"""
import itertools
import os

from . import quiet

SYSFS = "/sys/devices/system/cpu"
# What two CPUs may share, the most costly to share first: a core (its hardware threads), a
# second-level cache, a last-level cache, a package.
SHARED = ("core", "l2", "l3", "package")


def read(path):
    try:
        with open(path) as file:
            return file.read().strip()
    except OSError:
        return None


def cpu_list(text):
    """The CPUs of a list such as 0-3,8,10-11."""
    cpus = set()
    for part in (text or "").split(","):
        if part:
            low, _, high = part.partition("-")
            cpus.update(range(int(low), int(high or low) + 1))
    return frozenset(cpus)


def cache_sharing(cpu, level, root=SYSFS):
    """The CPUs that share `cpu`'s unified or data cache of `level`, or None when not shown."""
    for index in sorted(os.listdir(os.path.join(root, f"cpu{cpu}", "cache")) if os.path.isdir(
            os.path.join(root, f"cpu{cpu}", "cache")) else []):
        folder = os.path.join(root, f"cpu{cpu}", "cache", index)
        if read(os.path.join(folder, "level")) == str(level) and read(os.path.join(folder, "type")) in ("Unified", "Data"):
            return cpu_list(read(os.path.join(folder, "shared_cpu_list")))
    return None


def topology(cpus, root=SYSFS):
    """{cpu: {"core", "l2", "l3", "package": the CPUs it shares each with, itself included}}; what
    the machine does not show is taken as shared with no other CPU."""
    shown = {}
    for cpu in cpus:
        topo = os.path.join(root, f"cpu{cpu}", "topology")
        package = read(os.path.join(topo, "physical_package_id"))
        shown[cpu] = {"core": cpu_list(read(os.path.join(topo, "thread_siblings_list"))) or frozenset({cpu}),
                      "l2": cache_sharing(cpu, 2, root) or frozenset({cpu}),
                      "l3": cache_sharing(cpu, 3, root) or frozenset({cpu}),
                      "package": frozenset(c for c in cpus if package is not None and read(
                          os.path.join(root, f"cpu{c}", "topology", "physical_package_id")) == package) or frozenset({cpu})}
    return shown


def shared(a, b, shown):
    """What CPUs a and b share, the most costly first: a tuple of SHARED's names."""
    return tuple(name for name in SHARED if b in shown[a][name])


def cost(a, b, shown):
    """Sharing a core outweighs everything below it, and so on down."""
    return sum(2 ** (len(SHARED) - i) for i, name in enumerate(SHARED) if b in shown[a][name])


def choose(busy, shown):
    """(first, second, home): of the CPUs in `busy` (each one's busy share), the pair that shares
    the least, the quietest such pair; home is the quietest CPU left, None on a two-CPU machine."""
    cpus = sorted(busy)
    if len(cpus) < 2:
        raise ValueError("a duet needs two CPUs; this process may use one")
    first, second = min(itertools.combinations(cpus, 2),
                        key=lambda pair: (cost(pair[0], pair[1], shown), busy[pair[0]] + busy[pair[1]], pair))
    rest = [cpu for cpu in cpus if cpu not in (first, second)]
    home = min(rest, key=lambda cpu: (busy[cpu], cpu)) if rest else None
    return first, second, home


def duet_cpus(cpus, fixed=None, seconds=1.0):
    """choose() over the CPUs this process may use, each one's business measured over `seconds`;
    `fixed` (two CPUs) taken as given."""
    shown = topology(cpus)
    busy = quiet.cpu_busy(cpus, seconds)
    if fixed:
        first, second = fixed
        rest = [cpu for cpu in sorted(cpus) if cpu not in fixed]
        return first, second, (min(rest, key=lambda cpu: (busy[cpu], cpu)) if rest else None), shared(first, second, shown)
    first, second, home = choose(busy, shown)
    return first, second, home, shared(first, second, shown)


def sides(number, first, second):
    """(the program's CPU, the kernel's CPU) of pair `number`: swapped from pair to pair."""
    return (first, second) if number % 2 == 0 else (second, first)
