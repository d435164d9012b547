#!/usr/bin/env python3
"""Every program's stamps against the clock: the test reads the local time of day just before and
just after a run of the program's build with a loop bound of 3, and every stamp of the run must lie
between the two readings. The runs take place in a time zone far from UTC, whose hour is neither
UTC's nor the minute's, so a stamp in UTC or with its hour taken from another field is seen.

  clock_test.py --build-dir DIR [--driver WIN32_DRIVER.EXE] [StampsAgainstTheClock|StampsOfFixedReadings]

StampsOfFixedReadings runs each program's fixed-clock build, whose clock gives the readings of
tests/support/fixed_readings.h in turn, and checks its stamps against texts written out here.

Each platform's clock follows the zone of TZ, which this test sets for everything it starts:
  Linux     the programs' localtime_r reads TZ
  Wine      each Windows process takes its local time's bias from TZ, so GetLocalTime and the DOS
            time service of a 16-bit task (DOS3Call, 2Ch) follow it
  DOSBox    sets the DOS clock from the host's local time, to the whole second, when it starts,
            and then counts the BIOS tick (IRQ 0)

Under DOSBox the run must also keep up with the clock: DOSBox runs here at a fixed, slow speed, at
which a bound-3 run takes some ten seconds of emulated time, so its stamps advance and its end
stamp comes within seconds of the reading after the run. A clock that stops while the program
runs, even for the part of the run spent in protected mode, falls behind by seconds.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys
import time
import unittest
import zoneinfo

from runvell import deliverables, platforms, testing

ARGS = None
MANIFEST = None
# Zones without summer time, far from UTC: UTC+13, UTC-10 and UTC+5:45 (whose minute differs from
# UTC's too). The test runs in the first whose hour differs from UTC's and from the minute.
ZONES = ("Pacific/Tongatapu", "Pacific/Honolulu", "Asia/Kathmandu")
# How long the whole test may take, for the zone's hour to stay clear of the minute meanwhile.
TEST_MINUTES = 5
# How far a correct stamp may lie outside the readings: DOSBox's clock starts at the whole second,
# and processes under Wine or DOSBox read the host's clock through their own layers.
MARGIN_SECONDS = 2.0
# The DOS emulators, their emulated speed in these runs (instructions an emulated millisecond), and
# whether a bound-3 run then spans many of the clock's ticks: at DOSBox's slowest it does; at
# DOSBox-X's 5000 the run takes less than a tick, so only its stamps' place between the readings is
# checked there.
DOS_EMULATORS = {"dosbox": (platforms.DosBox, "fixed 10", True), "dosbox-x": (platforms.DosBoxX, "fixed 5000", False)}
# How far DOSBox's end stamp may lie before the reading after the run: its clock starts up to a
# second behind, and DOSBox takes a moment to shut down after the program.
DOSBOX_END_LAG_SECONDS = 3.0
SECONDS_A_DAY = 24 * 60 * 60
# A stamp's fraction: milliseconds in plain style, hundredths in padded style.
FRACTIONS_A_SECOND = {"plain": 1000, "padded": 100}
# The resolution of each target's clock: a reading truncates the time by up to this much. The DOS
# clock counts BIOS ticks of 1/18.2 s.
RESOLUTION_SECONDS = {"milliseconds": 0.001, "hundredths": 0.01, "bios tick": 0.055}


def far_zone():
    """The first of ZONES whose hour, through the minutes the test may take, is neither the hour of
    UTC nor the minute (mod 24): there a stamp in UTC, or whose hour is the minute, is out of range."""
    now = datetime.datetime.now(datetime.timezone.utc)
    for name in ZONES:
        zone = zoneinfo.ZoneInfo(name)
        moments = [now + datetime.timedelta(minutes=k) for k in range(TEST_MINUTES + 1)]
        if all(m.astimezone(zone).hour not in (m.hour, m.astimezone(zone).minute % 24) for m in moments):
            return name
    raise AssertionError(f"every zone of {ZONES} has the hour of UTC or of the minute now")


def memo_lines(driver_output):
    """The memo that win32_driver printed between memo.begin and memo.end, as lines."""
    memo = driver_output.split("memo.begin\n", 1)[1].split("\nmemo.end", 1)[0]
    return memo.split("\r\n")[:-1]


# How each kind of program runs here: a function from the program to the lines it showed.

def text_report(program, build):
    done = subprocess.run(deliverables.program_command(MANIFEST, build.file), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{build.file} ended with {done.returncode}: {done.stderr!r}")
    return done.stdout.decode("ascii").split("\r\n")[:-1]


def dosbox_report(program, build):
    name = os.path.basename(build.file)
    emulator, cycles, _ = DOS_EMULATORS[ARGS.emulator]
    box = emulator({name: build.file}, f"{name} < ENTER.TXT > OUT.TXT", cycles=cycles)
    try:
        code = box.run(timeout=120)
        if code != 0:
            raise AssertionError(f"{name} ended with ERRORLEVEL {code}")
        return box.read("OUT.TXT").decode("ascii").split("\r\n")[:-1]
    finally:
        box.cleanup()


def wine_window_memo(program, build):
    code, output = platforms.run_window_driver(ARGS.driver, "form", build.file, program.caption, "1")
    if code != 0:
        raise AssertionError(f"the driver failed on {build.file}: {output[-500:]}")
    return memo_lines(output)


def qt_window_memo(program, build):
    """Form1 under Xvfb: a click on Start, then the memo copied as a person copies it (select all,
    copy) and read from the clipboard."""
    with platforms.VirtualScreen() as screen:
        env = dict(screen.env)
        env.pop("QT_QPA_PLATFORM", None)

        def run(*command):
            return subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)

        process = subprocess.Popen([build.file], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = platforms.wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                                 "^" + re.escape(program.caption) + "$").stdout.split(), 240,
                                     f"the window of {program.name}", process)[0]

            def placed():
                # The client area's corner once the program has put its window, and its frame where a
                # window manager frames it, at Form1's corner (200, -2): on a busy machine that may
                # come a while after the window is shown.
                extents = re.findall(r"\d+", run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout.split("=")[-1])
                left, _, top, _ = (int(e) for e in extents) if len(extents) == 4 else (0, 0, 0, 0)
                info = run("xwininfo", "-id", window).stdout
                corner = tuple(int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", info).group(1)) for axis in "XY")
                return corner if corner == (200 + left, -2 + top) else None
            left, top = platforms.wait_for(placed, 120, f"the frame of {program.name} at Form1's corner", process)
            # The Start button, then a point in the memo, by their places in Form1.
            for x, y in ((152 + 44, 416 + 16), (100, 100)):
                run("xdotool", "mousemove", "--sync", str(left + x), str(top + y), "click", "1")

            def whole_run():
                run("xdotool", "key", "ctrl+a", "ctrl+c")
                text = run("xclip", "-o", "-selection", "clipboard").stdout
                return text if text.startswith("Start") and "\nEnd" in text else None

            return platforms.wait_for(whole_run, 60, f"a whole run in the memo of {program.name}", process).splitlines()
        finally:
            process.kill()
            process.wait()


def no_stamp_shown(program, build):
    raise unittest.SkipTest(f"{program.name} shows no stamp: its start line is never written, and its message box "
                            "holds only the run-time error")


# platform, front end, errors: how the program runs here, and where the run keeps up with the
# clock, how far its end stamp may lie before the reading after the run (its stamps then advance
# too). The 16-bit Windows text task shows no stamp anywhere.
RUNS = {
    ("linux", "text", "message-box"): (no_stamp_shown, None),
    ("linux", "text", None): (text_report, None),
    ("linux", "window", None): (qt_window_memo, None),
    ("win32", "text", "message-box"): (no_stamp_shown, None),
    ("win32", "text", None): (text_report, None),
    ("win32", "window", None): (wine_window_memo, None),
    ("dos", "text", None): (dosbox_report, DOSBOX_END_LAG_SECONDS),
    ("dpmi", "text", None): (dosbox_report, DOSBOX_END_LAG_SECONDS),
    ("win16", "text", "message-box"): (no_stamp_shown, None),
    ("win16", "window", None): (wine_window_memo, None),
}


def how_it_runs(program):
    errors = "message-box" if program.errors == "message-box" else None
    return RUNS[(MANIFEST.platform, program.front_end, errors)]


def stamp_seconds(line, style):
    """The time of day of a report line's stamp, in seconds since midnight."""
    match = re.search(testing.STAMPS[style] + "$", line)
    if not match:
        raise AssertionError(f"{line!r} does not end in a {style} stamp")
    hour, minute, second, fraction = (int(field) for field in match.groups())
    return hour * 3600 + minute * 60 + second + fraction / FRACTIONS_A_SECOND[style]


