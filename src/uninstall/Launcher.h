// The launch of the uninstaller's clean-up copy.
#pragma once
#include <windows.h>
#include "framework/String.h"

// Copies the running uninstaller into a fresh folder of its own in the
// temporary folder ("Pictavo 6 clean-up <random>\uni….tmp": created new,
// never reused, writable by administrators and the system only; the
// folder is TemporaryFolderForAnsi's, common/TempFolder.h), held open
// against writers and deleters (the copy inherits that handle), and
// starts that copy in clean-up mode (when the undo of a killed installation
// moved the running uninstaller aside, the moved file is the one copied
// and named) with BuildCleanupCommandLine
// (uninstall/CleanupCommandLine.h). When the copy has been started the
// process ends at once with exit code 0, without the exit-time clean-up
// (its entry in the product's instance list stays behind). Returns only
// when the copy could not be started.
// The copy inherits the uninstaller's handles, the setup lock and one of
// the uninstaller's own process among them, and is told their values in its
// environment (TakeUninstallerHandOver). A silent uninstaller does not end
// at once: it waits until the copy has removed the product
// (ReportCleanupResult) and ends with the copy's result, so that a
// deployment tool sees the uninstall's end and its outcome; a copy that
// ends without reporting (killed, crashed) makes it end with 1603. When no
// copy could be made or started, it returns the item that failed (this
// program's own file, the temporary folder, the copy) and the system's
// error code of the first step that failed, and nothing has been removed.
// pszSelfMovedTo: where the finished undo of a killed installation moved
// this program's own file (OwnImageMovedTo of the recovery's outcome,
// CUndoOutcome in install/InstallContext.h, which app hands down), or null.
void LaunchCleanupCopy(const char* pszSelfMovedTo, CString& failedItem, DWORD& dwError);

// In the uninstaller, before it makes its clean-up copy: true when its own
// file is gone (not moved by the undo of a killed installation:
// pszSelfMovedTo is null), its folder holds no install log, list of placed
// files or legacy install log, and the uninstall entry is gone or belongs
// to an installation in another folder: an uninstall that ran while this
// one started (and held the setup lock) has removed the product, and this
// uninstaller's file with it. There is nothing to remove; the log says so.
bool NothingLeftToUninstall(const char* pszSelfMovedTo);

// In the clean-up copy of a silent uninstaller, once the result is told:
// deletes the uninstaller's file that the uninstall moved into the copy's
// own folder (pszMovedTo), after the uninstaller's process has ended, and
// tries again while another uninstaller started from that file before it
// was moved still runs from it (it ends at the setup lock, which the copy
// holds meanwhile), for a while. The deletion that waits for the restart
// is then taken off the list. A file that stays is left to the restart,
// and pszOwnFolder's removal at the restart is put after it. False only
// when that could not be done: the folder stays.
bool DeleteMovedUninstaller(HANDLE hUninstaller, const char* pszMovedTo, const char* pszOwnFolder);

// In the clean-up copy: takes over the setup lock (AdoptSetupLock) and
// returns the handle of the uninstaller's process (for waiting), which the
// uninstaller handed down; null when there is none.
HANDLE TakeUninstallerHandOver();

// In the clean-up copy: has its own file, and then its folder when it is
// the folder that the uninstaller made for it, deleted at the next restart.
// False when the restart list took neither (logged): the copy stays.
bool ScheduleCleanupCopyRemoval(const char* pszCopy);
// True when the folder is one that an uninstaller made for its copy.
bool IsCleanupFolder(const char* pszFolder);

// In the clean-up copy: true when its uninstaller waits for the result.
bool UninstallerWaitsForResult();
// In the clean-up copy: hands the result to the waiting uninstaller, which
// then ends with it. False when no uninstaller waits.
bool ReportCleanupResult(DWORD dwResult);
