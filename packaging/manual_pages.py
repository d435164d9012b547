"""The manual page of each benchmark program in the Linux bundles, made of its row of the programs
table (deliverables.json): what the program stands in for, how it counts, its report, its exit
status and errors. The programs take no options, so there is no --help for help2man to read."""

# Each stamp style, by the clock's resolution where it shows: what it is, and a start line and
# round 1's line written in it, as that clock can give them.
STAMPS = {
    ("plain", "milliseconds"): ("plain: no leading zeros, and milliseconds after the full stop (in 10:52:35.77 "
                                "the seconds are 35.077)", "Start ....  10:52:33.495", "1.  10:52:35.77"),
    ("plain", "hundredths"): ("plain: no leading zeros, and milliseconds after the full stop, each a multiple of "
                              "10 as the clock reads hundredths (in 10:52:35.70 the seconds are 35.070)",
                              "Start ....  10:52:33.490", "1.  10:52:35.70"),
    ("padded", "hundredths"): ("padded: two digits a field, and hundredths of a second after the full stop (in "
                               "10:52:35.07 the seconds are 35.07)", "Start ....  10:52:33.49", "01.  10:52:35.07"),
}
COUNTERS = {
    "program": "Its five counters are variables in static storage: every increment reads the byte from memory, "
               "adds one and writes it back before the comparison.",
    "registers": "Its counters are locals of the run, which the compiler keeps in registers.",
    "stack": "Its counters are locals of the run, in its stack frame.",
}
CHECKED = ("Every increment is a checked addition: an overflow stops the program with run-time error 215, a "
           "result past 255 with run-time error 201.")
# How a run-time error is reported, by the row's errors kind, and what stands in for the real
# platform's report of it on Linux.
ERRORS = {
    "stderr": 'one line on standard error, "{name}: Runtime error N at SSSS:OOOO: " and what N means, as the '
              "32-bit Windows console program writes it",
    "stdout": '"Runtime error N at SSSS:OOOO." and CR LF on standard output, in one write, as the DOS program '
              "writes it",
    "stdout-by-character": '"Runtime error N at SSSS:OOOO." and CR LF on standard output, one character a write, '
                           "as the DOS program writes it",
}
TOOLS = "rvreport(1), rvarchive(1)"
# Where the release holds the real program of each platform.
REAL_PROGRAM_BUNDLES = {
    "win32": "the Windows zip",
    "dos": "the DOS zip and the floppy image",
    "dpmi": "the DOS zip and the floppy image",
    "win16": "the Windows zip (WIN16) and the floppy image",
}


def real_program(row):
    """The real program as its users know it: "rvtext32.exe (32-bit Windows console)"."""
    return f"{row['short_name'] or row['name'] + '.exe'} ({row['system']})"


