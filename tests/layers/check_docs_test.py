#!/usr/bin/env python3
"""Shows that scripts/check_docs.py finds docs that drifted from the code.

    check_docs_test.py CHECK_DOCS_PY

Builds a small throw-away tree in a temporary folder (a few units of each
layer, the option table, the setup state, the Makefile, the table of exit
codes, the docs that name them, a trial's diff): as written it must pass;
each planted drift (a doc that names a file, a name, a target, an option
or an exit code that is not there, or a name in a file that does not hold
it; an option that no doc names; a unit that the layer table leaves out; a
writer of the setup state that the table of data leaves out; a trial's
diff that nobody explains) must fail, named with the doc's file and line.
The real tree is the test docs_true_to_code."""
import contextlib
import importlib.util
import io
import os
import shutil
import sys
import tempfile
import unittest

CHECK = None
check_docs = None

COMMAND_LINE_H = """\
#pragma once
enum class Option { Silent, Log, SilentSlash };
inline constexpr OptionRow kOptionTable[] = {
    {Option::Silent, "-s", true},
    {Option::Log, "-log", true},
    {Option::SilentSlash, "/s", true},
};
"""

SETUP_STATE_H = """\
#pragma once
extern CString g_strInstallDir;   // the install folder
extern int g_bSilent;             // "-s"
"""

EXIT_CODES_PY = """\
from collections import namedtuple
ExitCode = namedtuple("ExitCode", "code sources")
EXIT_CODES = (ExitCode(0, ("kSucceededCode",)), ExitCode(1603, ("kInstallFailedCode",)))
"""

MAKEFILE = """\
.PHONY: all test
all:
\t@cmake --build build
test:
\t@scripts/run-tests.sh build
"""

# The files of src/ and what each holds; every unit below is named in the
# layer table of ARCHITECTURE.
SOURCES = {
    "res/resource.h": "#define IDS_TITLE 1\n",
    "win/Handle.h": "class ScopedHandle {};\n",
    "framework/String.h": "class CString {};\n",
    "instances/InstanceManager.h": "class CInstanceList {};\n",
    "common/CommandLine.h": COMMAND_LINE_H,
    "common/SetupState.h": SETUP_STATE_H,
    "common/SetupState.cpp": "CString g_strInstallDir;\nint g_bSilent = 0;\n",
    "install/InstallRun.h": "int RunInstallation();\n",
    "install/InstallRun.cpp": "int RunInstallation()\n{\n    return g_bSilent ? 0 : 1603;\n}\n",
    "uninstall/UninstallRun.cpp": "int RunUninstall() { return 0; }\n",
    "wizard/FolderDlg.cpp": "void Store(const char* p)\n{\n    g_strInstallDir = p;\n}\n",
    "app/SetupApp.cpp": "void Start()\n{\n    if (g_bSilent && Other())\n        g_bSilent = 1;\n}\n",
}

ARCHITECTURE = """\
# Architecture

| Layer | Folders | What it holds |
|---|---|---|
| res | `src/res` | the identifiers (`resource.h`) |
| win | `src/win` | owners of handles (`Handle.h`, `ScopedHandle`) |
| framework | `src/framework` | `CString` (`String`) |
| instances | `src/instances` | the list of running copies (`InstanceManager`) |
| common | `src/common` | the options (`CommandLine`), the setup state (`SetupState`) |
| install, uninstall | `src/install`, `src/uninstall` | the runs (`InstallRun`, `UninstallRun`) |
| wizard | `src/wizard` | the destination page (`FolderDlg`) |
| app | `src/app` | start-up (`SetupApp`) |

## Data

| Data | Written by | Read by |
|---|---|---|
| setup state | `app/SetupApp.cpp`, `wizard/FolderDlg.cpp` | `install/InstallRun.cpp` |

`RunInstallation` (`install/InstallRun.cpp`) ends with exit code 1603
when it fails; `make test` runs the tests. The uninstall is `RunUninstall` in
`uninstall/UninstallRun.cpp`.
"""

