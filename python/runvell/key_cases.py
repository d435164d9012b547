"""What the windowed programs' keys do, one table for every backend's driver, and the memo as the
drivers read it."""
import re

PLAIN_LINE = re.compile(r"(Start \.\.\.\.|End\.\.|\d{1,2}\.)  (\d{1,2}):(\d{1,2}):(\d{1,2})\.(\d{1,3})")
# Each window's caption, as its users know it: the tests hold it literally, never read from the
# table the build reads, so that a caption changed in the table fails them.
CAPTIONS = {"rvwin32": "Runvell (QX)", "rvwin16": "Runvell (QV)"}
ONE_RUN = ["Start"] + [str(n) for n in range(1, 21)] + ["End"]
RUN = object()  # in an expected memo: the 22 lines of one run

# The control that has the focus, the keys then typed, and the memo's lines after them. Tab and
# Shift+Tab go round the two controls and put no character in the memo; Enter and Space click a
# focused Start; Escape does nothing anywhere, and Enter in the memo only breaks its line.
# Ctrl+Home, Ctrl+Shift+End selects the whole memo in every backend (the notes' way to copy a
# report out where Ctrl+A selects nothing), so the key after it replaces everything.
KEY_CASES = [
    ("Memo1", ["x", "return", "x", "ctrl+home", "ctrl+shift+end", "x"], ["x"]),
    ("Memo1", ["tab", "space"], [RUN]),
    ("Memo1", ["shift+tab", "space"], [RUN]),
    ("Button1", ["tab", "x"], ["x"]),
    ("Button1", ["shift+tab", "x"], ["x"]),
    ("Button1", ["return"], [RUN]),
    ("Button1", ["space"], [RUN]),
    ("Button1", ["escape"], []),
    ("Memo1", ["escape"], []),
    ("Memo1", ["return"], [""]),
]


def memo_lines(text):
    """The memo's lines, separated by CR LF (Windows) or LF (a copy of the Qt memo); a line break at
    the end opens no line of its own."""
    lines = text.replace("\r\n", "\n").split("\n") if text else []
    return lines[:-1] if lines and lines[-1] == "" else lines


def labelled(lines):
    """Each report line as its label ("Start", "1" .. "20", "End"), every other line as it is."""
    return [match.group(1).rstrip(". ") if (match := PLAIN_LINE.fullmatch(line)) else line for line in lines]


def expected_labels(expected):
    return [label for item in expected for label in (ONE_RUN if item is RUN else [item])]