def roff(text):
    """Text as a roff line: backslashes and minus signs escaped, no line starting with a control."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def paragraphs(*texts):
    return "".join(".PP\n" + roff(text) + "\n" for text in texts)


def text_program(row):
    stamps, start, first = STAMPS[row["stamps"], row["clock"]]
    report = paragraphs(
        "The report is 22 lines: the start line, one line after each of the 20 rounds, and the end line, each a "
        f'label and the time of day, as "{start}", "{first}" (round 1) and "End..  " with the last stamp.',
        f"The stamps are {stamps}. Round n took the time of its line minus the time of the line above it; "
        "rvreport(1) does the subtraction and compares reports.")
    if row["errors"] == "message-box":
        description = paragraphs(
            f"The Linux stand-in of {real_program(row)}: a Windows task that has no text window, so that its first line has nowhere to go. It stops at its first line "
            "with run-time error 105 (file not open for output), which Windows shows in a message box; here the "
            'box\'s text, "Runtime error 105 at SSSS:OOOO.", goes to standard error, and standard output is never '
            "opened. That is what it is for: it shows how such a task fails.")
        exit_status = (".TP\n.B 105\nalways: the report had nowhere to go (standard output is never opened).\n")
        return description, "", exit_status
    description = paragraphs(
        "A speed benchmark: it counts 20 rounds of four nested 8-bit loops of 255 steps each and writes the time "
        "of day before the first round, after every round and at the end, to standard output. Then it waits for "
        "Enter (the end of standard input counts as Enter) and exits.",
        f"It is the Linux stand-in of {real_program(row)}, built from the same core and front end; its clock reads the local time of day in {row['clock']}. "
        + COUNTERS[row["counters"]] + (" " + CHECKED if row["checked"] else ""),
        f"It takes no options and reads no file: keep the report with {row['name']} > report.txt, or "
        f"{row['name']} | tee report.txt to watch it too. A whole run takes half a minute to a few minutes.")
    exit_status = (
        ".TP\n.B 0\nthe run ended normally.\n"
        ".TP\n.B 101\nwriting the report failed: the disk is full, or fewer bytes were written than asked.\n"
        ".TP\n.B 104\nreading the final line failed: standard input is closed, or open for writing only.\n"
        ".TP\n.B 105\nwriting the report failed: standard output is closed, or open for reading only.\n"
        + (".TP\n.B 201, 215\na checked addition failed: 201 a result past 255, 215 an overflow.\n"
           if row["checked"] else "")
        + ".TP\n.I N\nanother failed write or read, with the system's error number N (errno).\n"
        + paragraphs(f"A run-time error is reported as {ERRORS[row['errors']].format(name=row['name'])}, and the "
                     "program ends with N as its exit status. SSSS:OOOO is the address of the failed check relative "
                     "to the program's load address, the offset depending on the build."))
    return description, report, exit_status


def window_program(row):
    description = paragraphs(
        f'Shows the window "{row["caption"]}", a memo and a Start button: the Linux stand-in, built with Qt 6, of '
        f"{real_program(row)}. Nothing runs at start-up. "
        "Each click on Start performs one run of the speed benchmark (20 rounds of four nested 8-bit loops of "
        "255 steps each) and appends its 22 lines to the memo, which is never cleared; the window handles its "
        "messages between lines, never during a round. A click during a run nests a complete second run after "
        "the current line; closing the window during a run takes effect when the run is over.",
        f"Its clock reads the local time of day in {row['clock']}. " + COUNTERS[row["counters"]],
        "Tab and Shift+Tab move between the memo and Start; Enter or Space on Start clicks it. Copy the report "
        "out with Ctrl+A and Ctrl+C and save it to a file for rvreport(1).")
    stamps, start, _ = STAMPS[row["stamps"], row["clock"]]
    report = paragraphs(
        f'Each run is 22 lines: "{start}", one line after each of the 20 rounds and the end line. The stamps '
        f"are {stamps}. A round that held a nested run holds that run's time too.")
    exit_status = (".TP\n.B 0\nthe window was closed.\n"
                   + paragraphs("It needs a display (X11 or Wayland) and Qt 6 Widgets; without a display Qt says so "
                                "on standard error and the program ends with a status other than 0."))
    return description, report, exit_status


def page(row, version, summary):
    """The roff source of the manual page of the program of table row `row`."""
    name = row["name"]
    description, report, exit_status = (window_program if row["front_end"] == "window" else text_program)(row)
    # No hyphenation: the program names and commands read as typed.
    return (f'.TH {name.upper()} "1" "" "{name} {version}" "Runvell"\n.nh\n'
            f".SH NAME\n{roff(name)} \\- {roff(summary)}\n"
            f".SH SYNOPSIS\n.B {roff(name)}\n"
            f".SH DESCRIPTION\n{description}"
            + (f".SH THE REPORT\n{report}" if report else "")
            + f".SH EXIT STATUS\n{exit_status}"
            f".SH PLATFORM\n" + paragraphs(
                f"Linux (x86-64), Debian 12 or later, standing in for {real_program(row)}, which is in "
                f"{REAL_PROGRAM_BUNDLES[row['platform']]} of the release; the stand-in's figures are Linux's, not "
                "its platform's.")
            + f".SH SEE ALSO\n{roff(TOOLS)}; the bundle's share/doc/runvell/README\n")


def summary(row):
    """The manual page's one-line summary."""
    if row["front_end"] == "window":
        return f"the Runvell benchmark's window \"{row['caption']}\", standing in for {real_program(row)}"
    if row["errors"] == "message-box":
        return f"the Runvell task that stops at its first line with error 105, standing in for {real_program(row)}"
    return f"the Runvell speed benchmark, standing in for {real_program(row)}"