README = """\
# The program

    setup.exe -s -log FILE

`-s` runs silently, "-log" writes a log, `/s` asks nothing.
The docs: docs/architecture.md, and the trials in docs/trials/README.md.
"""

TRIALS = """\
# Trial changes

| Diff | The change |
|---|---|
| `one-kind.diff` | a kind of record |
"""


class CheckDocsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_docs_test.")
        self.addCleanup(shutil.rmtree, self.root)
        files = {"src/" + rel: text for rel, text in SOURCES.items()}
        files.update({
            "scripts/package/exit_codes.py": EXIT_CODES_PY,
            "scripts/run-tests.sh": "#!/bin/sh\n",
            "Makefile": MAKEFILE,
            "README.md": README,
            "docs/architecture.md": ARCHITECTURE,
            "docs/trials/README.md": TRIALS,
            "docs/trials/one-kind.diff": "diff --git a/src/x b/src/x\n",
        })
        for rel, text in files.items():
            self.write(rel, text)
        # The layers (the table's rows and folders) are the real check's.
        shutil.copy(os.path.join(os.path.dirname(CHECK), "check_layers.py"),
                    os.path.join(self.root, "scripts", "check_layers.py"))

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def edit(self, rel, old, new):
        path = os.path.join(self.root, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))

    def run_check(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_docs.main(["check_docs.py", self.root])
        return code, out.getvalue()

    def test_the_tree_as_written_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_each_drift_is_named_with_its_place(self):
        arch = "docs/architecture.md"
        cases = [
            # (name, [(file, old, new) or (file, None, whole text)], what the
            # report must say: one text, or one for each of its lines)
            ("a doc names a file that is not there",
             [("README.md", "The docs: docs/architecture.md", "The docs: docs/architecture.md, src/common/Gone.h")],
             "README.md:6: src/common/Gone.h is not in the tree"),
            ("a doc names a file of src/ by its layer's folder",
             [(arch, "(`install/InstallRun.cpp`)", "(`install/InstallRuns.cpp`)")],
             "docs/architecture.md:20: install/InstallRuns.cpp is not in the tree"),
            ("a doc names a lone file that is nowhere",
             [("README.md", "writes a log", "writes a log (Diagnostics.cpp)")],
             "README.md:5: Diagnostics.cpp is nowhere in the tree"),
            ("a doc names a function that is not there",
             [(arch, "`RunInstallation` (", "`RunTheInstallation` (")],
             ["docs/architecture.md:20: `RunTheInstallation` is nowhere in the code",
              "docs/architecture.md:20: `RunTheInstallation` is not in install/InstallRun.cpp"]),
            ("a doc places a name in a file that does not hold it",
             [(arch, "(`install/InstallRun.cpp`) ends", "(`wizard/FolderDlg.cpp`) ends")],
             "docs/architecture.md:20: `RunInstallation` is not in wizard/FolderDlg.cpp"),
            ("the same, the file on the next line",
             [(arch, "`uninstall/UninstallRun.cpp`.", "`install/InstallRun.cpp`.")],
             "docs/architecture.md:21: `RunUninstall` is not in install/InstallRun.cpp"),
            ("a server request that the bench's table names is Wine's; the same name in its text is not",
             [("docs/benchmarks.md", None, "| Request | n |\n|---|---:|\n| `get_next_device_request` | 0.14 |\n"
               "The `get_next_device_request` requests.\n")],
             "docs/benchmarks.md:4: `get_next_device_request` is nowhere in the code"),
            ("a doc names a make target that is not there",
             [(arch, "`make test`", "`make check`")],
             "docs/architecture.md:21: make check: the Makefile has no such target"),
            ("a doc's command runs a make target that is not there",
             [("README.md", "    setup.exe -s -log FILE\n", "    setup.exe -s -log FILE\n    make demo\n")],
             "README.md:4: make demo: the Makefile has no such target"),
            ("an option of the table that no doc names",
             [("src/common/CommandLine.h", '{Option::Log, "-log", true},',
               '{Option::Log, "-log", true},\n    {Option::Quiet, "-quiet", true},')],
             "src/common/CommandLine.h: the option -quiet is in no doc"),
            ("a doc names an option that the program has not",
             [("README.md", '"-log" writes a log', '"-logfile" writes a log')],
             ["README.md:5: -logfile is no option of the program",
              "the option -log is in no doc"]),
            ("a doc names an exit code that the program has not",
             [(arch, "exit code 1603", "exit code 1641")],
             "docs/architecture.md:20: 1641 is no exit code"),
            ("a unit that the layer table leaves out",
             [("src/common/Paths.h", None, "#pragma once\n"), ("src/common/Paths.cpp", None, "// paths\n")],
             "docs/architecture.md:9: the row of common does not name src/common/Paths"),
            ("a name in the layer table that is not there",
             [(arch, "(`Handle.h`, `ScopedHandle`)", "(`Handle.h`, `ScopedKey`)")],
             ["docs/architecture.md:6: `ScopedKey` is nowhere in the code",
              "docs/architecture.md:6: the row of win names `ScopedKey`, which is neither its unit nor in src/"]),
            ("a writer of the setup state that the table leaves out",
             [("src/install/InstallRun.cpp", "    return g_bSilent",
               "    g_strInstallDir.Empty();\n    return g_bSilent")],
             "docs/architecture.md:18: the setup state is written by src/install/InstallRun.cpp, which the row "
             "does not name as a writer"),
            ("a writer in the table that writes none of it",
             [("src/wizard/FolderDlg.cpp", "g_strInstallDir = p;", "Use(g_strInstallDir, p);")],
             "docs/architecture.md:18: the row names src/wizard/FolderDlg.cpp as a writer of the setup state, "
             "which writes none of it"),
            ("a user of the setup state that the table leaves out",
             [("src/uninstall/UninstallRun.cpp", "return 0;", "return g_bSilent;")],
             "docs/architecture.md:18: src/uninstall/UninstallRun.cpp uses the setup state"),
            ("a trial's diff that the trials' README does not name",
             [("docs/trials/two-kind.diff", None, "diff --git a/src/y b/src/y\n")],
             "docs/trials/two-kind.diff: docs/trials/README.md does not name it"),
            ("a trial's diff that the trials' README names and is not there",
             [("docs/trials/README.md", "| `one-kind.diff` |", "| `one-kinds.diff` |")],
             ["docs/trials/README.md:5: docs/trials/one-kinds.diff is not there",
              "docs/trials/one-kind.diff: docs/trials/README.md does not name it"]),
        ]
        for name, edits, words in cases:
            with self.subTest(name):
                self.setUp()
                for rel, old, new in edits:
                    if old is None:
                        self.write(rel, new)
                    else:
                        self.edit(rel, old, new)
                code, out = self.run_check()
                self.assertEqual(code, 1, out)
                # The drift, and nothing else of the tree.
                problems = out.splitlines()[:-1]
                words = words if isinstance(words, list) else [words]
                self.assertEqual(len(problems), len(words), out)
                for problem, word in zip(problems, words):
                    self.assertIn(word, problem)

    def test_a_write_needs_more_than_a_name_beside_an_operator(self):
        # A comparison, a condition's && and a comment read the state; a
        # chained assignment and a window's text read into it write it.
        reads = "bool F()\n{\n    // g_bSilent = 1 was here\n    return g_bSilent == 1 && g_bSilent != 2;\n}\n"
        writes = "void G(CWnd& w)\n{\n    g_bSilent = g_bSilent = 0;\n    w.GetWindowText(g_strInstallDir);\n}\n"
        self.write("src/uninstall/UninstallRun.cpp", reads)
        self.write("src/install/InstallRun.cpp", writes)
        writers, users = check_docs.setup_state_use(self.root, ["g_strInstallDir", "g_bSilent"])
        self.assertEqual(writers, {"app/SetupApp.cpp", "wizard/FolderDlg.cpp", "install/InstallRun.cpp"})
        self.assertIn("uninstall/UninstallRun.cpp", users)


def load(path):
    found = importlib.util.spec_from_file_location("check_docs", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv[1])
    check_docs = load(CHECK)
    unittest.main(argv=sys.argv[:1])
