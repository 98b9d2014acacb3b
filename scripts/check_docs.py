#!/usr/bin/env python3
"""Holds the docs to the code, where a script can tell.

    check_docs.py [ROOT]

ROOT is the tree (this script's own tree when left out). Reads the docs
(README.md, the Markdown files of docs/, benchmarks/README.md and
tests/bench/README.md) and fails (exit 1), naming the doc's file and line,
when

- a path of the tree that a doc names (src/..., tests/..., scripts/...,
  docs/..., benchmarks/..., cmake/..., .ci/..., or a file of src/ named
  from its layer's folder, as install/Transaction.cpp) is not there; a
  `<...>` or `*` in it stands for any name;
- a .h or .cpp file that a doc names alone (`CopyPool.h`) is nowhere in
  the tree;
- a name in backquotes that has the form of code (an identifier,
  `Class::Member`, `Function(...)`) is nowhere in the tree's code (src/,
  tests/, scripts/, cmake/, benchmarks/, .ci/, the build files; a test's
  name that a CMake loop makes counts), unless it is a Windows function
  that the code calls by its A name or one of FOREIGN_NAMES;
- a name that a doc places in a file (`Name` in `path`, `Name` of
  `path`, `Name` (`path`)) is in neither that file nor its .h or .cpp;
- `make TARGET` names no target of the Makefile;
- an option of the program (`-word` or "-word") that a doc names is not
  in the option table (src/common/CommandLine.h), or an option of the
  table is named by no doc;
- a number that a doc calls an exit code ("exit code N", "ends with N")
  is not a code of scripts/package/exit_codes.py, the one table of them
  (tests/package/exit_codes_test.py holds the programs' constants and the
  docs' tables of codes to it, both ways);
- the layer table of docs/architecture.md leaves a unit of src/ out of its
  layer's row (a unit: a .h with its .cpp, a .h or .cpp alone, any other
  file or folder of src/res), or a name in backquotes there is neither a
  unit of that row, a path of the tree nor a name in src/ (the table's
  rows and folders are scripts/check_layers.py's);
- the row of the setup state in docs/architecture.md's table of data
  ("Data | Written by | Read by") names under "Written by" other files of
  src/ than those that write a variable of common/SetupState.h, or leaves
  out of its two columns a file of src/ that uses one, or names one that
  uses none;
- a diff under docs/trials is not named in docs/trials/README.md, or one
  that the README names is not there."""
import bisect
import glob
import importlib.util
import os
import re
import sys

# Names in backquotes that are other programs' (Windows', Wine's), which
# the docs name and this tree's code does not spell.
FOREIGN_NAMES = {
    # Windows
    "GetNextDlgTabItem", "WOW6432Node",
    # POSIX, and Linux's tools that the benchmarks' notes used
    "O_TRUNC", "perf",
    # Wine's server requests that the benchmarks' notes name
    "close_handle", "create_file", "get_handle_fd", "get_handle_unix_name", "set_fd_disp_info",
    "set_fd_name_info", "get_directory_cache_entry", "event_op", "select", "get_key_value", "open_key",
    "set_user_object_info", "enum_key_value", "get_process_winstation", "read", "enum_key",
    "get_mapping_info", "create_key", "create_mapping",
}
# The table of Wine's server requests that `make bench` writes into
# docs/benchmarks.md names whichever requests the run counted: a row of it
# names Wine's, not ours.
SERVER_REQUEST_ROW = re.compile(r"^\| `[a-z]+(?:_[a-z]+)*` \|")
BENCH_DOC = "docs/benchmarks.md"
# Options that the docs name of other programs (make's and CTest's jobs).
FOREIGN_OPTIONS = {"-j"}

LAYER_FOLDERS = ("res", "win", "framework", "instances", "common", "install", "uninstall", "wizard", "app")
TREE_FOLDERS = ("src", "tests", "scripts", "docs", "benchmarks", "cmake", ".ci")
CODE_FOLDERS = ("src", "tests", "scripts", "cmake", "benchmarks", ".ci")
BUILD_FILES = ("Makefile", "CMakeLists.txt", "CMakePresets.json")

