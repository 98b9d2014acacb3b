#!/usr/bin/env python3
"""Names that are an interface with stored files, the product and the
registry are spelled once, in src/common/InstallNames.h, and used by name
everywhere else.

    names_spelled_once_test.py SRC

Collects the string literals that InstallNames.h defines (its constants and
its PTV_ macros) and fails, naming file:line, when any other .h or .cpp file
of SRC spells one of them again as a literal of its own. A throw-away tree
first shows that a second spelling is caught."""
import os
import re
import sys
import tempfile
import unittest

NAMES_HEADER = os.path.join("common", "InstallNames.h")
# A definition in the header: `constexpr char kName[] = "text";` or
# `#define PTV_NAME "text"`, whose literal is the name.
DEFINITION = re.compile(r'^\s*(?:constexpr\s+char\s+\w+\[\]\s*=|#define\s+PTV_\w+)\s*"((?:[^"\\]|\\.)*)"\s*;?\s*(?://.*)?$')
LITERAL = re.compile(r'(?:L|u8)?"((?:[^"\\]|\\.)*)"')


def names_of(header):
    names = set()
    with open(header, encoding="latin-1") as f:
        for line in f:
            m = DEFINITION.match(line)
            if m and len(m.group(1)) > 1:
                names.add(m.group(1))
    return names


def second_spellings(src):
    header = os.path.join(src, NAMES_HEADER)
    names = names_of(header)
    found = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(root, name)
            if not name.endswith((".h", ".cpp")) or os.path.samefile(path, header):
                continue
            with open(path, encoding="latin-1") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("//", 1)[0] if not line.lstrip().startswith("#include") else ""
                    for literal in LITERAL.findall(code):
                        if literal in names:
                            found.append("%s:%d: \"%s\" is spelled in %s" %
                                         (os.path.relpath(path, src), number, literal, NAMES_HEADER))
    return names, found


class SecondSpellingsAreCaught(unittest.TestCase):
    def test_a_tree_with_one(self):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "common"))
            os.makedirs(os.path.join(tree, "install"))
            with open(os.path.join(tree, NAMES_HEADER), "w") as f:
                f.write('#define PTV_PRODUCT_NAME "Pictavo 6"\n'
                        'constexpr char kInstallLogName[] = "PtvUnInst.log";\n'
                        'constexpr char kAsideSuffix[] = ".old";   // kept aside\n')
            with open(os.path.join(tree, "install", "Run.cpp"), "w") as f:
                f.write('#include "common/InstallNames.h"\n'
                        'const char* log = kInstallLogName;   // "PtvUnInst.log" in a comment is fine\n'
                        'const char* aside = ".old";\n')
            names, found = second_spellings(tree)
            self.assertEqual(names, {"Pictavo 6", "PtvUnInst.log", ".old"})
            self.assertEqual(found, ['install/Run.cpp:3: ".old" is spelled in common/InstallNames.h'])


class TheRealTree(unittest.TestCase):
    def test_spells_each_name_once(self):
        names, found = second_spellings(SRC)
        self.assertGreater(len(names), 20, "the header's names were not read")
        self.assertEqual(found, [])


if __name__ == "__main__":
    SRC = sys.argv.pop(1)
    unittest.main(verbosity=2)
