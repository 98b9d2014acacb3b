"""Every exit code of Pictavo 6's two programs in one table: the setup
(setup.exe in install mode, the uninstaller PtvUnInst.exe and its clean-up
copy) and the release package Pictavo6Setup.exe, which ends with the
setup's code or with one of its own. For each: what it means, what a
deployment tool should do, and how winget, Intune and Configuration
Manager are told to take it.

The programs' codes are src/common/ExitCodes.h (the setup) and the
constants of scripts/package/sfx/sfx.cpp below "Its own exit codes" (the
package); the README's table, docs/deploying.md's tables and the winget
manifest that package.py writes (its ExpectedReturnCodes, from the column
"winget") say the same. tests/package/exit_codes_test.py holds all of them to this
table: a code added on one side and not on the others fails it.

Columns:
  code       the exit code
  sources    the constants that the programs return it by
  runs       the runs that can end with it: "install" (setup.exe, or the
             download file, in install mode) and "uninstall" (the
             uninstaller)
  meaning    what happened
  action     what a deployment tool, or its administrator, should do
  words      {run: words}: what a document's meaning of the code for that
             run must say, in whatever wording (compared without regard
             to letter case)
  winget     the ReturnResponse of winget's ExpectedReturnCodes, or None
             where winget has no meaning that fits (it then reports the
             installer's failure with the code and the log's path); 0 is
             success for winget without being named
  intune     the return code type of an Intune Win32 app
  configmgr  the return code type of a Configuration Manager deployment
             type
"""
from collections import namedtuple

ExitCode = namedtuple("ExitCode", "code sources runs meaning action words winget intune configmgr")

INSTALL, UNINSTALL = "install", "uninstall"

EXIT_CODES = (
    ExitCode(0, ("kSucceededCode",), (INSTALL, UNINSTALL),
             "installed (or removed); also when the person at the machine declined a question or cancelled the "
             "wizard before it installed, and nothing changed",
             "success",
             {INSTALL: ["installed"], UNINSTALL: ["removed"]},
             None, "Success", "Success (no reboot)"),
    ExitCode(3010, ("kRestartNeededCode",), (INSTALL, UNINSTALL),
             "installed (or removed), but files in use are replaced or removed at the next restart, which "
             "completes it",
             "success with a restart pending: schedule the restart",
             {INSTALL: ["installed", "restart"], UNINSTALL: ["removed", "restart"]},
             "rebootRequiredToFinish", "Soft reboot", "Soft Reboot"),
    ExitCode(1, ("kDamagedSetupCode",), (INSTALL,),
             "the package is damaged (no product version, no manifest, or a manifest that does not install the "
             "product and its uninstaller); nothing changed",
             "download the package again",
             {INSTALL: ["damaged"]},
             None, "Failed", "Failure (no reboot)"),
    ExitCode(2, ("kPackageFailed",), (INSTALL,),
             "the download file could not unpack or start the setup, or the download is damaged; nothing changed",
             "download it again; check the temporary folder",
             {INSTALL: ["unpack", "damaged"]},
             None, "Failed", "Failure (no reboot)"),
    ExitCode(112, ("kDiskFullCode", "kNoRoom"), (INSTALL,),
             "a drive has less room than the installation needs there (or the download file's temporary folder "
             "less than what it unpacks), found before anything changed",
             "make room on that drive (or choose another folder), run again",
             {INSTALL: ["room"]},
             "diskFull", "Failed", "Failure (no reboot)"),
    ExitCode(1602, ("kInstallCancelledCode",), (INSTALL,),
             "the person at the machine cancelled while it installed; every change was undone",
             "nothing changed: run again when wanted",
             {INSTALL: ["cancel"]},
             "cancelledByUser", "Failed", "Failure (no reboot)"),
    ExitCode(1603, ("kInstallFailedCode",), (INSTALL, UNINSTALL),
             "install: the installation failed and was undone (or what could not be undone yet is named), or "
             "-instdir named no usable folder; uninstall: something of the product remains, named in the log",
             "read the log, fix the cause, run again",
             {INSTALL: ["failed"], UNINSTALL: ["remains"]},
             None, "Failed", "Failure (no reboot)"),
    ExitCode(1604, ("kUndoPendingCode",), (INSTALL,),
             "an interrupted installation could not be undone yet (a file that a program holds open, a drive "
             "or folder that is not there); nothing was installed, and the next start finishes the undo first",
             "close the program that holds the file (or restart the computer), or connect the drive; retry",
             {INSTALL: ["interrupted"]},
             None, "Retry", "Fast Retry"),
    ExitCode(1618, ("kSetupBusyCode",), (INSTALL, UNINSTALL),
             "another setup is running; nothing was done",
             "retry later",
             {INSTALL: ["another setup"], UNINSTALL: ["another setup"]},
             "installInProgress", "Retry", "Fast Retry"),
    ExitCode(1622, ("kLogNotOpenedCode",), (INSTALL, UNINSTALL),
             "the -log file cannot be opened; nothing was done",
             "fix the log's path, run again",
             {INSTALL: ["-log"], UNINSTALL: ["-log"]},
             "invalidParameter", "Failed", "Failure (no reboot)"),
)

# Where the codes' constants are defined: the setup's enumeration, and the
# package's own program.
SETUP_SOURCE = "src/common/ExitCodes.h"
PACKAGE_SOURCE = "scripts/package/sfx/sfx.cpp"

# The return code types that each tool's settings offer.
INTUNE_TYPES = ("Success", "Soft reboot", "Hard reboot", "Retry", "Failed")
CONFIGMGR_TYPES = ("Success (no reboot)", "Soft Reboot", "Hard Reboot", "Fast Retry", "Failure (no reboot)")


def expected_return_codes():
    """The winget manifest's ExpectedReturnCodes: (code, response) of each
    code that winget has a meaning for, in the table's order."""
    return [(c.code, c.winget) for c in EXIT_CODES if c.winget]


def codes_of(run):
    """The codes that a run can end with."""
    return [c for c in EXIT_CODES if run in c.runs]
