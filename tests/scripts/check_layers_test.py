#!/usr/bin/env python3
"""The layer check on small trees: what it lets through and what it names when it refuses."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check_layers.py")


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        for path, includes in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write("#pragma once\n\n")
                for header in includes:
                    f.write(f'#include "{header}"\n')
        return root

    # lower <- middle <- upper, each by one include, plus the usual platform includes
    ONE_WAY = {
        "src/features/lower/store.h": ["core/utils/money.h", "models/record.h"],
        "src/features/middle/service.cpp": ["features/lower/store.h",
                                            "features/middle/service.h"],
        "src/features/middle/service.h": [],
        "src/features/upper/flow.cpp": ["features/middle/service.h", "features/lower/store.h"],
        "src/features/upper/ui/screen.cpp": ["features/upper/flow.h", "design/buttons/b.h"],
        "src/core/utils/money.h": [],
        "src/models/record.h": ["core/utils/money.h"],
    }

    def test_one_way_tree_passes(self):
        code, out = run(self.tree(self.ONE_WAY))
        self.assertEqual(code, 0, out)
        self.assertIn("3 service folders, 3 arrows, one way", out)

    def test_back_include_fails_naming_itself_and_the_way_round(self):
        files = dict(self.ONE_WAY)
        files["src/features/lower/store.cpp"] = ["features/lower/store.h",
                                                 "features/upper/flow.h"]
        code, out = run(self.tree(files))
        self.assertEqual(code, 1, out)
        # The way round starts where the closing include points and comes back there.
        self.assertIn("layers: src/features/lower/store.cpp:4 -> features/upper/flow.h closes a "
                      "circle: upper -> lower -> upper", out)
        self.assertIn("upper -> lower: src/features/upper/flow.cpp:4 -> features/lower/store.h",
                      out)
        self.assertIn("1 circle(s)", out)

    def test_of_two_thin_arrows_the_one_into_the_less_used_folder_closes_the_circle(self):
        files = dict(self.ONE_WAY)
        files["src/features/side/report.cpp"] = ["features/lower/store.h"]
        files["src/features/lower/store.cpp"] = ["features/middle/service.h"]
        code, out = run(self.tree(files))
        self.assertEqual(code, 1, out)
        # middle -> lower and lower -> middle are one include each; lower is used by three
        # folders, middle by two.
        self.assertIn("layers: src/features/lower/store.cpp:3 -> features/middle/service.h closes "
                      "a circle: middle -> lower -> middle", out)

    def test_circles_round_about_are_each_named_once(self):
        files = dict(self.ONE_WAY)
        files["src/features/other/a.cpp"] = ["features/upper/flow.h"]
        files["src/features/other/b.cpp"] = ["features/upper/flow.h"]
        files["src/features/lower/store.cpp"] = ["features/other/a.h"]
        code, out = run(self.tree(files))
        self.assertEqual(code, 1, out)
        self.assertIn("layers: src/features/lower/store.cpp:3 -> features/other/a.h closes a "
                      "circle: other -> upper -> lower -> other", out)
        self.assertIn("1 circle(s)", out)

    def test_one_include_that_closes_several_circles_is_named_alone(self):
        files = {
            "src/features/base/store.h": [],
            "src/features/mid/service.cpp": ["features/base/store.h"],
            "src/features/top/flow.cpp": ["features/mid/service.h", "features/base/store.h"],
            "src/features/apex/a.cpp": ["features/top/flow.h"],
            "src/features/apex/b.cpp": ["features/mid/service.h"],
            "src/features/base/store.cpp": ["features/apex/a.h"],
        }
        code, out = run(self.tree(files))
        self.assertEqual(code, 1, out)
        self.assertIn("layers: src/features/base/store.cpp:3 -> features/apex/a.h closes a circle",
                      out)
        self.assertIn("1 circle(s)", out)

    def test_screens_may_include_anything_but_services_never_include_screens(self):
        files = dict(self.ONE_WAY)
        # A screen of the lower folder using the upper one is no circle.
        files["src/features/lower/ui/panel.cpp"] = ["features/upper/flow.h"]
        code, out = run(self.tree(files))
        self.assertEqual(code, 0, out)

        for screen in ("features/upper/ui/screen.h", "app/home_screen.h",
                       "design/dialogs/shell.h"):
            with self.subTest(screen=screen):
                files["src/features/middle/service.cpp"] = ["features/middle/service.h", screen]
                code, out = run(self.tree(files))
                self.assertEqual(code, 1, out)
                self.assertIn(f"src/features/middle/service.cpp:4 -> {screen}: a service "
                              "includes a screen", out)

    def test_core_and_models_point_down_only(self):
        for path, header in (("src/core/utils/money.h", "models/record.h"),
                             ("src/core/utils/money.h", "features/lower/store.h"),
                             ("src/models/record.h", "features/lower/store.h")):
            with self.subTest(path=path, header=header):
                files = dict(self.ONE_WAY)
                files[path] = [header]
                code, out = run(self.tree(files))
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:3 -> {header}", out)


if __name__ == "__main__":
    unittest.main()
