#include "common/Paths.h"

#include "common/InstallNames.h"

#include <winternl.h>
#include <string.h>
#include <wchar.h>

#include "win/Handle.h"
#include "win/Proc.h"

namespace {

bool IsSeparator(char c, PathSeparators separators)
{
    return c == '\\' || (c == '/' && separators == kBackslashOrSlash);
}

}  // namespace

// A separator is a single-byte character: lead bytes of the double-byte
// code pages all lie above 0x7F, so a byte that AfxCharNext stops on and that
// equals '\\' or '/' is the separator itself, never a trail byte.
int FindNextSeparator(const char* path, int start, PathSeparators separators)
{
    if (!path || start < 0)
        return -1;
    for (const char* p = path + start; *p; p = AfxCharNext(p))
        if (IsSeparator(*p, separators))
            return (int)(p - path);
    return -1;
}

int FindLastSeparator(const char* path, PathSeparators separators)
{
    int last = -1;
    for (const char* p = path; p && *p; p = AfxCharNext(p))
        if (IsSeparator(*p, separators))
            last = (int)(p - path);
    return last;
}

bool EndsWithSeparator(const char* path, PathSeparators separators)
{
    int last = FindLastSeparator(path, separators);
    return last >= 0 && path[last + 1] == 0;
}

bool EndsWithExtension(const char* name, const char* extension)
{
    size_t length = strlen(name), n = strlen(extension);
    return length > n && EqualsNoCase(name + length - n, extension);
}

CString JoinPath(const char* folder, const char* name)
{
    CString result(folder);
    if (!EndsWithSeparator(folder))
        result += '\\';
    result += name;
    return result;
}

CString GetParentFolder(const char* path)
{
    CString p(path);
    if (p.IsEmpty())
        return p;
    if (EndsWithSeparator(p, kBackslash))
        p.Truncate(p.GetLength() - 1);
    int pos = FindLastSeparator(p, kBackslash);
    if (pos <= 0)
        return CString();
    return p.Left(pos);
}

bool IsFullPath(const char* path)
{
    if (!path || !path[0])
        return false;
    char drive = static_cast<char>(path[0] | 0x20);
    if (drive >= 'a' && drive <= 'z' && path[1] == ':')
        return IsSeparator(path[2], kBackslashOrSlash);
    return IsSeparator(path[0], kBackslashOrSlash) && IsSeparator(path[1], kBackslashOrSlash);
}

bool PathExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

CString FreeNameBeside(const char* path, const char* suffix)
{
    CString name = CString(path) + suffix;
    for (int n = 2; PathExists(name) && n < 100000; ++n)
        name.Format("%s%s%d", path, suffix, n);
    return name;
}

bool FolderExists(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// The file index alone, as ntdll gives it (FileInternalInformation): the
// whole identity (GetFileInformationByHandle) also reads the volume's
// serial number, which Wine asks of its mount manager, another process:
// about a millisecond a call, where the index costs a microsecond.
typedef NTSTATUS(NTAPI* NtQueryInformationFileProc)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
const FILE_INFORMATION_CLASS kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);

// Looked up when the program's static objects are made (ntdll is loaded
// before anything runs).
const NtQueryInformationFileProc s_ntQueryInformationFile =
    win::NtdllProc<NtQueryInformationFileProc>("NtQueryInformationFile");

bool FileIndex(HANDLE h, LARGE_INTEGER& index)
{
    IO_STATUS_BLOCK status;
    return s_ntQueryInformationFile &&
           s_ntQueryInformationFile(h, &status, &index, sizeof index, kFileInternalInformation) >= 0;
}

