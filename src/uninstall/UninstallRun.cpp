#include "uninstall/UninstallRun.h"

#include <windows.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/ExitCodes.h"
#include "common/InstallNames.h"
#include "common/Journal.h"
#include "common/Language.h"
#include "common/LogReplay.h"
#include "common/Paths.h"
#include "common/PlacedList.h"
#include "common/Probes.h"
#include "common/Removal.h"
#include "common/RestartOps.h"
#include "framework/Module.h"
#include "framework/String.h"
#include "res/resource.h"
#include "uninstall/RegCleanup.h"
#include "win/Handle.h"
#include "win/RegKey.h"

namespace {

// The uninstaller's own file, and the product folder, are in use until its
// process has ended (a silent uninstaller ends once it is told the result,
// just before they are removed), and may be for a moment after; they are
// tried again, often, for a while before they are left to the restart.
const DWORD kUninstallerDeleteRetryMs = 5000;
const DWORD kUninstallerDeleteIntervalMs = 10;

// Shell folder values are read into buffers of the registry value size,
// and the path formed from a value with the name appended must fit into the
// same size.
constexpr DWORD kValueSize = win::kRegValueSize;

// Appends "\" and the name to the folder in its buffer. A folder that would
// not fit with the name is left alone: false, and the item is skipped.
bool AppendName(char (&buffer)[kValueSize], const char* pszName)
{
    size_t used = strlen(buffer), added = 1 + strlen(pszName);
    if (used + added >= kValueSize)
        return false;
    buffer[used] = '\\';
    memcpy(buffer + used + 1, pszName, added);   // with the terminator
    return true;
}

// "Pictavo 6.lnk" in the folder that the value names, which may itself be
// a link that the machine made.
void DeleteDefaultShortcut(CRemoval& removal, const win::RegKey& shellFolders, const char* pszValue)
{
    char folder[kValueSize], path[kValueSize];
    shellFolders.QueryString(pszValue, folder);
    memcpy(path, folder, kValueSize);
    CString name = CString(kDefaultGroupName) + kLinkExtension;
    if (path[0] && AppendName(path, name))
        removal.RemoveFile(path, CRemovalBase::Below(folder));
}

// The shortcuts that an installation makes in its group besides the
// product's own, by their names in the string table: in the language of
// that installation's run, which need not be this one's.
const UINT kGroupShortcutIds[] = {IDS_HELP_SHORTCUT, IDS_README_SHORTCUT, IDS_UNINSTALL_SHORTCUT};

// The shortcut of that name in the group, when the name fits.
void RemoveGroupShortcut(CRemoval& removal, const char (&group)[kValueSize], const char* pszName,
                         const CRemovalBase& within)
{
    char link[kValueSize];
    memcpy(link, group, kValueSize);
    if (*pszName && AppendName(link, CString(pszName) + kLinkExtension))
        removal.RemoveFile(link, within);
}

// Removes the installation's shortcuts, named in any language, from the
// group "Pictavo 6" in the Programs folder (a folder path read from the registry), and the group
// when that leaves it empty: what a user put into the group (a pinned
// shortcut, a note) stays, and the group with it. A group that is a
// reparse point is left alone: a user who has made it a link to another
// folder would otherwise have that folder's files deleted.
void RemoveDefaultGroup(CRemoval& removal, const char (&programs)[kValueSize])
{
    char group[kValueSize];
    memcpy(group, programs, kValueSize);
    if (!group[0] || !AppendName(group, kDefaultGroupName) || IsReparsePoint(group) || !FolderExists(group))
        return;
    const CRemovalBase within = CRemovalBase::Within(group);
    RemoveGroupShortcut(removal, group, kProductName, within);
    // Every language whose names this system can spell: an installation
    // could have spoken any of them.
    const UINT codePage = GetACP();
    for (int language = 0; language < kLanguageCount; ++language) {
        if (!CanShowLanguage(language, codePage))
            continue;
        for (UINT id : kGroupShortcutIds) {
            CString name;
            name.LoadString(AfxGetResourceHandle(), id, kLanguages[language].id);
            RemoveGroupShortcut(removal, group, name, within);
        }
    }
    removal.RemoveFolder(group, within);
}

// The default-named items of one set of shell folders: the start-up and
// desktop shortcuts, then the group in the Programs folder. The key is
// closed before the group goes, as soon as its last value is read.
void RemoveDefaultItems(CRemoval& removal, win::RegKey& shellFolders, const char* pszStartup,
                        const char* pszDesktop, const char* pszPrograms)
{
    DeleteDefaultShortcut(removal, shellFolders, pszStartup);
    DeleteDefaultShortcut(removal, shellFolders, pszDesktop);
    char programs[kValueSize];
    shellFolders.QueryString(pszPrograms, programs);
    shellFolders.Close();
    RemoveDefaultGroup(removal, programs);
}

// Passes on everything but the entries of one file, which the run removes
// at its own time.
class CAllBut : public CReplayVisitor {
public:
    CAllBut(const char* pszKept, CReplayVisitor& next) : m_strKept(pszKept), m_next(next) {}
    void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint, CRemovalFolder& folder) override
    {
        if (m_strKept.IsEmpty() || m_strKept.CompareNoCase(pszPath) != 0)
            m_next.Entry(pszPath, dwAttributes, bReparsePoint, folder);
    }
    void Link(const char* pszPath) override { m_next.Link(pszPath); }
    void GroupFolder(const char* pszFolder) override { m_next.GroupFolder(pszFolder); }
    void RecordFolder(const char* pszFolder, const char* pszProductFolder) override
    {
        m_next.RecordFolder(pszFolder, pszProductFolder);
    }
    bool TakesNamesAsRecorded() const override { return m_next.TakesNamesAsRecorded(); }

private:
    CString m_strKept;
    CReplayVisitor& m_next;
};

