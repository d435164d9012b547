#!/usr/bin/env python3
"""Each benchmark program's manual page against its row of the programs table: exit statuses 201
and 215 on a checked program's page only, the counters' storage that the row gives, and example
stamps each of which the program's clock can write (a clock of hundredths writes plain
milliseconds that are multiples of 10; padded fields are two digits each).

  manual_pages_test.py BUILD_DIR
"""
import os
import re
import sys
import unittest

from runvell import ROOT, deliverables

sys.path.insert(0, os.path.join(ROOT, "packaging"))
import manual_pages  # noqa: E402  (packaging/ holds it beside the bundles that ship its pages)

BUILD_DIR = sys.argv[1]
# What a page says of each storage the table's counters column names; a page says its own row's
# and no other's.
STORAGE = {"program": "static storage", "registers": "in registers", "stack": "in its stack frame"}
STAMP = re.compile(r"\b(\d{1,2}):(\d{1,2}):(\d{1,2})\.(\d{1,3})\b")


def exit_statuses(page):
    """The numbers the page's EXIT STATUS section lists, each .B line's."""
    section = page.split(".SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
    return {int(n) for line in re.findall(r"(?m)^\.B (.+)$", section) for n in re.findall(r"\d+", line)}


class ManualPages(unittest.TestCase):
    def test_each_page_is_true_to_its_row(self):
        manifest = deliverables.load_manifest(BUILD_DIR)
        rows = manifest.table  # every row of the table, whatever this build makes of it
        self.assertEqual({row.checked for row in rows}, {True, False}, "the table has checked and unchecked rows")
        self.assertEqual({row.counters for row in rows}, set(STORAGE), "the table has every storage")
        for row in rows:
            with self.subTest(program=row.name):
                page = manual_pages.page(row, "1.0.0", manual_pages.summary(row))
                words = set(re.findall(r"\d+", page))
                self.assertEqual(("201" in words, "215" in words), (row.checked, row.checked))
                self.assertEqual({201, 215} <= exit_statuses(page), row.checked)
                # The task that stops at its first line counts nothing, so its page names no storage.
                told = {storage for storage, text in STORAGE.items() if text in page}
                self.assertEqual(told, set() if row.errors == "message-box" else {row.counters})

    def test_example_stamps_fit_each_programs_clock(self):
        for row in deliverables.load_manifest(BUILD_DIR).table:
            with self.subTest(program=row.name):
                page = manual_pages.page(row, "1.0.0", manual_pages.summary(row)).replace("\\-", "-")
                for stamp in STAMP.findall(page):
                    if row["stamps"] == "padded":
                        self.assertTrue(all(len(field) == 2 for field in stamp), stamp)
                    elif row["clock"] == "hundredths":
                        self.assertEqual(int(stamp[3]) % 10, 0, ":".join(stamp[:3]) + "." + stamp[3])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
