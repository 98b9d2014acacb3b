#!/usr/bin/env python3
"""Holds src/ to its layers.

    check_layers.py [ROOT]

ROOT is the tree that holds src/ and docs/architecture.md (this script's
own tree when left out). Reads every `#include "..."` and `#include <...>`
of the .h and .cpp files of src/ and fails (exit 1) when

- a file includes a header of a layer above its own, or of a peer layer
  (install and uninstall), named by file:line;
- a file lies in a folder that no layer holds;
- the unit-level include graph has a circle, even within one folder (a
  unit is a .h/.cpp pair); the units of each circle are named;
- the layer table of docs/architecture.md does not say what LAYERS says
  (that each row names the units of its folders, scripts/check_docs.py
  checks).

A quoted include is looked for beside the including file first, then in
src/, as the compiler does; an angle-bracket include in src/ only (the
compiler finds the project's headers that way too, src/ being on the
include path). One found in none of them (a system header) is no edge."""
import os
import re
import sys

# The layers, bottom up: each row is one layer (its name as the table in
# docs/architecture.md gives it) and its folders of src/. A file may include
# headers of its own folder and of the rows below its own; folders of one
# row are peers, which never include each other.
LAYERS = [
    ("res", ["res"]),
    ("win", ["win"]),
    ("framework", ["framework"]),
    ("instances", ["instances"]),
    ("common", ["common"]),
    ("install, uninstall", ["install", "uninstall"]),
    ("wizard", ["wizard"]),
    ("app", ["app"]),
]

INCLUDE = re.compile(r'\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = (".h", ".cpp")


def folder_rank(layers):
    """Folder -> index of its row."""
    return {folder: i for i, (_, folders) in enumerate(layers) for folder in folders}


def read_includes(src):
    """[(file, line number, included file)], paths relative to src, with
    '/' separators; only includes that name a file of src."""
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    name, bases = (m[1], (root, src)) if m[1] else (m[2], (src,))
                    for base in bases:
                        target = os.path.normpath(os.path.join(base, name))
                        if os.path.isfile(target):
                            inside = os.path.relpath(target, src).replace(os.sep, "/")
                            if not inside.startswith("../"):
                                found.append((rel, number, inside))
                            break
    return found


def source_files(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")


def top_folder(rel):
    return rel.split("/", 1)[0] if "/" in rel else ""


def layer_problems(src, includes, layers=LAYERS):
    rank = folder_rank(layers)
    problems = []
    for rel in source_files(src):
        if top_folder(rel) not in rank:
            problems.append("src/%s: the folder %s has no layer in the table" % (rel, top_folder(rel) or "src"))
    for rel, number, target in includes:
        mine, theirs = top_folder(rel), top_folder(target)
        if mine not in rank or theirs not in rank or mine == theirs:
            continue
        if rank[theirs] > rank[mine]:
            problems.append("src/%s:%d: includes %s, of the layer %s above %s" %
                            (rel, number, target, layers[rank[theirs]][0], layers[rank[mine]][0]))
        elif rank[theirs] == rank[mine]:
            problems.append("src/%s:%d: includes %s, of the peer layer %s" % (rel, number, target, theirs))
    return problems


def unit(rel):
    return os.path.splitext(rel)[0]


def circles(includes):
    """The strongly connected components of more than one unit, each as
    (sorted units, [(unit, unit, file:line)] edges inside it)."""
    edges = {}
    where = {}
    for rel, number, target in includes:
        a, b = unit(rel), unit(target)
        if a == b:
            continue
        edges.setdefault(a, set()).add(b)
        edges.setdefault(b, set())
        where.setdefault((a, b), "src/%s:%d" % (rel, number))
    # Tarjan's algorithm without recursion.
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges[w]))))
                    advanced = True
                    break
                if w in on_stack:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == v:
                        break
                if len(component) > 1:
                    inside = set(component)
                    found.append((sorted(component),
                                  sorted((a, b, where[(a, b)]) for a in component for b in edges[a] if b in inside)))
    return sorted(found)


def docs_table(text):
    """The rows of the table whose header starts with "Layer | Folders":
    [(layer name, [folders])], or None when there is none."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        cells = [c.strip().lower() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 2 and cells[0] == "layer" and cells[1] == "folders":
            rows = []
            for row in lines[i + 2:]:
                if not row.strip().startswith("|"):
                    break
                cells = [c.strip() for c in row.strip().strip("|").split("|")]
                rows.append((cells[0].replace("`", ""), re.findall(r"src/(\w+)", cells[1])))
            return rows
    return None


def docs_problems(docs, layers=LAYERS):
    if not os.path.isfile(docs):
        return ["%s: missing (it holds the layer table)" % docs]
    with open(docs, encoding="utf-8") as f:
        rows = docs_table(f.read())
    if rows is None:
        return ["%s: no table with the columns Layer and Folders" % docs]
    expected = [(name, list(folders)) for name, folders in layers]
    if rows != expected:
        return ["%s: the layer table says %s, scripts/check_layers.py says %s" % (docs, rows, expected)]
    return []


def check(root):
    """(problem lines, circles) of the tree at root."""
    src = os.path.join(root, "src")
    includes = read_includes(src)
    problems = layer_problems(src, includes) + docs_problems(os.path.join(root, "docs", "architecture.md"))
    return problems, circles(includes), len(includes)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems, found, count = check(root)
    for line in problems:
        print(line)
    for units, edges in found:
        print("a circle of %d units: %s" % (len(units), " ".join(units)))
        for a, b, at in edges:
            print("    %s -> %s (%s)" % (a, b, at))
    if problems or found:
        print("check_layers: %d problem(s), %d circle(s)" % (len(problems), len(found)))
        return 1
    print("check_layers: %d includes of src/ keep to the layers; no circle" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
