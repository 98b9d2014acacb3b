// The uninstall run of clean-up mode.
#pragma once

// Windows Installer's exit code of a removal that a restart completes,
// which deployment tools know: the clean-up copy ends with it then.
constexpr int kRestartNeededCode = 3010;

// What an uninstall run achieved.
enum class UninstallResult {
    Complete,        // everything of the product that the run found is gone
    RestartNeeded,   // what was in use or denied goes at the next restart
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
// names them, when there is one); the install log and the list; the
// default-named items that an installation leaves in the shell folders
// ("Pictavo 6.lnk" in the start-up and desktop folders and the group
// "Pictavo 6", its files and then the folder, in the Programs folder, for
// all users and for every profile under HKEY_USERS; a group that is a
// reparse point is a link that a user made, and stays); the uninstaller
// pszUninstallerName (a name in the product folder, or null), tried again
// for up to 5 seconds while it is in use; the product folder when it is
// empty by then (the current directory moves to the drive's root first);
// and last the product's registry keys, the uninstall entry and the
// application path the very last, so that an uninstall that is interrupted
// can be started again from Windows' list of installed programs.
//
// With pfnBeforeUninstaller (an uninstaller that waits for the result and
// keeps its file in use until it has it), the registry keys go before the
// uninstaller instead, and pfnBeforeUninstaller is then called with the
// result so far.
//
// When another installation is registered (IsAnotherInstallationRegistered)
// only the files and folders of this folder go: no registry key, file
// association, link, group or default-named item.
//
// It asks nothing and shows nothing. A file that cannot be deleted (in
// use, no access) is scheduled for deletion at the next restart, and so is
// a folder that holds nothing else any more; the result then says that a
// restart completes the removal. What is not the product's (a file the
// user made in its folders, and the folders that hold one) stays. The
// legacy install log is read, never deleted.
UninstallResult RunUninstall(const char* pszProductFolder, const char* pszUninstallerName = nullptr,
                             void (*pfnBeforeUninstaller)(UninstallResult) = nullptr);
