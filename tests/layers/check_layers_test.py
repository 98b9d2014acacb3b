#!/usr/bin/env python3
"""Shows that scripts/check_layers.py catches what it is there for.

    check_layers_test.py CHECK_LAYERS_PY

Builds throw-away trees in a temporary folder: a clean one, which must
pass, and variants with one fault each (an include of a layer above, of
the peer layer, each also as an angle-bracket include, a circle inside
one folder, a folder with no layer, a layer table in the docs that says
something else), each of which must fail and be named. Last, the real tree must pass."""
import contextlib
import importlib
import io
import os
import shutil
import sys
import tempfile
import unittest

CHECK = None
check_layers = None


def load(path):
    # The script is a program, not a package: imported by name from its own
    # folder.
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def docs_text(layers):
    rows = ["| Layer | Folders | What it holds |", "|---|---|---|"]
    for name, folders in layers:
        rows.append("| %s | %s | ... |" % (name, ", ".join("`src/%s`" % f for f in folders)))
    return "# Architecture\n\n## Layers\n\n" + "\n".join(rows) + "\n\nMore text.\n"


# A small tree that keeps to the layers: each file and what it includes.
CLEAN = {
    "win/Handle.h": [],
    "framework/String.h": ["win/Handle.h"],
    "framework/String.cpp": ["framework/String.h"],
    "common/Paths.h": ["framework/String.h"],
    "common/Paths.cpp": ["common/Paths.h", "win/Handle.h", "<windows.h>"],
    "install/Run.h": ["common/Paths.h"],
    "install/Run.cpp": ["install/Run.h", "install/Files.h", "res/resource.h"],
    "install/Files.h": [],
    "install/Files.cpp": ["install/Files.h", "common/Paths.h"],
    "uninstall/Removal.h": [],
    "uninstall/Removal.cpp": ["uninstall/Removal.h", "common/Paths.h"],
    "wizard/Frame.cpp": ["install/Run.h", "framework/String.h"],
    "app/Main.cpp": ["wizard/Frame.h", "uninstall/Removal.h", "install/Run.h"],
    "wizard/Frame.h": [],
    "res/resource.h": [],
}


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_layers_test.")
        self.addCleanup(shutil.rmtree, self.root)

    def make(self, files, layers=None):
        """Writes the tree: every file with a line of code before and after
        its includes, and the docs' table."""
        for rel, includes in files.items():
            path = os.path.join(self.root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#pragma once\n" if rel.endswith(".h") else "// a unit\n")
                for inc in includes:
                    f.write("#include %s\n" % (inc if inc.startswith("<") else '"%s"' % inc))
                f.write("int x;\n")
        os.makedirs(os.path.join(self.root, "docs"), exist_ok=True)
        with open(os.path.join(self.root, "docs", "architecture.md"), "w", encoding="utf-8") as f:
            f.write(docs_text(layers if layers is not None else check_layers.LAYERS))

    def run_check(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_layers.main(["check_layers.py", self.root])
        return code, out.getvalue()

    def with_edit(self, rel, include):
        files = {k: list(v) for k, v in CLEAN.items()}
        files.setdefault(rel, []).append(include)
        return files

    def test_clean_tree_passes(self):
        self.make(CLEAN)
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("no circle", out)

    def test_each_fault_is_named(self):
        cases = [
            # (name, files, the words that the report must hold)
            ("an include of a layer above", self.with_edit("common/Paths.cpp", "install/Run.h"),
             ["src/common/Paths.cpp:5: includes install/Run.h", "above common"]),
            ("an angle-bracket include of a layer above",
             self.with_edit("common/Paths.cpp", "<install/Run.h>"),
             ["src/common/Paths.cpp:5: includes install/Run.h", "above common"]),
            ("an angle-bracket include of the peer", self.with_edit("uninstall/Removal.h", "<install/Files.h>"),
             ["src/uninstall/Removal.h:2: includes install/Files.h", "peer layer install"]),
            ("a circle through an angle-bracket include", self.with_edit("install/Files.cpp", "<install/Run.h>"),
             ["install/Files -> install/Run (src/install/Files.cpp:4)"]),
            ("framework includes the app", self.with_edit("framework/String.h", "app/Main.cpp"),
             ["src/framework/String.h:3: includes app/Main.cpp"]),
            ("install includes its peer", self.with_edit("install/Files.cpp", "uninstall/Removal.h"),
             ["src/install/Files.cpp:4: includes uninstall/Removal.h", "peer layer uninstall"]),
            ("uninstall includes its peer", self.with_edit("uninstall/Removal.h", "install/Files.h"),
             ["src/uninstall/Removal.h:2: includes install/Files.h", "peer layer install"]),
            ("a circle inside one folder", self.with_edit("install/Files.cpp", "install/Run.h"),
             ["a circle of 2 units: install/Files install/Run",
              "install/Files -> install/Run (src/install/Files.cpp:4)",
              "install/Run -> install/Files (src/install/Run.cpp:3)"]),
            ("a folder with no layer", dict(CLEAN, **{"extra/Thing.cpp": ["common/Paths.h"]}),
             ["src/extra/Thing.cpp: the folder extra has no layer"]),
            ("a file beside the folders", dict(CLEAN, **{"Loose.cpp": []}),
             ["src/Loose.cpp: the folder src has no layer"]),
        ]
        for name, files, words in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.root, "src"), ignore_errors=True)
                self.make(files)
                code, out = self.run_check()
                self.assertEqual(code, 1, out)
                for word in words:
                    self.assertIn(word, out)

    def test_an_include_beside_the_file_counts_as_an_edge(self):
        # "Run.h" from install/Files.cpp is install/Run.h, as the compiler
        # finds it: with install/Run.cpp's include of Files.h, a circle.
        self.make(self.with_edit("install/Files.cpp", "Run.h"))
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn("install/Files -> install/Run (src/install/Files.cpp:4)", out)

    def test_an_angle_bracket_include_is_not_looked_for_beside_the_file(self):
        # <Run.h> from install/Files.cpp is not install/Run.h: the compiler
        # looks for it on the include path only, where src/Run.h is not.
        self.make(self.with_edit("install/Files.cpp", "<Run.h>"))
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_the_docs_table_must_say_the_same(self):
        swapped = list(check_layers.LAYERS)
        swapped[-1], swapped[-2] = swapped[-2], swapped[-1]
        for name, layers in [("order", swapped), ("a folder left out", check_layers.LAYERS[:-1]),
                             ("no table", [])]:
            with self.subTest(name):
                self.make(CLEAN, layers=layers)
                if not layers:
                    with open(os.path.join(self.root, "docs", "architecture.md"), "w") as f:
                        f.write("# Architecture\n\nNo table.\n")
                code, out = self.run_check()
                self.assertEqual(code, 1, out)
                self.assertIn("architecture.md", out)

    def test_the_real_tree_passes(self):
        code = check_layers.main(["check_layers.py", os.path.join(os.path.dirname(CHECK), "..")])
        self.assertEqual(code, 0)


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv[1])
    check_layers = load(CHECK)
    unittest.main(argv=sys.argv[:1])
