"""What the build says it makes: build/<preset>/deliverables.json (the platform, the objdump
command, the programs built there, the rounds and steps a round of the core) and the presets of
CMakePresets.json."""
import json
import os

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
            return Manifest(json.load(file, object_hook=Record))
    except FileNotFoundError:
        raise SystemExit(f"{path} is missing: configure the build first (cmake --preset ...)") from None


def program_command(manifest, path, *args):
    """The command that runs a program of this build here: under Wine for Windows programs."""
    if manifest.platform == "win32":
        return ["wine", path, *args]
    if manifest.platform == "linux":
        return [path, *args]
    raise ValueError(f"{manifest.platform} programs do not run directly here")


