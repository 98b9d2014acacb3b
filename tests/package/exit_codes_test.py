#!/usr/bin/python3
"""The one table of exit codes (scripts/package/exit_codes.py) against
everything else that names them: the programs' constants, the README's
table, docs/deploying.md's tables (Intune's and Configuration Manager's
code types among them), and the winget manifest that package.py
wrote for the demo package. A code added on one side and not on the other
fails, and so does a document whose meaning of a code lacks the table's
words for it (the wording may differ otherwise).

    exit_codes_test.py SOURCE_DIR PACKAGES_DIR [unittest args]

SOURCE_DIR is the repository; PACKAGES_DIR the build folder of
tests/package, which holds package_demo.winget."""
import os
import re
import sys
import unittest

import yaml

SOURCE_DIR, PACKAGES_DIR = sys.argv[1:3]
del sys.argv[1:3]
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts", "package"))

import exit_codes  # noqa: E402
from exit_codes import EXIT_CODES, INSTALL, UNINSTALL  # noqa: E402
import winget_manifest  # noqa: E402


def read(*path):
    with open(os.path.join(SOURCE_DIR, *path), encoding="utf-8") as f:
        return f.read()


# The Windows names that the package's constants are given by.
WINDOWS_VALUES = {"ERROR_DISK_FULL": 112}


def setup_constants(header):
    """{constant: code} of the setup's enumeration of exit codes."""
    return {name: int(value) for name, value in re.findall(r"^\s*(k\w+)\s*=\s*(\d+),", header, re.M)}


def package_constants(program):
    """{constant: code} of the package's own exit codes: the constants
    that follow its line "Its own exit codes", up to the first blank line."""
    at = program.index("// Its own exit codes")
    block = program[at:program.index("\n\n", at)]
    return {name: int(value) if value.isdigit() else WINDOWS_VALUES[value]
            for name, value in re.findall(r"^const DWORD (k\w+) = (\w+);", block, re.M)}


