"""What the build says it makes: build/<preset>/deliverables.json (the platform, the objdump
command, the programs built there, the rounds and steps a round of the core), and the presets of
CMakePresets.json with what their vendor field says of each (what its programs run on, its
compiler, whether the release bundles it). Each is read when asked for, never on import."""
import json
import os

from . import ROOT

class Record(dict):
    """A JSON object whose members are also attributes: program.name, program.small.file."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None


class Manifest(Record):
    """build/<preset>/deliverables.json: the platform, the objdump command, the programs built here."""

    def program(self, name):
        for program in self.programs:
            if program.name == name:
                return program
        raise KeyError(f"{name} is not built in {self.build_dir}")

    def select(self, **fields):
        """The programs whose fields have the values given, in table order: select(front_end="text")."""
        return [p for p in self.programs if all(p[field] == value for field, value in fields.items())]


def load_manifest(build_dir):
    """The manifest that the configure of build_dir wrote."""
    path = os.path.join(build_dir, "deliverables.json")
    try:
        with open(path) as file:
            manifest = Manifest(json.load(file, object_hook=Record))
    except FileNotFoundError:
        raise SystemExit(f"{path} is missing: configure the build first (cmake --preset ...)") from None
    if any("rounds" not in program for program in manifest.programs):
        raise SystemExit(f"{path} gives no program its rounds: configure the build again (cmake --preset ...)")
    return manifest


def programs(build_root):
    """The programs of the build's table, in its order, from the first preset of the build root
    that is configured (each preset's deliverables.json lists them all); () where none is."""
    for preset in presets():
        path = os.path.join(build_root, preset, "deliverables.json")
        if os.path.exists(path):
            with open(path) as file:
                return tuple(program["name"] for program in json.load(file)["programs"])
    return ()


def program_command(manifest, path, *args):
    """The command that runs a program of this build here: under Wine for Windows programs."""
    if manifest.platform == "win32":
        return ["wine", path, *args]
    if manifest.platform == "linux":
        return [path, *args]
    raise ValueError(f"{manifest.platform} programs do not run directly here")




def runnable(manifest, name):
    """What `./dev run NAME` runs in a build: "text" or "window" for a program (its front end),
    "tool" for one of its tools; SystemExit naming every program and tool when there is no such."""
    for program in manifest.programs:
        if program.name == name:
            return program.front_end
    if name in manifest.get("tools", {}):
        return "tool"
    tools = list(manifest.get("tools", {}))
    raise SystemExit(f"There is no program named {name}. The programs are {', '.join(p.name for p in manifest.programs)}"
                     + (f"; the tools {', '.join(tools)}." if tools else "."))


def presets():
    """The configure presets of CMakePresets.json that make programs, in its order: name -> what
    their programs run on, as the benchmark's pages say it ("Linux, g++"). Each such preset says so
    in its vendor field: {"runvell": {"programs": LABEL, "compiler": KEY, "bundled": whether the
    release holds them}}."""
    return {name: role["programs"] for name, role in _roles().items()}


def compilers():
    """The compiler each preset that makes programs builds them with, as its vendor field's
    "compiler" names it: the key of a session's versions (runvell.settings) that gives its version."""
    return {name: role["compiler"] for name, role in _roles().items()}


def bundled_presets():
    """The presets whose build trees the release bundles are made of, in CMakePresets.json's order."""
    return [name for name, role in _roles().items() if role.get("bundled")]


def tested_presets():
    """What `./dev test` builds and tests: every configure preset of CMakePresets.json, in its order,
    each with the arguments that ctest is given for it, from its vendor field's "ctest_arguments"
    (none where it has none: all its tests). [(preset, [argument, ...])]."""
    return [(p["name"], p.get("vendor", {}).get("runvell", {}).get("ctest_arguments", [])) for p in _configure()]


def bundling_presets():
    """The presets whose build makes the release bundles of the bundled presets' trees (the cache
    variable RV_BUNDLES on, here or in a preset they inherit): `./dev test` builds and tests them
    once every other preset is done."""
    every = {p["name"]: p for p in _every_configure()}

    def bundles(preset):
        if str(preset.get("cacheVariables", {}).get("RV_BUNDLES", "")).upper() in ("ON", "TRUE", "1"):
            return True
        parents = preset.get("inherits", [])
        return any(bundles(every[parent]) for parent in ([parents] if isinstance(parents, str) else parents))
    return [p["name"] for p in _configure() if bundles(p)]


def _every_configure():
    with open(os.path.join(ROOT, "CMakePresets.json")) as file:
        return json.load(file)["configurePresets"]


def _configure():
    return [p for p in _every_configure() if not p.get("hidden")]


def _roles():
    return {p["name"]: p["vendor"]["runvell"] for p in _configure() if "runvell" in p.get("vendor", {})}


def main(argv=None):
    """python3 -m runvell.deliverables presets|bundled|tested: the list, a preset a line (for ./dev);
    `tested` gives each preset's ctest arguments after its name on its line.
    python3 -m runvell.deliverables runnable BUILD_DIR NAME: runnable()'s answer for that build."""
    import sys

    argv = sys.argv[1:] if argv is None else argv
    if argv == ["presets"]:
        print("\n".join(presets()))
    elif argv == ["bundled"]:
        print("\n".join(bundled_presets()))
    elif argv == ["tested"]:
        print("\n".join(" ".join([name, *arguments]) for name, arguments in tested_presets()))
    elif len(argv) == 3 and argv[0] == "runnable":
        print(runnable(load_manifest(argv[1]), argv[2]))
    else:
        sys.exit("usage: python3 -m runvell.deliverables presets|bundled|tested | runnable BUILD_DIR NAME")


if __name__ == "__main__":
    main()