// No access asked: attributes only, also of a folder and of a file that
// another program holds open without sharing.
HANDLE OpenForIdentity(const char* path)
{
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool IsSameFileOrFolder(const char* a, const char* b)
{
    win::ScopedFile ha(OpenForIdentity(a)), hb(OpenForIdentity(b));
    if (!ha || !hb)
        return false;
    // Two different indexes are two files, on one volume or two; equal
    // ones are one file only on one volume, which the serial numbers tell.
    LARGE_INTEGER xa, xb;
    if (FileIndex(ha.Get(), xa) && FileIndex(hb.Get(), xb) && xa.QuadPart != xb.QuadPart)
        return false;
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(ha.Get(), &ia) && GetFileInformationByHandle(hb.Get(), &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

DWORD HandleAttributes(HANDLE h)
{
    // The basic information holds the attributes without the volume's
    // serial number (see FileIndex).
    FILE_BASIC_INFO info;
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                            : INVALID_FILE_ATTRIBUTES;
}

bool IsBareDrive(const char* path)
{
    return path[0] && path[1] == ':' && !path[2];
}

bool IsReparsePoint(const char* path)
{
    // With a trailing separator the system reads what the link points to.
    // The last character is found from its start: in a double-byte code
    // page a backslash byte may be the second half of a character.
    const char* end = path + strlen(path);
    const char* last = end > path ? AfxCharPrev(path, end) : end;
    if (last < end && (*last == '\\' || *last == '/'))
        end = last;
    DWORD attributes = GetFileAttributesA(CString(path, static_cast<int>(end - path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void ClearReadOnlyAndHidden(const char* path, DWORD attributes)
{
    attributes &= ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // Zero would mean "leave unchanged" further down.
    SetFileAttributesA(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
}

bool ReadPathComponent(const char*& p, PathComponent& component, PathSeparators separators)
{
    if (!*p)
        return false;
    component.text = p;
    component.dots = 0;
    component.hasColon = false;
    const char* end = p;   // after the last character that stays
    for (; *p && !IsSeparator(*p, separators); p = AfxCharNext(p)) {
        if (*p == ':')
            component.hasColon = true;
        else if (*p == '.')
            ++component.dots;
        if (*p != '.' && *p != ' ')
            end = AfxCharNext(p);
    }
    component.length = static_cast<int>(p - component.text);
    component.kept = static_cast<int>(end - component.text);
    if (*p)
        ++p;
    return true;
}

bool IsContainedRelativeName(const char* name)
{
    if (!name || !*name || name[0] == '\\' || name[0] == '/')
        return false;
    PathComponent c;
    for (const char* p = name; ReadPathComponent(p, c);)
        if (c.hasColon || (c.kept == 0 && c.dots >= 2))
            return false;
    return true;
}

bool IsDeviceName(const char* name, int length)
{
    // The system reads a device's name up to the first dot or colon,
    // without the blanks before it. Neither byte is ever the second half
    // of a double-byte character.
    const char* end = name;
    while (end < name + length && *end && *end != '.' && *end != ':')
        end = AfxCharNext(end);
    while (end > name && end[-1] == ' ')
        --end;
    const int baseBytes = static_cast<int>(end - name);
    // Compared in wide characters: the superscript digits are one byte in
    // code page 1252 and none in a double-byte one.
    WCHAR base[8];
    const int n = baseBytes >= 3 && baseBytes <= 7 ? MultiByteToWideChar(CP_ACP, 0, name, baseBytes, base, 7) : 0;
    if (n < 3)
        return false;
    base[n] = 0;
    for (int i = 0; i < n; ++i)   // ASCII letters alone: no locale's casing
        if (base[i] >= L'a' && base[i] <= L'z')
            base[i] = static_cast<WCHAR>(base[i] - L'a' + L'A');
    static const WCHAR* const kPlain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const WCHAR* device : kPlain)
        if (wcscmp(base, device) == 0)
            return true;
    if (n != 4 || (wcsncmp(base, L"COM", 3) != 0 && wcsncmp(base, L"LPT", 3) != 0))
        return false;
    const WCHAR digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

bool PathNamesDevice(const char* path)
{
    if (!path)
        return false;
    const char* p = path;
    // A drive ("C:") is no component that could name a device.
    if (p[0] && p[1] == ':')
        p += 2;
    PathComponent c;
    while (ReadPathComponent(p, c))
        if (IsDeviceName(c.text, c.length))
            return true;
    return false;
}

bool ToAnsi(const WCHAR* pszWide, CString& ansi)
{
    ansi.Empty();
    // A system code page of UTF-8 spells every character; the call takes
    // neither of the flags nor the question of the other code pages there.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, flags, pszWide, -1, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
    if (n <= 0 || lossy)
        return false;
    WideCharToMultiByte(CP_ACP, flags, pszWide, -1, ansi.GetBuffer(n), n, nullptr, nullptr);
    ansi.ReleaseBuffer();
    return true;
}

bool AnsiNameToOpen(const WCHAR* pszPath, CString& ansi)
{
    if (ToAnsi(pszPath, ansi))
        return true;
    ansi.Empty();
    // Only the components that the code page cannot spell take their short
    // names: the others keep theirs (a folder named "Pictavo 6 clean-up …"
    // is known by its name). A short name exists only for what is there,
    // and is read from the folder that holds it. Wide text: a separator is
    // a character of its own.
    const size_t length = wcslen(pszPath);
    if (length >= MAX_PATH)
        return false;
    WCHAR result[MAX_PATH] = L"";
    size_t used = 0;
    CString spelled;
    for (size_t start = 0; start <= length;) {
        size_t end = start;
        while (end < length && pszPath[end] != L'\\' && pszPath[end] != L'/')
            ++end;
        WCHAR component[MAX_PATH] = L"";
        wcsncpy(component, pszPath + start, end - start);
        component[end - start] = 0;
        if (!ToAnsi(component, spelled)) {
            WCHAR longPath[MAX_PATH] = L"", shortPath[MAX_PATH] = L"";
            wcsncpy(longPath, pszPath, end);
            longPath[end] = 0;
            const DWORD n = GetShortPathNameW(longPath, shortPath, MAX_PATH);
            if (n == 0 || n >= MAX_PATH)
                return false;
            const WCHAR* last = shortPath + n;
            while (last > shortPath && last[-1] != L'\\' && last[-1] != L'/')
                --last;
            lstrcpynW(component, last, MAX_PATH);
        }
        const size_t add = wcslen(component) + (end < length ? 1 : 0);
        if (used + add >= MAX_PATH)
            return false;
        wcscpy(result + used, component);
        used += wcslen(component);
        if (end < length)
            result[used++] = pszPath[end];
        result[used] = 0;
        start = end + 1;
    }
    return ToAnsi(result, ansi);
}

namespace {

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

}  // namespace

bool FullPathFromStartFolderW(const char* pszPath, WCHAR (&full)[MAX_PATH])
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
    if (FullPathFromStartFolderW(pszPath, full) && ToAnsi(full, ansi))
        return ansi;
    return CString();
}
