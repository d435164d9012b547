#!/usr/bin/env python3
"""The DOS programs' kernel (bench/kernel16.S) runs each counting level's instructions exactly as
every DOS program of this build does, the alignment padding included: under DOSBox, whose clock
counts emulated instructions, one padding instruction more a pass of a level reads as the program
doing less work than its kernel."""
import argparse
import sys
import unittest

from runvell import deliverables, work

ARGS = None


class Levels(unittest.TestCase):
    def test_each_level_as_the_programs(self):
        manifest = deliverables.load_manifest(ARGS.build_dir)
        objdump = " ".join(manifest.objdump)
        kernel = work.level_shapes(work.nest(objdump, ARGS.kernel))
        for program in manifest.programs:
            with self.subTest(program=program.name):
                levels = work.level_shapes(work.nest(objdump, program.shipped.image, bound=program.shipped.bound))
                for depth, (ours, theirs) in enumerate(zip(kernel, levels), start=1):
                    self.assertEqual(ours, theirs, f"level {depth} (1 the innermost) of {ARGS.kernel} "
                                     f"against {program.shipped.image}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--kernel", required=True, help="kernel16.elf")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
