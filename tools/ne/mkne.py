#!/usr/bin/env python3
"""Writes a 16-bit Windows NE executable from a program linked by runtime/win16/ne.ld.

  mkne.py --module NAME [--description TEXT] [--stack BYTES] [--min-heap BYTES] ELF OUT

The linked ELF file holds one image at offsets 0 to __image_end (code, constants, data; the first
16 bytes are zero), its BSS up to __bss_end, and two sections that are not loaded: .ne_imports, one
record per far call to Windows (the address of its FFFF:FFFF far pointer, the ordinal, the module
name), and .ne_exports (an address and a name each). The NE file it writes:

  MZ stub          a DOS program that says the program needs Windows; its header's word at 3Ch
                   is the NE header's file offset
  NE header        64 bytes; table offsets count from the NE header, except the non-resident names
                   table's, which counts from the start of the file
  segment table    8 bytes a segment: file offset in 16-byte units, bytes in the file, flags,
                   bytes to allocate. Segment 1 (CODE) and segment 2 (DATA, the automatic data
                   segment DGROUP) are the same bytes of the file, so code and data offsets agree;
                   DGROUP then holds the BSS, the stack and the local heap, the stack's top given by
                   SS:SP = 2:0 (the loader puts it after the BSS and the stack's size)
  resource table   empty
  resident names   the module name (ordinal 0) and each export's name with its ordinal
  module references one word a module: the offset of its name in the imported names table
  imported names   a zero byte, then each module's name, length first
  entry table      one bundle of the exports, fixed entries in segment 1, or nothing
  non-resident names the description (ordinal 0)
  segment 1 data   the image, then its relocation records: a count, then 8 bytes a record:
                   far pointer (3), import by ordinal (1), the offset of the far pointer, the
                   module's number in the module references, the ordinal. A record without the
                   additive flag starts a chain through the patched word, ended by FFFFh: each call
                   site's placeholder offset is FFFFh, so each chain is that one site.

The tables are written in the order the loaders read their sizes from: segment table, resource
table, resident names, module references, imported names, entry table. The whole of DGROUP (image,
BSS, stack and the smallest local heap) must fit in 64 KiB with room to spare: the local heap, for
the EDIT controls that keep their text there, gets what is left below DATA_SEGMENT_SIZE. The loader
adds the three sizes in 16 bits and KERNEL's local heap adds its own arena headers and rounding:
all of it 64 KiB exactly wraps to 0, so 4 KiB of the segment are left to those (and to the
heap's growth where Windows can grow the segment). Exit code 1 with a message when it does
not fit or the ELF file is not one this tool can write.
"""
import argparse
import struct
import sys

DATA_SEGMENT_SIZE = 0xF000  # what the NE asks for DGROUP: code and data, stack and local heap
ALIGNMENT_SHIFT = 4  # file offsets of segments in 16-byte units
CODE_FLAGS = 0x0140  # code, preloaded, has relocations
DATA_FLAGS = 0x0041  # data, preloaded
MODULE_FLAGS = 0x034A  # instance data, protected mode only, 386 instructions; a windowed application
WINDOWS_VERSION = 0x030A  # 3.10
FAR_POINTER = 3
IMPORT_ORDINAL = 1
DOS_STUB_MESSAGE = b"This program requires Microsoft Windows.\r\n$"


class Failure(Exception):
    pass


