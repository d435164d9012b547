"""Where a run-time error's reported address lies in the program's image: the instruction before
it, read with the build's objdump."""
import re
import subprocess


def address_and_instruction_before(objdump, image, address):
    """The address and text of the instruction just before the one at `address` in the image's
    disassembly, or None when no instruction starts there. Both addresses count from the image base
    where the file has one (a PE program's reports do), as the run-time error reports count them."""
    headers = subprocess.run([*objdump, "-p", image], check=True, capture_output=True, text=True, timeout=60).stdout
    image_base = re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.M)
    base = int(image_base.group(1), 16) if image_base else 0
    listing = subprocess.run([*objdump, "-d", "--no-show-raw-insn", "-w", "-C", image], check=True,
                             capture_output=True, text=True, timeout=60).stdout
    previous = None
    for line in listing.splitlines():
        match = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
        if not match:
            continue
        if int(match.group(1), 16) == address + base:
            return previous
        previous = int(match.group(1), 16) - base, match.group(2)
    return None


def instruction_before(objdump, image, address):
    """The text of the instruction just before the one at `address`, or None when no instruction
    starts there (see address_and_instruction_before)."""
    found = address_and_instruction_before(objdump, image, address)
    return found[1] if found else None


def returns_from_check_io(objdump, image, address):
    """Whether `address` is a return address of a call of CheckIO: the address of a failed check."""
    return re.search(r"call.*CheckIO", instruction_before(objdump, image, address) or "") is not None


