#!/usr/bin/env python3
"""Every benchmark program's manual page, made of its row of the programs table: each example stamp
it gives is one the program's clock can write (a clock of hundredths writes plain milliseconds
that are multiples of 10, padded fields of two digits).

  manual_pages_test.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import re
import sys
import unittest

BUILD_DIR, SOURCE_DIR = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE_DIR, "packaging"))
import manual_pages  # noqa: E402

STAMP = re.compile(r"\b(\d{1,2}):(\d{1,2}):(\d{1,2})\.(\d{1,3})\b")


class ManualPages(unittest.TestCase):
    def test_example_stamps_fit_each_programs_clock(self):
        with open(os.path.join(BUILD_DIR, "deliverables.json")) as table:
            rows = json.load(table)["table"]
        for row in rows:
            with self.subTest(row["name"]):
                page = manual_pages.page(row, "1.0", manual_pages.summary(row)).replace("\\-", "-")
                for stamp in STAMP.findall(page):
                    fraction = stamp[3]
                    if row["stamps"] == "padded":
                        self.assertTrue(all(len(field) == 2 for field in stamp), stamp)
                    elif row["clock"] == "hundredths":
                        self.assertEqual(int(fraction) % 10, 0, f"{':'.join(stamp[:3])}.{fraction}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