PATH = re.compile(r"(?<![\w./\\<>-])((?:%s)/[\w./*<>+-]*|(?:%s)/[\w.*<>+-]+)" %
                  ("|".join(re.escape(f) for f in TREE_FOLDERS), "|".join(LAYER_FOLDERS)))
LONE_FILE = re.compile(r"(?<![\w./\\<-])([A-Z]\w*\.(?:h|cpp))\b")
TICKS = re.compile(r"`([^`\n]+)`")
CODE_NAME = re.compile(r"^(~?[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*)(?:\(.*\))?$")
WORD = re.compile(r"[A-Za-z_]\w*")
OPTION = re.compile(r'(?:`|")([-/][a-z][a-z0-9]*)(?=[`" \]])')
MAKE = re.compile(r"^make(?:\s+(\S+))?")
EXIT_CODE = re.compile(r"\b(?:exit codes?|ends?(?: the run| there| at once)? with|return codes?) (\d+)\b")
DIFF = re.compile(r"(?<![\w.-])([\w-]+\.diff)\b")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def docs_of(root):
    """The docs' paths, relative to root."""
    found = ["README.md"] if os.path.isfile(os.path.join(root, "README.md")) else []
    found += sorted(os.path.relpath(p, root).replace(os.sep, "/")
                    for p in glob.glob(os.path.join(root, "docs", "**", "*.md"), recursive=True))
    for extra in ("benchmarks/README.md", "tests/bench/README.md"):
        if os.path.isfile(os.path.join(root, extra)):
            found.append(extra)
    return found


def doc_lines(root, docs):
    """[(doc, line number, line, in a code block)]. A code block is fenced
    or indented by four blanks after a blank line."""
    out = []
    for doc in docs:
        fenced, indented, blank = False, False, True
        for number, line in enumerate(read(os.path.join(root, doc)).splitlines(), 1):
            if line.startswith("```"):
                fenced = not fenced
                out.append((doc, number, line, True))
                continue
            indented = line.startswith("    ") and (blank or indented)
            blank = not line.strip()
            out.append((doc, number, line, fenced or indented))
    return out


def code_files(root):
    for folder in CODE_FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(".md"):
                    yield os.path.join(base, name)
    for name in BUILD_FILES:
        if os.path.isfile(os.path.join(root, name)):
            yield os.path.join(root, name)


def code_words(root):
    """(every word of the tree's code and every file's name without its
    extension, the patterns of the tests' names that CMake gives: a name
    as written, or one made from a variable, as
    add_test(NAME package_script_${group}), with any word for the
    variable)."""
    words, tests = set(), set()
    for path in code_files(root):
        # A unit is named by its file's name without the extension.
        words.add(os.path.splitext(os.path.basename(path))[0])
        with open(path, "rb") as f:
            data = f.read()
        if b"\0" in data[:4096]:
            continue
        text = data.decode("utf-8", errors="replace")
        words.update(WORD.findall(text))
        if path.endswith((".txt", ".cmake")):
            for name in re.findall(r"(?:\bNAME\s+|\bsetup_add_test\(|\bsetup_add_locale_test\()([\w.${}]+)", text):
                # A name that is a variable alone is spelled where it is
                # given.
                if not re.sub(r"\$\{\w+\}", "", name):
                    continue
                tests.add(re.compile(re.sub(r"\\\$\\\{\w+\\\}", r"\\w+", re.escape(name)) + "$"))
    return words, tests


def tree_path(doc_path):
    """The path of the tree that a doc's path names."""
    path = doc_path.rstrip(".,;:")
    first = path.split("/", 1)[0]
    return path if first in TREE_FOLDERS else "src/" + path


def path_exists(root, path):
    pattern = re.sub(r"<[^>/]*>", "*", path)
    if "*" in pattern:
        return bool(glob.glob(os.path.join(root, pattern)))
    return os.path.exists(os.path.join(root, path))


