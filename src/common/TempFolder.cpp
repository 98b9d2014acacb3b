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
    if (n > 0 && n <= MAX_PATH && UsableFolder(user, folder))
        return folder;
    WCHAR system[MAX_PATH + 8] = L"";
    const UINT m = GetSystemWindowsDirectoryW(system, MAX_PATH);
    if (m > 0 && m < MAX_PATH) {
        // Wide text: a backslash is a character of its own.
        wcscat(system, system[m - 1] == L'\\' ? L"Temp\\" : L"\\Temp\\");
        if (UsableFolder(system, folder)) {
            Diag("the temporary folder %s is not there or has no name that this program can use (its characters "
                 "are not in the system code page and it has no short name): using %s",
                 Shown(user).GetString(), folder.GetString());
            return folder;
        }
    }
    Diag("neither the temporary folder %s nor the system's %s can be used (not there, or no name in the system "
         "code page and no short name)",
         Shown(user).GetString(), Shown(system).GetString());
    return CString();
}
