#include "common/TempFolder.h"

#include <wchar.h>
#include "common/Diagnostics.h"
#include "common/Paths.h"

namespace {

// The folder by a name that the ANSI calls can open, with a trailing
// backslash; false when it is no folder or has no such name.
bool UsableFolder(const WCHAR* pszFolder, CString& folder)
{
    const DWORD attributes = GetFileAttributesW(pszFolder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !AnsiNameToOpen(pszFolder, folder))
        return false;
    if (!EndsWithSeparator(folder, kBackslash))
        folder += '\\';
    return true;
}

// The path as the log shows it: characters that the code page lacks become
// question marks.
CString Shown(const WCHAR* pszPath)
{
    CString shown;
    const int n = WideCharToMultiByte(CP_ACP, 0, pszPath, -1, nullptr, 0, nullptr, nullptr);
    if (n > 0) {
        WideCharToMultiByte(CP_ACP, 0, pszPath, -1, shown.GetBuffer(n), n, nullptr, nullptr);
        shown.ReleaseBuffer();
    }
    return shown;
}

}  // namespace

CString TemporaryFolderForAnsi()
{
    CString folder;
    WCHAR user[MAX_PATH + 1] = L"";
    const DWORD n = GetTempPathW(MAX_PATH + 1, user);
    if (n == 0 || n > MAX_PATH) {
        Diag("the temporary folder cannot be read (error %lu)", static_cast<unsigned long>(GetLastError()));
        return folder;
    }
    // The user's folder by its own name or its short names. (One that is
    // not there but has a name in the code page is taken too: what is made
    // in it then fails, and says so, as it would for any other program.)
    if (AnsiNameToOpen(user, folder)) {
        if (!EndsWithSeparator(folder, kBackslash))
            folder += '\\';
        return folder;
    }
    const DWORD attributes = GetFileAttributesW(user);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Diag("the temporary folder %s is not there", Shown(user).GetString());
        return folder;
    }
    // There, but with no name that the ANSI calls can open: the system's.
    WCHAR system[MAX_PATH + 8] = L"";
    const UINT m = GetSystemWindowsDirectoryW(system, MAX_PATH);
    if (m > 0 && m < MAX_PATH) {
        // Wide text: a backslash is a character of its own.
        wcscat(system, system[m - 1] == L'\\' ? L"Temp\\" : L"\\Temp\\");
        if (UsableFolder(system, folder)) {
            Diag("the temporary folder %s has no name that this program can use (its characters are not in the "
                 "system code page, and it has no short name): using %s",
                 Shown(user).GetString(), folder.GetString());
            return folder;
        }
    }
    Diag("the temporary folder %s has no name that this program can use, and the system's %s cannot be used either",
         Shown(user).GetString(), Shown(system).GetString());
    return CString();
}