// The files and "Make Dir: " folders of one install log; the copy records
// against the list of placed files when there is one.
void RemoveLoggedFiles(CReplayVisitor& visitor, const char* pszLog, const char* pszFolder,
                       const CPlacedList* pPlaced)
{
    VisitFileRecords(pszLog, pszFolder, nullptr, visitor, pPlaced);
    VisitRecordFolders(pszLog, pszFolder, visitor);
}

// True for the files of the product folder that the uninstall keeps, or
// removes at its own time, whatever the list of placed files says: the
// settings files that the installation took from beside the package, the
// logs and the list itself.
bool IsKeptByRule(const char* pszRelative)
{
    static const char* const kKept[] = {kSettingsIni, kSettingsReg, kInstallLogName, kLegacyLogName, kPlacedListName};
    for (const char* name : kKept)
        if (EqualsNoCase(pszRelative, name))
            return true;
    return false;
}

// The files on the list of placed files that no record of the logs
// removed (placed by an earlier version whose manifest named them, say, or
// one whose removal failed the first time), then the folders that this
// leaves empty, or holding only what the restart deletes, up to the
// product folder.
void RemoveUnrecordedPlacedFiles(CRemoval& removal, CReplayVisitor& files, const CPlacedList& placed,
                                 const char* pszProductFolder)
{
    const CString& text = placed.Text();
    CString emptied;   // folders to try afterwards, one a line
    for (int start = 0; start < text.GetLength();) {
        int end = text.Find("\r\n", start);
        if (end < 0)
            end = text.GetLength();
        const CString name = text.Mid(start, end - start);
        start = end + 2;
        if (name.IsEmpty() || !IsContainedRelativeName(name))
            continue;
        const CString path = CString(pszProductFolder) + name;
        if (IsKeptByRule(name) || removal.WasRemovedOrScheduled(path) || !PathExists(path))
            continue;
        Diag("on the list of placed files, and no record of the logs names it: %s", path.GetString());
        ForEachMatchingEntry(name, pszProductFolder, files);
        const int separator = FindLastSeparator(name);
        if (separator > 0 && removal.WasRemovedOrScheduled(path))
            emptied += CString(pszProductFolder) + name.Left(separator) + "\n";
    }
    // Each folder, then its parents below the product folder, while they
    // go (deeper ones were tried first where they share a chain).
    const CRemovalBase product = CRemovalBase::Within(pszProductFolder);
    for (int start = 0; start < emptied.GetLength();) {
        const int end = emptied.Find('\n', start);
        CString folder = emptied.Mid(start, end - start);
        start = end + 1;
        while (product.IsBelow(folder) && !EqualsNoCase(JoinPath(folder, ""), pszProductFolder) &&
               removal.RemoveFolder(folder, product, false))
            folder = GetParentFolder(folder);
    }
}

