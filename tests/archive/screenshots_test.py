#!/usr/bin/env python3
"""The docs' screenshots of rvarchive's pages are of the pages as they are today: each page served
from a fresh archive of bench/results/ has the digest ./dev screenshots recorded when it made the
picture (docs/screenshots.json), so a change to a page or to the data it shows fails here until
the pictures are made again.

  screenshots_test.py RVARCHIVE
"""
import json
import sys
import unittest

from runvell import screenshots

RVARCHIVE = sys.argv[1]
del sys.argv[1:]


class Screenshots(unittest.TestCase):
    def test_every_picture_shows_the_page_as_it_is_today(self):
        with open(screenshots.MANIFEST) as manifest:
            recorded = json.load(manifest)
        with screenshots.Archive(RVARCHIVE) as archive:
            served = archive.digests()
        self.assertEqual(sorted(recorded), sorted(file for file, _, _ in screenshots.PAGES))
        stale = sorted(file for file in served if served[file] != recorded.get(file))
        self.assertEqual(stale, [], "these pages changed since their screenshots were made: run ./dev screenshots")


if __name__ == "__main__":
    unittest.main(verbosity=2)
