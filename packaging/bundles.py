#!/usr/bin/env python3
"""Makes the release bundles in DIST of the presets' build trees, copying each program as its
preset built it (the file the tests ran), and SHA256SUMS over them:

  runvell-V-windows.zip         the 32-bit Windows programs and rvreport.exe; the 16-bit Windows
                                programs in WIN16\\ under their 8.3 names; README.TXT, LICENSE.TXT
  runvell-V-dos.zip             RUNVELL\\: the DOS programs under their 8.3 names, READ.ME and LICENSE.TXT
  runvell-V.img                 a 1.44 MB FAT12 floppy: the DOS programs, WIN16\\, READ.ME, LICENSE.TXT
  runvell-V-linux-x86_64.tar.gz every program of the Linux build under its own name with its manual
                                page (rvreport's and rvarchive's made of their --help), and the
                                licence as Debian keeps it (share/doc/runvell/copyright)
  PACKAGE_V_<arch>.deb          the Debian packages of packaging/debian/packages.json (debian.py): the
                                same programs in /usr, stripped, each package with the Depends of
                                its own programs, a -dbgsym package of each one's debug information,
                                and the metapackage runvell of them all
  SHA256SUMS                    every bundle's SHA-256 and that of PROGRAMS.SHA256SUMS
  PROGRAMS.SHA256SUMS           every program of every bundle, each under the path it has once the
                                bundle is unpacked into a folder of the bundle's name without its
                                extension (the tarball unpacks into that folder itself)

Which programs go where comes from each tree's deliverables.json: a program goes into the bundles
of the platform whose build makes the real program (the manifest's row "platform"), so a stand-in
goes into none, and the Linux bundles take every program of the Linux build.

The bundles are the same bytes whoever packs the same build trees, wherever and whenever: every
date in them is the one of --source-date-file (the last commit's, packaging/source_date.py), every
member has a fixed owner and mode whatever the packer's umask, and members go in the order of their
names; the floppy's volume serial number is made of that date.

  bundles.py --version V --tree PRESET=DIR... --docs DIR --licence FILE --dist DIST --work DIR
             --source-date-file FILE [--depfile FILE]
"""
import argparse
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

import debian
import manual_pages

# The bundles of the real programs of each platform, and the folder they go in there.
PLATFORM_BUNDLES = {
    "win32": {"windows": ""},
    "win16": {"windows": "WIN16/", "floppy": "WIN16/"},
    "dos": {"dos": "", "floppy": ""},
    "dpmi": {"dos": "", "floppy": ""},
}
# The notes of each bundle: (name in the bundle, file in docs/, line end).
NOTES = {
    "windows": ("README.TXT", "windows.txt", "\r\n"),
    "dos": ("READ.ME", "dos.txt", "\r\n"),
    "floppy": ("READ.ME", "dos.txt", "\r\n"),
    "linux": ("share/doc/runvell/README", "linux.txt", "\n"),
}
# The Linux tools, each with its manual page made of its --help, and the page's one-line summary.
LINUX_TOOLS = {
    "rvreport": "how long each round of a Runvell report took, and how reports compare",
    "rvarchive": "Runvell reports from many machines in one database, compared, and served as web pages",
}
FLOPPY_KIB = 1440
# Once unpacked, the notes and the licence are readable by everyone and the programs run by everyone,
# whatever the modes of the build trees' files.
TEXT_MODE = 0o644
PROGRAM_MODE = 0o755
# Each bundle's folder in PROGRAMS.SHA256SUMS: the bundle's name without its extension, into which
# it is unpacked; then the bundle's own top folder, which the tarball's is that one.
UNPACKED_EXTENSIONS = (".tar.gz", ".zip", ".img", ".deb")
# The list of every bundle's programs, which SHA256SUMS lists too.
PROGRAM_SUMS = "PROGRAMS.SHA256SUMS"


def fail(message):
    sys.exit(f"bundles.py: {message}")


def load_manifests(trees, version):
    manifests = {}
    for preset, tree in trees.items():
        path = os.path.join(tree, "deliverables.json")
        try:
            with open(path) as file:
                manifest = json.load(file)
        except FileNotFoundError:
            fail(f"{path} is missing: build the {preset} preset first (./dev package builds every one)")
        if manifest.get("version") != version:
            fail(f"{tree} is a build of version {manifest.get('version')}, not {version}: build the {preset} preset again")
        manifests[preset] = manifest
    return manifests


