"""Which hand-written kernel a program of the build's manifest is measured against: the one rule
that the session's plan (its timed rows) and the exact work (its counted rows) both call, so a
row's time ratio and its work ratio are always to the same kernel.

The kernel does the program's counting in the program's own form: its counters in registers, in
the program's static storage or in its stack frame, checked or not; the 32-bit Windows programs'
static counters at absolute addresses; the DOS programs' (16-bit code under DOSBox) the 16-bit
kernel, bench/kernel16.S, whose counters are in memory."""

KERNEL_OF_COUNTERS = {"registers": "registers", "program": "memory", "stack": "stack"}
DOSBOX_KERNEL = "dosbox-memory"  # bench/kernel16.S under DOSBox, as runs.json's rows name it


def kernel_of(entry, platform):
    """The kernel of a program (an entry of deliverables.json) built for `platform`."""
    if platform in ("dos", "dpmi"):
        return DOSBOX_KERNEL
    kernel = "checked" if entry.get("checked") else KERNEL_OF_COUNTERS[entry["counters"]]
    if platform == "win32" and kernel in ("memory", "checked"):
        # The 32-bit programs address their static counters absolutely, and on some processors that
        # form costs several times the RIP-relative one: the kernel takes the program's form.
        kernel += "_absolute"
    return kernel