def seconds_of_day(moment):
    return moment.hour * 3600 + moment.minute * 60 + moment.second + moment.microsecond / 1e6


def clock_resolution(program):
    return RESOLUTION_SECONDS["bios tick" if MANIFEST.platform in ("dos", "dpmi") else program.clock]


class StampsAgainstTheClock(unittest.TestCase):
    def test_every_stamp_lies_between_the_readings_before_and_after_the_run(self):
        zone = os.environ["TZ"]
        for program in MANIFEST.programs:
            with self.subTest(program.name):
                shown, end_lag = how_it_runs(program)
                before = datetime.datetime.now()
                lines = shown(program, program.small)
                after = datetime.datetime.now()
                self.assertEqual(len(lines), 22, lines)
                stamps = [stamp_seconds(line, program.stamps) for line in lines]
                early = MARGIN_SECONDS + clock_resolution(program)
                run_seconds = (after - before).total_seconds()
                for line, stamp in zip(lines, stamps):
                    # Counted on from the reading before the run, modulo a day: a run past midnight
                    # counts on from 0, as its stamps do.
                    since_before = (stamp - seconds_of_day(before) + early) % SECONDS_A_DAY
                    if since_before > early + run_seconds + MARGIN_SECONDS:
                        self.fail(f"{line!r} is not between {before:%H:%M:%S.%f} and {after:%H:%M:%S.%f}, the local "
                                  f"time in {zone}, within {MARGIN_SECONDS} s")
                if end_lag is not None and DOS_EMULATORS[ARGS.emulator][2]:
                    advance = (stamps[-1] - stamps[0]) % SECONDS_A_DAY
                    self.assertGreater(advance, 0, f"the clock stood still from {lines[0]!r} to {lines[-1]!r}, "
                                                   "a run that spans many of its ticks")
                    # Signed, and past midnight too: how long before the reading the end stamp lies.
                    behind = (seconds_of_day(after) - stamps[-1] + SECONDS_A_DAY / 2) % SECONDS_A_DAY - SECONDS_A_DAY / 2
                    if behind > end_lag:
                        self.fail(f"{lines[-1]!r} is {behind:.2f} s behind the local time after the run, "
                                  f"{after:%H:%M:%S.%f}: the clock fell behind during the run")


