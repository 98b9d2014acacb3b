#include "app/Diagnostics.h"

#include <stdarg.h>
#include <stdio.h>
#include "install/Paths.h"
#include "install/Transaction.h"

namespace {

HANDLE s_hLog = INVALID_HANDLE_VALUE;
CString s_strLogPath;

}  // namespace

CString UserStartFolder()
{
    char buffer[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA(kStartFolderEnvVar, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        n = GetCurrentDirectoryA(MAX_PATH, buffer);
    return n > 0 && n < MAX_PATH ? CString(buffer) : CString();
}

CString FullPathFromStartFolder(const char* pszPath)
{
    // A drive's root or a network path stands as it is; "C:name" and
    // "\name" are relative to a drive's current folder or root, which the
    // system resolves against the start folder's drive.
    CString joined = pszPath;
    bool absolute = (pszPath[0] && pszPath[1] == ':' && (pszPath[2] == '\\' || pszPath[2] == '/')) ||
                    ((pszPath[0] == '\\' || pszPath[0] == '/') && (pszPath[1] == '\\' || pszPath[1] == '/'));
    if (!absolute) {
        CString start = UserStartFolder();
        if (pszPath[0] == '\\' || pszPath[0] == '/')
            joined = start.Left(2) + pszPath;
        else if (!(pszPath[0] && pszPath[1] == ':'))
            joined = JoinPath(start, pszPath);
    }
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(joined, MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? CString(full) : joined;
}

bool OpenDiagnosticsLog(const char* pszPath)
{
    if (s_hLog != INVALID_HANDLE_VALUE)
        return true;
    CString path = FullPathFromStartFolder(pszPath);
    s_hLog = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s_hLog == INVALID_HANDLE_VALUE)
        return false;
    s_strLogPath = path;
    return true;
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
