#!/usr/bin/env python3
"""Names that are an interface with stored files, the product and the
registry are spelled once, in src/common/InstallNames.h, and used by name
everywhere else.

    names_spelled_once_test.py SRC

Collects the string literals that InstallNames.h defines (its constants and
its PTV_ macros) and fails, naming file:line, when any other .h or .cpp file
of SRC spells one of them again as a literal of its own. It also fails on a
system name that the header does not hold yet and that two or more places
spell as a literal: a file name or a name's suffix ("PtvUnInst.lst",
".old"), a registry path or root ("Software\\...", "HKLM"), a record
prefix of a log ("File Copy: "), a prefix of the system's paths ("\\??\\"),
or any literal on a line that reads or writes the registry (a value's name).
Throw-away trees first show that each is caught."""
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


def literals_of(path):
    """(line number, literal, the line's code) of each literal of a source
    file, outside comments and includes."""
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            code = line.split("//", 1)[0] if not line.lstrip().startswith("#include") else ""
            for literal in LITERAL.findall(code):
                yield number, literal, code


def sources(src, header):
    for root, folders, files in os.walk(src):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.endswith((".h", ".cpp")) and not os.path.samefile(path, header):
                yield path


def second_spellings(src):
    header = os.path.join(src, NAMES_HEADER)
    names = names_of(header)
    found = []
    for path in sources(src, header):
        for number, literal, _ in literals_of(path):
            if literal in names:
                found.append("%s:%d: \"%s\" is spelled in %s" %
                             (os.path.relpath(path, src), number, literal, NAMES_HEADER))
    return names, found


# The shapes of a system name, by what it names; a literal with a "%" is a
# format, never a name.
NAME_SHAPES = [
    ("a file name", re.compile(r'^[A-Za-z0-9_$~][A-Za-z0-9_ .$~-]*\.[A-Za-z][A-Za-z0-9]{0,3}$')),
    ("a name's suffix", re.compile(r'^\.[A-Za-z][A-Za-z0-9]{1,7}$')),
    ("a registry path", re.compile(r'^(?:HKEY_[A-Z_]+|HK(?:LM|CU|U|CR))(?:\\\\.*)?$|^(?:Software|System)\\\\', re.I)),
    ("a record prefix", re.compile(r'^[A-Z][A-Za-z0-9]*(?: [A-Za-z0-9]+)*: $')),
    ("a prefix of the system's paths", re.compile(r'^\\\\(?:\?\?|\\\\[?.])\\\\')),
]
# A line that reads or writes the registry: a literal there is a key's or
# a value's name.
REGISTRY_CALL = re.compile(r'\bReg[A-Z]\w*\(|\.(?:QueryString|SetString|SetDword|DeleteValue|DeleteSubkey)\(')

# Spelled twice and not a name of InstallNames.h yet, in files that other
# changes rework at present, which take them into the header: each with what
# it names. An entry whose literal is no longer spelled twice fails the
# check, so that the list only shrinks.
NOT_YET_IN_THE_HEADER = {}


def name_shape(literal, line):
    """What the literal names, when it has the shape of a system name."""
    if "%" in literal:
        return None
    for shape, pattern in NAME_SHAPES:
        if pattern.match(literal):
            return shape
    if REGISTRY_CALL.search(line) and len(literal) > 1:
        return "a registry name"
    return None


def unnamed_duplicates(src, allowed=None):
    """The system names that two or more places of SRC spell and that
    InstallNames.h does not hold, each with its places; and the entries of
    ALLOWED that are no longer spelled twice."""
    allowed = allowed or {}
    header = os.path.join(src, NAMES_HEADER)
    names = names_of(header)
    places = {}
    for path in sources(src, header):
        for number, literal, code in literals_of(path):
            shape = name_shape(literal, code)
            if shape and literal not in names:
                places.setdefault(literal, (shape, []))[1].append("%s:%d" % (os.path.relpath(path, src), number))
    found = ["%s: \"%s\" (%s) is spelled %d times and is not in %s" %
             (", ".join(where), literal, shape, len(where), NAMES_HEADER)
             for literal, (shape, where) in sorted(places.items())
             if len(where) > 1 and literal not in allowed]
    stale = sorted(literal for literal in allowed if len(places.get(literal, ("", []))[1]) < 2)
    return found, stale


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