# The stamps each program shows of the fixed-clock build's readings (tests/support/fixed_readings.h),
# one a line in turn: 9 h 5 min 3 s 45 ms, 450 ms, midnight, the day's last millisecond, 12:30:15
# and 470 ms, 10 h and 1 ms. rvwin16's clock has hundredths, so its milliseconds end in 0.
PLAIN_STAMPS = ["9:5:3.45", "9:5:3.450", "0:0:0.0", "23:59:59.999", "12:30:15.470", "10:0:0.1"]
PLAIN_STAMPS_OF_HUNDREDTHS = ["9:5:3.40", "9:5:3.450", "0:0:0.0", "23:59:59.990", "12:30:15.470", "10:0:0.0"]
PADDED_STAMPS = ["09:05:03.04", "09:05:03.45", "00:00:00.00", "23:59:59.99", "12:30:15.47", "10:00:00.00"]
FIXED_STAMPS = {
    "rvtext32": PLAIN_STAMPS,
    "rvtext32chk": PLAIN_STAMPS,
    "rvtext32mem": PLAIN_STAMPS,
    "rvtext16-dos": PADDED_STAMPS,
    "rvtext16-dpmi": PADDED_STAMPS,
    "rvtext16-win16": None,  # shows no stamp
    "rvwin32": PLAIN_STAMPS,
    "rvwin16": PLAIN_STAMPS_OF_HUNDREDTHS,
}


class StampsOfFixedReadings(unittest.TestCase):
    """Each program's build whose clock gives fixed readings, run as it runs on its platform: its
    own formatting, with its own settings, of readings whose fields have one digit."""

    def test_every_program_shows_the_stamps_of_the_fixed_readings(self):
        for program in MANIFEST.programs:
            with self.subTest(program.name):
                self.assertIn(program.name, FIXED_STAMPS, "a program whose stamps this test does not know")
                shown, _ = how_it_runs(program)
                lines = shown(program, program.fixed_clock)
                stamps = FIXED_STAMPS[program.name]
                expected = [stamps[k % len(stamps)] for k in range(22)]
                self.assertEqual([line.rsplit("  ", 1)[-1] for line in lines], expected, lines)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", help="win32_driver.exe, for the windows under Wine")
    parser.add_argument("--emulator", choices=DOS_EMULATORS, default="dosbox", help="for the DOS programs")
    ARGS, rest = parser.parse_known_args()
    MANIFEST = deliverables.load_manifest(ARGS.build_dir)
    platforms.use_build_environment(MANIFEST)
    os.environ["TZ"] = far_zone()
    time.tzset()
    argv = [sys.argv[0]] + rest
    if MANIFEST.platform in ("win32", "win16"):
        sys.exit(0 if testing.run_tests_under_wine(ARGS.build_dir, argv) else 1)
    sys.exit(0 if testing.run_tests(argv) else 1)
