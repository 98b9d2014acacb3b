#include "common/RestartOps.h"

#include <windows.h>
#include <string.h>
#include <wchar.h>
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Removal.h"
#include "framework/String.h"
#include "win/HeapBuffer.h"
#include "win/RegKey.h"

namespace {

// WININIT.INI without a folder: the Windows folder's file is meant.
const char* const kSection = kWininitSection;
const char* const kIniFile = kWininitFile;
const wchar_t kPendingValue[] = L"" PTV_PENDING_RENAMES_VALUE;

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
// length keeps every line. False when the section could not be written.
bool AppendWininitLine(const char* pszLine)
{
    size_t lineLength = strlen(pszLine);
    DWORD used = 0;
    win::HeapBuffer<char> section = ReadWininitSection(lineLength + 2, &used);
    char* buffer = section.Get();
    if (!buffer)
        return false;
    memcpy(buffer + used, pszLine, lineLength);
    buffer[used + lineLength] = 0;
    buffer[used + lineLength + 1] = 0;
    return WritePrivateProfileSectionA(kSection, buffer, kIniFile) != FALSE;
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
    return wcsncmp(p, L"" PTV_NT_PATH_PREFIX, 4) == 0 ? p + 4 : p;
}

// PendingFileRenameOperations as a list of wide texts (pairs of source and
// destination), with room for two more zeros after what the value holds.
// Null when the value is missing or not a list.
win::HeapBuffer<wchar_t> ReadPendingList(const win::RegKey& key, DWORD* pCount)
{
    DWORD type = 0, size = 0;
    win::HeapBuffer<wchar_t> buffer;
    if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
        return buffer;
    DWORD count = size / sizeof(wchar_t) + 2;
    buffer = win::HeapBuffer<wchar_t>::Zeroed(count);
    if (buffer && RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.Get()),
                                   &size) != ERROR_SUCCESS)
        buffer.Reset();
    *pCount = count - 2;
    return buffer;
}

// The system's list, read for a walk over its pairs: the Session Manager's
// key, opened with the access asked for, and the list's texts.
struct PendingList {
    win::RegKey key;
    win::HeapBuffer<wchar_t> buffer;
    DWORD count = 0;

    // False when the key cannot be opened or holds no list.
    bool Read(REGSAM access)
    {
        if (key.Open(HKEY_LOCAL_MACHINE, kSessionManagerKey, access) != ERROR_SUCCESS)
            return false;
        buffer = ReadPendingList(key, &count);
        return buffer.IsValid();
    }
    wchar_t* Begin() const { return buffer.Get(); }
    wchar_t* End() const { return buffer.Get() + count; }
};

// The pair of source and destination (an empty one for a deletion) that
// starts at p, which moves past it. False at the list's end.
template <typename Char>
bool NextPair(Char*& p, Char* end, Char*& source, Char*& destination)
{
    if (p >= end || !*p)
        return false;
    source = p;
    p += wcslen(p) + 1;
    if (p >= end)
        return false;
    destination = p;
    p += wcslen(p) + 1;
    return true;
}

