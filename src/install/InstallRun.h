// The installation run: from settings that are final to an installed
// product.
#pragma once
#include <windows.h>
#include "common/ExitCodes.h"
#include "framework/String.h"

class CInstallContext;
class CSpaceCount;
class CUndoOutcome;

// Does the whole installation from the setup state, on the calling thread,
// all or nothing: every change is recorded in the run's transaction
// (install/Transaction.h) before it is made. run: a new context for this
// run alone (install/InstallContext.h), made on this thread; it keeps what
// the run did for the caller: its failure, whether it was undone, whether a
// restart completes it. Returns 0 when the product is installed (files
// staged for the restart count as placed) and its commit record is on
// disk, or kInstallFailedCode when a step or the commit record failed, or
// kInstallCancelledCode when the user cancelled (run.RequestCancel) and
// every change was undone (a cancel whose undo left something gives
// kInstallFailedCode): the changes are then undone, and run.FailedItem /
// run.FailedError name what failed and why. It asks and reports nothing
// (only a failing shortcut call may show its message). In order:
//  0. an install folder that is not a full path, whose path names a
//     device, or that the uninstall could not remove safely
//     (InstallFolderRefusal, install/InstallFolder.h), fails the run
//     before anything changes; so does a volume that has less room than
//     the run needs there (CountInstallSpace), with kDiskFullCode
//     (run.FailedItem: the volume's root, run.FailedError:
//     ERROR_DISK_FULL; the log gives the figures). A drive that fills up
//     during the run fails it as any failed step does (undone,
//     kInstallFailedCode);
//  1. unless g_bFreshInstall: the shortcuts of the old install logs
//     ("install.log", "PtvUnInst.log"), and what the new manifest's
//     "File Del: " records name in the install folder, are kept aside until
//     the commit, which also removes the old group folders; an earlier
//     installation that the registry names in another folder is removed
//     (one product, one installation): its shortcuts and its files, as its
//     uninstall would remove them (the copy records only as far as its list
//     of placed files names them; an earlier version's copy without a list
//     in a refused folder is left alone), are kept aside, and its folders
//     (with those that its list names above it, but for those above the
//     new folder too) go at the commit when they are empty then;
//  2. every pending restart operation that would delete, rename over or
//     rename away a file that the run places (or a folder above one) is
//     taken off the restart list, recorded, so that a failed run puts it
//     back; a list that cannot be written back fails the run; then the
//     install folder is created with the folders above it that are not
//     there (the first that cannot be made fails the run, named with its
//     cause); then the manifest (g_strSourceDir\PtvUnInst.log) is executed, the
//     uninstaller first; a payload file whose source exists but that
//     cannot be put in place fails the run;
//  3. it is copied into g_strInstallDir as the install log, which then gets
//     a line end; a record that cannot be written fails the run;
//  4. the Programs folder: "Common Programs" (HKLM) for all users; when that
//     is shorter than 4 characters g_bAllUsers is cleared and the run goes
//     on for the current user ("Programs", HKCU);
//  5. g_strGroupName is normalised in place (slashes become backslashes;
//     blanks, tabs, line ends and backslashes at either end go; a name that
//     GroupNameRefusal refuses becomes the default "Pictavo 6", which the
//     diagnostics log says), the group folder and the folders above it are
//     created (one that cannot be made is logged with its cause; the run
//     goes on), and the group folder alone is logged as "Made Dir: " (also
//     when it could not be created);
//  6. when the group folder exists, the four group shortcuts (the product,
//     its help file, its read-me file, the uninstaller); then the desktop
//     shortcut (g_bDesktopIcon) and the start-up shortcut (g_bAutoStart),
//     when the shell names their folders; a shortcut that cannot be made
//     does not fail the run, and the diagnostics log names it and why;
//  7. the vendor key, the application path and the uninstall entry in
//     HKEY_LOCAL_MACHINE (with the icon, folder, date, size in KB, quiet
//     uninstall command, no Modify and Repair, and version parts that
//     Windows and deployment tools read); a value that cannot be written
//     fails the run;
//  8. "Pictavo6.ini" and "Pictavo6.reg" from the folder of the package named
//     by the environment variable "sfxname", when it is set and they are
//     there;
//  9. the list of the files put in place or found in place below the
//     install folder ("PtvUnInst.lst" beside the install log), with the
//     names of the folder's earlier list whose files are still there, and
//     the folders that this run made above the install folder, with those
//     of the earlier lists (of this folder, and of an earlier installation
//     elsewhere whose folders lie above this one) that are still there: the
//     uninstall removes them when they are empty; a list that cannot be
//     written fails the run;
// 10. the commit: the kept files go (those in use at the next restart).
// After a run that failed, run.Undone() says whether its changes were all
// undone (false: something could not be put back; run.UndoOutcome() says
// what, and the next start of the setup tries again).
ExitCode RunInstallation(CInstallContext& run);

