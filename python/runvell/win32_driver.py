"""What the Windows programs' windows look like through win32_driver.exe under Wine: the driver's
key=value lines and memo read back, the checks of Form1 and of the run-time error's message box,
and the form's test cases that every Windows backend's driver test runs."""
import re

from . import addresses
from .key_cases import CAPTIONS, KEY_CASES, ONE_RUN, PLAIN_LINE, expected_labels, labelled, memo_lines


def properties(output):
    """The driver's key=value lines as a dict (report lines, which may hold "=", left out)."""
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line and not PLAIN_LINE.match(line))


def memo_labels(output):
    """The memo between the driver's memo.begin and memo.end lines: each line's label and the lines."""
    memo = output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]
    assert memo.endswith("\r\n") and "\n" not in memo.replace("\r\n", ""), "every memo line ends in CR LF"
    lines = memo[:-2].split("\r\n")
    labels = []
    for line in lines:
        match = PLAIN_LINE.fullmatch(line)
        assert match, line
        labels.append(match.group(1).rstrip(". "))
    return labels, lines


def check_form_and_one_run(test, code, output, caption, hundredths):
    """What the driver's `form ... 1` saw: Form1's layout, one run in the memo, exit code 0. A clock
    of hundredths gives milliseconds that are multiples of 10."""
    test.assertEqual(code, 0, output)
    seen = properties(output)
    test.assertEqual(seen["form.caption"], caption)
    test.assertEqual(seen["form.bounds"], "200,-2,435,483")
    test.assertEqual(seen["memo.bounds"], "8,8,409,401")
    test.assertEqual(seen["button.bounds"], "152,416,89,33")
    test.assertEqual(seen["button.caption"], "Start")
    test.assertEqual((seen["memo.multiline"], seen["memo.readonly"]), ("1", "0"))
    test.assertEqual((seen["tab.first"], seen["tab.after_memo"]), ("Edit", "Button"))
    test.assertEqual(seen["button.enabled"], "1")
    labels, lines = memo_labels(output)
    test.assertEqual(labels, ONE_RUN)
    if hundredths:
        for line in lines:
            test.assertEqual(int(line.rsplit(".", 1)[1]) % 10, 0, line)
    test.assertTrue(output.rstrip().endswith("exit 0"), output[-200:])


def check_message_box(test, code, output, objdump, image, segment=None):
    """What the driver's `message-box` saw: the system-modal box of run-time error 105 with the stop
    icon, at the address of the check after the start line, and exit code 105 once dismissed. The
    address is 32 bits from the image base, or an offset in the code segment `segment` given."""
    test.assertEqual(code, 0, output)
    seen = properties(output)
    test.assertEqual(seen["box.caption"], "Error", "the system's default caption")
    test.assertEqual(seen["box.owner"], "00000000", "no owner window")
    test.assertEqual(seen["box.topmost"], "1", "system-modal")
    test.assertEqual(seen["box.icon"], "stop")
    test.assertEqual(seen["box.button"], "OK")
    report = re.fullmatch(r"Runtime error 105 at ([0-9A-F]{4}):([0-9A-F]{4})\.", seen["box.text"])
    test.assertIsNotNone(report, seen["box.text"])
    test.assertEqual(output.split()[-2:], ["exit", "105"], "dismissing the box ends the program with 105")
    if segment is None:
        address = int(report.group(1) + report.group(2), 16)
    else:
        test.assertEqual(report.group(1), segment)
        address = int(report.group(2), 16)
    # A return address of CheckIO: the check that failed.
    test.assertTrue(addresses.returns_from_check_io(objdump, image, address),
                    addresses.instruction_before(objdump, image, address))


class FormRuns:
    """Form1 of each windowed program (built with the loop bound of 3), worked by the driver: a test
    case that mixes this in gives windows(), the programs, and drive(*args), a run of the driver."""

    def test_form_properties_and_one_run(self):
        for program in self.windows():
            with self.subTest(program.name):
                code, output = self.drive("form", program.small.file, program.caption, "1")
                check_form_and_one_run(self, code, output, CAPTIONS[program.name], hundredths=program.clock == "hundredths")

    def test_click_during_a_run_nests_a_second_run(self):
        for program in self.windows():
            with self.subTest(program.name):
                code, output = self.drive("form", program.small.file, program.caption, "2")
                self.assertEqual(code, 0, output)
                labels, _ = memo_labels(output)
                # The second click is handled after the first run's start line.
                self.assertEqual(labels, ONE_RUN[:1] + ONE_RUN + ONE_RUN[1:])

    def test_a_run_followed_line_by_line(self):
        # As the benchmark follows a window: each memo line as it appears, then the window closed
        # after a whole run, or the program ended after the lines asked for.
        for program in self.windows():
            for lines, outcome in ((22, "exit 0"), (3, "killed")):
                with self.subTest(program.name, lines=lines):
                    code, output = self.drive("run", program.small.file, program.caption, str(lines))
                    self.assertEqual(code, 0, output)
                    seen = [l[5:] for l in output.splitlines() if l.startswith("line=")]
                    self.assertEqual([PLAIN_LINE.fullmatch(l).group(1).rstrip(". ") for l in seen], ONE_RUN[:lines])
                    self.assertEqual(output.splitlines()[-1], outcome)

    def test_keys(self):
        for program in self.windows():
            for control, keys, expected in KEY_CASES:
                with self.subTest(program.name, focus=control, keys=keys):
                    native = {"Memo1": "Edit", "Button1": "Button"}[control]
                    leaves = "text" if expected_labels(expected) else "nothing"
                    code, output = self.drive("keys", program.small.file, program.caption, native, leaves, *keys)
                    self.assertEqual(code, 0, output[-500:])
                    self.assertIn(f"focus={native}\n", output)
                    memo = output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]
                    self.assertEqual(labelled(memo_lines(memo)), expected_labels(expected), repr(memo[:200]))

    def test_a_memo_out_of_space_refuses_clicks(self):
        # A click after the memo said it is out of space beeps; the run already there stays.
        for program in self.windows():
            with self.subTest(program.name):
                code, output = self.drive("out-of-space", program.small.file, program.caption)
                self.assertEqual(code, 0, output[-500:])
                self.assertEqual(memo_labels(output)[0], ONE_RUN)

    def test_close_during_a_run_ends_the_program_after_it(self):
        for program in self.windows():
            with self.subTest(program.name):
                code, output = self.drive("close-during-run", program.small.file, program.caption)
                self.assertEqual(code, 0, output)
                self.assertIn("window.destroyed=1\n", output)
                # The request was handled after the start line; the window stayed until the end line.
                self.assertEqual(memo_labels(output)[0], ONE_RUN, "the memo when the window went")
                self.assertTrue(output.rstrip().endswith("exit 0"), output[-200:])
