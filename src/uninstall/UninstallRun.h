// The uninstall run of clean-up mode.
#pragma once
#include <windows.h>
#include "framework/String.h"

#include "common/ExitCodes.h"

class CRemovalObserver;

// What an uninstall run achieved.
enum class UninstallResult {
    Complete,        // everything of the product that the run found is gone
    RestartNeeded,   // what was in use or denied goes at the next restart
    Incomplete,      // something stays that no restart removes: the run can be started again
};

// The exit code that tells a result: kSucceededCode, kRestartNeededCode, or
// kInstallFailedCode (Windows Installer's "fatal error during
// installation", which deployment tools report as a failure).
ExitCode UninstallExitCode(UninstallResult result);

// How the uninstaller hands over to the clean-up copy that runs the
// uninstall: its file and the product folder can go only once its process
// no longer holds them.
struct UninstallerHandOver {
    // The uninstaller's file name in the product folder.
    const char* pszName = nullptr;
    // Its process, waited for (a while) before its file is deleted; null:
    // not waited for.
    HANDLE hProcess = nullptr;
    // It runs until it is told the result (a silent uninstall, for a
    // deployment tool that waits for it): its file cannot be deleted before
    // and is moved out of the product folder instead, into pszAsideFolder
    // (a folder of the clean-up copy's own) or, on another volume, beside
    // the product folder as "<name>.<process id>.del"; the copy deletes it
    // once the process has ended. Where it cannot be moved, it is left to
    // the restart.
    bool bWaitsForResult = false;
    const char* pszAsideFolder = nullptr;
    // Out: the path it was moved to (then scheduled for deletion at the
    // restart), or empty.
    CString strMovedTo;
};

// True when the registry names an installation in another folder than
// this one (its "Path", else its application path), and that folder still
// holds an installation (its install log or its uninstaller): the
// uninstaller in this folder is then a copy left behind, and the registry
// entries, file associations and shortcuts are the other installation's.
bool IsAnotherInstallationRegistered(const char* pszProductFolder);

// Removes the product installed in pszProductFolder, a folder path that
// ends in a path separator (names are appended to it directly), in this
// order: the file associations; the links and group folders that the
// legacy install log "install.log" and the install log "PtvUnInst.log"
// record; the files and folders that they record (the copy records of the
// install log only as far as its list of placed files "PtvUnInst.lst"
// names them, when there is one); the default-named items that an
// installation leaves in the shell folders ("Pictavo 6.lnk" in the start-up
// and desktop folders and the group "Pictavo 6", its files and then the
// folder, in the Programs folder, for all users and for every profile
// under HKEY_USERS; a group that is a reparse point is a link that a user
// made, and stays). Then, when nothing of that is left, the product's
// registry keys but the uninstall entry. Then, when nothing of that is
// left either: the setup's journals' folder
// (when it is the setup's own and no journal is left in it); the install
// log and the list;
// the uninstaller (pHandOver, when there is one: waited for, or moved
// aside); the product folder when it is empty by then (the current
// directory moves to the drive's root first). The uninstall entry the very
// last, so that an uninstall that is interrupted can be started again from
// Windows' list of installed programs.
//
// Every item that the run sets out to remove is removed (its name is gone),
// scheduled for the restart (a file in use or denied, one that another
// program holds open with delete sharing, a folder that holds nothing else
// any more: RestartNeeded), kept by rule (what the user made in the
// product's folders and the folders that hold it, a group that a user made
// a link; logged), finished with nothing to remove (a record that names a
// device, where nothing was ever made; logged), or left (reached through
// a link or its way cannot be checked, on a drive or below a folder that is
// not there, denied for good, a deletion that the system accepted and did
// not carry out, in use where the restart cannot reach it or the restart
// list does not take it; a registry key that stays). Anything left:
// Incomplete, *pstrLeft names what stays (the diagnostics log has each
// with its reason), and the product's keys, the install log, the list, the
// uninstaller, the product folder and the uninstall entry stay, so that
// the uninstall can be run again.
//
// When another installation is registered (IsAnotherInstallationRegistered)
// only the files and folders of this folder go: no registry key, file
// association, link, group or default-named item.
//
// It asks nothing and shows nothing itself: pObserver, when given (the
// progress window of "-passive"), is told how many items the run will go
// through from the replays of the logs on, counted beforehand by the same
// replays removing nothing (0 when a log or the list is there and cannot
// be read), then each item as it is done: each file, folder, shortcut or
// group that the replays meet (once, also when a later record or the list
// meets it again), each set of shell folders, and each of the run's later
// steps (done, or passed over because something stays). The legacy
// install log is read, never deleted.
UninstallResult RunUninstall(const char* pszProductFolder, UninstallerHandOver* pHandOver = nullptr,
                             CString* pstrLeft = nullptr, CRemovalObserver* pObserver = nullptr);
