"""The imports between the project's own Python files: bench/'s commands, the package and the
tests; and the package's modules, each with what it does.

  python3 -m runvell.imports             the imports
  python3 -m runvell.imports --modules   the modules

One line a file that imports something of the project's: FILE -> MODULE, ... (`.x` is the
package's own module x, named from the importing file's package); with --modules one line a module
of the package: its file and the first sentence of its first comment. docs/design.md shows both,
and the doc test keeps them alike.
"""
import ast
import os
import sys

from . import ROOT

PACKAGE = "runvell"


def python_files():
    """The project's Python files, relative to the checkout, bench/'s extensionless commands included."""
    found = []
    for top in ("bench", "python", "tests"):
        for folder, subfolders, files in os.walk(os.path.join(ROOT, top)):
            subfolders[:] = sorted(d for d in subfolders if d not in ("node_modules", "__pycache__", "results"))
            for name in files:
                path = os.path.join(folder, name)
                if name.endswith(".py"):
                    found.append(path)
                elif top == "bench" and "." not in name:
                    with open(path, "rb") as file:
                        first = file.readline()
                    if first.startswith(b"#!") and b"python" in first:
                        found.append(path)
    return sorted(os.path.relpath(p, ROOT) for p in found)


def own_modules():
    """Top-level module names that the project's files themselves provide, beside the package."""
    return {os.path.splitext(os.path.basename(p))[0] for p in python_files() if p.endswith(".py")}


def is_module(dotted):
    """Whether runvell.a.b names a module of the package (not a name defined in one)."""
    path = os.path.join(ROOT, "python", *dotted.split("."))
    return os.path.isdir(path) or os.path.isfile(path + ".py")


def relative_module(path, level, module, name):
    """`from .module import name` in `path`, as the package's module it reaches (`.x`, `..x`)."""
    folder = os.path.dirname(os.path.relpath(os.path.join(ROOT, path), os.path.join(ROOT, "python")))
    parts = folder.split(os.sep)[: len(folder.split(os.sep)) - level + 1]
    target = ".".join(parts + ([module] if module else []))
    if not module and is_module(f"{target}.{name}"):
        return "." * level + name
    return "." * level + module if module else None


def imports_of(path, own):
    """The project's modules the file imports, as the docs name them."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        tree = ast.parse(file.read(), path)
    named = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name.split(".")[0] == PACKAGE or alias.name in own:
                    named.add(alias.name)
        elif isinstance(node, ast.ImportFrom):
            module = node.module or ""
            if node.level:
                named.update(m for a in node.names if (m := relative_module(path, node.level, module, a.name)))
            elif module == PACKAGE:
                named.update(f"{PACKAGE}.{a.name}" for a in node.names if is_module(f"{PACKAGE}.{a.name}"))
            elif module.split(".")[0] == PACKAGE or module in own:
                named.add(module)
    return sorted(named)


def first_sentence(path):
    """The first sentence of the file's docstring, its lines joined."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        text = ast.get_docstring(ast.parse(file.read(), path)) or ""
    paragraph = " ".join(text.split("\n\n")[0].split())
    end = paragraph.find(". ")
    return paragraph if end < 0 else paragraph[: end + 1]


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv == ["--modules"]:
        package = os.path.join("python", PACKAGE)
        for path in python_files():
            if path.startswith(package + os.sep):
                print(f"{os.path.relpath(path, package)}: {first_sentence(path)}")
        return 0
    own = own_modules()
    for path in python_files():
        named = imports_of(path, own)
        if named:
            print(f"{path} -> {', '.join(named)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
