#!/usr/bin/env python3
"""The release bundles in dist/, each unpacked into an empty folder as a person unpacks it, and its
programs run from there: what the bundle holds is every program that the build trees' manifests
give its platform, byte for byte the file the build made, and nothing else.

  WindowsZip    the PE programs under Wine (a text program's start line, a window's caption and
                start line, rvreport.exe reading a report), the NE programs of WIN16\\ under Wine
                (the 105 box and exit code, the window's caption)
  DosZip        the DOS programs under DOSBox from the unpacked zip (start line, ERRORLEVEL), READ.ME
  Floppy        the 1.44 MB FAT12 image: the DOS programs from the image mounted in DOSBox, the NE
                programs copied off it under Wine
  LinuxTarball  the Linux programs, rvreport and rvarchive with their manual pages, from the
                unpacked tarball
  Deb           the Debian packages: lintian on each; all installed by dpkg into a throwaway root
                (the archive's user, folder and configuration, each program the build's code
                stripped, its debug file, its libraries of its package's Depends, the programs run
                as the tarball's), removed and purged; the archive's unit verified by systemd; the
                shipped configuration served
  Checksums     SHA256SUMS over every bundle and PROGRAMS.SHA256SUMS, and PROGRAMS.SHA256SUMS over
                every program of every bundle, checked by the README's commands as written
  Reproducible  the sources copied to another folder and every bundled preset and the bundles
                built there, later, under another umask, time zone and locale: the same programs
                and the same bundles, byte for byte

  bundles_test.py --dist DIR --version V --tree PRESET=DIR... --build-dir DIR --driver EXE
                  --launcher LAUNCH.COM --source DIR --source-date-file FILE [CLASS]
"""
import argparse
import gzip
import hashlib
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging"))
import debian  # the table of the Debian packages
from runvell import deliverables, platforms, testing
from runvell.win32_driver import check_message_box

ARGS = None
MANIFESTS = {}
SAMPLE_REPORT = os.path.join(HERE, "..", "report", "samples", "rvtext32.txt")
LICENCE = os.path.join(HERE, "..", "..", "LICENSE")
README = os.path.join(HERE, "..", "..", "README.md")
FLOPPY_BYTES = 1474560
# The Linux bundles' tools, each in bin/ with its manual page.
LINUX_TOOLS = ("rvreport", "rvarchive")


def real_programs(preset, **fields):
    """The programs of a preset's build that are the real programs of its platform, not stand-ins."""
    manifest = MANIFESTS[preset]
    return [p for p in manifest.select(**fields) if p.platform == manifest.platform]


def dist(name):
    return os.path.join(ARGS.dist, name)


def start_line_pattern(stamps):
    return re.compile(r"Start \.\.\.\.  " + testing.STAMPS[stamps] + "\r\n")


def first_line(command, timeout=60, **popen):
    """The first line a program writes to standard output; the program is ended after it."""
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          start_new_session=True, **popen) as program:
        try:
            line = platforms.wait_for(lambda: select.select([program.stdout], [], [], 0)[0] and program.stdout.readline(),
                                   timeout, f"the first line of {command}")
        finally:
            platforms.stop_process(program)
    return line.decode("ascii", errors="replace")


class Bundle(unittest.TestCase):
    def empty_folder(self):
        folder = tempfile.mkdtemp(prefix="rvbundle-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def unpack(self, command, bundle, **run):
        """The bundle unpacked by `command` (of the bundle's path and the folder) into an empty folder."""
        path = dist(bundle)
        self.assertTrue(os.path.isfile(path), f"{path} is missing")
        folder = self.empty_folder()
        subprocess.run(command(path, folder), check=True, stdout=subprocess.DEVNULL, timeout=120, **run)
        return folder

    def check_files(self, folder, programs, notes, *others, licence="LICENSE.TXT"):
        """The folder holds exactly `programs` (name: the build's file), each the same bytes, the
        notes, the licence and the others named; the notes and the licence readable by everyone,
        the licence the repository's LICENSE (in its line ends); the notes' text."""
        held = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder) for f in files)
        self.assertEqual(held, sorted([*programs, notes, licence, *others]))
        for name, built in programs.items():
            with open(os.path.join(folder, name), "rb") as unpacked, open(built, "rb") as original:
                self.assertTrue(unpacked.read() == original.read(), f"{name} is not the file the build made, {built}")
        for name in (notes, licence):
            self.assertEqual(os.stat(os.path.join(folder, name)).st_mode & 0o777, 0o644, f"{name}'s mode")
        with open(LICENCE, "rb") as file:
            permission = file.read().split(b"\n\n")[2].replace(b"\n", b" ")
        with open(os.path.join(folder, licence), "rb") as file:
            words = b" ".join(file.read().replace(b"\n .\n", b"\n\n").split())
        self.assertIn(b"Copyright", words)
        self.assertIn(b" ".join(permission.split()), words, f"{licence} holds the licence")
        with open(os.path.join(folder, notes), "rb") as file:
            return file.read()

    def check_dos_text(self, text, names):
        """Notes that DOS shows as they are: ASCII, CR LF line ends, 80 columns; naming each file."""
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertNotIn(b"\n", text.replace(b"\r\n", b""), "every line ends in CR LF")
        decoded = text.decode("ascii")
        self.assertLessEqual(max(len(line) for line in decoded.split("\r\n")), 79)
        for name in names:
            self.assertIn(name.replace("/", "\\"), decoded)

    # The 16-bit Windows programs, in the Windows zip and on the floppy.
    @staticmethod
    def win16_programs():
        return {"WIN16/" + p.short_name: p.shipped.file for p in real_programs("win16")}

    def check_win16_programs_run(self, folder):
        for program in real_programs("win16"):
            path = os.path.join(folder, "WIN16", program.short_name)
            with self.subTest(program.short_name):
                if program.front_end == "window":
                    self.check_window_under_wine(path, program)
                else:
                    code, output = platforms.run_window_driver(ARGS.driver, "message-box", path)
                    check_message_box(self, code, output, MANIFESTS["win16"].objdump, program.shipped.image,
                                      segment="0001")

    def check_window_under_wine(self, path, program):
        """Found by its caption, a click on Start gives the start line; the program is then ended."""
        code, output = platforms.run_window_driver(ARGS.driver, "run", path, program.caption, "1")
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r"^line=Start \.\.\.\.  " + testing.STAMPS[program.stamps] + "\nkilled\n")

    # The DOS programs, in the DOS zip and on the floppy, under DOSBox: started by LAUNCH.COM, which
    # ends a program after its first line (ERRORLEVEL 0) or gives it a standard output that DOS
    # refuses, so that it stops with its own ERRORLEVEL 5.
    @staticmethod
    def dos_programs():
        return {p.short_name: p for preset in ("dos", "dpmi") for p in real_programs(preset)}

    def check_dos_programs_run(self, files, drive, floppy=None):
        for name, program in self.dos_programs().items():
            with self.subTest(name, drive=drive):
                started = platforms.DosBox({**files, "LAUNCH.COM": ARGS.launcher}, f"LAUNCH.COM S {drive}{name} > START.TXT",
                                        floppy=floppy)
                self.addCleanup(started.cleanup)
                self.assertEqual(started.run(), 0)
                self.assertRegex(started.read("START.TXT").decode("ascii"), "^" + start_line_pattern(program.stamps).pattern + "$")
                refused = platforms.DosBox({**files, "LAUNCH.COM": ARGS.launcher}, f"LAUNCH.COM O {drive}{name}",
                                        floppy=floppy)
                self.addCleanup(refused.cleanup)
                self.assertEqual(refused.run(), 5, "DOS error 5 at the start line is the program's ERRORLEVEL")


