#!/usr/bin/env python3
"""Makes the package and checks that it holds exactly the named files, each PE32 program whole.

  check_zip.py BUILD_DIR ZIP FILE...
"""
import os
import subprocess
import sys
import zipfile

build_dir, name, expected = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
subprocess.run(["cmake", "--build", build_dir, "--target", "package"], check=True, stdout=subprocess.DEVNULL)
with zipfile.ZipFile(os.path.join(build_dir, name)) as archive:
    files = {os.path.basename(n): n for n in archive.namelist() if not n.endswith("/")}
    if sorted(files) != expected:
        sys.exit(f"FAIL: the zip holds {sorted(files)}, not {expected}")
    for file, path in files.items():
        data = archive.read(path)
        if file.endswith(".exe"):
            pe = int.from_bytes(data[0x3C:0x40], "little")
            if data[:2] != b"MZ" or data[pe : pe + 6] != b"PE\0\0\x4c\x01":
                sys.exit(f"FAIL: {file} is not a 32-bit Windows program")
            if data != open(os.path.join(build_dir, file), "rb").read():
                sys.exit(f"FAIL: {file} in the zip differs from the build")
print(f"ok: {name} holds {', '.join(expected)}")