// Removes the last request of the system's list whose source is the
// existing path and whose destination is the new path (or a deletion for a
// null new path). False only when the list cannot be written back.
bool CancelInSystemList(const char* pszExistingPath, const char* pszNewPath)
{
    wchar_t existing[MAX_PATH], target[MAX_PATH] = L"";
    if (!WideFullPath(pszExistingPath, existing) || (pszNewPath && !WideFullPath(pszNewPath, target)))
        return true;
    PendingList pending;
    if (!pending.Read(KEY_QUERY_VALUE | KEY_SET_VALUE))
        return true;
    const win::RegKey& key = pending.key;
    wchar_t* list = pending.Begin();
    const DWORD count = pending.count;
    wchar_t* found = nullptr;
    wchar_t* foundEnd = nullptr;
    wchar_t *source = nullptr, *destination = nullptr;
    for (wchar_t* p = list; NextPair(p, pending.End(), source, destination);) {
        bool deletion = !*destination;
        if (_wcsicmp(StoredPath(source), existing) == 0 &&
            (pszNewPath ? !deletion && _wcsicmp(StoredPath(destination), target) == 0 : deletion)) {
            found = source;
            foundEnd = p;
        }
    }
    if (!found)
        return true;
    // The pairs after it move down; the list keeps its closing zero.
    size_t tail = static_cast<size_t>(list + count + 2 - foundEnd);
    memmove(found, foundEnd, tail * sizeof(wchar_t));
    // A deletion's destination is an empty text, so the list's end is
    // known from its length, not from its first empty text.
    size_t left = count - static_cast<size_t>(foundEnd - found);
    if (!*list)
        return RegDeleteValueW(key, kPendingValue) == ERROR_SUCCESS;
    return RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list),
                          static_cast<DWORD>(left * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Removes the last line of the section "rename" that a schedule of the
// existing path (onto the new path, or "NUL" for a deletion) wrote.
bool CancelInWininit(const char* pszExistingPath, const char* pszNewPath)
{
    DWORD used = 0;
    win::HeapBuffer<char> buffer = ReadWininitSection(0, &used);
    char* section = buffer.Get();
    if (!section || !used)
        return true;
    const char* destination = pszNewPath ? pszNewPath : "NUL";
    char* found = nullptr;
    for (char* line = section; *line; line += strlen(line) + 1) {
        const char* equals = strchr(line, '=');
        if (equals && CString(line, static_cast<int>(equals - line)).CompareNoCase(destination) == 0 &&
            lstrcmpiA(equals + 1, pszExistingPath) == 0)
            found = line;
    }
    if (!found)
        return true;
    size_t length = strlen(found) + 1;
    memmove(found, found + length, static_cast<size_t>(section + used + 1 - (found + length)));
    return WritePrivateProfileSectionA(kSection, section, kIniFile) != FALSE;
}

// True when the system's list holds the request: the rename of the existing
// path onto the new path, or its deletion (null new path); without paths,
// any rename.
bool IsPendingInSystemList(const char* pszExistingPath, const char* pszNewPath)
{
    wchar_t existing[MAX_PATH], target[MAX_PATH] = L"";
    if (pszExistingPath &&
        (!WideFullPath(pszExistingPath, existing) || (pszNewPath && !WideFullPath(pszNewPath, target))))
        return false;
    PendingList pending;
    if (!pending.Read(KEY_QUERY_VALUE))
        return false;
    // An empty destination is a deletion. Without paths, any rename counts.
    wchar_t *source = nullptr, *destination = nullptr;
    for (wchar_t* p = pending.Begin(); NextPair(p, pending.End(), source, destination);) {
        if (!pszExistingPath ? *destination != 0
                             : _wcsicmp(StoredPath(source), existing) == 0 &&
                                   (pszNewPath ? *destination && _wcsicmp(StoredPath(destination), target) == 0
                                               : !*destination))
            return true;
    }
    return false;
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
        // Without paths, any line that is not a deletion counts.
        found = pszExistingPath ? destination.CompareNoCase(pszNewPath ? pszNewPath : "NUL") == 0 &&
                                      lstrcmpiA(equals + 1, pszExistingPath) == 0
                                : destination.CompareNoCase("NUL") != 0;
    }
    return found;
}

}  // namespace