class Elf:
    """The parts of a 32-bit little-endian ELF file this tool reads: sections and symbols."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x7fELF" or self.data[4] != 1 or self.data[5] != 1:
            raise Failure(f"{path} is not a 32-bit little-endian ELF file")
        shoff, = struct.unpack_from("<I", self.data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", self.data, 0x2E)
        raw = [struct.unpack_from("<IIIIIIIIII", self.data, shoff + i * shentsize) for i in range(shnum)]
        names = raw[shstrndx]
        self.sections = {}
        for name, kind, flags, address, offset, size, link, *_ in raw:
            self.sections[self.string(names[4] + name)] = (kind, flags, address, offset, size, link)
        self.symbols = {}
        if ".symtab" in self.sections:
            _, _, _, offset, size, link = self.sections[".symtab"]
            strings = raw[link][4]
            for at in range(offset, offset + size, 16):
                name, value = struct.unpack_from("<II", self.data, at)
                if name:
                    self.symbols[self.string(strings + name)] = value

    def string(self, at):
        return self.data[at:self.data.index(b"\0", at)].decode()

    def contents(self, name):
        kind, _, _, offset, size, _ = self.sections.get(name, (0, 0, 0, 0, 0, 0))
        return b"" if kind == 8 else self.data[offset:offset + size]  # SHT_NOBITS has none

    def symbol(self, name):
        if name not in self.symbols:
            raise Failure(f"the linked program has no symbol {name}: was it linked with ne.ld?")
        return self.symbols[name]

    def image(self, end):
        """The loaded bytes from offset 0 to `end`, from every allocated section with contents."""
        image = bytearray(end)
        for kind, flags, address, offset, size, _ in self.sections.values():
            if flags & 2 and kind != 8 and size:  # SHF_ALLOC, not SHT_NOBITS
                if address + size > end:
                    raise Failure(f"a loaded section at {address:#x} lies beyond the image's end {end:#x}")
                image[address:address + size] = self.data[offset:offset + size]
        return bytes(image)


def records(blob, fields):
    """Splits .ne_imports / .ne_exports: fixed fields (struct format), then a NUL-terminated name."""
    size = struct.calcsize(fields)
    at = 0
    while at < len(blob):
        values = struct.unpack_from(fields, blob, at)
        end = blob.index(b"\0", at + size)
        yield (*values, blob[at + size:end].decode())
        at = end + 1


def pascal_string(text):
    data = text.encode("ascii")
    if len(data) > 255:
        raise Failure(f"name too long for an NE table: {text}")
    return bytes([len(data)]) + data


def align(value, unit):
    return (value + unit - 1) // unit * unit


def dos_stub():
    code = bytes([0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21])
    body = code + DOS_STUB_MESSAGE
    size = align(0x40 + len(body), 16)
    header = bytearray(0x40)
    struct.pack_into("<2sHHHHHHHHHHHHH", header, 0, b"MZ", size % 512, (size + 511) // 512, 0, 4, 0, 0xFFFF,
                     0, 0xB8, 0, 0, 0, 0x40, 0)
    struct.pack_into("<I", header, 0x3C, size)
    return (bytes(header) + body).ljust(size, b"\0")


def write_ne(elf, module, description, stack, min_heap):
    image_end = elf.symbol("__image_end")
    bss_end = elf.symbol("__bss_end")
    entry = elf.symbol("_start")
    image = elf.image(image_end)
    dgroup = align(max(bss_end, image_end), 16)
    heap = DATA_SEGMENT_SIZE - dgroup - stack
    if heap < min_heap:
        raise Failure(f"{module} does not fit in 64 KiB with room to spare: code and data {dgroup:#x} bytes + stack {stack:#x} + local "
                      f"heap of at least {min_heap:#x} = {dgroup + stack + min_heap:#x} bytes, over "
                      f"{DATA_SEGMENT_SIZE:#x} by {dgroup + stack + min_heap - DATA_SEGMENT_SIZE:#x}")

    imports = list(records(elf.contents(".ne_imports"), "<IH"))
    exports = list(records(elf.contents(".ne_exports"), "<I"))
    modules = []
    for site, _, name in imports:
        if name not in modules:
            modules.append(name)
        if site + 4 > image_end or image[site:site + 4] != b"\xff\xff\xff\xff":
            raise Failure(f"the far call to {name} at {site:#x} has no FFFF:FFFF placeholder")
    for address, name in exports:
        if address >= image_end:
            raise Failure(f"export {name} at {address:#x} lies outside the code")

    resident = pascal_string(module.upper()) + struct.pack("<H", 0)
    for ordinal, (_, name) in enumerate(exports, 1):
        resident += pascal_string(name.upper()) + struct.pack("<H", ordinal)
    resident += b"\0"
    imported_names = b"\0"
    references = b""
    for name in modules:
        references += struct.pack("<H", len(imported_names))
        imported_names += pascal_string(name)
    entries = b""
    if exports:
        entries = bytes([len(exports), 1]) + b"".join(struct.pack("<BH", 1, address) for address, _ in exports)
    entries += b"\0"
    nonresident = pascal_string(description) + struct.pack("<H", 0) + b"\0"

    stub = dos_stub()
    segment_table_at = 0x40
    resource_at = segment_table_at + 2 * 8
    resident_at = resource_at
    references_at = resident_at + len(resident)
    imported_at = references_at + len(references)
    entries_at = imported_at + len(imported_names)
    nonresident_at = len(stub) + entries_at + len(entries)
    segment_at = align(nonresident_at + len(nonresident), 1 << ALIGNMENT_SHIFT)
    sector = segment_at >> ALIGNMENT_SHIFT
    if sector > 0xFFFF:
        raise Failure("the tables are too large for the segment's file offset")

    header = b"".join([
        struct.pack("<2sBBHHI", b"NE", 5, 10, entries_at, len(entries), 0),
        struct.pack("<HHHH", MODULE_FLAGS, 2, heap, stack),  # flags, DGROUP, local heap, stack
        struct.pack("<HHHH", entry, 1, 0, 2),  # CS:IP = 1:_start, SS:SP = 2:0
        struct.pack("<HHH", 2, len(modules), len(nonresident)),
        struct.pack("<HHHHHI", segment_table_at, resource_at, resident_at, references_at, imported_at, nonresident_at),
        struct.pack("<HHHBB", 0, ALIGNMENT_SHIFT, 0, 2, 0),  # no movable entries, no resources, Windows
        struct.pack("<HHHH", 0, 0, 0, WINDOWS_VERSION),
    ])
    assert len(header) == 0x40
    segments = struct.pack("<HHHH", sector, len(image), CODE_FLAGS, len(image))
    segments += struct.pack("<HHHH", sector, len(image), DATA_FLAGS, dgroup)
    relocations = struct.pack("<H", len(imports))
    for site, ordinal, name in imports:
        relocations += struct.pack("<BBHHH", FAR_POINTER, IMPORT_ORDINAL, site, modules.index(name) + 1, ordinal)

    out = bytearray(stub)
    out += header + segments + resident + references + imported_names + entries
    assert len(out) == nonresident_at
    out += nonresident
    out = out.ljust(segment_at, b"\0")
    out += image + relocations
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module", required=True, help="the module name")
    parser.add_argument("--description", default="", help="the non-resident description")
    parser.add_argument("--stack", type=lambda s: int(s, 0), default=0x7000,
                        help="bytes of stack (a click in a window nests a whole run on it)")
    parser.add_argument("--min-heap", type=lambda s: int(s, 0), default=0x1000, help="least bytes of local heap")
    parser.add_argument("elf")
    parser.add_argument("out")
    args = parser.parse_args()
    try:
        ne = write_ne(Elf(args.elf), args.module, args.description, args.stack, args.min_heap)
    except (Failure, OSError) as failure:
        sys.exit(f"mkne: {failure}")
    with open(args.out, "wb") as f:
        f.write(ne)


if __name__ == "__main__":
    main()
