#include "uninstall/Removal.h"

#include <winternl.h>
#include <string.h>
#include "framework/String.h"
#include "install/Paths.h"
#include "win/Handle.h"

namespace {

const DWORD kOpenFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A file is opened for its removal with write access to its attributes, so
// that read-only and hidden can be cleared through the handle. Wine, run by
// another user than root, opens the Unix file for writing for that access,
// which a read-only file refuses; it clears the attributes through a handle
// without it all the same. So a refused open is tried once more without it.
const DWORD kRemovalAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
const DWORD kRemovalAccessReadOnly = DELETE | FILE_READ_ATTRIBUTES;
const NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022L);

// The calls of ntdll that open a file relative to a folder's handle, taken
// from the copy that every process has loaded: the program imports from a
// fixed set of system libraries only.
typedef NTSTATUS(NTAPI* NtCreateFileProc)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef ULONG(NTAPI* RtlNtStatusToDosErrorProc)(NTSTATUS);

template <typename T>
T NtdllProc(const char* pszName)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(ntdll, pszName))) : nullptr;
}

// Opens the path for its removal, as kRemovalAccess says.
HANDLE OpenForRemoval(const char* pszPath)
{
    HANDLE h = CreateFileA(pszPath, kRemovalAccess, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileA(pszPath, kRemovalAccessReadOnly, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    return h;
}

// True when the open object's own path is the path it was opened by: no
// link on the way led elsewhere (the system gives the path that the object
// really has). Paths compare without regard to letter case; a short name
// in the path counts as the long one.
bool ReachedDirectly(HANDLE h, const char* pszPath)
{
    char finalPath[MAX_PATH + 8];
    DWORD n = GetFinalPathNameByHandleA(h, finalPath, sizeof finalPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof finalPath)
        return false;
    const char* real = finalPath;
    if (strncmp(real, "\\\\?\\", 4) == 0)
        real += 4;
    char full[MAX_PATH], longPath[MAX_PATH];
    DWORD m = GetFullPathNameA(pszPath, MAX_PATH, full, nullptr);
    if (m == 0 || m >= MAX_PATH)
        return false;
    DWORD l = GetLongPathNameA(full, longPath, MAX_PATH);
    CString expected(l > 0 && l < MAX_PATH ? longPath : full);
    // A folder's path may end with a separator (found by whole characters:
    // the last byte of a double-byte character may be the backslash's).
    while (expected.GetLength() > 3 && EndsWithSeparator(expected))
        expected.Truncate(expected.GetLength() - 1);
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, real, -1, expected, expected.GetLength()) == CSTR_EQUAL;
}

// Clears read-only and hidden through the handle, when they are set.
void ClearThroughHandle(HANDLE h, DWORD dwAttributes)
{
    if (!(dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
        return;
    FILE_BASIC_INFO info = {};
    DWORD kept = dwAttributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    info.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info);
}

// The open object's own path with its volume (the volume's device name,
// not a drive letter), as the system gives it for the handle: the path that
// the object really has. False when it cannot be read or does not fit into
// the capacity.
bool OwnPath(HANDLE h, WCHAR* pszPath, size_t capacity, size_t& length)
{
    DWORD n = GetFinalPathNameByHandleW(h, pszPath, static_cast<DWORD>(capacity), FILE_NAME_OPENED | VOLUME_NAME_NT);
    if (n == 0 || n >= capacity)
        return false;
    length = n;
    return true;
}

bool EqualNoCase(const WCHAR* a, const WCHAR* b, size_t length)
{
    return CompareStringOrdinal(a, static_cast<int>(length), b, static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

bool DisposeOf(HANDLE h)
{
    FILE_DISPOSITION_INFO remove = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove) != FALSE;
}

}  // namespace

bool DeleteFileUnsteered(const char* pszPath)
{
    win::ScopedFile file(OpenForRemoval(pszPath));
    if (!file)
        return false;
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &info, sizeof info))
        return false;
    // A link itself may go (it is no product file, and its removal harms
    // nothing behind it); a folder, or a file reached through a link, not.
    const bool link = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    if (!link && !ReachedDirectly(file.Get(), pszPath)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    if (!link)
        ClearThroughHandle(file.Get(), info.FileAttributes);
    return DisposeOf(file.Get());
}

bool RemoveFolderUnsteered(const char* pszPath)
{
    win::ScopedFile folder(CreateFileA(pszPath, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       kOpenFlags, nullptr));
    if (!folder)
        return false;
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(folder.Get(), FileBasicInfo, &info, sizeof info))
        return false;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !ReachedDirectly(folder.Get(), pszPath)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    // A folder that is not empty refuses its disposition.
    return DisposeOf(folder.Get());
}

