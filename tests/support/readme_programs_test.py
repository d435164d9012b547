#!/usr/bin/env python3
"""The README's table of programs lists exactly the deliverables table's programs, in its order,
with the same settings.

  readme_programs_test.py BUILD_DIR README.md
"""
import os
import re
import sys

from runvell import deliverables

COUNTERS = {"program": "program-level (memory)", "registers": "run-local, in registers",
            "stack": "run-local, in the stack frame"}
COLUMNS = ["program", "platform", "stamps", "counters", "checked arithmetic", "I/O checks a line"]


def readme_rows(path):
    """The rows of the first table under "## The programs", as lists of cells."""
    with open(path, encoding="utf-8") as readme:
        text = readme.read()
    section = text.split("\n## The programs\n", 1)[1].split("\n## ", 1)[0]
    table = [line for line in section.splitlines() if line.startswith("|")]
    header = [cell.strip() for cell in table[0].strip("|").split("|")]
    if header != COLUMNS:
        sys.exit(f"FAIL: the README's table has the columns {header}, not {COLUMNS}")
    rows = [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in table[2:]]
    for row in rows:
        # The platform may name the program's file there: "16-bit Windows 3.1, window (`RVWIN16.EXE`)".
        row[1] = re.sub(r" \(`[^`]+`\)$", "", row[1])
    return rows


def expected_row(row):
    stamps = row.stamps
    if stamps == "plain" and row.clock == "hundredths":
        stamps += ", milliseconds a multiple of 10"
    checks = "–" if row.checks is None else str(row.checks)
    return [f"`{row.name}`", row.system, stamps, COUNTERS[row.counters], "yes" if row.checked else "no", checks]


def main():
    manifest = deliverables.load_manifest(sys.argv[1])
    expected = [expected_row(row) for row in manifest.table]
    seen = readme_rows(sys.argv[2])
    faults = []
    for want in expected:
        have = next((r for r in seen if r[0] == want[0]), None)
        if have is None:
            faults.append(f"{want[0]} is missing")
        elif have != want:
            faults += [f"{want[0]}: {column} is {h!r}, the table says {w!r}"
                       for column, h, w in zip(COLUMNS, have, want) if h != w]
    names = [r[0] for r in expected]
    faults += [f"{r[0]} is not in the deliverables table" for r in seen if r[0] not in names]
    if not faults and [r[0] for r in seen] != names:
        faults.append(f"the order is {[r[0] for r in seen]}, the table's is {names}")
    if faults:
        sys.exit("FAIL: the README's table of programs differs from cmake/Deliverables.cmake:\n  " + "\n  ".join(faults))
    print(f"ok: the README lists the {len(expected)} programs of the table")


if __name__ == "__main__":
    main()
