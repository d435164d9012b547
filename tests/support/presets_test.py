#!/usr/bin/env python3
"""The presets are CMakePresets.json's alone: the package's lists of them are read from it when
asked for (no module reads a file on import), so is what ./dev test runs and with which ctest
arguments, and every test preset is the hidden base's body with its own configure preset."""
import json
import os
import re
import subprocess
import sys
import unittest

from runvell import ROOT, deliverables, settings


def presets_file():
    with open(os.path.join(ROOT, "CMakePresets.json")) as file:
        return json.load(file)


class Presets(unittest.TestCase):
    def test_every_list_of_the_package_is_the_files(self):
        configure = [p for p in presets_file()["configurePresets"] if not p.get("hidden")]
        making = [p["name"] for p in configure if "runvell" in p.get("vendor", {})]
        bundled = [p["name"] for p in configure if p.get("vendor", {}).get("runvell", {}).get("bundled")]
        self.assertIn("host", making)
        self.assertIn("win32", bundled)
        # (what reads the presets, what it holds)
        cases = [("deliverables.presets", list(deliverables.presets())),
                 ("deliverables.compilers", list(deliverables.compilers()))]
        for what, names in cases:
            with self.subTest(what=what):
                self.assertEqual(names, making)
        self.assertEqual(deliverables.bundled_presets(), bundled)
        # Each preset's compiler is a compiler whose version a session records (rvarchive reads it).
        self.assertLessEqual(set(deliverables.compilers().values()), set(settings.versions()))

    def test_no_module_of_the_package_reads_a_file_on_import(self):
        # Every module imported in a fresh interpreter, each file it opens noted: only Python's own.
        script = ("import sys, pkgutil, importlib, runvell\n"
                  "opened = []\n"
                  "sys.addaudithook(lambda event, args: opened.append(str(args[0])) if event == 'open' else None)\n"
                  "for module in pkgutil.walk_packages(runvell.__path__, 'runvell.'):\n"
                  "    importlib.import_module(module.name)\n"
                  "print('\\n'.join(p for p in opened if not p.endswith(('.py', '.pyc')) and '__pycache__' not in p))\n")
        done = subprocess.run([sys.executable, "-B", "-c", script], capture_output=True, text=True, check=True,
                              env=dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python")))
        read = [path for path in done.stdout.splitlines() if path.startswith(ROOT)]
        self.assertEqual(read, [], "modules that read the checkout's files when imported")

    def test_dev_test_runs_every_test_preset_in_order_with_its_arguments(self):
        data = presets_file()
        tested = deliverables.tested_presets()
        names = [name for name, _ in tested]
        self.assertEqual(names, [t["configurePreset"] for t in data["testPresets"] if not t.get("hidden")])
        arguments = dict(tested)
        # The whole runs are host's; clang's build is tested for its loops and reports.
        self.assertEqual(arguments["host"], [])
        self.assertEqual(arguments["host-clang"], ["-LE", "slow"])
        self.assertGreater(names.index("package"), max(names.index(p) for p in deliverables.bundled_presets()),
                           "the bundles are made of trees already built and tested")
        # ./dev test runs the presets that make the bundles once the rest are done.
        self.assertEqual(deliverables.bundling_presets(), ["package"])
        with open(os.path.join(ROOT, "dev")) as file:
            dev = file.read()
        for name in names:
            with self.subTest(preset=name):
                self.assertNotRegex(dev, rf"test_preset {re.escape(name)}\b", "./dev reads the list")
        printed = subprocess.run([sys.executable, "-m", "runvell.deliverables", "tested"], capture_output=True,
                                 text=True, check=True).stdout
        self.assertEqual(printed.splitlines(), [" ".join([name, *args]) for name, args in tested])

    def test_every_test_preset_is_the_base_for_its_configure_preset(self):
        data = presets_file()
        configure = {p["name"] for p in data["configurePresets"]}
        tests = data["testPresets"]
        base = [t for t in tests if t.get("hidden")]
        self.assertEqual([t["name"] for t in base], ["base"])
        for test in tests:
            if test.get("hidden"):
                continue
            with self.subTest(preset=test["name"]):
                self.assertEqual(set(test), {"name", "inherits", "configurePreset"})
                self.assertEqual(test["inherits"], "base")
                self.assertIn(test["configurePreset"], configure)


if __name__ == "__main__":
    unittest.main(verbosity=2)
