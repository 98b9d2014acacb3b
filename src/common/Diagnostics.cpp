#include "app/Diagnostics.h"

#include <stdarg.h>
#include <stdio.h>
#include "install/InstallNames.h"
#include "install/Paths.h"
#include "install/Transaction.h"

namespace {

HANDLE s_hLog = INVALID_HANDLE_VALUE;
CString s_strLogPath;

}  // namespace

namespace {

// A wide text as ANSI text of the system code page; false when a character
// has no place in it (a Greek or Japanese folder name on a Western system):
// the program's own ANSI calls cannot name that path.
bool ToAnsi(const WCHAR* pszWide, CString& ansi)
{
    ansi.Empty();
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pszWide, -1, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy)
        return false;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pszWide, -1, ansi.GetBuffer(n), n, nullptr, nullptr);
    ansi.ReleaseBuffer();
    return true;
}

// The folder the user started in, in the system's wide characters, so
// that any folder name counts: empty when there is none.
bool UserStartFolderW(WCHAR (&folder)[MAX_PATH])
{
    WCHAR name[16];
    MultiByteToWideChar(CP_ACP, 0, kStartFolderEnvVar, -1, name, 16);
    DWORD n = GetEnvironmentVariableW(name, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        n = GetCurrentDirectoryW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH)
        folder[0] = 0;
    return folder[0] != 0;
}

// A path of the command line as a full wide path, resolved against the
// start folder; false when it cannot be made.
bool FullPathW(const char* pszPath, WCHAR (&full)[MAX_PATH])
{
    WCHAR path[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, pszPath, -1, path, MAX_PATH))
        return false;
    // The system resolves the path against the start folder as the current
    // folder: "name" and "..\name" within it, "\name" on its drive, and
    // "D:name" in the current folder of that drive.
    WCHAR previous[MAX_PATH], start[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, previous);
    const bool moved = UserStartFolderW(start) && n > 0 && n < MAX_PATH && SetCurrentDirectoryW(start);
    // Without the start folder a relative path would land somewhere else.
    if (!moved && !IsFullPath(pszPath))
        return false;
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (moved)
        SetCurrentDirectoryW(previous);
    return length > 0 && length < MAX_PATH;
}

}  // namespace

CString UserStartFolder()
{
    WCHAR folder[MAX_PATH];
    CString ansi;
    if (UserStartFolderW(folder) && ToAnsi(folder, ansi))
        return ansi;
    return CString();
}

CString FullPathFromStartFolder(const char* pszPath)
{
    WCHAR full[MAX_PATH];
    CString ansi;
    if (FullPathW(pszPath, full) && ToAnsi(full, ansi))
        return ansi;
    return CString();
}

bool OpenDiagnosticsLog(const char* pszPath)
{
    if (s_hLog != INVALID_HANDLE_VALUE)
        return true;
    WCHAR path[MAX_PATH];
    if (!FullPathW(pszPath, path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    s_hLog = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s_hLog == INVALID_HANDLE_VALUE)
        return false;
    // The path that the clean-up copy is given: the short name of a path
    // that the system code page cannot spell.
    WCHAR shortPath[MAX_PATH];
    if (!ToAnsi(path, s_strLogPath)) {
        const DWORD n = GetShortPathNameW(path, shortPath, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || !ToAnsi(shortPath, s_strLogPath))
            s_strLogPath.Empty();
    }
    return true;
}

void CloseDiagnosticsLog()
{
    if (s_hLog != INVALID_HANDLE_VALUE)
        CloseHandle(s_hLog);
    s_hLog = INVALID_HANDLE_VALUE;
    s_strLogPath.Empty();
}

bool DiagnosticsOn()
{
    return s_hLog != INVALID_HANDLE_VALUE;
}

const char* DiagnosticsLogPath()
{
    return s_strLogPath;
}

void Diag(const char* pszFormat, ...)
{
    if (s_hLog == INVALID_HANDLE_VALUE)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString line;
    line.Format("%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds, static_cast<unsigned long>(GetCurrentProcessId()));
    CString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    line += text;
    line += "\r\n";
    DWORD written = 0;
    WriteFile(s_hLog, line.GetString(), static_cast<DWORD>(line.GetLength()), &written, nullptr);
}

void DiagFailure(const char* pszWhat, const char* pszItem, DWORD dwError)
{
    if (DiagnosticsOn())
        Diag("FAILED: %s: %s: %s (error %lu)", pszWhat, pszItem, SystemErrorText(dwError).GetString(),
             static_cast<unsigned long>(dwError));
}