// The operations waiting for the restart that concern the product folder:
// a rename that would put a file into it (an upgrade's staged "….new" file
// meant to replace a file in use) is cancelled, and its staged file
// removed; the others (deletions, such as an upgrade's files moved aside)
// are put back, and a folder that holds nothing but what they delete goes
// at the restart after them.
void CancelRenamesIntoProduct(CRemoval& removal, const char* pszProductFolder, const CRemovalBase& product)
{
    CString folder(pszProductFolder);
    if (EndsWithSeparator(folder))
        folder.Truncate(folder.GetLength() - 1);
    CRestartOpList pending, putBack;
    if (!TakePendingAtRestart(folder, &pending)) {
        // What stays on the list may put the product back at the restart.
        const DWORD error = GetLastError();
        DiagFailure("taking the product folder's operations off the restart list", folder, error);
        removal.LeftOver(CString("the operations waiting for the restart in ") + folder, error);
    }
    CString source, target;
    bool wininit = false;
    for (int i = 0; pending.Get(i, source, target, wininit); ++i) {
        const char* onto = target.IsEmpty() ? "" : static_cast<const char*>(target) + (target[0] == '!' ? 1 : 0);
        if (*onto && LiesBelow(onto, folder)) {
            Diag("cancelled the rename at the restart of %s onto %s", source.GetString(), onto);
            if (LiesBelow(source, folder))
                removal.RemoveFile(source, product);
            continue;
        }
        putBack.Add(source, target, wininit);
    }
    CRestartOpList failed;
    const bool allBack = PutBackAtRestart(putBack, false, &failed);
    const DWORD error = GetLastError();
    for (int i = 0; putBack.Get(i, source, target, wininit); ++i) {
        bool back = true;
        CString failedSource, failedTarget;
        bool failedWininit = false;
        for (int j = 0; !allBack && back && failed.Get(j, failedSource, failedTarget, failedWininit); ++j)
            back = !(failedSource == source && failedTarget == target && failedWininit == wininit);
        if (back) {
            if (target.IsEmpty())
                removal.NoteScheduled(source);
            continue;
        }
        // Taken off the list and not back on it: a deletion of the
        // product's goes now, or is left to the restart as any file in use;
        // another operation is lost, and told.
        const DWORD attributes = GetFileAttributesA(source);
        if (target.IsEmpty() && LiesBelow(source, folder) && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            removal.RemoveFolder(source, product);
        else if (target.IsEmpty() && LiesBelow(source, folder))
            removal.RemoveFile(source, product);
        else
            removal.LeftOver(CString("the operation waiting for the restart on ") + source, error);
    }
}

// Each line of the text names an item that stays, for the reason given.
void NoteLeftLines(CRemoval& removal, const CString& items, DWORD dwError)
{
    for (int start = 0; start < items.GetLength();) {
        int end = items.Find('\n', start);
        if (end < 0)
            end = items.GetLength();
        removal.LeftOver(items.Mid(start, end - start), dwError);
        start = end + 1;
    }
}

// Tries a removal again, every few milliseconds for a while, as long as
// its item is in use: the uninstaller's file while its process ends, and
// the product folder while the uninstaller (or a program started from the
// folder) still has it as its current folder. False when the item stays;
// GetLastError says why.
template <typename Remove>
bool RemoveWhenFree(Remove remove)
{
    const DWORD start = GetTickCount();
    while (!remove()) {
        const DWORD error = GetLastError();
        if (!IsInUseError(error) || GetTickCount() - start >= kUninstallerDeleteRetryMs) {
            SetLastError(error);
            return false;
        }
        Sleep(kUninstallerDeleteIntervalMs);
    }
    return true;
}

// How long the uninstaller's process is waited for before its file goes.
// The interactive uninstaller ends as soon as its copy has started.
const DWORD kUninstallerEndWaitMs = 10000;

// Deletes the uninstaller's file once its process no longer holds it; one
// that stays in use is left to the restart.
void RemoveUninstaller(CRemoval& removal, const char* pszPath, const CRemovalBase& base, HANDLE hProcess)
{
    if (hProcess && WaitForSingleObject(hProcess, kUninstallerEndWaitMs) != WAIT_OBJECT_0)
        Diag("the uninstaller still runs; its file is tried all the same");
    if (!RemoveWhenFree([&] { return DeleteFileUnsteered(pszPath, base); })) {
        removal.RemoveFile(pszPath, base);
        return;
    }
    // Deleted, but the file stays in its folder while another program
    // (a virus scanner, say) still holds it open with delete sharing; the
    // folder can go only once that handle is closed. Waited for a while,
    // then left to the restart with the folder.
    const DWORD start = GetTickCount();
    while (PathExists(pszPath) && GetTickCount() - start < kUninstallerDeleteRetryMs)
        Sleep(kUninstallerDeleteIntervalMs);
    removal.Deleted(pszPath);
}

// The file of an uninstaller that runs until it has the result: moved out
// of the product folder (a running program's file can be moved, not
// deleted), into the clean-up copy's folder, and deleted at the restart
// unless the copy deletes it once the process has ended. Where it cannot be
// moved it is left to the restart.
void MoveUninstallerAside(CRemoval& removal, const char* pszPath, const CRemovalBase& base,
                          UninstallerHandOver& handOver)
{
    // The copy's folder, or where the product lies on another volume than
    // the temporary folder (a file is moved within its volume only), a name
    // of its own beside the product folder.
    CString asides[2];
    if (handOver.pszAsideFolder && *handOver.pszAsideFolder)
        asides[0] = JoinPath(handOver.pszAsideFolder, handOver.pszName);
    const CString productParent = GetParentFolder(GetParentFolder(pszPath));
    if (!productParent.IsEmpty())
        asides[1].Format("%s.%lx.del", JoinPath(productParent, handOver.pszName).GetString(),
                         static_cast<unsigned long>(GetCurrentProcessId()));
    for (const CString& aside : asides) {
        if (aside.IsEmpty())
            continue;
        if (MoveFileUnsteered(pszPath, base, aside)) {
            Diag("moved %s to %s", pszPath, aside.GetString());
            // The clean-up copy deletes it once its process has ended; the
            // restart is the road for when it cannot.
            if (!ScheduleDeleteAtRestart(aside))
                DiagFailure("scheduling the moved uninstaller's deletion at the restart", aside, GetLastError());
            handOver.strMovedTo = aside;
            return;
        }
        DiagFailure("moving the running uninstaller out of the product folder", aside, GetLastError());
    }
    removal.RemoveFile(pszPath, base);
}

// The folders that the installations made above the product folder, as
// the list of placed files names them, deepest first, once the product
// folder is gone (or goes at the restart): each goes when it is empty, or
// holds only what the restart deletes; one that holds anything else is
// kept. A folder above the product folder that the list does not name was
// there before the installation, and stays even when it is empty. The list
// lies in the product folder, which others may have been able to write: a
// folder that does not lie above the product folder is not looked at.
void RemoveFoldersMadeAbove(CRemoval& removal, const CPlacedList& placed, const char* pszProductFolder)
{
    CString pending;   // one a line, as the list has them
    ForEachListLine(placed.FoldersAbove(), [&](const CString& above) {
        if (LiesBelow(pszProductFolder, above))
            pending += above + "\r\n";
    });
    // All lie above one folder: the longest text is the deepest.
    for (;;) {
        CString deepest;
        ForEachListLine(pending, [&](const CString& above) {
            if (above.GetLength() > deepest.GetLength())
                deepest = above;
        });
        if (deepest.IsEmpty())
            return;
        CString rest;
        ForEachListLine(pending, [&](const CString& above) {
            if (above != deepest)
                rest += above + "\r\n";
        });
        pending = rest;
        if (removal.RemoveFolder(deepest, CRemovalBase::Within(deepest)) && !PathExists(deepest))
            Diag("removed %s (the installation made it)", deepest.GetString());
    }
}

}  // namespace