bool ScheduleDeleteAtRestart(const char* pszPath)
{
    REMOVAL_FAULT_POINT(false);
    if (MoveFileExA(pszPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return true;
    return AppendWininitLine(CString("NUL=") + pszPath);
}

bool ScheduleRenameAtRestart(const char* pszExistingPath, const char* pszNewPath)
{
    if (MoveFileExA(pszExistingPath, pszNewPath, MOVEFILE_DELAY_UNTIL_REBOOT))
        return true;
    CString line(pszNewPath);
    line += '=';
    line += pszExistingPath;
    return AppendWininitLine(line);
}

bool AnyRenameAtRestartPending()
{
    return IsPendingInSystemList(nullptr, nullptr) || IsPendingInWininit(nullptr, nullptr);
}

bool CancelAtRestart(const char* pszExistingPath, const char* pszNewPath)
{
    bool system = CancelInSystemList(pszExistingPath, pszNewPath);
    return CancelInWininit(pszExistingPath, pszNewPath) && system;
}

CString PendingRenameOnto(const char* pszNewPath)
{
    CString found;
    wchar_t target[MAX_PATH];
    PendingList pending;
    if (WideFullPath(pszNewPath, target) && pending.Read(KEY_QUERY_VALUE)) {
        wchar_t *source = nullptr, *destination = nullptr;
        for (wchar_t* p = pending.Begin(); NextPair(p, pending.End(), source, destination);) {
            if (*destination && _wcsicmp(StoredPath(destination), target) == 0) {
                char ansi[MAX_PATH];
                if (WideCharToMultiByte(CP_ACP, 0, StoredPath(source), -1, ansi, MAX_PATH, nullptr, nullptr))
                    found = ansi;
            }
        }
    }
    if (!found.IsEmpty())
        return found;
    DWORD used = 0;
    win::HeapBuffer<char> buffer = ReadWininitSection(0, &used);
    for (const char* line = buffer.Get(); line && *line; line += strlen(line) + 1) {
        const char* equals = strchr(line, '=');
        if (equals && CString(line, static_cast<int>(equals - line)).CompareNoCase(pszNewPath) == 0)
            found = equals + 1;
    }
    return found;
}

bool CRestartOpList::Get(int nIndex, CString& source, CString& target, bool& bWininit) const
{
    int at = 0;
    for (int i = 0; i < nIndex * 3 && at >= 0; ++i) {
        at = m_strOps.Find('\n', at);
        if (at >= 0)
            ++at;
    }
    if (at < 0 || at >= m_strOps.GetLength())
        return false;
    bWininit = m_strOps[at] == 'W';
    int end = m_strOps.Find('\n', at);
    int sourceEnd = m_strOps.Find('\n', end + 1);
    int targetEnd = m_strOps.Find('\n', sourceEnd + 1);
    if (end < 0 || sourceEnd < 0 || targetEnd < 0)
        return false;
    source = m_strOps.Mid(end + 1, sourceEnd - end - 1);
    target = m_strOps.Mid(sourceEnd + 1, targetEnd - sourceEnd - 1);
    return true;
}

void CRestartOpList::Add(const char* pszSource, const char* pszTarget, bool bWininit)
{
    m_strOps += bWininit ? "W\n" : "S\n";
    m_strOps += pszSource;
    m_strOps += '\n';
    m_strOps += pszTarget;
    m_strOps += '\n';
    ++m_nCount;
}

namespace {

// True when the wide path is the folder's (full, wide) path or lies below
// it, letter case aside.
bool IsAtOrBelow(const wchar_t* pszPath, const wchar_t* pszFolder)
{
    size_t n = wcslen(pszFolder);
    while (n > 0 && pszFolder[n - 1] == L'\\')
        --n;
    if (n == 0 || _wcsnicmp(pszPath, pszFolder, n) != 0)
        return false;
    return pszPath[n] == L'\0' || pszPath[n] == L'\\';
}

bool IsAtOrBelowAnsi(const char* pszPath, const wchar_t* pszFolder)
{
    wchar_t full[MAX_PATH];
    return *pszPath && WideFullPath(pszPath, full) && IsAtOrBelow(full, pszFolder);
}

CString Ansi(const wchar_t* pszWide)
{
    char ansi[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, pszWide, -1, ansi, MAX_PATH, nullptr, nullptr);
    return CString(ansi);
}

bool TakeFromSystemList(const wchar_t* pszFolder, CRestartOpList* pTaken, CRestartOpFilter* pFilter)
{
    PendingList pending;
    if (!pending.Read(KEY_QUERY_VALUE | KEY_SET_VALUE))
        return true;
    const win::RegKey& key = pending.key;
    wchar_t* list = pending.Begin();
    // The pairs that stay are moved down in place; the taken ones noted.
    CRestartOpList taken;
    wchar_t* kept = list;
    wchar_t *source = nullptr, *destination = nullptr;
    for (wchar_t* p = list; NextPair(p, pending.End(), source, destination);) {
        if (IsAtOrBelow(StoredPath(source), pszFolder) ||
            (*destination && IsAtOrBelow(StoredPath(destination), pszFolder))) {
            CString target = *destination ? Ansi(StoredPath(destination)) : CString();
            const CString from = Ansi(StoredPath(source));
            if (!pFilter || pFilter->Takes(from, target)) {
                // A replacing rename keeps its mark ("!") in front of the
                // target.
                if (*destination == L'!')
                    target = "!" + target;
                taken.Add(from, target, false);
                continue;
            }
        }
        const size_t length = static_cast<size_t>(p - source);
        memmove(kept, source, length * sizeof(wchar_t));
        kept += length;
    }
    if (!taken.Count())
        return true;
    if (pFilter && !pFilter->Taking(taken))
        return false;
    const size_t left = static_cast<size_t>(kept - list);
    *kept = L'\0';   // the list's closing zero
    const bool written = left == 0 ? RegDeleteValueW(key, kPendingValue) == ERROR_SUCCESS
                                   : RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ,
                                                    reinterpret_cast<const BYTE*>(list),
                                                    static_cast<DWORD>((left + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (!written)
        return false;
    CString takenSource, takenTarget;
    bool wininit = false;
    for (int i = 0; taken.Get(i, takenSource, takenTarget, wininit); ++i)
        pTaken->Add(takenSource, takenTarget, false);
    return true;
}

bool TakeFromWininit(const wchar_t* pszFolder, CRestartOpList* pTaken, CRestartOpFilter* pFilter)
{
    DWORD used = 0;
    win::HeapBuffer<char> buffer = ReadWininitSection(0, &used);
    char* section = buffer.Get();
    if (!section || !used)
        return true;
    CRestartOpList taken;
    char* kept = section;
    for (char* line = section; *line;) {
        const size_t length = strlen(line) + 1;
        const char* equals = strchr(line, '=');
        if (equals) {
            const CString destination(line, static_cast<int>(equals - line));
            const bool deletion = destination.CompareNoCase("NUL") == 0;
            if ((IsAtOrBelowAnsi(equals + 1, pszFolder) || (!deletion && IsAtOrBelowAnsi(destination, pszFolder))) &&
                (!pFilter || pFilter->Takes(equals + 1, deletion ? "" : static_cast<const char*>(destination)))) {
                taken.Add(equals + 1, deletion ? "" : static_cast<const char*>(destination), true);
                line += length;
                continue;
            }
        }
        memmove(kept, line, length);
        kept += length;
        line += length;
    }
    if (!taken.Count())
        return true;
    if (pFilter && !pFilter->Taking(taken))
        return false;
    *kept = 0;
    if (!WritePrivateProfileSectionA(kSection, section, kIniFile))
        return false;
    CString source, target;
    bool wininit = false;
    for (int i = 0; taken.Get(i, source, target, wininit); ++i)
        pTaken->Add(source, target, true);
    return true;
}

}  // namespace

bool TakePendingAtRestart(const char* pszPath, CRestartOpList* pTaken, CRestartOpFilter* pFilter)
{
    wchar_t folder[MAX_PATH];
    if (!WideFullPath(pszPath, folder))
        return true;
    const bool system = TakeFromSystemList(folder, pTaken, pFilter);
    return TakeFromWininit(folder, pTaken, pFilter) && system;
}

bool PutBackAtRestart(const CRestartOpList& ops, bool bUnlessPending, CRestartOpList* pFailed)
{
    CString source, target;
    bool wininit = false;
    DWORD lastError = ERROR_SUCCESS;
    for (int i = 0; ops.Get(i, source, target, wininit); ++i) {
        const char* onto = target.IsEmpty() ? nullptr : static_cast<const char*>(target) + (target[0] == kReplacingRenameMark);
        if (bUnlessPending &&
            (wininit ? IsPendingInWininit(source, onto) : IsPendingInSystemList(source, onto)))
            continue;
        bool done = false;
        if (wininit)
            done = AppendWininitLine((target.IsEmpty() ? CString("NUL") : target) + "=" + source);
        else if (target.IsEmpty())
            done = ScheduleDeleteAtRestart(source);
        else if (target[0] == kReplacingRenameMark)
            // A replacing rename has no line of WININIT.INI that says so:
            // the system's list alone takes it.
            done = MoveFileExA(source, onto, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
        else
            done = ScheduleRenameAtRestart(source, target);
        if (done)
            continue;
        lastError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        DiagFailure(target.IsEmpty() ? "putting back on the restart list the deletion of"
                                     : "putting back on the restart list the rename of",
                    onto ? CString(source) + " onto " + onto : source, lastError);
        if (pFailed)
            pFailed->Add(source, target, wininit);
    }
    SetLastError(lastError);
    return lastError == ERROR_SUCCESS;
}
