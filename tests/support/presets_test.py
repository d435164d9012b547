#!/usr/bin/env python3
"""The presets are CMakePresets.json's alone: the package's lists of them are read from it, so is
what ./dev test runs and with which ctest arguments, and every test preset is the hidden base's
body with its own configure preset."""
import json
import os
import re
import subprocess
import sys
import unittest

from runvell import ROOT, deliverables, plan, summary, work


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
        cases = [("deliverables.presets", list(deliverables.presets())), ("plan.PRESETS", plan.PRESETS),
                 ("summary.PLATFORMS", list(summary.PLATFORMS)), ("work.PRESET_ORDER", work.PRESET_ORDER)]
        for what, names in cases:
            with self.subTest(what=what):
                self.assertEqual(names, making)
        self.assertEqual(deliverables.bundled_presets(), bundled)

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
