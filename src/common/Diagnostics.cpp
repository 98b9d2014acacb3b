/*
 * Keeps one log handle and its path for the whole process. Opening twice does nothing the second
 * time, and every write checks the handle, so calls made before the log is opened or after it is
 * closed do nothing. Each Diag line gets a prefix with the time and the process id, then ends with
 * CRLF.
 */
#include "common/Diagnostics.h"

#include <stdarg.h>
#include <stdio.h>
#include "common/Paths.h"
#include "common/SystemError.h"

namespace {

HANDLE s_hLog = INVALID_HANDLE_VALUE;
CString s_strLogPath;

}  // namespace


bool OpenDiagnosticsLog(const char* pszPath)
{
    // A second open keeps the first log and returns true, even when it names another path.
    if (s_hLog != INVALID_HANDLE_VALUE)
        return true;
    WCHAR path[MAX_PATH];
    if (!FullPathFromStartFolderW(pszPath, path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    // FILE_APPEND_DATA puts every write at the end of the file, so an existing log grows.
    // OPEN_ALWAYS creates the file when it is missing. The share flags let other processes read
    // and write it while it is open.
    s_hLog = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s_hLog == INVALID_HANDLE_VALUE)
        return false;
    // The path that the clean-up copy is given: the short name of a path
    // that the system code page cannot spell.
    AnsiNameToOpen(path, s_strLogPath);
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
    // The time goes down to the millisecond, and the process id tells apart the lines of processes
    // that share one file.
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