def bundle_contents(manifests):
    """{bundle: {name in the bundle: file}} of the programs and tools; names use / for folders."""
    contents = {bundle: {} for bundle in NOTES}
    for manifest in manifests.values():
        platform = manifest["platform"]
        tools = manifest.get("tools", {})
        for program in manifest["programs"]:
            file = program["shipped"]["file"]
            if platform == "linux":
                contents["linux"]["bin/" + os.path.basename(file)] = file
            elif program["platform"] == platform:
                if platform not in PLATFORM_BUNDLES:
                    fail(f"no bundle takes the {platform} programs: name theirs in PLATFORM_BUNDLES")
                name = program["short_name"] or os.path.basename(file)
                for bundle, folder in PLATFORM_BUNDLES[platform].items():
                    contents[bundle][folder + name] = file
        if platform == "linux":
            contents["linux"].update({"bin/" + tool: tools[tool] for tool in LINUX_TOOLS if tool in tools})
        if platform == "win32" and "rvreport" in tools:
            contents["windows"]["rvreport.exe"] = tools["rvreport"]
    return contents


def notes_text(docs, bundle, version):
    name, source, line_end = NOTES[bundle]
    with open(os.path.join(docs, source), encoding="utf-8") as file:
        text = file.read().replace("@VERSION@", version)
    if line_end == "\r\n":
        try:
            text.encode("ascii")
        except UnicodeEncodeError as error:
            fail(f"docs/{source} is read where only ASCII shows: {text[error.start:error.start + 20]!r}")
    return name, text.replace("\n", line_end).encode("ascii" if line_end == "\r\n" else "utf-8")


def licence_text(licence, bundle):
    """The licence as the bundle's notes are kept: (name in the bundle, bytes). The Linux bundles
    keep it as Debian's machine-readable copyright file."""
    with open(licence, encoding="ascii") as file:
        text = file.read()
    if bundle == "linux":
        lines = text.rstrip("\n").split("\n")
        at = next(i for i, line in enumerate(lines) if line.startswith("Copyright"))
        holder = lines[at].replace("Copyright (c) ", "", 1)
        # The licence's text after its copyright line, each line indented, a blank line as " .".
        body = "".join(f" {line}\n" if line.strip() else " .\n" for line in lines[at + 2:])
        return "share/doc/runvell/copyright", (
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: runvell\n\n"
            f"Files: *\nCopyright: {holder}\nLicense: Expat\n{body}").encode("ascii")
    line_end = NOTES[bundle][2]
    return "LICENSE.TXT", text.replace("\n", line_end).encode("ascii")


def read(file):
    with open(file, "rb") as data:
        return data.read()