def path_problems(root, lines):
    problems = []
    names = set()
    for base, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build" and not d.startswith("build-")]
        names.update(files)
    for doc, number, line, _ in lines:
        for m in PATH.finditer(line):
            path = tree_path(m[1])
            if path.split("/", 1)[1] and not path_exists(root, path):
                problems.append("%s:%d: %s is not in the tree" % (doc, number, m[1].rstrip(".,;:")))
        for m in LONE_FILE.finditer(line):
            if m[1] not in names:
                problems.append("%s:%d: %s is nowhere in the tree" % (doc, number, m[1]))
    return problems


def known_name(name, words, tests):
    if name in words or name in FOREIGN_NAMES:
        return True
    # Windows' functions that take text are called by their A names.
    if name + "A" in words:
        return True
    return any(p.match(name) for p in tests)


def name_problems(lines, words, tests):
    problems = []
    for doc, number, line, _ in lines:
        if doc == BENCH_DOC and SERVER_REQUEST_ROW.match(line):
            continue
        for m in TICKS.finditer(line):
            code = CODE_NAME.match(m[1].strip())
            if not code:
                continue
            for name in code[1].replace("~", "").split("::"):
                if not known_name(name, words, tests):
                    problems.append("%s:%d: `%s` is nowhere in the code" % (doc, number, m[1]))
                    break
    return problems


# `Name` in `path`, `Name` of `path`, `Name` (`path`; Name may be
# Class::Member and have its arguments.
PLACED = re.compile(r"`(~?[A-Za-z_]\w*(?:::~?\w+)*)(?:\([^`]*\))?`,? (?:(?:in|of) |\()"
                    r"`((?:%s)/[\w/.-]+\.(?:h|cpp|py))`" % "|".join(re.escape(f) for f in TREE_FOLDERS + LAYER_FOLDERS))


def placed_name_problems(root, docs, tests):
    """The names that a doc places in a file of the tree and that the file
    (with its .h or .cpp) does not hold. A test's name placed in the file
    that holds its cases is the test's, not a name of the file."""
    problems = []
    for doc in docs:
        text = read(os.path.join(root, doc))
        # The text with each line break and its indent made one blank, so
        # that a name and its file on two lines are found; starts[i] is
        # where line i + 1 begins in it.
        flat, starts = "", []
        for line in text.splitlines():
            starts.append(len(flat))
            flat += line.strip() + " "
        for m in PLACED.finditer(flat):
            name, path = m[1].replace("~", "").split("::")[-1], tree_path(m[2])
            full = os.path.join(root, path)
            if not os.path.isfile(full) or any(p.match(m[1]) for p in tests):
                continue
            stem = os.path.splitext(full)[0]
            bodies = [read(f) for f in {full, stem + ".h", stem + ".cpp"} if os.path.isfile(f)]
            if not any(re.search(r"\b%s\b" % re.escape(name), body) for body in bodies):
                number = bisect.bisect_right(starts, m.start())
                problems.append("%s:%d: `%s` is not in %s" % (doc, number, m[1], m[2]))
    return problems


def make_targets(root):
    path = os.path.join(root, "Makefile")
    if not os.path.isfile(path):
        return set()
    return set(re.findall(r"^([A-Za-z_][\w.-]*)\s*:(?!=)", read(path), re.M))


def make_problems(lines, targets):
    problems = []
    for doc, number, line, in_code in lines:
        commands = [t.strip() for t in TICKS.findall(line)]
        if in_code:
            commands.append(line.strip())
        for command in commands:
            m = MAKE.match(command)
            target = m and m[1]
            if target and "=" not in target and not target.startswith("-") and target not in targets:
                problems.append("%s:%d: make %s: the Makefile has no such target" % (doc, number, target))
    return problems


def option_table(root):
    """The options' texts of src/common/CommandLine.h's table."""
    text = read(os.path.join(root, "src", "common", "CommandLine.h"))
    table = text[text.index("kOptionTable"):]
    return re.findall(r'\{Option::\w+,\s*"([^"]+)"', table[:table.index("};")])