class NamesNotInTheHeaderAreCaught(unittest.TestCase):
    def tree(self, files):
        tree = tempfile.TemporaryDirectory()
        self.addCleanup(tree.cleanup)
        files = dict(files)
        files.setdefault(NAMES_HEADER, 'constexpr char kPlacedListName[] = "PtvUnInst.lst";\n')
        for name, text in files.items():
            path = os.path.join(tree.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return tree.name

    def test_each_shape_spelled_twice(self):
        tree = self.tree({
            os.path.join("install", "Run.cpp"):
                'const char* list = kPlacedListName;\n'
                'WritePlaced("PtvPlaced.lst");\n'
                'const char* aside = ".bak";\n'
                'OpenKey("Software\\\\Quorvane\\\\Cache");\n'
                'Append("Reg Value: ");\n'
                'wchar_t nt[] = L"\\\\??\\\\";\n'
                'key.SetString("InstallSource", path);\n',
            os.path.join("uninstall", "Un.cpp"):
                'ReadPlaced("PtvPlaced.lst");   // "ignored.lst" in a comment\n'
                'Remove(".bak");\n'
                'DeleteKey("Software\\\\Quorvane\\\\Cache");\n'
                'if (Starts(line, "Reg Value: ")) {}\n'
                'Skip(L"\\\\??\\\\");\n'
                'key.DeleteValue("InstallSource");\n'
                'Diag("copied %s to %s.lst");\n'
                'Diag("copied %s to %s.lst");\n'
                'Show("once.txt");\n'
                'Show("PtvUnInst.lst");\n',
        })
        found, stale = unnamed_duplicates(tree)
        self.assertEqual(stale, [])
        self.assertEqual(found, [
            'install/Run.cpp:3, uninstall/Un.cpp:2: ".bak" (a name\'s suffix) is spelled 2 times and is not in '
            'common/InstallNames.h',
            'install/Run.cpp:7, uninstall/Un.cpp:6: "InstallSource" (a registry name) is spelled 2 times and is '
            'not in common/InstallNames.h',
            'install/Run.cpp:2, uninstall/Un.cpp:1: "PtvPlaced.lst" (a file name) is spelled 2 times and is not in '
            'common/InstallNames.h',
            'install/Run.cpp:5, uninstall/Un.cpp:4: "Reg Value: " (a record prefix) is spelled 2 times and is not '
            'in common/InstallNames.h',
            'install/Run.cpp:4, uninstall/Un.cpp:3: "Software\\\\Quorvane\\\\Cache" (a registry path) is spelled 2 '
            'times and is not in common/InstallNames.h',
            'install/Run.cpp:6, uninstall/Un.cpp:5: "\\\\??\\\\" (a prefix of the system\'s paths) is spelled 2 times '
            'and is not in common/InstallNames.h',
        ])

    def test_twice_on_one_line_and_the_allow_list(self):
        tree = self.tree({os.path.join("common", "Roots.cpp"): 'Pick("HKLM", "HKLM");\n'})
        found, stale = unnamed_duplicates(tree)
        self.assertEqual(found, ['common/Roots.cpp:1, common/Roots.cpp:1: "HKLM" (a registry path) is spelled 2 '
                                 'times and is not in common/InstallNames.h'])
        self.assertEqual(unnamed_duplicates(tree, {"HKLM": "why"}), ([], []))
        self.assertEqual(unnamed_duplicates(tree, {"HKLM": "why", "HKCU": "why"}), ([], ["HKCU"]),
                         "an entry that is no longer spelled twice is named")


class TheRealTree(unittest.TestCase):
    def test_spells_each_name_once(self):
        names, found = second_spellings(SRC)
        self.assertGreater(len(names), 20, "the header's names were not read")
        self.assertEqual(found, [])

    def test_spells_each_system_name_once_or_holds_it_in_the_header(self):
        found, stale = unnamed_duplicates(SRC, NOT_YET_IN_THE_HEADER)
        self.assertEqual(found, [])
        self.assertEqual(stale, [], "spelled once now: take them off NOT_YET_IN_THE_HEADER")


if __name__ == "__main__":
    SRC = sys.argv.pop(1)
    unittest.main(verbosity=2)
