#include "uninstall/Removal.h"

#include <winternl.h>
#include <string.h>
#include "framework/String.h"
#include "install/Paths.h"
#include "win/Handle.h"

namespace {

const DWORD kOpenFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

bool DisposeOf(HANDLE h)
{
    FILE_DISPOSITION_INFO remove = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove) != FALSE;
}

}  // namespace

bool DeleteFileUnsteered(const char* pszPath)
{
    win::ScopedFile file(CreateFileA(pszPath, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                     nullptr, OPEN_EXISTING, kOpenFlags, nullptr));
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
    HANDLE h = CreateFileA(pszFolder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    FILE_BASIC_INFO info = {};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        ReachedDirectly(h, pszFolder)) {
        m_hFolder = h;
        return;
    }
    CloseHandle(h);
}

CRemovalFolder::~CRemovalFolder()
{
    if (m_hFolder != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFolder);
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
    UNICODE_STRING unicodeName;
    RtlInitUnicodeString(&unicodeName, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, m_hFolder, nullptr);
    IO_STATUS_BLOCK status = {};
    HANDLE h = nullptr;
    // Opened through the folder's own handle, without following a link at
    // the entry; a folder of that name is not opened at all.
    const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
    NTSTATUS rc = NtCreateFile(&h, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, &attributes,
                               &status, nullptr, 0, kShareAll, FILE_OPEN, options, nullptr, 0);
    if (rc < 0) {
        SetLastError(RtlNtStatusToDosError(rc));
        return false;
    }
    win::ScopedFile file(h);
    if (!(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ClearThroughHandle(h, dwAttributes);
    return DisposeOf(h);
}
