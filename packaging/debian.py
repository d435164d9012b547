"""The Debian packages of the Linux build, as debian/packages.json describes them: each package's
programs (the build's programs of one front end, and tools), its other files, its Depends beside
those dpkg-shlibdeps finds for its programs, and its maintainer scripts; the metapackage runvell
depends on the rest. Every program is stripped as Debian strips them, its debug information kept in
the package's -dbgsym package under /usr/lib/debug/.build-id/. Each package is written by
dpkg-deb, its members owned by root, dated --source-date-file's date, in the order of their names
and compressed by one xz thread, so that the same build trees give the same bytes.
"""
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "debian", "packages.json")
ARCHITECTURE = "amd64"
TEXT_MODE = 0o644
PROGRAM_MODE = 0o755


class PackagingError(Exception):
    pass


def table():
    with open(TABLE, encoding="utf-8") as file:
        return json.load(file)


def file_name(package, version, architecture=ARCHITECTURE):
    return f"{package}_{version}_{architecture}.deb"


def package_programs(entry, manifest):
    """{name in /usr/bin: the build's file} of a package: its front end's programs and its tools."""
    programs = {os.path.basename(p["shipped"]["file"]): p["shipped"]["file"] for p in manifest["programs"]
                if "front_end" in entry and p["front_end"] == entry["front_end"]}
    programs.update({tool: manifest["tools"][tool] for tool in entry["tools"]})
    return programs


def changelog_version(changelog):
    with open(changelog, encoding="utf-8") as file:
        return re.match(r"\S+ \(([^)]+)\)", file.readline()).group(1)


def gzipped(data):
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=0, filename="") as packed:
        packed.write(data)
    return out.getvalue()


def build_id(program):
    notes = subprocess.run(["readelf", "--notes", program], capture_output=True, text=True, check=True).stdout
    found = re.search(r"Build ID: ([0-9a-f]+)", notes)
    if not found:
        raise PackagingError(f"{program} has no build id")
    return found.group(1)


def strip(program, stripped, debug):
    """`program` stripped into `stripped` as dh_strip strips a program, its debug information
    (compressed) into `debug`, which the stripped program names in its .gnu_debuglink."""
    os.makedirs(os.path.dirname(debug), exist_ok=True)
    subprocess.run(["objcopy", "--only-keep-debug", "--compress-debug-sections", program, debug], check=True)
    subprocess.run(["strip", "--remove-section=.comment", "--remove-section=.note", "-o", stripped, program],
                   check=True)
    subprocess.run(["objcopy", "--add-gnu-debuglink=" + debug, stripped], check=True)


def shlib_depends(programs, work):
    """The Depends dpkg-shlibdeps finds for the programs: the packages of the libraries they link."""
    if not programs:
        return []
    os.makedirs(os.path.join(work, "debian"), exist_ok=True)
    with open(os.path.join(work, "debian", "control"), "w") as control:
        control.write("Source: runvell\n\nPackage: runvell\nArchitecture: any\n")
    found = subprocess.run(["dpkg-shlibdeps", "-O", *programs], cwd=work, capture_output=True, text=True)
    if found.returncode != 0:
        raise PackagingError(f"dpkg-shlibdeps: {found.stderr}")
    depends = re.search(r"^shlibs:Depends=(.*)$", found.stdout, re.M).group(1)
    return [d.strip() for d in depends.split(",") if d.strip()]