// Counts what the installation from the setup state needs on each volume
// it writes to, and what each has free (install/DiskSpace.h): the manifest
// from g_strSourceDir, the install folder, the journals' folder, the
// program group of g_strGroupName in the Programs folder of the install
// type given, the desktop and start-up shortcuts as g_bDesktopIcon and
// g_bAutoStart ask, the settings files beside the package. allUsers: the
// install type to count for (the destination page counts its choice before
// it stores it); the run counts g_bAllUsers. False when memory runs out.
bool CountInstallSpace(CSpaceCount& space, bool allUsers);

// A drive that has less room than the installation needs there: its root,
// and the space needed and free there as the user reads them
// (install/DiskSpace.h, FormatNeededAndFree).
struct SpaceShortfall {
    CString root;
    CString needed;
    CString free;
};

// Counts the room of the installation from the setup state for the install
// type given (CountInstallSpace), as it is now, and writes each volume's
// figures to the log. False when a volume is short: *pShort then names the
// first (the install folder's first), which the log names too. True when
// every volume has room, or when that cannot be told.
bool InstallSpaceSuffices(bool allUsers, SpaceShortfall* pShort);

// The message that tells the user about a failed run: what failed and the
// system's reason, and what could not be undone when the undo was not
// complete.
CString InstallFailureMessage(const CInstallContext& run);

// The message that tells the user that the installation a dead process
// left could not be undone (the outcome of FinishInterruptedInstallations):
// the item and the system's reason; the advice to close the programs that
// use it only when it is in use. In the run's language, or in the language
// given (English for the diagnostics log).
CString RecoveryFailureMessage(const CUndoOutcome& recovery, LANGID language = 0);

// The group name as the installation uses it (step 5 above), and as the
// program group page checks it: every slash becomes a backslash, then
// blanks, tabs, line ends and backslashes at either end go.
CString NormalizeGroupName(const char* pszName);

// Why a group name cannot be the program group.
enum class GroupRefusal {
    kNone,
    kNamesDevice,   // a component names a device (PathNamesDevice, common/Paths.h): no folder can bear it
    kMisplaced,     // no folder of its own below the Programs folder, or a Startup folder
};

// Why a group name, as NormalizeGroupName returns it, cannot be the
// program group, or kNone. kNamesDevice: a component of the name is a
// device's ("NUL", "Tools\CON", "com1.txt"; names that merely contain one,
// such as "Console", are ordinary). kMisplaced: the group's shortcuts would
// go into no folder of its own below the Programs folder, or into a folder
// named like the current user's or the all-users' Startup folder (the last
// component of either path), the folder being read as the system reads a
// path: empty components go, each component loses its trailing dots and
// blanks, and a component of dots and blanks alone ("." is the folder
// above it, ".." climbs) or with a colon (a drive or a stream) names no
// folder of its own; nor does an empty name. The program group page
// refuses such a name, saying why; the installation puts the group under
// the default name instead, and logs it.
GroupRefusal GroupNameRefusal(const char* pszNormalizedName);
// Why the group is refused, in words for the log; empty for kNone.
const char* GroupRefusalReason(GroupRefusal refusal);

