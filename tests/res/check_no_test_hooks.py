#!/usr/bin/env python3
"""Checks that an executable holds no test hook of the test build.

    check_no_test_hooks.py SOURCE_DIR EXE [--expect-hooks]

The test build compiles the installation's and the uninstall's units with
SETUP_TEST_FAULTS: their fault points (INSTALL_FAULT("kind"),
REMOVAL_FAULT_POINT) and the fault plans that arm them, from the test
harness, for the whole process. The shipped setup.exe must hold none of it:
no kind of change that a fault point names (read from the sources, so a new
one is checked too), no name of a fault plan's function, no variable of the
harness. Exits 1 and names what it found. With --expect-hooks the check is
turned around, for a test program that has them: it must find them all (the
check can fail)."""
import pathlib
import re
import sys

# Names that only the test build's fault plans and harness have.
NAMES = [
    b"InstallOperationFaulted", b"FailInstallOperation", b"FailJournalWrite", b"EndAtJournalWrite",
    b"FailUndoStep", b"EndBeforeCommitStep", b"TraceJournalOrder", b"RemovalOperationFault",
    b"FailRemovalOperation", b"PTV_TEST_ENDED_RUN",
]


def fault_kinds(source_dir):
    """The kinds that the installation's fault points name, as the text of
    a string of their own (the log's texts hold the same words)."""
    kinds = set()
    for path in pathlib.Path(source_dir, "src").rglob("*.cpp"):
        for kind in re.findall(r'INSTALL_FAULT\("([^"]+)"\)', path.read_text(encoding="latin-1")):
            kinds.add(b"\0" + kind.encode("latin-1") + b"\0")
    return kinds


def hooks_in(data, source_dir):
    """The test hooks whose names or texts the bytes hold."""
    return sorted(m.strip(b"\0").decode("latin-1") for m in set(NAMES) | fault_kinds(source_dir) if m in data)


def main(argv):
    source_dir, exe = argv[1], argv[2]
    expect = len(argv) > 3 and argv[3] == "--expect-hooks"
    data = pathlib.Path(exe).read_bytes()
    kinds = fault_kinds(source_dir)
    if len(kinds) < 10:
        print("found only %d kinds of fault point in the sources" % len(kinds))
        return 1
    found = hooks_in(data, source_dir)
    if expect:
        missing = sorted(k.strip(b"\0").decode("latin-1") for k in kinds if k not in data)
        if missing:
            print("%s lacks the test hooks: %s" % (exe, ", ".join(missing)))
            return 1
        print("%s holds the %d kinds of fault point" % (exe, len(kinds)))
        return 0
    if found:
        print("%s holds test hooks: %s" % (exe, ", ".join(found)))
        return 1
    print("%s holds no test hook (%d names and kinds looked for)" % (exe, len(NAMES) + len(kinds)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