def table(markdown, heading, first_column):
    """{code: [the row's other cells]} of the first table below the heading
    whose first column is named first_column."""
    lines = markdown.split("\n")
    at = lines.index(heading)
    while not lines[at].startswith("| " + first_column + " |"):
        at += 1
        if at == len(lines) or lines[at].startswith("#"):
            raise AssertionError("no table of %r below %r" % (first_column, heading))
    rows = {}
    for line in lines[at + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows[int(cells[0])] = cells[1:]
    return rows


def code_mismatches(constants, rows):
    """What differs between the programs' constants and the table: a list
    of texts, empty when each constant is a row's and each row's constants
    are there with its code."""
    out = []
    named = {source: row.code for row in rows for source in row.sources}
    for name, code in sorted(constants.items()):
        if name not in named:
            out.append("%s = %d is in the program and not in the table" % (name, code))
        elif named[name] != code:
            out.append("%s is %d in the program and %d in the table" % (name, code, named[name]))
    for name, code in sorted(named.items()):
        if name not in constants:
            out.append("%s (%d) is in the table and not in the program" % (name, code))
    return out


def meaning_mismatches(name, document, runs, rows):
    """What differs between a document's table ({code: cells}, the meaning
    first) and the codes of the runs: codes missing on either side, and
    meanings that lack the table's words."""
    expected = {row.code: row for row in rows if set(row.runs) & set(runs)}
    out = ["%s lacks the code %d" % (name, code) for code in sorted(set(expected) - set(document))]
    out += ["%s has the code %d, which the table has not for %s" % (name, code, "/".join(runs))
            for code in sorted(set(document) - set(expected))]
    for code in sorted(set(expected) & set(document)):
        meaning = document[code][0].lower()
        for run in runs:
            for word in expected[code].words.get(run, []):
                if word.lower() not in meaning:
                    out.append("%s: the meaning of %d does not say %r" % (name, code, word))
    return out


def document_tables():
    """(name, {code: cells}, runs) of every table of exit codes."""
    readme, deploying = read("README.md"), read("docs", "deploying.md")
    return [
        ("README.md", table(readme, "## Deployment: exit codes, one setup at a time, the diagnostics log", "Code"),
         (INSTALL, UNINSTALL)),
        ("deploying.md, installing", table(deploying, "## Installing silently", "Exit code"), (INSTALL,)),
        ("deploying.md, uninstalling", table(deploying, "## Uninstalling silently", "Exit code"), (UNINSTALL,)),
    ]


class Programs(unittest.TestCase):
    def setUp(self):
        self.constants = dict(setup_constants(read("src", "common", "ExitCodes.h")),
                              **package_constants(read("scripts", "package", "sfx", "sfx.cpp")))

    def test_every_constant_of_the_programs_is_a_code_of_the_table_and_back(self):
        self.assertIn("kPackageFailed", self.constants, "the package's own codes are read")
        self.assertEqual([], code_mismatches(self.constants, EXIT_CODES))
        self.assertEqual(len(EXIT_CODES), len({row.code for row in EXIT_CODES}), "one row per code")

    def test_a_code_on_one_side_alone_is_found(self):
        added = dict(self.constants, kRebootInitiatedCode=1641)
        self.assertEqual(["kRebootInitiatedCode = 1641 is in the program and not in the table"],
                         code_mismatches(added, EXIT_CODES))
        removed = {k: v for k, v in self.constants.items() if k != "kNoRoom"}
        self.assertEqual(["kNoRoom (112) is in the table and not in the program"],
                         code_mismatches(removed, EXIT_CODES))
        changed = dict(self.constants, kSetupBusyCode=1619)
        self.assertEqual(["kSetupBusyCode is 1619 in the program and 1618 in the table"],
                         code_mismatches(changed, EXIT_CODES))

    def test_the_tools_columns_name_types_that_the_tools_offer(self):
        for row in EXIT_CODES:
            with self.subTest(row.code):
                self.assertIn(row.intune, exit_codes.INTUNE_TYPES)
                self.assertIn(row.configmgr, exit_codes.CONFIGMGR_TYPES)


class Documents(unittest.TestCase):
    def test_each_documents_table_has_the_codes_and_meanings_of_its_runs(self):
        for name, rows, runs in document_tables():
            with self.subTest(name):
                self.assertEqual([], meaning_mismatches(name, rows, runs, EXIT_CODES))

    def test_a_code_on_one_side_alone_or_a_wrong_meaning_is_found(self):
        name, rows, runs = document_tables()[1]
        cases = [
            ("a code the table has not", {**rows, 1641: ["a restart was started", "nothing"]},
             [name + " has the code 1641, which the table has not for install"]),
            ("a code of the table left out", {code: cells for code, cells in rows.items() if code != 1618},
             [name + " lacks the code 1618"]),
            ("a meaning without the table's word", {**rows, 112: ["the installation failed", "read the log"]},
             [name + ": the meaning of 112 does not say 'room'"]),
        ]
        for case, document, expected in cases:
            with self.subTest(case):
                self.assertEqual(expected, meaning_mismatches(name, document, runs, EXIT_CODES))


def tool_mismatches(name, document, column):
    """What differs between a tool's table of return codes ({code: [code
    type]}) and the table's column for that tool (every code of either
    program)."""
    expected = {row.code: getattr(row, column) for row in EXIT_CODES}
    out = ["%s lacks the code %d" % (name, code) for code in sorted(set(expected) - set(document))]
    out += ["%s has the code %d, which the programs never end with" % (name, code)
            for code in sorted(set(document) - set(expected))]
    out += ["%s: %d is %r, the table says %r" % (name, code, document[code][0], expected[code])
            for code in sorted(set(expected) & set(document)) if document[code][0] != expected[code]]
    return out


class Tools(unittest.TestCase):
    """docs/deploying.md's return codes as Intune's and Configuration
    Manager's settings name them."""

    def tables(self):
        deploying = read("docs", "deploying.md")
        return [("deploying.md, Intune", table(deploying, "## Intune", "Return code"), "intune"),
                ("deploying.md, Configuration Manager", table(deploying, "## Configuration Manager", "Return code"),
                 "configmgr")]

    def test_each_tools_return_codes_are_the_tables(self):
        for name, rows, column in self.tables():
            with self.subTest(name):
                self.assertEqual([], tool_mismatches(name, rows, column))

    def test_a_code_on_one_side_alone_or_another_type_is_found(self):
        name, rows, column = self.tables()[0]
        cases = [
            ("a code the programs never end with", {**rows, 1641: ["Hard reboot"]},
             [name + " has the code 1641, which the programs never end with"]),
            ("a code left out", {code: cells for code, cells in rows.items() if code != 112},
             [name + " lacks the code 112"]),
            ("another type", {**rows, 1618: ["Failed"]}, [name + ": 1618 is 'Failed', the table says 'Retry'"]),
        ]
        for case, document, expected in cases:
            with self.subTest(case):
                self.assertEqual(expected, tool_mismatches(name, document, column))


class Manifest(unittest.TestCase):
    def test_the_written_manifests_return_codes_are_the_tables(self):
        path = os.path.join(PACKAGES_DIR, "package_demo.winget", winget_manifest.file_names()["installer"])
        with open(path, encoding="utf-8") as f:
            written = yaml.safe_load(f)["ExpectedReturnCodes"]
        self.assertEqual(sorted((row.code, row.winget) for row in EXIT_CODES if row.winget),
                         sorted((c["InstallerReturnCode"], c["ReturnResponse"]) for c in written))


if __name__ == "__main__":
    unittest.main()
