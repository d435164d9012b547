#!/usr/bin/env python3
"""Makes this folder's archives of schema version 1, with the rvarchive that wrote that version
(commit db3e640, built apart), and what that rvarchive reads of them:

  make.py OLD_RVARCHIVE SAMPLE_DIR

KIND.sql is each database's dump (sqlite, postgresql); KIND.export.json, KIND.list.txt and
KIND.show.txt the old program's export, list and every result's show of it. The migration test
loads a dump and expects the new program to read the same.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "python"))
from runvell import archive_support as support  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OLD, SAMPLES = sys.argv[1], sys.argv[2]


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as report:
        return report.read()


# (file name, bytes, machine, notes): a report of each kind, machines in and beyond ASCII.
REPORTS = [
    ("rvtext32.txt", sample("rvtext32.txt"), "Pentium 90", ""),
    ("rvtext16.txt", sample("rvtext16.txt"), "Ébène 486 under DOSBox", "cycles=max"),
    ("memo.txt", b"Memo1\r\n" + sample("rvtext32.txt") * 2, "ÉBÈNE 486", ""),
    ("utf16.txt", b"\xff\xfe" + sample("rvtext32mem.txt").decode().encode("utf-16-le"), "Straße 1", "\"quoted\", notes"),
]


def fill(db, folder):
    for name, data, machine, notes in REPORTS:
        path = os.path.join(folder, name)
        with open(path, "wb") as report:
            report.write(data)
        subprocess.run([OLD, "add", name, "--machine", machine, "--notes", notes, "--db", db], check=True,
                       capture_output=True, cwd=folder)
    subprocess.run([OLD, "token", "add", "lab", "--db", db], check=True, capture_output=True)
    subprocess.run([OLD, "token", "add", "gone", "--db", db], check=True, capture_output=True)
    subprocess.run([OLD, "token", "revoke", "gone", "--db", db], check=True, capture_output=True)


def save_reading(db, kind):
    """KIND.export.json, KIND.list.txt and KIND.show.txt as the old program gives them."""
    out = lambda *args: subprocess.run([OLD, *args, "--db", db], check=True, capture_output=True).stdout  # noqa: E731
    shows = b"".join(out("show", str(n)) for n in range(1, len(REPORTS) + 1))
    for name, data in {"export.json": out("export", "--format", "json"), "list.txt": out("list"), "show.txt": shows}.items():
        with open(os.path.join(HERE, kind + "." + name), "wb") as file:
            file.write(data)


def main():
    support.write_dumps(fill, HERE, save_reading)


if __name__ == "__main__":
    main()