def option_problems(lines, options):
    problems = []
    named = set()
    lower = {o.lower(): o for o in options}
    for doc, number, line, _ in lines:
        for m in OPTION.finditer(line):
            word = m[1]
            if word in lower:
                named.add(lower[word])
            elif word.startswith("-") and word not in FOREIGN_OPTIONS:
                problems.append("%s:%d: %s is no option of the program (src/common/CommandLine.h)" %
                                (doc, number, word))
    for option in options:
        if option not in named:
            problems.append("src/common/CommandLine.h: the option %s is in no doc" % option)
    return problems


def tree_module(root, rel):
    """The tree's Python file rel, loaded as a module of its own (the
    tree's, not the one beside this script)."""
    found = importlib.util.spec_from_file_location("tree_" + os.path.basename(rel)[:-3], os.path.join(root, rel))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def exit_codes(root):
    return {row.code for row in tree_module(root, "scripts/package/exit_codes.py").EXIT_CODES}


def exit_code_problems(lines, codes):
    problems = []
    for doc, number, line, _ in lines:
        if not (doc == "README.md" or doc.startswith("docs/")):
            continue
        for m in EXIT_CODE.finditer(line):
            if int(m[1]) not in codes:
                problems.append("%s:%d: %s is no exit code of scripts/package/exit_codes.py" %
                                (doc, number, m[1]))
    return problems


