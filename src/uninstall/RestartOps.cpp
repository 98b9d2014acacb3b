#include "uninstall/RestartOps.h"

#include <windows.h>
#include <string.h>
#include <wchar.h>
#include "framework/String.h"
#include "win/HeapBuffer.h"
#include "win/RegKey.h"

namespace {

const char kSection[] = "rename";
const char kIniFile[] = "WININIT.INI";   // no folder: the Windows folder is meant
const char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// The section "rename" of WININIT.INI as the system gives it: its lines,
// each ending in a zero byte, the last followed by a second zero byte; the
// number of characters before that last zero goes to *pUsed. The buffer
// grows until the whole section fits, and has room for `extra` more
// characters after it. Null when memory runs out.
win::HeapBuffer<char> ReadWininitSection(size_t extra, DWORD* pUsed)
{
    DWORD size = 16384;
    for (;;) {
        win::HeapBuffer<char> buffer(size + extra);
        if (!buffer)
            return buffer;
        buffer.Get()[0] = 0;
        DWORD used = GetPrivateProfileSectionA(kSection, buffer.Get(), size, kIniFile);
        // A section that does not fit is cut and reported as size - 2.
        if (used + 2 < size) {
            *pUsed = used;
            return buffer;
        }
        size *= 2;
    }
}

// Appends one "destination=source" line to the section "rename" of
// WININIT.INI, after the lines that are there, so an existing section of any
// length keeps every line.
void AppendWininitLine(const char* pszLine)
{
    size_t lineLength = strlen(pszLine);
    DWORD used = 0;
    win::HeapBuffer<char> section = ReadWininitSection(lineLength + 2, &used);
    char* buffer = section.Get();
    if (!buffer)
        return;
    memcpy(buffer + used, pszLine, lineLength);
    buffer[used + lineLength] = 0;
    buffer[used + lineLength + 1] = 0;
    WritePrivateProfileSectionA(kSection, buffer, kIniFile);
}

// The full path of an ANSI path, as a wide text: the form in which the
// system keeps its delayed operations (behind "\??\"), whatever separators
// or letter case the caller used.
bool WideFullPath(const char* pszPath, wchar_t (&full)[MAX_PATH])
{
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, pszPath, -1, wide, MAX_PATH))
        return false;
    DWORD n = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH;
}

// One path of PendingFileRenameOperations without its "\??\" (and, for a
// destination, the "!" of a replacing rename).
const wchar_t* StoredPath(const wchar_t* p)
{
    if (*p == L'!')
        ++p;
    return wcsncmp(p, L"\\??\\", 4) == 0 ? p + 4 : p;
}

bool IsPendingInSystemList(const char* pszExistingPath, const char* pszNewPath)
{
    wchar_t existing[MAX_PATH], target[MAX_PATH];
    if (!WideFullPath(pszExistingPath, existing) || !WideFullPath(pszNewPath, target))
        return false;
    win::RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSessionManagerKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool found = false;
    if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size > 0) {
        // Two more zeros, so that a value stored without its closing zeros
        // still ends.
        DWORD count = size / sizeof(wchar_t) + 2;
        win::HeapBuffer<wchar_t> buffer = win::HeapBuffer<wchar_t>::Zeroed(count);
        wchar_t* list = buffer.Get();
        if (list && RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(list), &size) ==
                        ERROR_SUCCESS) {
            // Pairs of source and destination; an empty destination is a
            // deletion.
            const wchar_t* end = list + count - 2;
            for (const wchar_t* p = list; p < end && *p && !found;) {
                const wchar_t* source = p;
                p += wcslen(p) + 1;
                if (p >= end)
                    break;
                const wchar_t* destination = p;
                p += wcslen(p) + 1;
                found = *destination && _wcsicmp(StoredPath(source), existing) == 0 &&
                        _wcsicmp(StoredPath(destination), target) == 0;
            }
        }
    }
    return found;
}

bool IsPendingInWininit(const char* pszExistingPath, const char* pszNewPath)
{
    DWORD used = 0;
    win::HeapBuffer<char> buffer = ReadWininitSection(0, &used);
    const char* section = buffer.Get();
    if (!section)
        return false;
    bool found = false;
    for (const char* line = section; *line && !found; line += strlen(line) + 1) {
        const char* equals = strchr(line, '=');
        if (!equals)
            continue;
        CString destination(line, static_cast<int>(equals - line));
        found = destination.CompareNoCase(pszNewPath) == 0 && lstrcmpiA(equals + 1, pszExistingPath) == 0;
    }
    return found;
}

}  // namespace

void ScheduleDeleteAtRestart(const char* pszPath)
{
    if (MoveFileExA(pszPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return;
    AppendWininitLine(CString("NUL=") + pszPath);
}

void ScheduleRenameAtRestart(const char* pszExistingPath, const char* pszNewPath)
{
    if (MoveFileExA(pszExistingPath, pszNewPath, MOVEFILE_DELAY_UNTIL_REBOOT))
        return;
    CString line(pszNewPath);
    line += '=';
    line += pszExistingPath;
    AppendWininitLine(line);
}

bool IsRenameAtRestartPending(const char* pszExistingPath, const char* pszNewPath)
{
    return IsPendingInSystemList(pszExistingPath, pszNewPath) || IsPendingInWininit(pszExistingPath, pszNewPath);
}