bool IsAnotherInstallationRegistered(const char* pszProductFolder)
{
    CString registered = FindPreviousInstallDir();
    if (registered.IsEmpty() || IsSameFileOrFolder(registered, pszProductFolder))
        return false;
    // A registered folder that holds no installation any more (removed by
    // hand) leaves its registry entries to this uninstaller.
    return PathExists(JoinPath(registered, kInstallLogName)) || PathExists(JoinPath(registered, kUninstallExe));
}

ExitCode UninstallExitCode(UninstallResult result)
{
    switch (result) {
    case UninstallResult::Complete:
        return kSucceededCode;
    case UninstallResult::RestartNeeded:
        return kRestartNeededCode;
    case UninstallResult::Incomplete:
        break;
    }
    return kInstallFailedCode;
}

UninstallResult RunUninstall(const char* pszProductFolder, UninstallerHandOver* pHandOver, CString* pstrLeft,
                             CRemovalObserver* pObserver)
{
    CRemoval removal;
    removal.SetObserver(pObserver);
    // A product folder on a drive that is not there (or below a folder
    // that is not): its logs cannot be read, and it may come back with the
    // drive. It is left from the start, so that the keys that name it stay.
    LeftWhereMissing(pszProductFolder, pszProductFolder, removal);
    const bool registered = !IsAnotherInstallationRegistered(pszProductFolder);
    if (registered) {
        // A type that still names the product stays, as a key would.
        DWORD error = ERROR_ACCESS_DENIED;
        NoteLeftLines(removal, RestoreFileAssociations(&error), error);
    }

    // What waits for the restart must not put the product back afterwards.
    // The product folder's own files: the folder must be no link, and none
    // may lie on the way to them below it.
    const CRemovalBase product = CRemovalBase::Within(pszProductFolder);
    CancelRenamesIntoProduct(removal, pszProductFolder, product);

    // Names are appended to the product folder directly: it ends in a
    // separator.
    const CString legacyLog = CString(pszProductFolder) + kLegacyLogName;
    const CString installLog = CString(pszProductFolder) + kInstallLogName;
    const CString listPath = CString(pszProductFolder) + kPlacedListName;
    if (registered) {
        VisitLinksAndFolders(legacyLog, removal);
        VisitLinksAndFolders(installLog, removal);
    }

    // The uninstaller is removed after the other files: until then the
    // uninstall entry's command can start the uninstall again.
    const char* uninstallerName = pHandOver && pHandOver->pszName && *pHandOver->pszName ? pHandOver->pszName : nullptr;
    const CString uninstaller = uninstallerName ? CString(pszProductFolder) + uninstallerName : CString();
    CAllBut files(uninstaller, removal);
    // The legacy install log has no list of its own.
    RemoveLoggedFiles(files, legacyLog, pszProductFolder, nullptr);
    CPlacedList placed;
    const bool listed = placed.Load(listPath) != CPlacedList::kMissing;
    RemoveLoggedFiles(files, installLog, pszProductFolder, listed ? &placed : nullptr);
    // Everything that the installations placed goes, also what no record
    // names any more.
    if (listed)
        RemoveUnrecordedPlacedFiles(removal, files, placed, pszProductFolder);

    if (registered) {
        // Default-named items in the all-users folders, whoever installed.
        {
            win::RegKey shellFolders;
            if (shellFolders.Open(HKEY_LOCAL_MACHINE, kShellFoldersKey, KEY_QUERY_VALUE) == ERROR_SUCCESS)
                RemoveDefaultItems(removal, shellFolders, kCommonStartupValue, kCommonDesktopValue,
                                   kCommonProgramsValue);
        }
        // ... and in the folders of every profile loaded now and of the
        // default profile; keys without shell folders (such as a profile's
        // classes) are stepped over.
        win::ForEachUserHive([&removal](win::RegKey& hive) {
            win::RegKey shellFolders;
            if (shellFolders.Open(hive, kShellFoldersKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
                RemoveDefaultItems(removal, shellFolders, kStartupValue, kDesktopValue, kProgramsValue);
        });
    }

    // The product's keys but its uninstall entry go before its last files:
    // one that stays leaves the uninstaller, and the entry that starts it,
    // for a second run. While something of the product stays, so do its
    // keys: the vendor key names the installation's folder, where a later
    // setup finds it.
    if (registered && removal.AnythingLeft())
        Diag("the product's registry keys are kept while something of it stays");
    else if (registered)
        NoteLeftLines(removal, RemoveProductKeys(true), ERROR_ACCESS_DENIED);

    // The setup's journals' folder, kept while the product is installed,
    // goes when no journal is left in it (one that is stays for the next
    // start). Before the uninstaller: a folder that stays leaves it for a
    // second run.
    if (registered && !removal.AnythingLeft()) {
        const CString journals = JournalFolderToRemove();
        if (!journals.IsEmpty() && removal.RemoveFolder(journals, CRemovalBase::Within(journals)) &&
            !PathExists(journals))
            Diag("removed the journals' folder %s", journals.GetString());
    }

    // What the logs name is gone, scheduled or kept. Only then go the logs
    // themselves, the uninstaller and the folder: while anything is left,
    // they are what a second run needs.
    if (!removal.AnythingLeft()) {
        removal.RemoveFile(installLog, product);
        removal.RemoveFile(listPath, product);
    }
    // The current directory would keep the product folder in use.
    SetCurrentDirectoryA("\\");
    CString folder(pszProductFolder);
    if (EndsWithSeparator(folder))
        folder.Truncate(folder.GetLength() - 1);
    if (!removal.AnythingLeft() && !uninstaller.IsEmpty()) {
        if (pHandOver->bWaitsForResult) {
            // The folder is waited for while the uninstaller is still in it:
            // an uninstall that is ended meanwhile leaves the uninstaller
            // where the uninstall entry's command finds it. Held open, no
            // one else may take it without delete sharing until it goes.
            win::ScopedFile held;
            RemoveWhenFree([&] {
                held.Reset(OpenFolderForRemoval(folder, product));
                return held.IsValid();
            });
            MoveUninstallerAside(removal, uninstaller, product, *pHandOver);
        } else {
            RemoveUninstaller(removal, uninstaller, product, pHandOver->hProcess);
        }
    }
    if (!removal.AnythingLeft()) {
        if (!RemoveWhenFree([&] { return RemoveFolderUnsteered(folder, product); }))
            removal.RemoveFolder(folder, product);
        else
            removal.Deleted(folder);
    }
    if (!removal.AnythingLeft())
        RemoveFoldersMadeAbove(removal, placed, folder);

    // The uninstall entry the very last. (One that stays when everything
    // else is gone names an uninstaller that is no more; a second run from
    // anywhere, or the system's list of programs, removes it.)
    if (registered && !removal.AnythingLeft() && !RemoveUninstallEntry())
        removal.LeftOver(CString("HKEY_LOCAL_MACHINE\\") + kUninstallKey, ERROR_ACCESS_DENIED);
    const bool left = removal.AnythingLeft();
    if (left) {
        Diag("what stays of the product: the uninstall entry is kept, so that the uninstall can run again");
        if (pstrLeft)
            *pstrLeft = removal.LeftNames();
        return UninstallResult::Incomplete;
    }
    return removal.RestartNeeded() ? UninstallResult::RestartNeeded : UninstallResult::Complete;
}
