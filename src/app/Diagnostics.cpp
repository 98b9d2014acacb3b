/*
 * Keeps one process-wide diagnostics log open for appending, resolves its path against the user's
 * start folder, and writes timestamped lines to it. The open handle and its full path are shared
 * state. Diag and DiagFailure write only after OpenDiagnosticsLog has succeeded, and they do
 * nothing again once CloseDiagnosticsLog runs.
 */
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

CString UserStartFolder()
{
    char buffer[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA(kStartFolderEnvVar, buffer, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small, so the current folder is used
    // instead.
    if (n == 0 || n >= MAX_PATH)
        n = GetCurrentDirectoryA(MAX_PATH, buffer);
    return n > 0 && n < MAX_PATH ? CString(buffer) : CString();
}

CString FullPathFromStartFolder(const char* pszPath)
{
    // The system resolves the path against the start folder as the current
    // folder: "name" and "..\name" within it, "\name" on its drive, and
    // "D:name" in the current folder of that drive.
    char previous[MAX_PATH] = "";
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, previous);
    const CString start = UserStartFolder();
    // The previous folder is restored later only when it was read in full, so the move happens
    // only then.
    const bool moved = !start.IsEmpty() && n > 0 && n < MAX_PATH && SetCurrentDirectoryA(start);
    // Without the start folder a relative path would land somewhere else.
    if (!moved && !IsFullPath(pszPath))
        return CString();
    char full[MAX_PATH] = "";
    const DWORD length = GetFullPathNameA(pszPath, MAX_PATH, full, nullptr);
    if (moved)
        SetCurrentDirectoryA(previous);
    return length > 0 && length < MAX_PATH ? CString(full) : CString();
}

bool OpenDiagnosticsLog(const char* pszPath)
{
    // A second call keeps the first log, ignores the new path and returns true.
    if (s_hLog != INVALID_HANDLE_VALUE)
        return true;
    CString path = FullPathFromStartFolder(pszPath);
    // FILE_APPEND_DATA with OPEN_ALWAYS keeps what the file already holds and adds at its end. The
    // share flags let other processes read and write it while it is open.
    s_hLog = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s_hLog == INVALID_HANDLE_VALUE)
        return false;
    s_strLogPath = path;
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
    // The prefix is the local time to the millisecond and the process id in brackets, so lines
    // from several processes in one file can be told apart.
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
    // The whole line goes out in one write, so with append access it lands in one piece at the
    // end.
    WriteFile(s_hLog, line.GetString(), static_cast<DWORD>(line.GetLength()), &written, nullptr);
}

void DiagFailure(const char* pszWhat, const char* pszItem, DWORD dwError)
{
    if (DiagnosticsOn())
        Diag("FAILED: %s: %s: %s (error %lu)", pszWhat, pszItem, SystemErrorText(dwError).GetString(),
             static_cast<unsigned long>(dwError));
}