class WindowsZip(Bundle):
    def test_unpacked_programs_run_under_wine(self):
        folder = self.unpack(lambda path, into: ["unzip", "-q", path, "-d", into], f"runvell-{ARGS.version}-windows.zip")
        top = f"runvell-{ARGS.version}"
        programs = {os.path.basename(p.shipped.file): p.shipped.file for p in real_programs("win32")}
        programs["rvreport.exe"] = MANIFESTS["win32"].tools.rvreport
        programs.update(self.win16_programs())
        text = self.check_files(os.path.join(folder, top), programs, "README.TXT")
        self.check_dos_text(text, programs)
        folder = os.path.join(folder, top)
        # 32-bit PE files for the i386 at the top, 16-bit NE files in WIN16.
        for name in programs:
            with open(os.path.join(folder, name), "rb") as file:
                data = file.read()
            header = data[int.from_bytes(data[0x3C:0x40], "little"):][:6]
            self.assertEqual((data[:2], header[:2] if name.startswith("WIN16/") else header),
                             (b"MZ", b"NE" if name.startswith("WIN16/") else b"PE\0\0\x4c\x01"), name)

        for program in real_programs("win32"):
            path = os.path.join(folder, os.path.basename(program.shipped.file))
            with self.subTest(program.name):
                if program.front_end == "window":
                    self.check_window_under_wine(path, program)
                else:
                    self.assertRegex(first_line(["wine", path], cwd=folder), "^" + start_line_pattern(program.stamps).pattern + "$")
        with self.subTest("rvreport.exe"):
            # The same durations as Linux's rvreport finds, in Windows' line ends.
            shutil.copy(SAMPLE_REPORT, os.path.join(folder, "report.txt"))
            done = subprocess.run(["wine", "rvreport.exe", "report.txt"], cwd=folder, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            linux = subprocess.run([MANIFESTS["host"].tools.rvreport, "report.txt"], cwd=folder, capture_output=True,
                                   check=True, timeout=60).stdout
            self.assertEqual(done.stdout, linux.replace(b"\n", b"\r\n"))
        self.check_win16_programs_run(folder)


class DosZip(Bundle):
    def unpacked(self):
        """The folder the DOS zip unpacks, everything in its one top folder RUNVELL."""
        folder = self.unpack(lambda path, into: ["unzip", "-q", path, "-d", into], f"runvell-{ARGS.version}-dos.zip")
        self.assertEqual(os.listdir(folder), ["RUNVELL"], "the zip's one top folder")
        return os.path.join(folder, "RUNVELL")

    def test_unpacked_programs_run_under_dosbox(self):
        folder = self.unpacked()
        programs = {name: p.shipped.file for name, p in self.dos_programs().items()}
        self.check_dos_text(self.check_files(folder, programs, "READ.ME"), programs)
        self.check_dos_programs_run({name: os.path.join(folder, name) for name in programs}, "")

    def test_the_notes_dosbox_commands_as_written(self):
        # READ.ME's and the README's commands, typed at DOSBox's prompt as written, with their
        # example paths made the unpacked zip's and the image's: the speed is max and drive A: is
        # the floppy, when the program would start, and the core the dynamic one.
        folder = self.unpacked()
        image = dist(f"runvell-{ARGS.version}.img")
        with open(os.path.join(folder, "READ.ME"), encoding="ascii") as file:
            notes = file.read().replace("\r\n", "\n")
        section = notes.split("\nIN DOSBOX\n", 1)[1].split("\n\n\n", 1)[0]
        written = {"READ.ME": [line.strip() for line in section.splitlines()
                               if re.match(r"  (config|mount|imgmount|[a-z]:$|RVTEXT)", line, re.I)]}
        with open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8") as file:
            readme = file.read()
        written["README.md"] = [" ".join(span.split()) for span in re.findall(r"`((?:config|mount|imgmount) [^`]+)`", readme, re.I)]
        for source, commands in written.items():
            with self.subTest(source):
                self.assertTrue(any(c.lower().startswith("imgmount") for c in commands), commands)
                for setting in ("cycles", "core"):
                    self.assertTrue(any(c.lower().startswith("config -set cpu " + setting) for c in commands), commands)
                self.run_dosbox_commands(folder, image, commands, source)

    def run_dosbox_commands(self, folder, image, commands, source):
        typed = []
        for command in commands:
            if command.upper().startswith("RVTEXT"):
                continue  # a whole run: the checks below stand where it starts
            for example, path in ((f"/home/me/runvell-{ARGS.version}.img", image), ("/home/me/RUNVELL", folder),
                                  (f"/path/runvell-{ARGS.version}.img", image), ("/path/RUNVELL", folder)):
                command = command.replace(example, path)
            typed.append(command)
        if not any(c.lower().startswith("mount c ") for c in typed):
            typed.insert(0, f"mount c {folder}")
        conf = os.path.join(self.empty_folder(), "dosbox.conf")
        with open(conf, "w") as file:
            file.write("[sdl]\nautolock=false\n[mixer]\nnosound=true\n[autoexec]\n" + "\n".join(typed) +
                       "\nconfig -get cpu cycles > c:\\CYCLES.TXT\nconfig -get cpu core > c:\\CORE.TXT"
                       "\ndir a:\\ > c:\\FLOPPY.TXT\nexit\n")
        for name in ("CYCLES.TXT", "CORE.TXT", "FLOPPY.TXT"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        subprocess.run(["dosbox", "-conf", conf, "-noconsole"], env=dict(os.environ, SDL_VIDEODRIVER="dummy",
                       SDL_AUDIODRIVER="dummy"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                       check=True)
        with open(os.path.join(folder, "CYCLES.TXT"), "rb") as file:
            self.assertEqual(file.read().split(), [b"max"], f"{source}: {typed}")
        with open(os.path.join(folder, "CORE.TXT"), "rb") as file:
            self.assertEqual(file.read().split(), [b"dynamic"], f"{source}: {typed}")
        with open(os.path.join(folder, "FLOPPY.TXT"), "rb") as file:
            self.assertRegex(file.read(), rb"RVTEXTRM +COM", f"{source}: drive A: is the floppy: {typed}")


class Floppy(Bundle):
    def test_image_in_dosbox_and_its_windows_programs_under_wine(self):
        image = dist(f"runvell-{ARGS.version}.img")
        self.assertTrue(os.path.isfile(image), f"{image} is missing")
        with open(image, "rb") as file:
            boot = file.read(512)
        self.assertEqual(os.path.getsize(image), FLOPPY_BYTES)
        # The BIOS parameter block of a 1.44 MB disk: 512-byte sectors, 2880 of them, media F0h, FAT12.
        self.assertEqual((boot[11:13], boot[19:21], boot[21], boot[54:62]),
                         ((512).to_bytes(2, "little"), (2880).to_bytes(2, "little"), 0xF0, b"FAT12   "))
        folder = self.unpack(lambda path, into: ["mcopy", "-s", "-n", "-i", path, "::*", into], os.path.basename(image),
                             env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        programs = {name: p.shipped.file for name, p in self.dos_programs().items()}
        programs.update(self.win16_programs())
        self.check_dos_text(self.check_files(folder, programs, "READ.ME"), programs)
        self.check_dos_programs_run({}, "A:\\", floppy=image)
        self.check_win16_programs_run(folder)


class Linux(Bundle):
    """What the tarball and the Debian packages hold under their prefix: the Linux build of every program, as
    the README names it there, each with its manual page."""

    def check_linux_tree(self, root):
        programs = {"bin/" + os.path.basename(p.shipped.file): p.shipped.file for p in MANIFESTS["host"].programs}
        programs.update({"bin/" + tool: getattr(MANIFESTS["host"].tools, tool) for tool in LINUX_TOOLS})
        man_pages = {name: f"share/man/man1/{os.path.basename(name)}.1.gz" for name in programs}
        self.check_files(root, programs, "share/doc/runvell/README", *man_pages.values(),
                         licence="share/doc/runvell/copyright")
        with open(os.path.join(root, "share/doc/runvell/copyright")) as copyright_file:
            self.assertRegex(copyright_file.read(), r"^Format: https://www\.debian\.org/doc/packaging-manuals/"
                             r"copyright-format/1\.0/\n(.+\n)*\nFiles: \*\nCopyright: .+\nLicense: Expat\n")
        for name in programs:
            self.assertTrue(os.access(os.path.join(root, name), os.X_OK), f"{name} is not executable")
        self.check_linux_programs_run(root, {os.path.basename(name): page for name, page in man_pages.items()})

    def check_linux_programs_run(self, root, man_pages):
        """Each program of `root`'s bin/ run, and each page of `man_pages` ({program: page}) read."""
        # Every program's manual page as man shows it: no roff warning, its sections, nothing that
        # makes sense only in --help's text; a benchmark program's names the program it stands in
        # for and its exit status.
        for name, man_page in man_pages.items():
            with self.subTest(man_page, shown="man -l"):
                shown = subprocess.run(["man", "--warnings", "-l", os.path.join(root, man_page)], capture_output=True,
                                       text=True, timeout=60, env=dict(os.environ, MANWIDTH="80", MANPAGER="cat"))
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                text = re.sub(".\x08", "", shown.stdout)  # overstrikes, should man keep them
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS"):
                    self.assertRegex(text, rf"(?m)^{section}$")
                self.assertRegex(text, rf"(?m)^NAME\n +{re.escape(name)} +- +\S")
                self.assertNotIn("this text", text)
                program = next((p for p in MANIFESTS["host"].programs if os.path.basename(p.shipped.file) == name), None)
                if program:
                    real = program.short_name or program.name + ".exe"
                    self.assertIn(" ".join(f"{real} ({program.system})".split()), " ".join(text.split()))
                    self.assertRegex(text, r"(?m)^PLATFORM$")
                    self.assertRegex(text, r"(?m)^ +(0|105) ")

        for tool in LINUX_TOOLS:
            man_page = man_pages[tool]
            with self.subTest(man_page):
                with gzip.open(os.path.join(root, man_page), "rt") as page:
                    manual = page.read()
                self.assertRegex(manual, rf'(?m)^\.TH {tool.upper()} "1" "[^"]*" "{tool} {re.escape(ARGS.version)}"')
                self.assertIn(f".SH SYNOPSIS\n.B {tool}\n", manual)
                usage = subprocess.run([os.path.join(root, "bin", tool), "--help"], capture_output=True, text=True,
                                       check=True, timeout=60).stdout
                options = re.findall(r"(?m)^  (--[a-z]+)", usage)
                self.assertIn("--version", options)
                for option in options:
                    self.assertIn(option.replace("-", r"\-"), manual, f"the manual page names {option}")
                version = subprocess.run([os.path.join(root, "bin", tool), "--version"], capture_output=True,
                                         text=True, check=True, timeout=60).stdout
                self.assertEqual(version, f"{tool} {ARGS.version}\n")

        report = subprocess.run([os.path.join(root, "bin", "rvreport"), SAMPLE_REPORT], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(report.returncode, 0, report.stderr)
        self.assertIn("round 20", report.stdout)
        self.check_archive_runs(os.path.join(root, "bin", "rvarchive"),
                                re.search(r"median ([0-9.]+) s", report.stdout).group(1))

        for program in MANIFESTS["host"].select(front_end="text"):
            path = os.path.join(root, "bin", os.path.basename(program.shipped.file))
            with self.subTest(program.name):
                if program.errors == "message-box":
                    done = subprocess.run([path], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                    self.assertEqual((done.returncode, done.stdout), (105, b""))
                    self.assertIn(b"Runtime error 105 at ", done.stderr)
                else:
                    self.assertRegex(first_line([path]), "^" + start_line_pattern(program.stamps).pattern + "$")
        windows = MANIFESTS["host"].select(front_end="window")
        if windows:
            with platforms.VirtualScreen() as screen:
                for program in windows:
                    with self.subTest(program.name):
                        self.check_window_appears(os.path.join(root, "bin", program.name), program.caption, screen.env)

    def check_archive_runs(self, rvarchive, median):
        """The committed sample report added to a fresh SQLite archive and listed, with the median
        round rvreport reads in it: the bundle's rvarchive finds its database and web libraries."""
        db = "sqlite:" + os.path.join(self.empty_folder(), "archive.sqlite")
        added = subprocess.run([rvarchive, "add", SAMPLE_REPORT, "--machine", "bundle test", "--db", db],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual((added.returncode, added.stderr, added.stdout), (0, "", f"1\t{SAMPLE_REPORT}\n"))
        listed = subprocess.run([rvarchive, "list", "--db", db], capture_output=True, text=True, timeout=60)
        self.assertEqual((listed.returncode, listed.stderr), (0, ""))
        self.assertEqual(listed.stdout.splitlines()[1:], [f"1\trvtext32\tbundle test\t{median}\t20\t{SAMPLE_REPORT}"])

    def check_window_appears(self, path, caption, env):
        program = subprocess.Popen([path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            platforms.wait_for(lambda: platforms.shown_windows(env, caption), 240, f"the window {caption!r}", program)
            self.assertIsNone(program.poll(), "the program waits for a click")
        finally:
            platforms.stop_process(program)


class LinuxTarball(Linux):
    def test_unpacked_programs_run(self):
        folder = self.unpack(lambda path, into: ["tar", "-xzf", path, "-C", into],
                             f"runvell-{ARGS.version}-linux-x86_64.tar.gz")
        self.assertEqual(os.listdir(folder), [f"runvell-{ARGS.version}-linux-x86_64"], "one folder at the top")
        self.check_linux_tree(os.path.join(folder, f"runvell-{ARGS.version}-linux-x86_64"))


def deb_fields(deb, *names):
    # Asked for one field, dpkg-deb gives its value alone: Package is asked for too.
    text = subprocess.run(["dpkg-deb", "-f", deb, "Package", *names], capture_output=True, text=True, check=True,
                          timeout=60).stdout
    return dict(re.findall(r"(?m)^([A-Za-z-]+): (.*)$", text))


def elf_sections(program):
    shown = subprocess.run(["readelf", "-S", "-W", program], capture_output=True, text=True, check=True, timeout=60)
    return set(re.findall(r"\] (\.\S+)", shown.stdout))


def elf_build_id(program):
    notes = subprocess.run(["readelf", "-n", program], capture_output=True, text=True, check=True, timeout=60).stdout
    return re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)


def elf_section(program, section, folder):
    out = os.path.join(folder, os.path.basename(program) + section)
    subprocess.run(["objcopy", "-O", "binary", "--only-section=" + section, program, out], check=True, timeout=60)
    with open(out, "rb") as file:
        return file.read()


# What each package's Depends must name, and must not: the text programs and rvreport need no Qt and
# no database, the windows Qt 6 Widgets, rvarchive its database, web and text libraries, as
# Debian 12 names their packages (apt pulls in what they need in turn, libpq5).
DEPENDS = {
    "runvell-text": ((), ("libqt6", "libsqlite3", "libpqxx", "libssl", "libicu")),
    "runvell-qt": (("libqt6widgets6",), ("libsqlite3", "libpqxx", "libssl", "libicu")),
    "runvell-archive": (("libsqlite3-0", "libpqxx-6.4", "libssl3", "libicu72"), ("libqt6",)),
    "runvell": (("runvell-text", "runvell-qt", "runvell-archive"), ()),
}
ARCHIVE_USER = "_rvarchive"
ARCHIVE_STATE = "var/lib/runvell-archive"
ARCHIVE_CONFIG = "etc/runvell/rvarchive.conf"
ARCHIVE_UNIT = "lib/systemd/system/runvell-archive.service"


class Deb(Linux):
    """The Debian packages: each as lintian reads it; all installed by dpkg into a throwaway root
    (dpkg --root, its maintainer scripts run outside a chroot with DPKG_ROOT, the packages they
    depend on taken as the ones this machine has installed); the archive's unit verified; and the
    shipped configuration served."""

    @staticmethod
    def packages():
        """{package: its .deb}: every package of the table, and the -dbgsym of each with programs."""
        described = debian.table()["packages"]
        debs = {name: dist(debian.file_name(name, ARGS.version, entry.get("architecture", debian.ARCHITECTURE)))
                for name, entry in described.items()}
        debs.update({name + "-dbgsym": dist(debian.file_name(name + "-dbgsym", ARGS.version))
                     for name, entry in described.items() if entry["tools"] or "front_end" in entry})
        return debs

    def throwaway_root(self):
        """An empty root with a dpkg database in which the packages these depend on are the
        installed ones of this machine, with no files."""
        root = self.empty_folder()
        database = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(database, folder))
        open(os.path.join(database, "available"), "w").close()
        wanted = {alternative.split()[0].split(":")[0] for deb in self.packages().values()
                  for dependency in deb_fields(deb, "Depends").get("Depends", "").split(",") if dependency.strip()
                  for alternative in dependency.split("|")}
        with open("/var/lib/dpkg/status", encoding="utf-8") as file:
            stanzas = file.read().split("\n\n")
        kept = [stanza for stanza in stanzas
                if re.match(r"Package: (\S+)", stanza) and re.match(r"Package: (\S+)", stanza).group(1) in wanted
                and "Status: install ok installed" in stanza]
        with open(os.path.join(database, "status"), "w", encoding="utf-8") as file:
            file.write("\n\n".join(stanza.strip("\n") for stanza in kept) + "\n")
        for stanza in kept:
            package = re.match(r"Package: (\S+)", stanza).group(1)
            architecture = re.search(r"(?m)^Architecture: (\S+)", stanza).group(1)
            multi = re.search(r"(?m)^Multi-Arch: same", stanza)
            open(os.path.join(database, "info", f"{package}:{architecture}.list" if multi else f"{package}.list"),
                 "w").close()
        return root

    def dpkg(self, root, *arguments):
        done = subprocess.run(["dpkg", "--root=" + root, "--force-not-root", "--force-script-chrootless",
                               "--log=" + os.path.join(root, "dpkg.log"), *arguments],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout + done.stderr

    def test_lintian_finds_nothing(self):
        # lintian's errors and warnings on each package, and the overrides it took (none are made).
        for package, deb in self.packages().items():
            with self.subTest(package):
                done = subprocess.run(["lintian", "--fail-on", "error,warning", "--show-overrides", deb],
                                      capture_output=True, text=True, timeout=600)
                tags = [line for line in done.stdout.splitlines() if re.match(r"[EWO]: ", line)]
                self.assertEqual((done.returncode, tags), (0, []), done.stdout + done.stderr)

    def test_installed_into_a_throwaway_root(self):
        debs = self.packages()
        self.assertEqual(sorted(name for name in os.listdir(ARGS.dist) if name.endswith(".deb")),
                         sorted(os.path.basename(deb) for deb in debs.values()))
        manifest = MANIFESTS["host"]
        built = {os.path.basename(p.shipped.file): p.shipped.file for p in manifest.programs}
        built.update({tool: getattr(manifest.tools, tool) for tool in LINUX_TOOLS})
        depends, programs = {}, {}
        for package, deb in debs.items():
            fields = deb_fields(deb, "Package", "Version", "Maintainer", "Depends")
            self.assertEqual((fields["Package"], fields["Version"]), (package, ARGS.version))
            self.assertRegex(fields["Maintainer"], r"^\S.* <[^@<> ]+@[^@<> ]+\.[a-z]+>$", package)
            depends[package] = [d.strip().split()[0] for d in fields.get("Depends", "").split(",") if d.strip()]
            listed = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True,
                                    timeout=60).stdout
            programs[package] = re.findall(r"(?m) \./usr/bin/(\S+)$", listed)
        for package, (named, unnamed) in DEPENDS.items():
            with self.subTest(package, depends=depends[package]):
                for name in named:
                    self.assertIn(name, depends[package])
                for prefix in unnamed:
                    self.assertFalse([d for d in depends[package] if d.startswith(prefix)], prefix)
        self.assertEqual(sorted(p for names in programs.values() for p in names), sorted(built),
                         "every program of the Linux build, in one package")

        root = self.throwaway_root()
        installed = self.dpkg(root, "--install", *debs.values())
        usr = os.path.join(root, "usr")
        # The archive's system user, its folder and its configuration, a conffile; the service
        # not enabled.
        with open(os.path.join(root, "etc/passwd")) as file:
            user = re.search(rf"(?m)^{ARCHIVE_USER}:x:(\d+):(\d+):[^:]*:/{ARCHIVE_STATE}:/usr/sbin/nologin$",
                             file.read())
        self.assertIsNotNone(user, installed)
        self.assertLess(int(user.group(1)), 1000, "a system user")
        state = os.stat(os.path.join(root, ARCHIVE_STATE))
        self.assertEqual((state.st_uid, state.st_mode & 0o7777), (int(user.group(1)), 0o750))
        with open(os.path.join(root, "var/lib/dpkg/info/runvell-archive.conffiles")) as file:
            self.assertEqual(file.read().split(), ["/" + ARCHIVE_CONFIG])
        self.assertTrue(os.path.isfile(os.path.join(root, ARCHIVE_CONFIG)))
        self.assertTrue(os.path.isfile(os.path.join(root, ARCHIVE_UNIT)))
        self.assertEqual([f for _, _, files in os.walk(os.path.join(root, "etc/systemd")) for f in files], [],
                         "no unit enabled")

        for package, names in programs.items():
            for program in names:
                with self.subTest(package, program=program):
                    self.check_packaged_program(os.path.join(usr, "bin", program), built[program], depends[package])
        self.check_linux_programs_run(usr, {program: f"share/man/man1/{program}.1.gz" for program in built})

        # Removed, the archive and the configuration stay; purged, both go and postrm says so.
        with open(os.path.join(root, ARCHIVE_STATE, "archive.sqlite"), "w") as file:
            file.write("kept")
        self.dpkg(root, "--remove", "runvell", "runvell-archive-dbgsym", "runvell-archive")
        self.assertTrue(os.path.isfile(os.path.join(root, ARCHIVE_STATE, "archive.sqlite")))
        self.assertTrue(os.path.isfile(os.path.join(root, ARCHIVE_CONFIG)))
        self.assertFalse(os.path.exists(os.path.join(usr, "bin/rvarchive")))
        purged = self.dpkg(root, "--purge", "runvell-archive")
        self.assertIn(f"removing /{ARCHIVE_STATE}", purged)
        for gone in (ARCHIVE_STATE, ARCHIVE_CONFIG):
            self.assertFalse(os.path.exists(os.path.join(root, gone)), gone)

    def check_packaged_program(self, program, built, depends):
        """A packaged program: the build's code, stripped, its debug information in the -dbgsym
        package's file of its build id, and every library it links there and of a package its
        package depends on."""
        folder = self.empty_folder()
        os.makedirs(os.path.join(folder, "built"))
        self.assertEqual(elf_build_id(program), elf_build_id(built))
        self.assertTrue(elf_section(program, ".text", folder) == elf_section(built, ".text", os.path.join(folder, "built")),
                        "the build's code")
        self.assertFalse({".symtab", ".debug_info", ".debug_line"} & elf_sections(program), "stripped")
        identity = elf_build_id(built)
        debug = os.path.join(os.path.dirname(os.path.dirname(program)), "lib/debug/.build-id",
                             identity[:2], identity[2:] + ".debug")
        self.assertTrue(os.path.isfile(debug), f"{debug} is missing")
        self.assertEqual(elf_build_id(debug), identity)
        self.assertLessEqual({".symtab", ".debug_info", ".debug_line"}, elf_sections(debug))
        linked = subprocess.run(["ldd", program], capture_output=True, text=True, check=True, timeout=60).stdout
        self.assertNotIn("not found", linked)
        needed = re.findall(r"\(NEEDED\).*\[(.+)\]", subprocess.run(["readelf", "-d", program], capture_output=True,
                                                                    text=True, check=True, timeout=60).stdout)
        for library in needed:
            path = os.path.realpath(re.search(rf"(?m)^\s*{re.escape(library)} => (\S+)", linked).group(1))
            # dpkg knows a library of /usr/lib by its path before /lib was merged into /usr, or after.
            owners = [subprocess.run(["dpkg", "-S", name], capture_output=True, text=True, timeout=60)
                      for name in (path, re.sub(r"^/usr/", "/", path))]
            owner = next((found.stdout for found in owners if found.returncode == 0), None)
            self.assertIsNotNone(owner, f"no package holds {path}")
            self.assertIn(owner.split(":")[0], depends, f"{library}'s package")

    def test_unit_verifies(self):
        # The unit as systemd reads it, with its program and manual page those of the package
        # (unpacked, as the unit names /usr/bin/rvarchive, which this machine need not have).
        root = self.unpack(lambda path, into: ["dpkg-deb", "-x", path, into], os.path.basename(self.packages()["runvell-archive"]))
        with open(os.path.join(root, ARCHIVE_UNIT)) as file:
            unit = file.read()
        self.assertIn("ExecStart=/usr/bin/rvarchive serve --config /" + ARCHIVE_CONFIG + "\n", unit)
        for setting in ("NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
                        "RestrictAddressFamilies=", "StateDirectory=runvell-archive", f"User={ARCHIVE_USER}",
                        "Restart=on-failure"):
            self.assertRegex(unit, rf"(?m)^{re.escape(setting)}")
        copy = os.path.join(self.empty_folder(), "runvell-archive.service")
        with open(copy, "w") as file:
            file.write(unit.replace("ExecStart=/usr/bin/", f"ExecStart={root}/usr/bin/"))
        done = subprocess.run(["systemd-analyze", "verify", copy], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, MANPATH=os.path.join(root, "usr/share/man")))
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))

    def test_serve_with_the_shipped_configuration(self):
        root = self.unpack(lambda path, into: ["dpkg-deb", "-x", path, into], os.path.basename(self.packages()["runvell-archive"]))
        rvarchive, shipped = os.path.join(root, "usr/bin/rvarchive"), os.path.join(root, ARCHIVE_CONFIG)
        with open(shipped) as file:
            text = file.read()
        self.assertRegex(text, rf"(?m)^db = sqlite:/{ARCHIVE_STATE}/archive\.sqlite$")
        self.assertRegex(text, r"(?m)^listen = 127\.0\.0\.1:8080$")
        folder = self.empty_folder()
        archive = "sqlite:" + os.path.join(folder, "archive.sqlite")
        # The shipped file as a user edits it: its listen and db lines changed, a limit set.
        edited = os.path.join(folder, "edited.conf")
        with open(edited, "w") as file:
            file.write(re.sub(r"(?m)^db = .*$", "db = " + archive,
                              re.sub(r"(?m)^listen = .*$", "listen = 127.0.0.1:0", text)) + "max-connections = 5\n")
        unknown = os.path.join(folder, "unknown.conf")
        with open(unknown, "w") as file:
            file.write(text + "listen-on = 127.0.0.1:0\n")
        twice = os.path.join(folder, "twice.conf")
        with open(twice, "w") as file:
            file.write(text + "listen = 127.0.0.1:0\n")
        lines = text.count("\n")
        # (configuration, options, the address served or the error refused with).
        cases = [
            ("shipped, its listen and db lines overridden", shipped, ["--listen", "127.0.0.1:0", "--db", archive], None),
            ("edited", edited, [], None),
            ("edited, the listen line overridden", edited, ["--listen", "127.0.0.2:0"], "127.0.0.2"),
            ("an unknown key", unknown, [], f"{unknown}:{lines + 1}: unknown key \"listen-on\" (the keys: db, listen,"),
            ("a key twice", twice, [], f"{twice}:{lines + 1}: listen is set twice"),
            ("no such file", os.path.join(folder, "none.conf"), [], "none.conf: cannot be read"),
        ]
        for name, config, options, expected in cases:
            with self.subTest(name):
                command = [rvarchive, "serve", "--config", config, *options]
                if expected is None or expected.startswith("127."):
                    self.check_serves(command, expected or "127.0.0.1")
                else:
                    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(expected, done.stderr)

    def check_serves(self, command, host):
        """The server of `command` listens on `host` and answers /healthz: the database reachable."""
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True) as server:
            try:
                line = platforms.wait_for(lambda: select.select([server.stdout], [], [], 0)[0] and server.stdout.readline(),
                                          60, f"the address {command} listens on", server)
                address = re.fullmatch(r"listening on http://(.+):(\d+)\n", line)
                self.assertIsNotNone(address, line)
                self.assertEqual(address.group(1), host)
                self.assertNotEqual(address.group(2), "8080")
                with urllib.request.urlopen(f"http://{host}:{address.group(2)}/healthz", timeout=30) as answer:
                    self.assertEqual(json.load(answer), {"database": "reachable", "status": 200})
            finally:
                platforms.stop_process(server)


class Checksums(Bundle):
    def test_sums_of_every_bundle_and_of_every_program(self):
        v = ARGS.version
        with open(dist("SHA256SUMS")) as sums:
            listed = [line.split("  ", 1)[1].rstrip("\n") for line in sums]
        debs = Deb.packages()
        self.assertEqual(sorted(listed), sorted([f"runvell-{v}-windows.zip", f"runvell-{v}-dos.zip", f"runvell-{v}.img",
                                                 f"runvell-{v}-linux-x86_64.tar.gz", "PROGRAMS.SHA256SUMS",
                                                 *(os.path.basename(deb) for deb in debs.values())]))
        # Every program of every bundle, under its path once the bundle is unpacked into a folder
        # of the bundle's name without its extension.
        windows = {os.path.basename(p.shipped.file): p.shipped.file for p in real_programs("win32")}
        windows.update({"rvreport.exe": MANIFESTS["win32"].tools.rvreport, **self.win16_programs()})
        dos = {name: p.shipped.file for name, p in self.dos_programs().items()}
        linux = {"bin/" + os.path.basename(p.shipped.file): p.shipped.file for p in MANIFESTS["host"].programs}
        linux.update({"bin/" + tool: getattr(MANIFESTS["host"].tools, tool) for tool in LINUX_TOOLS})
        bundles = {f"runvell-{v}-windows/runvell-{v}/": windows, f"runvell-{v}-dos/RUNVELL/": dos,
                   f"runvell-{v}/": {**dos, **self.win16_programs()}, f"runvell-{v}-linux-x86_64/": linux}
        expected = sorted(f"{self.sha256(file)}  {folder}{name}" for folder, files in bundles.items()
                          for name, file in files.items())
        # The packages' programs, stripped: each as its package holds it.
        for deb in debs.values():
            folder = self.unpack(lambda path, into: ["dpkg-deb", "-x", path, into], os.path.basename(deb))
            programs = os.path.join(folder, "usr/bin")
            for name in sorted(os.listdir(programs)) if os.path.isdir(programs) else []:
                expected.append(f"{self.sha256(os.path.join(programs, name))}  "
                                f"{os.path.basename(deb)[:-len('.deb')]}/usr/bin/{name}")
        expected.sort()
        with open(dist("PROGRAMS.SHA256SUMS")) as sums:
            self.assertEqual(sorted(sums.read().splitlines()), expected)

        # The README's commands as written, in a folder of the bundles and both lists: they check
        # SHA256SUMS, unpack every bundle and check every program that PROGRAMS.SHA256SUMS lists.
        with open(README, encoding="utf-8") as file:
            blocks = re.findall(r"```sh\n(.*?)```", file.read(), re.S)
        commands = next((block for block in blocks if "sha256sum -c PROGRAMS.SHA256SUMS" in block), None)
        self.assertIsNotNone(commands, "the README's commands that check every program")
        folder = self.empty_folder()
        for name in os.listdir(ARGS.dist):
            os.symlink(dist(name), os.path.join(folder, name))
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", commands], cwd=folder, capture_output=True, text=True,
                              timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        checked = [line for line in done.stdout.splitlines() if line.endswith(": OK")]
        self.assertEqual(len(checked), len(listed) + len(expected), done.stdout)

    @staticmethod
    def sha256(path):
        with open(path, "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()


def differing_members(first, second):
    """The members of two zips or gzipped tars that differ in their bytes or their fields."""
    def members(path):
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                return {i.filename: (i.date_time, i.external_attr, i.create_system, archive.read(i)) for i in archive.infolist()}
        with tarfile.open(path) as archive:
            return {i.name: (i.mtime, i.mode, i.uid, i.gid, i.uname, i.gname,
                             archive.extractfile(i).read() if i.isfile() else b"") for i in archive.getmembers()}
    if not first.endswith((".zip", ".tar.gz")):
        return []
    one, other = members(first), members(second)
    return sorted(name for name in one.keys() | other.keys() if one.get(name) != other.get(name))


class Reproducible(Bundle):
    """The same sources give the same bundles wherever and whenever they are built: the tracked
    and untracked files of the sources copied into a folder of another name, every bundled preset
    built there as ./dev package builds it (without its tests) and the bundles made of those trees,
    minutes after the bundles of dist/ and from files of other dates, with another umask (077),
    time zone and locale, and the sources' date of this build (the copy is no git checkout)."""

    def test_another_folder_later_gives_the_same_programs_and_bundles(self):
        copy = os.path.join(self.empty_folder(), "another-clone", "of-runvell")
        listed = subprocess.run(["git", "-C", ARGS.source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=True, timeout=60).stdout.decode().split("\0")
        for name in filter(None, listed):
            if os.path.isfile(os.path.join(ARGS.source, name)):
                os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
                shutil.copy(os.path.join(ARGS.source, name), os.path.join(copy, name))
        with open(ARGS.source_date_file) as file:
            date = file.read().strip()
        env = dict(os.environ, SOURCE_DATE_EPOCH=date, TZ="America/St_Johns", LC_ALL="C.UTF-8",
                   CMAKE_BUILD_PARALLEL_LEVEL=str(max(2, (os.cpu_count() or 1) // 3)))
        for preset in [*MANIFESTS, "package"]:
            for command in (["cmake", "--preset", preset, "-DRV_BUILD_TESTS=OFF"], ["cmake", "--build", "--preset", preset]):
                done = subprocess.run(command, cwd=copy, env=env, capture_output=True, text=True, timeout=1800,
                                      preexec_fn=lambda: os.umask(0o077))
                self.assertEqual(done.returncode, 0, f"{command}: {done.stdout[-3000:]}{done.stderr[-3000:]}")

        for preset, manifest in MANIFESTS.items():
            again = deliverables.load_manifest(os.path.join(copy, "build", preset))
            files = {p.name: (p.shipped.file, again.program(p.name).shipped.file) for p in manifest.programs}
            files.update({tool: (file, again.tools[tool]) for tool, file in manifest.tools.items()})
            for name, (first, second) in files.items():
                with self.subTest(preset=preset, program=name), open(first, "rb") as one, open(second, "rb") as other:
                    self.assertTrue(one.read() == other.read(), f"{second} is not the bytes of {first}")
        made = os.path.join(copy, "dist")
        self.assertEqual(sorted(os.listdir(made)), sorted(os.listdir(ARGS.dist)))
        for name in sorted(os.listdir(ARGS.dist)):
            with self.subTest(bundle=name), open(dist(name), "rb") as one, open(os.path.join(made, name), "rb") as other:
                members = differing_members(dist(name), os.path.join(made, name))
                self.assertTrue(one.read() == other.read(),
                                f"{name} differs from the one made again" + (f", in {members}" if members else ""))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--tree", action="append", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--source-date-file", required=True)
    ARGS, rest = parser.parse_known_args()
    MANIFESTS.update({preset: deliverables.load_manifest(tree) for preset, tree in (t.split("=", 1) for t in ARGS.tree)})
    argv = [sys.argv[0]] + rest
    if any(name in rest for name in ("WindowsZip", "Floppy")):
        os.environ.update(platforms.wine_environment(ARGS.build_dir))
        passed = testing.run_tests_under_wine(ARGS.build_dir, argv)
    else:
        passed = testing.run_tests(argv)
    sys.exit(0 if passed else 1)