def write_tree(stage, files, date):
    """`files` ({path: (bytes, mode) or ("->", target)}) under `stage`, every folder 755, dated `date`."""
    for name, (data, mode) in sorted(files.items()):
        path = os.path.join(stage, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data == "->":
            os.symlink(mode, path)
        else:
            with open(path, "wb") as out:
                out.write(data)
            os.chmod(path, mode)
    for folder, folders, names in os.walk(stage):
        os.chmod(folder, PROGRAM_MODE)
        for name in names + folders:
            os.utime(os.path.join(folder, name), (date, date), follow_symlinks=False)
    os.utime(stage, (date, date))


def installed_size(files):
    """The installed size in KiB as dpkg-gencontrol counts it: each file's size rounded up, and
    one for each folder and link."""
    folders = set()
    for name in files:
        parts = name.split("/")[:-1]
        folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return sum(-(-len(data) // 1024) if data != "->" else 1 for data, _ in files.values()) + len(folders)


def control_text(fields, description):
    text = "".join(f"{name}: {value}\n" for name, value in fields.items() if value)
    return text + "Description: " + description[0] + "\n" + "".join(
        f" {line}\n" if line else " .\n" for line in description[1:])


def build_deb(stage, control, files, scripts, conffiles, out, env, date):
    shutil.rmtree(stage, ignore_errors=True)
    md5sums = "".join(f"{hashlib.md5(data).hexdigest()}  {name}\n" for name, (data, _) in sorted(files.items())
                      if data != "->")
    meta = {"DEBIAN/control": (control.encode(), TEXT_MODE)}
    if md5sums:
        meta["DEBIAN/md5sums"] = (md5sums.encode(), TEXT_MODE)
    if conffiles:
        meta["DEBIAN/conffiles"] = ("".join(f"/{name}\n" for name in conffiles).encode(), TEXT_MODE)
    for script, data in scripts.items():
        meta["DEBIAN/" + script] = (data, PROGRAM_MODE)
    write_tree(stage, {**files, **meta}, date)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--threads-max=1", "--build", stage, out], check=True,
                   stdout=subprocess.DEVNULL, env=env)


def build_packages(manifest, version, man_pages, notes, copyright_text, dist, work, env, date):
    """Every package of the table and the -dbgsym package of each that holds programs, in `dist`:
    [(the .deb, {path once unpacked: the program as packed, stripped})]. `man_pages` is {program: (name, bytes)};
    `notes` (name, bytes) goes into the text programs' package."""
    described = table()
    source = described["source"]
    changelog = os.path.join(HERE, "debian", "changelog")
    if changelog_version(changelog) != version:
        raise PackagingError(f"packaging/debian/changelog's latest entry is not of version {version}: add one")
    with open(changelog, "rb") as file:
        changelog_gz = gzipped(file.read())
    made = []
    packaged = set()
    for name, entry in described["packages"].items():
        architecture = entry.get("architecture", ARCHITECTURE)
        programs = package_programs(entry, manifest)
        doc = f"usr/share/doc/{name}/"
        files = {doc + "copyright": (copyright_text, TEXT_MODE), doc + "changelog.gz": (changelog_gz, TEXT_MODE)}
        if entry.get("notes"):
            files[doc + "README"] = (notes, TEXT_MODE)
        for path, local in entry.get("files", {}).items():
            with open(os.path.join(HERE, "debian", local), "rb") as file:
                files[path] = (file.read(), TEXT_MODE)
        scripts = {}
        for script in entry.get("scripts", []):
            with open(os.path.join(HERE, "debian", script), "rb") as file:
                scripts[script] = file.read()
        pkg_work = os.path.join(work, "deb-" + name)
        shutil.rmtree(pkg_work, ignore_errors=True)
        debug_files, build_ids, stripped = {}, [], []
        for program, built in sorted(programs.items()):
            if program in packaged:
                raise PackagingError(f"{program} is in two packages")
            packaged.add(program)
            identity = build_id(built)
            debug = os.path.join(pkg_work, "debug", identity[:2], identity[2:] + ".debug")
            strip(built, os.path.join(pkg_work, program), debug)
            stripped.append(os.path.join(pkg_work, program))
            build_ids.append(identity)
            with open(os.path.join(pkg_work, program), "rb") as file:
                files["usr/bin/" + program] = (file.read(), PROGRAM_MODE)
            page_name, page = man_pages[program]
            files["usr/" + page_name] = (page, TEXT_MODE)
            with open(debug, "rb") as file:
                debug_files[f"usr/lib/debug/.build-id/{identity[:2]}/{identity[2:]}.debug"] = (file.read(), TEXT_MODE)
        depends = [d.replace("{version}", version) for d in entry.get("depends", [])]
        depends = shlib_depends(stripped, os.path.join(pkg_work, "shlibdeps")) + depends
        fields = {"Package": name, "Source": source if source != name else "", "Version": version,
                  "Architecture": architecture, "Maintainer": described["maintainer"],
                  "Installed-Size": str(installed_size(files)), "Depends": ", ".join(depends),
                  "Section": entry["section"], "Priority": "optional"}
        description = [entry["summary"], *described["about"], "", *entry["description"]]
        out = os.path.join(dist, file_name(name, version, architecture))
        build_deb(os.path.join(pkg_work, "stage"), control_text(fields, description), files, scripts,
                  [path for path in entry.get("files", {}) if path.startswith("etc/")], out, env, date)
        made.append((out, {"usr/bin/" + program: os.path.join(pkg_work, program) for program in programs}))
        if debug_files:
            dbgsym = name + "-dbgsym"
            debug_files[f"usr/share/doc/{dbgsym}"] = ("->", name)
            fields = {"Package": dbgsym, "Source": source, "Version": version, "Auto-Built-Package": "debug-symbols",
                      "Architecture": architecture, "Maintainer": described["maintainer"],
                      "Installed-Size": str(installed_size(debug_files)), "Depends": f"{name} (= {version})",
                      "Section": "debug", "Priority": "optional", "Build-Ids": " ".join(sorted(build_ids))}
            out = os.path.join(dist, file_name(dbgsym, version, architecture))
            build_deb(os.path.join(pkg_work, "stage-dbgsym"), control_text(fields, [f"debug symbols for {name}"]),
                      debug_files, {}, [], out, env, date)
            made.append((out, {}))
    every = {os.path.basename(p["shipped"]["file"]) for p in manifest["programs"]} | set(manifest["tools"])
    if packaged != every:
        raise PackagingError(f"no package takes {sorted(every - packaged)}: give their front end one in {TABLE}")
    return made
