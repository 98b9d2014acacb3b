#include "uninstall/UninstallRun.h"

#include <windows.h>
#include <string.h>

#include "framework/String.h"
#include "install/InstallNames.h"
#include "install/Paths.h"
#include "uninstall/LogReplay.h"
#include "uninstall/RegCleanup.h"
#include "win/RegKey.h"

namespace {

// Shell folder values are read into buffers of this size, and the path
// formed from a value with the name appended must fit into the same size.
constexpr DWORD kValueSize = 512;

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

// "Pictavo 6.lnk" in the folder that the value names.
void DeleteDefaultShortcut(const win::RegKey& shellFolders, const char* pszValue)
{
    char path[kValueSize];
    shellFolders.QueryString(pszValue, path);
    CString name = CString(kDefaultGroupName) + kLinkExtension;
    if (path[0] && AppendName(path, name))
        DeleteFileA(path);
}

// Empties the group "Pictavo 6" in the Programs folder (a folder path read
// from the registry) of its files and removes it when that leaves it empty.
// A group that is a reparse point is left alone: a user who has made it a
// link to another folder would otherwise have that folder's files lose
// their attributes and be deleted.
void RemoveDefaultGroup(const char* pszPrograms)
{
    char group[kValueSize];
    memcpy(group, pszPrograms, kValueSize);
    CString name = CString(kDefaultGroupName) + "\\";
    if (!group[0] || !AppendName(group, name) || IsReparsePoint(group))
        return;
    DeleteMatchingFiles("*.*", group);
    RemoveDirectoryA(group);
}

// The default-named items of one set of shell folders: the start-up and
// desktop shortcuts, then the group in the Programs folder. The key is
// closed before the group goes, as soon as its last value is read.
void RemoveDefaultItems(win::RegKey& shellFolders, const char* pszStartup, const char* pszDesktop,
                        const char* pszPrograms)
{
    DeleteDefaultShortcut(shellFolders, pszStartup);
    DeleteDefaultShortcut(shellFolders, pszDesktop);
    char programs[kValueSize];
    shellFolders.QueryString(pszPrograms, programs);
    shellFolders.Close();
    RemoveDefaultGroup(programs);
}

}  // namespace

void RunUninstall(const char* pszProductFolder)
{
    RemoveProductKeys();
    RestoreFileAssociations();

    // Names are appended to the product folder directly: it ends in a
    // separator.
    const CString legacyLog = CString(pszProductFolder) + kLegacyLogName;
    const CString installLog = CString(pszProductFolder) + kInstallLogName;
    ReplayLinksAndFolders(legacyLog);
    ReplayLinksAndFolders(installLog);
    ReplayFileRecords(legacyLog, pszProductFolder, nullptr);
    ReplayFileRecords(installLog, pszProductFolder, nullptr);
    DeleteMatchingFiles(kInstallLogName, pszProductFolder);

    // The current directory would keep the product folder in use.
    SetCurrentDirectoryA("\\");
    RemoveDirectoryA(pszProductFolder);

    // Default-named items in the all-users folders, whoever installed.
    {
        win::RegKey shellFolders;
        if (shellFolders.Open(HKEY_LOCAL_MACHINE, kShellFoldersKey, KEY_QUERY_VALUE) == ERROR_SUCCESS)
            RemoveDefaultItems(shellFolders, kCommonStartupValue, kCommonDesktopValue, kCommonProgramsValue);
    }

    // ... and in the folders of every profile loaded now and of the default
    // profile; keys without shell folders (such as a profile's classes) are
    // stepped over.
    win::ForEachUserHive([](win::RegKey& hive) {
        win::RegKey shellFolders;
        if (shellFolders.Open(hive, kShellFoldersKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            RemoveDefaultItems(shellFolders, kStartupValue, kDesktopValue, kProgramsValue);
    });
}