def write_zip(path, top, files, texts, date):
    """A zip of the programs, then the notes, each dated `date` (seconds since 1970, UTC) with its
    mode; the programs in the order of their names."""
    # A zip's dates are years 1980 on, in two-second steps.
    date_time = time.gmtime(max(date, 315532800))[:6]
    members = [(top + name, read(file), PROGRAM_MODE) for name, file in sorted(files.items())]
    members += [(top + name, data, TEXT_MODE) for name, data in texts]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in members:
            entry = zipfile.ZipInfo(name, date_time=date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, whose mode the next field holds
            entry.external_attr = (0o100000 | mode) << 16
            archive.writestr(entry, data)


def write_tarball(path, top, stage, date):
    """The staged tree in a gzipped tar under `top`/: every folder and file in the order of its
    name, dated `date`, owned by 0:0 with no owner names, as `tar --sort=name --owner=0 --group=0
    --numeric-owner --mtime` and `gzip -n` make one."""
    entries = [""]
    for folder, folders, files in os.walk(stage):
        entries += [os.path.relpath(os.path.join(folder, name), stage) for name in folders + files]
    with open(path, "wb") as out, gzip.GzipFile(fileobj=out, mode="wb", mtime=0, filename="") as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name in sorted(entries):
            source = os.path.join(stage, name)
            entry = tarfile.TarInfo(os.path.normpath(os.path.join(top, name)))
            entry.mtime, entry.uid, entry.gid, entry.uname, entry.gname = date, 0, 0, "", ""
            entry.mode = os.stat(source).st_mode & 0o777
            if os.path.isdir(source):
                entry.type = tarfile.DIRTYPE
                archive.addfile(entry)
            else:
                entry.size = os.path.getsize(source)
                with open(source, "rb") as data:
                    archive.addfile(entry, data)


def write_floppy(path, files, texts, work, env, date):
    """A formatted 1.44 MB FAT12 floppy image holding `files` and the notes, made with mtools: every
    entry dated SOURCE_DATE_EPOCH of `env` (in UTC), the volume serial number `date`'s."""
    if os.path.exists(path):
        os.remove(path)
    env = dict(env, MTOOLS_SKIP_CHECK="1")

    def mtools(*command):
        subprocess.run([command[0], "-i", path, *command[1:]], check=True, env=env, stdout=subprocess.DEVNULL)

    mtools("mformat", "-C", "-f", str(FLOPPY_KIB), "-v", "RUNVELL", "-N", f"{date & 0xFFFFFFFF:08X}", "::")
    text_files = {}
    for name, data in texts:
        text_files[name] = os.path.join(work, name)
        with open(text_files[name], "wb") as out:
            out.write(data)
    made = set()
    for name, file in sorted({**files, **text_files}.items()):
        folder = os.path.dirname(name)
        if folder and folder not in made:
            mtools("mmd", "::/" + folder)
            made.add(folder)
        # Without -m, mcopy dates the entry as it dates the folders, SOURCE_DATE_EPOCH.
        mtools("mcopy", file, "::/" + name)


def stage_linux(stage, files, texts, man_pages):
    """The Linux bundles' tree: the programs with mode 755, the rest 644, every folder 755."""
    shutil.rmtree(stage, ignore_errors=True)
    for name, data, mode in ([(name, read(file), PROGRAM_MODE) for name, file in files.items()] +
                             [(name, data, TEXT_MODE) for name, data in (*texts, *man_pages)]):
        os.makedirs(os.path.dirname(os.path.join(stage, name)), exist_ok=True)
        with open(os.path.join(stage, name), "wb") as out:
            out.write(data)
        os.chmod(os.path.join(stage, name), mode)
    for folder, _, _ in os.walk(stage):
        os.chmod(folder, PROGRAM_MODE)


def gzipped_man_page(name, page):
    """A manual page's roff source gzipped as Debian keeps them: (name in the bundle, bytes)."""
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=0, filename="") as packed:
        packed.write(page.encode())
    return f"share/man/man1/{name}.1.gz", out.getvalue()


def man_page(tool, program, version, env):
    """A tool's --help as its manual page: (name in the bundle, bytes). help2man dates it by
    SOURCE_DATE_EPOCH of `env`."""
    page = subprocess.run(["help2man", "--no-info", "--no-discard-stderr", f"--version-string={version}",
                           f"--name={LINUX_TOOLS[tool]}", "--section=1", program],
                          check=True, capture_output=True, text=True, env=env).stdout
    # help2man takes only "Usage:" for the synopsis; the tools' "usage:" line becomes one here.
    page = re.sub(r"^\.SH DESCRIPTION\nusage: (\S+) (.*)\n", r".SH SYNOPSIS\n.B \1\n\2\n.SH DESCRIPTION\n", page,
                  count=1, flags=re.M)
    # and takes the tools' "Exit status:" list for a subsection: it is the page's EXIT STATUS.
    page = page.replace('\n.SS "Exit status:"\n', '\n.SH "EXIT STATUS"\n', 1)
    return gzipped_man_page(tool, page)


def program_man_pages(manifest, version):
    """The manual page of every benchmark program of the Linux build, made of its table row."""
    return [gzipped_man_page(os.path.basename(row["shipped"]["file"]),
                             manual_pages.page(row, version, manual_pages.summary(row)))
            for row in manifest["programs"]]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def unpacked_folder(bundle):
    """The folder a bundle is unpacked into: its name without the extension."""
    name = os.path.basename(bundle)
    return next(name[:-len(e)] for e in UNPACKED_EXTENSIONS if name.endswith(e))


