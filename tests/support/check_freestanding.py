#!/usr/bin/env python3
"""Fails if freestanding objects, taken together, need anything beyond the run-time and
memcpy/memset.

  check_freestanding.py OBJECT...
"""
import re
import subprocess
import sys

ALLOWED = re.compile(r"^(rv::rt::\w+\(.*\)|memcpy|memset)$")


def symbols(obj, *options):
    """The demangled names nm lists: an address (none when undefined), a type letter, the name."""
    listing = subprocess.run(["nm", "-C", *options, obj], check=True, capture_output=True, text=True).stdout
    return {match.group(1) for match in re.finditer(r"^[0-9a-f]*\s+\S (.+)$", listing, re.M)}


needed, defined = set(), set()
# CMake hands the objects over as one ;-separated list.
for obj in ";".join(sys.argv[1:]).split(";"):
    needed |= symbols(obj, "-u")
    defined |= symbols(obj, "--defined-only")
needed -= defined
extra = sorted(name for name in needed if not ALLOWED.match(name))
if extra:
    sys.exit("FAIL: the freestanding objects need " + ", ".join(extra))
print("ok: the freestanding objects need only " + ", ".join(sorted(needed)))
