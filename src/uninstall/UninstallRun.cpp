#include "uninstall/UninstallRun.h"

#include <windows.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/ExitCodes.h"
#include "common/InstallNames.h"
#include "common/Journal.h"
#include "common/Language.h"
#include "common/LogFormat.h"
#include "common/LogReplay.h"
#include "common/NameSet.h"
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
// closed before the group goes, as soon as its last value is read. Returns
// the group's path (empty when the Programs folder is not named).
CString RemoveDefaultItems(CRemoval& removal, win::RegKey& shellFolders, const char* pszStartup,
                           const char* pszDesktop, const char* pszPrograms)
{
    DeleteDefaultShortcut(removal, shellFolders, pszStartup);
    DeleteDefaultShortcut(removal, shellFolders, pszDesktop);
    char programs[kValueSize];
    shellFolders.QueryString(pszPrograms, programs);
    shellFolders.Close();
    RemoveDefaultGroup(removal, programs);
    return programs[0] ? JoinPath(programs, kDefaultGroupName) : CString();
}

// Calls each(key, startup, desktop, programs) for every set of shell
// folders whose default-named items the uninstall removes, with the names
// of its values: the all-users folders (whoever installed), then the
// folders of every profile loaded now and of the default profile. Keys
// without shell folders (such as a profile's classes) are stepped over.
template <typename Each>
void ForEachShellFolderSet(Each each)
{
    {
        win::RegKey shellFolders;
        if (shellFolders.Open(HKEY_LOCAL_MACHINE, kShellFoldersKey, KEY_QUERY_VALUE) == ERROR_SUCCESS)
            each(shellFolders, kCommonStartupValue, kCommonDesktopValue, kCommonProgramsValue);
    }
    win::ForEachUserHive([&each](win::RegKey& hive) {
        win::RegKey shellFolders;
        if (shellFolders.Open(hive, kShellFoldersKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            each(shellFolders, kStartupValue, kDesktopValue, kProgramsValue);
    });
}

// The items that the uninstall meets in the replays of its logs, each
// once by its full path: counted before the removal (without a removal:
// nothing is touched, and the replays log nothing), or passed on to the
// removal and reported to the window as done. The count and the removal go
// through this one class and the same replays, so that they agree on what
// an item is: one that a later record or the list of placed files meets
// again (the removal tries once more what stayed, and finds nothing of
// what went) counts once. The run's own steps count one each.
class CItemTally : public CReplayVisitor {
public:
    // pRemoval null: only counts (pObserver, when given, answers its
    // messages meanwhile).
    CItemTally(CRemoval* pRemoval, CRemovalObserver* pObserver) : m_pRemoval(pRemoval), m_pObserver(pObserver) {}

    void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint, CRemovalFolder& folder) override
    {
        if (m_pRemoval)
            m_pRemoval->Entry(pszPath, dwAttributes, bReparsePoint, folder);
        Met(pszPath);
    }
    void Link(const char* pszPath) override
    {
        if (m_pRemoval)
            m_pRemoval->Link(pszPath);
        Met(pszPath);
    }
    void GroupFolder(const char* pszFolder) override
    {
        if (m_pRemoval)
            m_pRemoval->GroupFolder(pszFolder);
        Met(pszFolder);
    }
    void RecordFolder(const char* pszFolder, const char* pszProductFolder) override
    {
        if (m_pRemoval)
            m_pRemoval->RecordFolder(pszFolder, pszProductFolder);
        Met(pszFolder);
    }
    void Unreachable(const char* pszPath, DWORD dwError) override
    {
        if (m_pRemoval)
            m_pRemoval->Unreachable(pszPath, dwError);
        Met(pszPath);
    }
    // As the removal's: the count finds the entries that the removal finds.
    bool TakesNamesAsRecorded() const override { return true; }
    bool OnlyCounts() const override { return m_pRemoval == nullptr; }

    // One of the run's own steps has ended (pszItem: what it removed, or
    // null). While it counts, the window only answers its messages.
    void Step(const char* pszItem)
    {
        ++m_ullItems;
        if (m_pObserver && m_pRemoval)
            m_pObserver->OnItemDone(pszItem);
        else if (m_pObserver)
            m_pObserver->WhileWaiting();
    }
    ULONGLONG Items() const { return m_ullItems; }

private:
    // An item of the replays, counted the first time its full path is met
    // (a slash and a backslash, "." and ".." are one to the system).
    void Met(const char* pszPath)
    {
        char full[MAX_PATH];
        const DWORD n = GetFullPathNameA(pszPath, MAX_PATH, full, nullptr);
        if (m_met.Add(n > 0 && n < MAX_PATH ? full : pszPath))
            Step(pszPath);
    }

    CRemoval* m_pRemoval;
    CRemovalObserver* m_pObserver;
    CNameSet m_met;
    ULONGLONG m_ullItems = 0;
};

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
    void Unreachable(const char* pszPath, DWORD dwError) override
    {
        if (m_strKept.IsEmpty() || m_strKept.CompareNoCase(pszPath) != 0)
            m_next.Unreachable(pszPath, dwError);
    }
    bool TakesNamesAsRecorded() const override { return m_next.TakesNamesAsRecorded(); }
    bool OnlyCounts() const override { return m_next.OnlyCounts(); }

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
//
// Without a removal, only the entries are visited (the count): a file that
// a record has met already is met again, and counts once.
void RemoveUnrecordedPlacedFiles(CRemoval* pRemoval, CReplayVisitor& files, const CPlacedList& placed,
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
        if (IsKeptByRule(name) || (pRemoval && pRemoval->WasRemovedOrScheduled(path)) || !PathExists(path))
            continue;
        if (!pRemoval) {
            ForEachMatchingEntry(name, pszProductFolder, files);
            continue;
        }
        CRemoval& removal = *pRemoval;
        Diag("on the list of placed files, and no record of the logs names it: %s", path.GetString());
        ForEachMatchingEntry(name, pszProductFolder, files);
        const int separator = FindLastSeparator(name);
        if (separator > 0 && removal.WasRemovedOrScheduled(path))
            emptied += CString(pszProductFolder) + name.Left(separator) + "\n";
    }
    if (!pRemoval)
        return;
    // Each folder, then its parents below the product folder, while they
    // go (deeper ones were tried first where they share a chain).
    const CRemovalBase product = CRemovalBase::Within(pszProductFolder);
    for (int start = 0; start < emptied.GetLength();) {
        const int end = emptied.Find('\n', start);
        CString folder = emptied.Mid(start, end - start);
        start = end + 1;
        while (product.IsBelow(folder) && !EqualsNoCase(JoinPath(folder, ""), pszProductFolder) &&
               pRemoval->RemoveFolder(folder, product, false))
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
// GetLastError says why. The window (when there is one) answers its
// messages meanwhile.
template <typename Remove>
bool RemoveWhenFree(Remove remove, CRemovalObserver* pObserver)
{
    const DWORD start = GetTickCount();
    while (!remove()) {
        const DWORD error = GetLastError();
        if (!IsInUseError(error) || GetTickCount() - start >= kUninstallerDeleteRetryMs) {
            SetLastError(error);
            return false;
        }
        if (pObserver)
            pObserver->WhileWaiting();
        Sleep(kUninstallerDeleteIntervalMs);
    }
    return true;
}

// Waits for the process to end, at most dwMs; the window (when there is
// one) answers its messages meanwhile. True when it has ended.
bool WaitForProcessEnd(HANDLE hProcess, DWORD dwMs, CRemovalObserver* pObserver)
{
    if (!pObserver)
        return WaitForSingleObject(hProcess, dwMs) == WAIT_OBJECT_0;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= dwMs)
            return WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0;
        const DWORD woken = MsgWaitForMultipleObjects(1, &hProcess, FALSE, dwMs - waited, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            return true;
        if (woken != WAIT_OBJECT_0 + 1)
            return WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0;
        pObserver->WhileWaiting();
    }
}

// How long the uninstaller's process is waited for before its file goes.
// The interactive uninstaller ends as soon as its copy has started.
const DWORD kUninstallerEndWaitMs = 10000;

// Deletes the uninstaller's file once its process no longer holds it; one
// that stays in use is left to the restart.
void RemoveUninstaller(CRemoval& removal, const char* pszPath, const CRemovalBase& base, HANDLE hProcess,
                       CRemovalObserver* pObserver)
{
    if (hProcess && !WaitForProcessEnd(hProcess, kUninstallerEndWaitMs, pObserver))
        Diag("the uninstaller still runs; its file is tried all the same");
    if (!RemoveWhenFree([&] { return DeleteFileUnsteered(pszPath, base); }, pObserver)) {
        removal.RemoveFile(pszPath, base);
        return;
    }
    // Deleted, but the file stays in its folder while another program
    // (a virus scanner, say) still holds it open with delete sharing; the
    // folder can go only once that handle is closed. Waited for a while,
    // then left to the restart with the folder.
    const DWORD start = GetTickCount();
    while (PathExists(pszPath) && GetTickCount() - start < kUninstallerDeleteRetryMs) {
        if (pObserver)
            pObserver->WhileWaiting();
        Sleep(kUninstallerDeleteIntervalMs);
    }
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

// What an uninstall replays: the logs of the product folder, its list of
// placed files, and whether the registered installation's own items (its
// shortcuts, groups and default-named items) go too.
struct Replays {
    const char* pszProductFolder;
    CString legacyLog, installLog, listPath;
    CString uninstaller;   // removed at its own time (empty: none)
    bool bRegistered;
};

// The items that the logs and the list name, then the default-named items
// of each set of shell folders (one step each), in the run's order, each
// through the tally: with a removal they are removed, without they are
// only counted. The list is loaded into placed once the legacy log is
// replayed; returns how that went.
CPlacedList::LoadResult ReplayItems(const Replays& r, CItemTally& tally, CRemoval* pRemoval, CPlacedList& placed)
{
    if (r.bRegistered) {
        VisitLinksAndFolders(r.legacyLog, tally);
        VisitLinksAndFolders(r.installLog, tally);
    }
    // The uninstaller is removed after the other files: until then the
    // uninstall entry's command can start the uninstall again.
    CAllBut files(r.uninstaller, tally);
    // The legacy install log has no list of its own.
    RemoveLoggedFiles(files, r.legacyLog, r.pszProductFolder, nullptr);
    const CPlacedList::LoadResult list = placed.Load(r.listPath);
    const bool listed = list != CPlacedList::kMissing;
    RemoveLoggedFiles(files, r.installLog, r.pszProductFolder, listed ? &placed : nullptr);
    // Everything that the installations placed goes, also what no record
    // names any more.
    if (listed)
        RemoveUnrecordedPlacedFiles(pRemoval, files, placed, r.pszProductFolder);
    if (!r.bRegistered)
        return list;
    ForEachShellFolderSet([&](win::RegKey& shellFolders, const char* pszStartup, const char* pszDesktop,
                              const char* pszPrograms) {
        CString group;
        if (pRemoval)
            group = RemoveDefaultItems(*pRemoval, shellFolders, pszStartup, pszDesktop, pszPrograms);
        tally.Step(group.IsEmpty() ? nullptr : group.GetString());
    });
    return list;
}

// The run's own steps after the replays, each reported once when it has
// ended, also when it had nothing to do or was passed over because
// something stays: of a registered installation the product's keys, the
// journals' folder and the uninstall entry; the install log, the list, the
// product folder and the folders made above it; and the uninstaller, when
// the run removes one.
ULONGLONG OwnSteps(const Replays& r)
{
    return (r.bRegistered ? 3 : 0) + 4 + (r.uninstaller.IsEmpty() ? 0 : 1);
}

// The items that the run will go through from its replays on, for the
// window's share of the work: those of the replays, met by a pass of them
// that removes nothing, and the run's own steps. 0 (logged) when a log or
// the list is there and cannot be read: the count would not be what the
// removal then does.
ULONGLONG CountItems(const Replays& r, CRemovalObserver& observer)
{
    const CString* const logs[] = {&r.legacyLog, &r.installLog};
    for (const CString* log : logs) {
        if (PathExists(*log) && !CLogReader(*log).IsOpen()) {
            DiagFailure("reading the install log to count what the uninstall removes (the progress window shows "
                        "that it works, not how far)",
                        *log, GetLastError());
            return 0;
        }
    }
    CItemTally count(nullptr, &observer);
    CPlacedList placed;
    if (ReplayItems(r, count, nullptr, placed) == CPlacedList::kUnreadable) {
        Diag("the list of placed files %s cannot be read: the progress window shows that the uninstall works, not "
             "how far",
             r.listPath.GetString());
        return 0;
    }
    const ULONGLONG items = count.Items() + OwnSteps(r);
    Diag("the uninstall goes through %lu items", static_cast<unsigned long>(items));
    return items;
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
    Replays replays;
    replays.pszProductFolder = pszProductFolder;
    replays.legacyLog = CString(pszProductFolder) + kLegacyLogName;
    replays.installLog = CString(pszProductFolder) + kInstallLogName;
    replays.listPath = CString(pszProductFolder) + kPlacedListName;
    const char* uninstallerName = pHandOver && pHandOver->pszName && *pHandOver->pszName ? pHandOver->pszName : nullptr;
    replays.uninstaller = uninstallerName ? CString(pszProductFolder) + uninstallerName : CString();
    replays.bRegistered = registered;
    const CString& installLog = replays.installLog;
    const CString& listPath = replays.listPath;
    const CString& uninstaller = replays.uninstaller;
    // Counted when nothing is left to change but what the count meets.
    if (pObserver)
        pObserver->OnRemovalBegins(CountItems(replays, *pObserver));

    // The links and groups, the files and folders of the logs and the
    // list, and the default-named items.
    CItemTally tally(&removal, pObserver);
    CPlacedList placed;
    ReplayItems(replays, tally, &removal, placed);

    // The product's keys but its uninstall entry go before its last files:
    // one that stays leaves the uninstaller, and the entry that starts it,
    // for a second run. While something of the product stays, so do its
    // keys: the vendor key names the installation's folder, where a later
    // setup finds it.
    if (registered && removal.AnythingLeft())
        Diag("the product's registry keys are kept while something of it stays");
    else if (registered)
        NoteLeftLines(removal, RemoveProductKeys(true), ERROR_ACCESS_DENIED);
    if (registered)
        tally.Step(nullptr);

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
    if (registered)
        tally.Step(nullptr);

    // What the logs name is gone, scheduled or kept. Only then go the logs
    // themselves, the uninstaller and the folder: while anything is left,
    // they are what a second run needs.
    if (!removal.AnythingLeft())
        removal.RemoveFile(installLog, product);
    tally.Step(installLog);
    if (!removal.AnythingLeft())
        removal.RemoveFile(listPath, product);
    tally.Step(listPath);
    // The current directory would keep the product folder in use.
    SetCurrentDirectoryA("\\");
    CString folder(pszProductFolder);
    if (EndsWithSeparator(folder))
        folder.Truncate(folder.GetLength() - 1);
    if (!uninstaller.IsEmpty()) {
        // Waits for the uninstaller's process, or for its folder.
        if (pObserver)
            pObserver->OnLongStep(uninstaller);
        if (!removal.AnythingLeft() && pHandOver->bWaitsForResult) {
            // The folder is waited for while the uninstaller is still in it:
            // an uninstall that is ended meanwhile leaves the uninstaller
            // where the uninstall entry's command finds it. Held open, no
            // one else may take it without delete sharing until it goes.
            win::ScopedFile held;
            RemoveWhenFree(
                [&] {
                    held.Reset(OpenFolderForRemoval(folder, product));
                    return held.IsValid();
                },
                pObserver);
            MoveUninstallerAside(removal, uninstaller, product, *pHandOver);
        } else if (!removal.AnythingLeft()) {
            RemoveUninstaller(removal, uninstaller, product, pHandOver->hProcess, pObserver);
        }
        tally.Step(uninstaller);
    }
    if (!removal.AnythingLeft()) {
        if (pObserver)
            pObserver->OnLongStep(folder);
        if (!RemoveWhenFree([&] { return RemoveFolderUnsteered(folder, product); }, pObserver))
            removal.RemoveFolder(folder, product);
        else
            removal.Deleted(folder);
    }
    tally.Step(folder);
    if (!removal.AnythingLeft())
        RemoveFoldersMadeAbove(removal, placed, folder);
    tally.Step(nullptr);

    // The uninstall entry the very last. (One that stays when everything
    // else is gone names an uninstaller that is no more; a second run from
    // anywhere, or the system's list of programs, removes it.)
    if (registered && !removal.AnythingLeft() && !RemoveUninstallEntry())
        removal.LeftOver(CString(kMachineRootName) + "\\" + kUninstallKey, ERROR_ACCESS_DENIED);
    if (registered)
        tally.Step(nullptr);
    if (pObserver)
        pObserver->OnRemovalEnds();
    const bool left = removal.AnythingLeft();
    if (left) {
        Diag("what stays of the product: the uninstall entry is kept, so that the uninstall can run again");
        if (pstrLeft)
            *pstrLeft = removal.LeftNames();
        return UninstallResult::Incomplete;
    }
    return removal.RestartNeeded() ? UninstallResult::RestartNeeded : UninstallResult::Complete;
}