def write_sums(path, files):
    """A sums file as sha256sum writes it: 'HASH  NAME' for each (name, file)."""
    with open(path, "w") as sums:
        for name, file in files:
            sums.write(f"{sha256(file)}  {name}\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--tree", action="append", required=True, help="PRESET=DIR")
    parser.add_argument("--docs", required=True)
    parser.add_argument("--licence", required=True)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--source-date-file", required=True)
    parser.add_argument("--depfile")
    args = parser.parse_args()
    with open(args.source_date_file) as file:
        date = int(file.read())
    # The tools the bundles are made with date what they make by SOURCE_DATE_EPOCH, in UTC; help2man
    # writes its month in the C locale's words.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(date), TZ="UTC", LC_ALL="C")
    # What this and dpkg-deb create has the same mode whatever the packer's umask.
    os.umask(0o022)
    trees = dict(tree.split("=", 1) for tree in args.tree)
    manifests = load_manifests(trees, args.version)
    contents = bundle_contents(manifests)

    shutil.rmtree(args.dist, ignore_errors=True)
    os.makedirs(args.dist)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    v = args.version
    made = []
    # (bundle, {path once unpacked into its folder: the program's file}) of every bundle.
    programs = []

    def texts(bundle):
        return [notes_text(args.docs, bundle, v), licence_text(args.licence, bundle)]

    windows = os.path.join(args.dist, f"runvell-{v}-windows.zip")
    write_zip(windows, f"runvell-{v}/", contents["windows"], texts("windows"), date)
    made.append(windows)
    programs.append((windows, f"runvell-{v}/", contents["windows"]))
    # DOS reads no folder name longer than 8.3: the DOS zip's top folder has a name it reads.
    dos = os.path.join(args.dist, f"runvell-{v}-dos.zip")
    write_zip(dos, "RUNVELL/", contents["dos"], texts("dos"), date)
    made.append(dos)
    programs.append((dos, "RUNVELL/", contents["dos"]))
    floppy = os.path.join(args.dist, f"runvell-{v}.img")
    write_floppy(floppy, contents["floppy"], texts("floppy"), args.work, env, date)
    made.append(floppy)
    programs.append((floppy, "", contents["floppy"]))

    linux = contents["linux"]
    for tool in LINUX_TOOLS:
        if "bin/" + tool not in linux:
            fail(f"the Linux build made no {tool}")
    stage = os.path.join(args.work, "linux")
    man_pages = [man_page(tool, linux["bin/" + tool], v, env) for tool in LINUX_TOOLS]
    linux_manifest = next(manifest for manifest in manifests.values() if manifest["platform"] == "linux")
    stage_linux(stage, linux, texts("linux"), man_pages + program_man_pages(linux_manifest, v))
    tarball = os.path.join(args.dist, f"runvell-{v}-linux-x86_64.tar.gz")
    write_tarball(tarball, unpacked_folder(tarball), stage, date)
    made.append(tarball)
    programs.append((tarball, "", linux))
    pages = {os.path.basename(name)[:-len(".1.gz")]: (name, data)
             for name, data in man_pages + program_man_pages(linux_manifest, v)}
    try:
        packages = debian.build_packages(linux_manifest, v, pages, notes_text(args.docs, "linux", v)[1],
                                         licence_text(args.licence, "linux")[1], args.dist, args.work, env, date)
    except debian.PackagingError as error:
        fail(str(error))
    for deb, files in packages:
        made.append(deb)
        if files:
            programs.append((deb, "", files))

    program_sums = os.path.join(args.dist, PROGRAM_SUMS)
    write_sums(program_sums, [(f"{unpacked_folder(bundle)}/{top}{name}", file)
                              for bundle, top, files in programs for name, file in sorted(files.items())])
    write_sums(os.path.join(args.dist, "SHA256SUMS"),
               [(os.path.basename(path), path) for path in made] + [(PROGRAM_SUMS, program_sums)])

    if args.depfile:
        inputs = [os.path.join(tree, "deliverables.json") for tree in trees.values()]
        inputs += sorted({file for files in contents.values() for file in files.values()})
        inputs += [os.path.join(args.docs, source) for _, source, _ in NOTES.values()] + [args.licence]
        with open(args.depfile, "w") as depfile:
            escaped = " ".join(path.replace(" ", "\\ ") for path in inputs)
            depfile.write(f"{os.path.join(args.dist, 'SHA256SUMS')}: {escaped}\n")
    for path in made + [program_sums]:
        print(f"{os.path.getsize(path):>10}  {path}")


if __name__ == "__main__":
    main()
