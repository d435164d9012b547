#!/usr/bin/env python3
"""Fails if freestanding objects need anything beyond the run-time and memcpy/memset.

  check_freestanding.py OBJECT...
"""
import re
import subprocess
import sys

ALLOWED = re.compile(r"^(rv::rt::\w+\(.*\)|memcpy|memset)$")
needed = set()
# CMake hands the objects over as one ;-separated list.
for obj in ";".join(sys.argv[1:]).split(";"):
    listing = subprocess.run(["nm", "-u", "-C", obj], check=True, capture_output=True, text=True).stdout
    needed |= {line.split(None, 1)[1].strip() for line in listing.splitlines() if line.strip()}
extra = sorted(name for name in needed if not ALLOWED.match(name))
if extra:
    sys.exit("FAIL: the freestanding core needs " + ", ".join(extra))
print("ok: the freestanding core needs only " + ", ".join(sorted(needed)))