def table_rows(text, first_cells):
    """[(line number, cells)] of the first table whose header's first
    cells are first_cells (lower case), or None."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        cells = [c.strip().lower() for c in line.strip().strip("|").split("|")]
        if cells[:len(first_cells)] == list(first_cells):
            rows = []
            for j in range(i + 2, len(lines)):
                if not lines[j].strip().startswith("|"):
                    break
                rows.append((j + 1, [c.strip() for c in lines[j].strip().strip("|").split("|")]))
            return rows
    return None


def layer_units(src, folders):
    """{unit: the names that name it} of the layer's folders: a .h/.cpp
    pair by its stem, another file by its name, a folder by its name."""
    units = {}
    for folder in folders:
        base = os.path.join(src, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if name == "CMakeLists.txt" or name.startswith("."):
                continue
            stem, ext = os.path.splitext(name)
            key = stem if ext in (".h", ".cpp") else name
            spelled = {key, name, folder + "/" + name, "src/%s/%s" % (folder, name)}
            if ext in (".h", ".cpp"):
                spelled |= {stem + ".h", stem + ".cpp", folder + "/" + stem}
            units.setdefault("%s/%s" % (folder, key), set()).update(spelled)
    return units


def layer_table_problems(root, layers, src_words):
    doc = "docs/architecture.md"
    rows = table_rows(read(os.path.join(root, doc)), ("layer", "folders"))
    if rows is None:
        return ["%s: no table with the columns Layer and Folders" % doc]
    problems = []
    src = os.path.join(root, "src")
    for (number, cells), (layer, folders) in zip(rows, layers):
        held = " | ".join(cells[2:])
        named = [t.strip() for t in TICKS.findall(held)]
        units = layer_units(src, folders)
        for unit, spellings in sorted(units.items()):
            if not spellings & set(named):
                problems.append("%s:%d: the row of %s does not name src/%s" % (doc, number, layer, unit))
        spelled = set().union(*units.values()) if units else set()
        for name in named:
            if name in spelled or name in folders:
                continue
            if "/" in name and path_exists(root, tree_path(name)):
                continue
            if all(w in src_words for w in WORD.findall(name)) and WORD.search(name):
                continue
            problems.append("%s:%d: the row of %s names `%s`, which is neither its unit nor in src/" %
                            (doc, number, layer, name))
    return problems


def setup_state_names(root):
    return re.findall(r"^extern\s+[\w:<>* ]+?\b(g_\w+);", read(os.path.join(root, "src", "common",
                                                                            "SetupState.h")), re.M)


def setup_state_use(root, names):
    """({file of src/ that writes a variable of the setup state},
    {file that uses one}), as src-relative paths; the state's own unit
    left out. A write: an assignment (also one of a chain), ++ or --, a
    member call that changes a CString, its address taken, or a window's
    text read into it."""
    alternatives = "|".join(names)
    write = re.compile(
        r"\b(?:%s)\s*(?:[-+*/|&]?=(?!=)|\+\+|--)|(?:\+\+|--|[(,=]\s*&)\s*(?:%s)\b|"
        r"\b(?:%s)\.(?:Empty|Format|Append|TrimRight|TrimLeft|MakeLower|MakeUpper|Delete|Insert|Replace|"
        r"Remove|SetAt|GetBuffer|ReleaseBuffer|LoadString)\s*\(|GetWindowText\s*\(\s*(?:%s)\s*\)" %
        (alternatives, alternatives, alternatives, alternatives))
    use = re.compile(r"\b(?:%s)\b" % alternatives)
    writers, users = set(), set()
    src = os.path.join(root, "src")
    for base, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(".cpp"):
                continue
            rel = os.path.relpath(os.path.join(base, name), src).replace(os.sep, "/")
            if rel == "common/SetupState.cpp":
                continue
            code = re.sub(r"//[^\n]*", "", read(os.path.join(base, name)))
            if write.search(code):
                writers.add(rel)
            if use.search(code):
                users.add(rel)
    return writers, users


def cell_paths(cell):
    return {tree_path(m[1])[len("src/"):] for m in PATH.finditer(cell) if tree_path(m[1]).startswith("src/")}


def setup_state_problems(root):
    doc = "docs/architecture.md"
    rows = table_rows(read(os.path.join(root, doc)), ("data", "written by", "read by"))
    row = next(((n, c) for n, c in rows or [] if c[0].lower().startswith("setup state")), None)
    if row is None:
        return ["%s: no row \"setup state\" in a table of the columns Data, Written by, Read by" % doc]
    number, cells = row
    written, read_by = cell_paths(cells[1]), cell_paths(cells[2])
    writers, users = setup_state_use(root, setup_state_names(root))
    problems = ["%s:%d: the setup state is written by src/%s, which the row does not name as a writer" %
                (doc, number, f) for f in sorted(writers - written)]
    problems += ["%s:%d: the row names src/%s as a writer of the setup state, which writes none of it" %
                 (doc, number, f) for f in sorted(written - writers)]
    problems += ["%s:%d: src/%s uses the setup state, which the row does not name" % (doc, number, f)
                 for f in sorted(users - written - read_by)]
    problems += ["%s:%d: the row names src/%s as a reader of the setup state, which uses none of it" %
                 (doc, number, f) for f in sorted(read_by - users)]
    return problems


def trial_problems(root):
    readme = "docs/trials/README.md"
    diffs = {os.path.basename(p) for p in glob.glob(os.path.join(root, "docs", "trials", "*.diff"))}
    if not os.path.isfile(os.path.join(root, readme)):
        return ["docs/trials/%s: no docs/trials/README.md explains it" % d for d in sorted(diffs)]
    problems, named = [], set()
    for number, line in enumerate(read(os.path.join(root, readme)).splitlines(), 1):
        for name in DIFF.findall(line):
            if name not in diffs and name not in named:
                problems.append("%s:%d: docs/trials/%s is not there" % (readme, number, name))
            named.add(name)
    problems += ["docs/trials/%s: %s does not name it" % (d, readme) for d in sorted(diffs - named)]
    return problems


def check(root):
    docs = docs_of(root)
    lines = doc_lines(root, docs)
    words, tests = code_words(root)
    src_words = set()
    for base, dirs, files in os.walk(os.path.join(root, "src")):
        for name in files:
            src_words.update(WORD.findall(read(os.path.join(base, name))))
    problems = path_problems(root, lines)
    problems += name_problems(lines, words, tests)
    problems += placed_name_problems(root, docs, tests)
    problems += make_problems(lines, make_targets(root))
    problems += option_problems(lines, option_table(root))
    problems += exit_code_problems(lines, exit_codes(root))
    problems += layer_table_problems(root, tree_module(root, "scripts/check_layers.py").LAYERS, src_words)
    problems += setup_state_problems(root)
    problems += trial_problems(root)
    return problems, len(docs)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems, count = check(root)
    for line in problems:
        print(line)
    if problems:
        print("check_docs: %d problem(s)" % len(problems))
        return 1
    print("check_docs: the %d docs name what the code has" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
