// The installation run: from settings that are final to an installed
// product.
#pragma once
#include <windows.h>
#include "common/ExitCodes.h"
#include "framework/String.h"
#include "install/Shortcuts.h"

class CInstallContext;
class CSpaceCount;

// What the run takes from its caller: the choices of the person (or of the
// command line and the earlier installation), and the names that it
// stores in the run's language.
struct InstallSettings {
    // The install folder (as the user, the command line or the earlier
    // installation gave it) and the package folder, which holds the
    // manifest and the payload; every step of the run takes them from
    // here (install/Manifest.h, install/FileSet.h).
    CString installFolder;
    CString sourceFolder;
    CString groupName;          // the program group as chosen, below the Programs folder
    bool allUsers = false;      // the machine's shell folders, else the current user's
    bool desktopIcon = false;   // a desktop shortcut
    bool autoStart = false;     // a start-up shortcut
    bool freshInstall = false;  // no earlier installation was found
    // The product's version, for the uninstall entry.
    int versionMajor = 0;
    int versionMinor = 0;
    int versionRelease = 0;
    // The run's language tag (common/Language.h), which the uninstall
    // speaks.
    CString languageTag;
    // The names of the group's shortcuts to the help file, the read-me file
    // and the uninstaller, in the run's language (the product's own bears
    // the product's name).
    CString helpShortcut;
    CString readmeShortcut;
    CString uninstallShortcut;
    // Told at once when a shortcut's link object does not take its target
    // or its description (install/Shortcuts.h), so that the caller may
    // show it while the run goes on; null: the diagnostics log alone
    // names it.
    ShortcutTroubleHandler shortcutTrouble = nullptr;
};

// What stopped a run that did not install.
enum class InstallFailure {
    kNone,            // installed
    kFolderRefused,   // the install folder was refused before anything changed
    kNoRoom,          // a drive has less room than the run needs there; nothing changed
    kStep,            // a step, the journal or the commit failed; the run was undone
    kCancelled,       // the user cancelled; the run was undone
};

// What a run did, for its caller to store and to tell.
struct InstallOutcome {
    // The exit code that the run ends the setup with.
    ExitCode code = kSucceededCode;
    InstallFailure failure = InstallFailure::kNone;
    // What failed (a path, a registry value, a drive's root) and the
    // system's error code; empty and 0 when it installed.
    CString failedItem;
    DWORD failedError = 0;
    // What stays: false when the undo of a failed run left something; then
    // the first item that it could not put back, the system's error code,
    // and the drive or folder of its way that is not there (empty when it
    // failed for another cause). The next start of the setup tries again.
    bool undone = true;
    CString undoItem;
    DWORD undoError = 0;
    CString undoMissing;
    // What the restart finishes: files in use were staged, and the restart
    // puts them in place.
    bool restartNeeded = false;
    // What the run decided, which its caller keeps in the setup state: the
    // machine's Programs folder was unusable and the run went on for the
    // current user (allUsersFellBack); the group that it made, normalised
    // or the default one (groupMade: the run got that far).
    bool allUsersFellBack = false;
    bool groupMade = false;
    CString groupName;
};

// Does the whole installation with the settings into their install
// folder, on the calling thread, all or nothing: every change is
// recorded in the run's transaction (install/Transaction.h) before it is
// made. run: a new context for this
// run alone (install/InstallContext.h), made on this thread. The outcome's
// code is kSucceededCode when the product is installed (files staged for
// the restart count as placed: restartNeeded) and its commit record is on
// disk, kInstallFailedCode when a step or the commit record failed, or
// kInstallCancelledCode when the user cancelled (run.RequestCancel) and
// every change was undone (a cancel whose undo left something gives
// kInstallFailedCode): the changes are then undone, and the outcome names
// what failed and why, and what the undo left. It asks and tells nothing
// (a failing shortcut call is told to settings.shortcutTrouble): its
// caller turns the outcome into words. In order:
//  0. an install folder that is not a full path, whose path names a
//     device, or that the uninstall could not remove safely
//     (InstallFolderRefusal, install/InstallFolder.h), fails the run
//     before anything changes; so does a volume that has less room than
//     the run needs there (CountInstallSpace), with kDiskFullCode
//     (failedItem: the volume's root, failedError: ERROR_DISK_FULL; the
//     log gives the figures). A drive that fills up
//     during the run fails it as any failed step does (undone,
//     kInstallFailedCode);
//  1. unless settings.freshInstall: the shortcuts of the old install logs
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
//     cause); then the manifest (sourceFolder\PtvUnInst.log) is executed, the
//     uninstaller first; a payload file whose source exists but that
//     cannot be put in place fails the run;
//  3. it is copied into installFolder as the install log, which then gets
//     a line end; a record that cannot be written fails the run;
//  4. the Programs folder: "Common Programs" (HKLM) for all users; when that
//     is shorter than 4 characters the run goes on for the current user
//     ("Programs", HKCU), and the outcome says allUsersFellBack;
//  5. the group name is normalised (GroupToMake, install/GroupName.h: a
//     name that GroupNameRefusal refuses becomes the default "Pictavo 6",
//     which the diagnostics log says), the outcome's groupName, the group
//     folder and the folders above it are
//     created (one that cannot be made is logged with its cause; the run
//     goes on), and the group folder alone is logged as "Made Dir: " (also
//     when it could not be created);
//  6. when the group folder exists, the four group shortcuts (the product,
//     its help file, its read-me file, the uninstaller); then the desktop
//     shortcut (desktopIcon) and the start-up shortcut (autoStart),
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
// The context keeps the same failure and undo (run.FailedItem,
// run.UndoOutcome) for the steps that read them.
InstallOutcome RunInstallation(const InstallSettings& settings, CInstallContext& run);

// Counts what the installation with the settings needs on each volume it
// writes to, and what each has free (install/DiskSpace.h): the manifest
// from settings.sourceFolder, the install folder, the journals' folder, the
// program group in the Programs folder of the install type, the desktop
// and start-up shortcuts as the settings ask, the settings files beside
// the package. (The destination page counts its choice of install type
// before it stores it.) False when memory runs out.
bool CountInstallSpace(CSpaceCount& space, const InstallSettings& settings);

// A drive that has less room than the installation needs there: its root,
// and the bytes needed and free there.
struct SpaceShortfall {
    CString root;
    ULONGLONG needed = 0;
    ULONGLONG free = 0;
};

// Counts the room of the installation with the settings
// (CountInstallSpace), as it is now, and writes each volume's figures to
// the log. False when a volume is short: *pShort then names the first (the
// install folder's first), which the log names too. True when every
// volume has room, or when that cannot be told.
bool InstallSpaceSuffices(const InstallSettings& settings, SpaceShortfall* pShort);
