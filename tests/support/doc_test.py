#!/usr/bin/env python3
"""The docs' examples of what a command prints, checked by running the command.

  doc_test.py BUILD_DIR MARKDOWN...

A block of a Markdown file is checked where the line above its opening fence is a comment naming
the command, a shell line run from the checkout with BUILD_DIR's programs first on the path:

    <!-- output of: cd bench/results/AuthenticAMD-family26-model2-stepping1/host && rvreport rvtext32mem.txt rvtext32.txt -->
    ```
    rvtext32mem.txt: 1 run
      ...
    ```

The screenshots ./dev screenshots makes (runvell.screenshots.PAGES) are shown with the alt text
its table gives them.

The block must be what the command prints, line for line, but where it elides: a line that holds
only `...` (indented or not) stands for any number of lines, and `...` inside a line for any text
within it. The command's exit code is not read: an example may show an error.
"""
import os
import re
import subprocess
import sys
import unittest

from runvell import ROOT, screenshots, testing

MARKER = re.compile(r"^<!-- output of: (.+?) -->\s*$")
ARGS = None


def checked_blocks(path):
    """(line number, command, expected lines) of each block of the file a marker names."""
    with open(path) as file:
        lines = file.read().splitlines()
    blocks = []
    for number, line in enumerate(lines):
        marker = MARKER.match(line)
        if not marker:
            continue
        if number + 1 >= len(lines) or not lines[number + 1].startswith("```"):
            raise AssertionError(f"{path}:{number + 1}: the marker is not right above a block's opening fence")
        end = next((k for k in range(number + 2, len(lines)) if lines[k].startswith("```")), None)
        if end is None:
            raise AssertionError(f"{path}:{number + 2}: the block never closes")
        blocks.append((number + 1, marker.group(1), lines[number + 2 : end]))
    return blocks


def pattern(expected):
    """The block as a pattern over the command's whole output, its elisions as wildcards."""
    parts = []
    for line in expected:
        if line.strip() == "...":
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            parts.append(".*?".join(re.escape(piece) for piece in line.split("...")) + r"\n")
    return re.compile("".join(parts) + r"\Z")


def output_of(command, build_dir):
    env = dict(os.environ, PATH=os.path.abspath(build_dir) + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")
    done = subprocess.run(["bash", "-c", command], cwd=ROOT, env=env, capture_output=True, text=True, timeout=60)
    return done.stdout + done.stderr


class Pattern(unittest.TestCase):
    def test_elisions(self):
        block = ["a: 1 run", "  ...", "  min ... s, max ... s", "end"]
        # (output, whether the block shows it)
        cases = [("a: 1 run\n  r 1\n  r 2\n  min 1 s, max 2 s\nend\n", True),
                 ("a: 1 run\n  min 1 s, max 2 s\nend\n", True),
                 ("a: 1 run\n  min 1 s, max 2 s\nend\nmore\n", False),
                 ("a: 2 runs\n  min 1 s, max 2 s\nend\n", False),
                 ("a: 1 run\n  min 1 s\nend\n", False)]
        for output, shown in cases:
            with self.subTest(output=output):
                self.assertEqual(bool(pattern(block).match(output)), shown)


class Docs(unittest.TestCase):
    def test_every_checked_block_is_what_its_command_prints(self):
        found = 0
        for path in ARGS.markdown:
            for number, command, expected in checked_blocks(path):
                found += 1
                with self.subTest(file=os.path.relpath(path, ROOT), line=number, command=command):
                    output = output_of(command, ARGS.build_dir)
                    if not pattern(expected).match(output):
                        self.fail(f"{os.path.relpath(path, ROOT)}:{number}: `{command}` prints\n{output}\n"
                                  f"where the block shows\n" + "\n".join(expected))
        self.assertTrue(found, "no block of the docs is marked to be checked")

    def test_every_screenshot_the_command_makes_is_shown_with_its_alt_text(self):
        # ./dev screenshots makes each file of its table; the docs show it with the table's alt text.
        for file, alt, _ in screenshots.PAGES:
            with self.subTest(file=file):
                shown = []
                for path in ARGS.markdown:
                    with open(path) as page:
                        shown += re.findall(r"!\[([^\]]*)\]\((?:docs/)?" + re.escape(file) + r"\)", page.read())
                self.assertTrue(shown, f"no page of the docs shows {file}")
                self.assertEqual(set(shown), {alt})


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("markdown", nargs="+")
    ARGS, rest = parser.parse_known_args()
    sys.exit(0 if testing.run_tests([sys.argv[0]] + rest) else 1)
