#include "install/InstallFolder.h"

#include <windows.h>
#include <shlobj.h>

#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "framework/String.h"
#include "win/RegKey.h"

namespace {

// The profile folders of the system's list of user profiles.
const char* const kProfileListValues[] = {kProfilesDirectoryValue, kDefaultProfileValue, kPublicProfileValue};
// The program-files folders of the CurrentVersion key.
const char* const kProgramFilesValues[] = {kProgramFilesDirValue, kProgramFilesX86Value, kProgramW6432Value};
// The shell's folders that are refused.
const int kRefusedShellFolders[] = {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROFILE};

// A registry value with its environment variables expanded (the profile
// list keeps "%SystemDrive%\Users").
CString ExpandedValue(const win::RegKey& key, const char* pszValue)
{
    char value[MAX_PATH + 1];
    char expanded[MAX_PATH];
    if (key.QueryString(pszValue, value) != ERROR_SUCCESS || !value[0])
        return CString();
    DWORD n = ExpandEnvironmentStringsA(value, expanded, MAX_PATH);
    return n && n <= MAX_PATH ? CString(expanded) : CString();
}

bool IsSame(const char* pszFolder, const CString& other)
{
    return !other.IsEmpty() && IsSameFileOrFolder(pszFolder, other);
}

bool IsDriveRoot(const char* pszFolder)
{
    char root[MAX_PATH];
    return GetVolumePathNameA(pszFolder, root, MAX_PATH) && IsSameFileOrFolder(pszFolder, root);
}

bool IsProgramFilesFolder(const char* pszFolder)
{
    if (IsSame(pszFolder, GetProgramFilesDir()))
        return true;
    for (const char* value : kProgramFilesValues)
        if (IsSame(pszFolder, ReadRegString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, value)))
            return true;
    return false;
}

bool IsProfileFolder(const char* pszFolder)
{
    win::RegKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ) != ERROR_SUCCESS)
        return false;
    for (const char* value : kProfileListValues)
        if (IsSame(pszFolder, ExpandedValue(list, value)))
            return true;
    char name[win::kRegNameSize];
    for (DWORD index = 0; win::EnumSubkey(list, index, name); ++index) {
        win::RegKey profile;
        if (profile.Open(list, name, KEY_READ) == ERROR_SUCCESS &&
            IsSame(pszFolder, ExpandedValue(profile, kProfileImageValue)))
            return true;
    }
    return false;
}

bool IsRefusedShellFolder(const char* pszFolder)
{
    char windows[MAX_PATH] = "";
    if (GetSystemWindowsDirectoryA(windows, MAX_PATH) && IsSameFileOrFolder(pszFolder, windows))
        return true;
    for (int csidl : kRefusedShellFolders) {
        char path[MAX_PATH] = "";
        if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) &&
            IsSameFileOrFolder(pszFolder, path))
            return true;
    }
    return false;
}

}  // namespace

FolderRefusal InstallFolderRefusal(const char* pszFolder)
{
    // Before anything asks the system about the path: a device's name
    // reaches the device, whatever folder precedes it.
    if (PathNamesDevice(pszFolder))
        return FolderRefusal::kNamesDevice;
    // As the program chooses its mode: the lower-cased path holds the name.
    CString lower(pszFolder);
    lower.MakeLower();
    if (lower.Find(kSetupExe) >= 0)
        return FolderRefusal::kUnsafeToUninstall;
    if (!FolderExists(pszFolder))
        return FolderRefusal::kNone;
    // A folder that is itself a link (a junction, a symbolic link, a
    // redirected folder) is not what the uninstall may remove its items
    // through: it would leave everything. What leads to the folder is the
    // machine's layout, and may be a link.
    const bool unsafe = IsReparsePoint(pszFolder) || IsDriveRoot(pszFolder) || IsRefusedShellFolder(pszFolder) ||
                        IsProgramFilesFolder(pszFolder) || IsProfileFolder(pszFolder);
    return unsafe ? FolderRefusal::kUnsafeToUninstall : FolderRefusal::kNone;
}

bool IsRefusedInstallFolder(const char* pszFolder)
{
    return InstallFolderRefusal(pszFolder) != FolderRefusal::kNone;
}

const char* FolderRefusalReason(FolderRefusal refusal)
{
    switch (refusal) {
    case FolderRefusal::kNamesDevice:
        return "its path names a device of the system (such as NUL, CON or COM1), which no folder can bear";
    case FolderRefusal::kUnsafeToUninstall:
        return "it could not be uninstalled safely";
    default:
        return "";
    }
}