CRemovalFolder::CRemovalFolder(const char* pszFolder)
{
    Open(pszFolder);
}

bool CRemovalFolder::Open(const char* pszFolder)
{
    Close();
    HANDLE h = CreateFileA(pszFolder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO info = {};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        ReachedDirectly(h, pszFolder) && OwnPath(h, m_path, sizeof m_path / sizeof m_path[0], m_pathLength)) {
        // A volume's root ends with its separator; an entry's path adds the
        // separator itself.
        if (m_pathLength > 0 && m_path[m_pathLength - 1] == L'\\')
            m_path[--m_pathLength] = L'\0';
        m_hFolder = h;
        return true;
    }
    CloseHandle(h);
    return false;
}

void CRemovalFolder::Close()
{
    if (m_hFolder != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFolder);
    m_hFolder = INVALID_HANDLE_VALUE;
    m_pathLength = 0;
}

CRemovalFolder::~CRemovalFolder()
{
    Close();
}

bool CRemovalFolder::DeleteEntry(const char* pszName, DWORD dwAttributes)
{
    if (!IsOpen())
        return false;
    WCHAR name[MAX_PATH];
    int n = MultiByteToWideChar(CP_ACP, 0, pszName, -1, name, MAX_PATH);
    if (n <= 1 || wcschr(name, L'\\') || wcschr(name, L'/')) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    static const NtCreateFileProc ntCreateFile = NtdllProc<NtCreateFileProc>("NtCreateFile");
    static const RtlNtStatusToDosErrorProc toDosError =
        NtdllProc<RtlNtStatusToDosErrorProc>("RtlNtStatusToDosError");
    if (!ntCreateFile || !toDosError) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = name;
    unicodeName.Length = static_cast<USHORT>((n - 1) * sizeof(WCHAR));
    unicodeName.MaximumLength = static_cast<USHORT>(n * sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, m_hFolder, nullptr);
    IO_STATUS_BLOCK status = {};
    HANDLE h = nullptr;
    // Opened through the folder's own handle, without following a link at
    // the entry; a folder of that name is not opened at all.
    const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
    NTSTATUS rc = ntCreateFile(&h, kRemovalAccess | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll,
                               FILE_OPEN, options, nullptr, 0);
    if (rc == kStatusAccessDenied)
        rc = ntCreateFile(&h, kRemovalAccessReadOnly | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll,
                          FILE_OPEN, options, nullptr, 0);
    if (rc < 0) {
        SetLastError(toDosError(rc));
        return false;
    }
    win::ScopedFile file(h);
    // The system opens the entry itself, a link as the link; Wine follows a
    // link to a file all the same, and the handle then stands for what the
    // link points to. What the handle stands for must be this folder's
    // entry of that name, or nothing of it is touched.
    WCHAR opened[2 * MAX_PATH];
    size_t openedLength = 0;
    const size_t nameLength = static_cast<size_t>(n - 1);
    if (!OwnPath(h, opened, sizeof opened / sizeof opened[0], openedLength) ||
        openedLength != m_pathLength + 1 + nameLength || opened[m_pathLength] != L'\\' ||
        !EqualNoCase(opened, m_path, m_pathLength) || !EqualNoCase(opened + m_pathLength + 1, name, nameLength)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ClearThroughHandle(h, dwAttributes);
    return DisposeOf(h);
}
