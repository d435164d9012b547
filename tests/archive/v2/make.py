#!/usr/bin/env python3
"""Makes this folder's archives of schema version 2, with the rvarchive that wrote that version
(commit b1c0660, built apart), as each database's dump:

  make.py OLD_RVARCHIVE SAMPLE_DIR

The processors are recorded in the ways that rvarchive recorded them: --this-machine's fields (the
brand text alone as the name), add-results' (the name with its family, model and stepping after
it), a session that kept the brand text alone, and a brand text padded with spaces. The migration
test loads a dump and expects one processor where there were two names for one chip.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "python"))
from runvell import archive_support as support  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OLD, SAMPLES = sys.argv[1], sys.argv[2]

# (file, sample, --processor as the old rvarchive was given it or made it)
REPORTS = [
    ("rvtext32.txt", "rvtext32.txt", "vendor=AuthenticAMD; family=25; model=1; stepping=1; microcode=0x1000065; name=AMD EPYC"),
    ("rvtext32mem.txt", "rvtext32mem.txt", "vendor=AuthenticAMD; family=25; model=1; stepping=1; microcode=0x1000065; "
                        "name=AMD EPYC (family 25 model 1 stepping 1)"),
    ("rvtext16.txt", "rvtext16.txt", "AMD EPYC"),
    ("noted.txt", "rvtext32.txt", "vendor=GenuineIntel; family=6; model=158; stepping=10; name=Intel(R) Core(TM)  i7-8700 CPU"),
]


def fill(db, folder):
    for name, source, processor in REPORTS:
        with open(os.path.join(SAMPLES, source), "rb") as sample, open(os.path.join(folder, name), "wb") as report:
            report.write((b"Noted before the run.\r\n" if name != source else b"") + sample.read())
        subprocess.run([OLD, "add", name, "--machine", "lab " + name, "--processor", processor, "--db", db], check=True,
                       capture_output=True, cwd=folder)


def main():
    support.write_dumps(fill, HERE)


if __name__ == "__main__":
    main()
