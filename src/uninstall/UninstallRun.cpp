#include "uninstall/UninstallRun.h"

#include <windows.h>
#include <string.h>

#include "app/Probes.h"
#include "framework/String.h"
#include "install/InstallNames.h"
#include "install/Paths.h"
#include "install/PlacedList.h"
#include "uninstall/LogReplay.h"
#include "uninstall/RegCleanup.h"
#include "uninstall/Removal.h"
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

// Empties the group "Pictavo 6" in the Programs folder (a folder path read
// from the registry) of its files and removes it when that leaves it empty.
// A group that is a reparse point is left alone: a user who has made it a
// link to another folder would otherwise have that folder's files lose
// their attributes and be deleted.
void RemoveDefaultGroup(CRemoval& removal, const char (&programs)[kValueSize])
{
    char group[kValueSize];
    memcpy(group, programs, kValueSize);
    if (!group[0] || !AppendName(group, kDefaultGroupName) || IsReparsePoint(group))
        return;
    ForEachMatchingEntry("*.*", group, removal);
    removal.RemoveFolder(group, CRemovalBase::Within(group));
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
        const bool inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!inUse || GetTickCount() - start >= kUninstallerDeleteRetryMs) {
            SetLastError(error);
            return false;
        }
        Sleep(kUninstallerDeleteIntervalMs);
    }
    return true;
}

// The uninstaller has normally ended by now; while its file is still in
// use it is tried again for a while, then left to the restart.
void RemoveUninstaller(CRemoval& removal, const char* pszPath, const CRemovalBase& base)
{
    if (!RemoveWhenFree([&] { return DeleteFileUnsteered(pszPath, base); })) {
        removal.RemoveFile(pszPath, base);
        return;
    }
    // Deleted, but the file stays in its folder while another program
    // (a virus scanner, say) still holds it open with delete sharing; the
    // folder can go only once that handle is closed.
    const DWORD start = GetTickCount();
    while (PathExists(pszPath) && GetTickCount() - start < kUninstallerDeleteRetryMs)
        Sleep(kUninstallerDeleteIntervalMs);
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

UninstallResult RunUninstall(const char* pszProductFolder, const char* pszUninstallerName,
                             void (*pfnBeforeUninstaller)(UninstallResult))
{
    CRemoval removal;
    const bool registered = !IsAnotherInstallationRegistered(pszProductFolder);
    if (registered)
        RestoreFileAssociations();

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
    const CString uninstaller =
        pszUninstallerName && *pszUninstallerName ? CString(pszProductFolder) + pszUninstallerName : CString();
    CAllBut files(uninstaller, removal);
    // The legacy install log has no list of its own.
    RemoveLoggedFiles(files, legacyLog, pszProductFolder, nullptr);
    CPlacedList placed;
    const bool listed = placed.Load(listPath) != CPlacedList::kMissing;
    RemoveLoggedFiles(files, installLog, pszProductFolder, listed ? &placed : nullptr);
    // The product folder's own files: the folder must be no link, and none
    // may lie on the way to them below it.
    const CRemovalBase product = CRemovalBase::Within(pszProductFolder);
    removal.RemoveFile(installLog, product);
    removal.RemoveFile(listPath, product);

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

    // An uninstaller that waits for the result (a deployment tool waits
    // for it in turn) is told once the product is gone, keys included,
    // and ends, which frees its file. Otherwise the keys go last: an
    // uninstall that is interrupted before can be started again from
    // Windows' list of installed programs.
    if (pfnBeforeUninstaller) {
        if (registered)
            RemoveProductKeys();
        pfnBeforeUninstaller(removal.RestartNeeded() ? UninstallResult::RestartNeeded : UninstallResult::Complete);
    }
    if (!uninstaller.IsEmpty())
        RemoveUninstaller(removal, uninstaller, product);

    // The current directory would keep the product folder in use.
    SetCurrentDirectoryA("\\");
    CString folder(pszProductFolder);
    if (EndsWithSeparator(folder))
        folder.Truncate(folder.GetLength() - 1);
    if (!RemoveWhenFree([&] { return RemoveFolderUnsteered(folder, product); }))
        removal.RemoveFolder(folder, product);

    if (registered && !pfnBeforeUninstaller)
        RemoveProductKeys();
    return removal.RestartNeeded() ? UninstallResult::RestartNeeded : UninstallResult::Complete;
}
