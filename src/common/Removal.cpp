#include "common/Removal.h"

#include <winternl.h>
#include <string.h>
#include "common/NameSet.h"
#include "common/Paths.h"
#include "framework/String.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/Proc.h"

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
typedef NTSTATUS(NTAPI* NtQueryObjectProc)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

using win::NtdllProc;

// Looked up once, when the program's static objects are made (ntdll is
// loaded before anything runs): no guard of a first call is needed.
const NtCreateFileProc s_ntCreateFile = NtdllProc<NtCreateFileProc>("NtCreateFile");
const RtlNtStatusToDosErrorProc s_toDosError = NtdllProc<RtlNtStatusToDosErrorProc>("RtlNtStatusToDosError");
const NtQueryObjectProc s_ntQueryObject = NtdllProc<NtQueryObjectProc>("NtQueryObject");

// Opens the path for its removal, as kRemovalAccess says.
HANDLE OpenForRemoval(const char* pszPath)
{
    HANDLE h = CreateFileA(pszPath, kRemovalAccess, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileA(pszPath, kRemovalAccessReadOnly, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    return h;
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

// The open object's path with its volume's device name and its long names,
// as the system gives it for the handle: the path that the object really
// has, whatever links led to it. False when it cannot be read or does not
// fit into the capacity.
bool FinalPath(HANDLE h, WCHAR* pszPath, size_t capacity, size_t& length)
{
    DWORD n = GetFinalPathNameByHandleW(h, pszPath, static_cast<DWORD>(capacity), FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    if (n == 0 || n >= capacity)
        return false;
    length = n;
    return true;
}

// The open object's name, as the system keeps it for the handle: its path
// with its volume's device name and the names it was opened by, whatever
// links led to it. One request, where the final path costs several: it is
// read for every file that a folder's removal deletes. False when it cannot
// be read or does not fit into the capacity.
bool OwnPath(HANDLE h, WCHAR* pszPath, size_t capacity, size_t& length)
{
    union {
        UNICODE_STRING name;
        BYTE bytes[sizeof(UNICODE_STRING) + (2 * MAX_PATH + 64) * sizeof(WCHAR)];
    } info;
    ULONG returned = 0;
    if (!s_ntQueryObject || s_ntQueryObject(h, ObjectNameInformation, &info, sizeof info, &returned) < 0)
        return false;
    const size_t n = info.name.Length / sizeof(WCHAR);
    if (!info.name.Buffer || n >= capacity)
        return false;
    memcpy(pszPath, info.name.Buffer, n * sizeof(WCHAR));
    pszPath[n] = L'\0';
    length = n;
    return true;
}

// True when the path is the folder's path, one separator and the rest,
// letter case aside: what a check of an item against the folder it was
// reached from compares.
bool IsFolderAndRest(const WCHAR* pszPath, size_t pathLength, const WCHAR* pszFolder, size_t folderLength,
                     const WCHAR* pszRest, size_t restLength)
{
    auto same = [](const WCHAR* a, const WCHAR* b, size_t n) {
        return CompareStringOrdinal(a, static_cast<int>(n), b, static_cast<int>(n), TRUE) == CSTR_EQUAL;
    };
    return restLength > 0 && pathLength == folderLength + 1 + restLength && pszPath[folderLength] == L'\\' &&
           same(pszPath, pszFolder, folderLength) && same(pszPath + folderLength + 1, pszRest, restLength);
}

bool DisposeOf(HANDLE h)
{
    FILE_DISPOSITION_INFO remove = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove) != FALSE;
}

}  // namespace

namespace {

// The full path, with its long names when forLong; without a trailing
// separator unless it is a drive's root. Empty when it cannot be formed.
CString FullPath(const char* pszPath, bool forLong)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(pszPath, MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return CString();
    CString path(full);
    // Only a short name holds a tilde: a path without one is its own long
    // path, and asking the file system for each of its folders would cost
    // a search per folder. (A byte 0x7E may also be the second byte of a
    // double-byte character; the path is then merely asked for.)
    if (forLong && strchr(full, '~')) {
        char longPath[MAX_PATH];
        DWORD l = GetLongPathNameA(full, longPath, MAX_PATH);
        if (l > 0 && l < MAX_PATH)
            path = longPath;
    }
    // A trailing separator is found by whole characters: the last byte of
    // a double-byte character may be the backslash's.
    while (path.GetLength() > 3 && EndsWithSeparator(path))
        path.Truncate(path.GetLength() - 1);
    return path;
}

// The rest of the path below the folder (empty for the folder's own), or
// null.
const char* RestBelow(const CString& path, const CString& folder)
{
    const int n = folder.GetLength();
    if (n == 0 || path.GetLength() < n || !EqualsNoCase(path.Left(n), folder))
        return nullptr;
    const char* rest = static_cast<const char*>(path) + n;
    // A root keeps its separator; any other folder is followed by one.
    if (*rest && !EndsWithSeparator(folder)) {
        if (*rest != '\\' && *rest != '/')
            return nullptr;
        ++rest;
    }
    return rest;
}

}  // namespace

CRemovalBase CRemovalBase::Below(const char* pszFolder)
{
    return CRemovalBase(pszFolder);
}

CRemovalBase CRemovalBase::Within(const char* pszFolder)
{
    // The folder's parent: "C:" alone would name the drive's current
    // folder, so a folder at a root has the root.
    CString parent = GetParentFolder(FullPath(pszFolder, false));
    if (IsBareDrive(parent))
        parent += '\\';
    return CRemovalBase(parent);
}

CRemovalBase::CRemovalBase(const char* pszTrusted)
    : m_strFull(FullPath(pszTrusted, false)), m_strLong(FullPath(pszTrusted, true))
{
    m_names.Read(m_strFull);
}

void CRemovalBase::Names::Read(const CString& full)
{
    pathLength = ownLength = 0;
    if (full.IsEmpty())
        return;
    // Opened as what its path leads to: links to it and above it are the
    // machine's.
    win::ScopedFile folder(CreateFileA(full, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return;
    // Both names, each as one call gives it: an item's name is compared
    // with the base's name of the same kind only.
    if (!FinalPath(folder.Get(), path, sizeof path / sizeof path[0], pathLength))
        pathLength = 0;
    if (!OwnPath(folder.Get(), own, sizeof own / sizeof own[0], ownLength))
        ownLength = 0;
    // A volume's root ends with its separator; the rest adds one itself.
    if (pathLength > 0 && path[pathLength - 1] == L'\\')
        path[--pathLength] = L'\0';
    if (ownLength > 0 && own[ownLength - 1] == L'\\')
        own[--ownLength] = L'\0';
}

const char* CRemovalBase::Rest(const CString& fullPath) const
{
    const char* rest = RestBelow(fullPath, m_strFull);
    return rest ? rest : RestBelow(fullPath, m_strLong);
}

bool CRemovalBase::IsBelow(const char* pszPath) const
{
    const CString path = FullPath(pszPath, false);
    const char* rest = Rest(path);
    return rest && *rest;
}

bool LiesBelow(const char* pszPath, const char* pszFolder)
{
    const CString path = FullPath(pszPath, false);
    for (int forLong = 0; forLong < 2; ++forLong) {
        const char* rest = RestBelow(path, FullPath(pszFolder, forLong != 0));
        if (rest && *rest)
            return true;
    }
    return false;
}

bool CRemovalBase::IsBase(const char* pszPath) const
{
    const CString path = FullPath(pszPath, false);
    const char* rest = Rest(path);
    return rest && !*rest;
}

bool CRemovalBase::Reached(HANDLE h, const char* pszPath) const
{
    if (ReachedFrom(m_names, h, pszPath))
        return true;
    // The names of a drive that appeared after the system started change
    // while the process runs: Wine reads its list of drives once a second,
    // and until it has read the new one it names the drive's files through
    // the drive that holds its folder (Z:, the host's root). The base's
    // names, read when it was made, and the item's, read now, may then be
    // of two readings; they are read again together, twice at most (a
    // reading may change between the two).
    for (int again = 0; again < 2; ++again) {
        Names now;
        now.Read(m_strFull);
        if (ReachedFrom(now, h, pszPath))
            return true;
    }
    return false;
}

bool CRemovalBase::ReachedFrom(const Names& base, HANDLE h, const char* pszPath) const
{
    // The final path where the system gives it for the item and the base;
    // else the name that the object keeps (Wine cannot give the final path
    // on a drive that appeared after its mount manager started). Either way
    // both names come from the same call.
    WCHAR own[2 * MAX_PATH];
    size_t ownLength = 0;
    const WCHAR* basePath = nullptr;
    size_t baseLength = 0;
    if (base.pathLength > 0 && FinalPath(h, own, sizeof own / sizeof own[0], ownLength)) {
        basePath = base.path;
        baseLength = base.pathLength;
    } else if (base.ownLength > 0 && OwnPath(h, own, sizeof own / sizeof own[0], ownLength)) {
        basePath = base.own;
        baseLength = base.ownLength;
    } else {
        return false;
    }
    // The system gives the long names; the path may hold short ones.
    for (int forLong = 0; forLong < 2; ++forLong) {
        const CString full = FullPath(pszPath, forLong != 0);
        const char* rest = Rest(full);
        if (!rest || !*rest)
            continue;
        WCHAR wideRest[MAX_PATH];
        int n = MultiByteToWideChar(CP_ACP, 0, rest, -1, wideRest, MAX_PATH);
        if (n > 0 && IsFolderAndRest(own, ownLength, basePath, baseLength, wideRest, static_cast<size_t>(n - 1)))
            return true;
    }
    return false;
}

namespace {

// Opens the path for its removal and checks it: a file (or, with
// bLinkAllowed, a link itself) reached from the base through no link.
// INVALID_HANDLE_VALUE otherwise, GetLastError saying why; *pInfo gets the
// attributes read through the handle.
HANDLE OpenCheckedFile(const char* pszPath, const CRemovalBase& base, bool bLinkAllowed, FILE_BASIC_INFO* pInfo)
{
    win::ScopedFile file(OpenForRemoval(pszPath));
    if (!file || !GetFileInformationByHandleEx(file.Get(), FileBasicInfo, pInfo, sizeof *pInfo))
        return INVALID_HANDLE_VALUE;
    const bool link = (pInfo->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link && bLinkAllowed)
        return file.Release();
    if ((pInfo->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || link) {
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    if (!base.Reached(file.Get(), pszPath)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return INVALID_HANDLE_VALUE;
    }
    return file.Release();
}

}  // namespace

#ifdef SETUP_TEST_FAULTS
// The test build's fault in the uninstall's removal operations
// (tests/uninstall/RemovalFaults.h): the n-th fails with the error given,
// without acting, or the process ends at once before it, or (a deletion)
// it is reported done without acting.
namespace {
int s_nRemovalOps = 0;
int s_nRemovalOpToFault = 0;
DWORD s_dwRemovalOpError = 0;
bool s_bEndBeforeRemovalOp = false;
bool s_bAcceptRemovalOpOnly = false;
}  // namespace

RemovalFault RemovalOperationFault(bool bDeletion)
{
    if (++s_nRemovalOps != s_nRemovalOpToFault)
        return RemovalFault::kNone;
    if (s_bEndBeforeRemovalOp)
        TerminateProcess(GetCurrentProcess(), s_dwRemovalOpError);
    if (s_bAcceptRemovalOpOnly)
        return bDeletion ? RemovalFault::kAcceptOnly : RemovalFault::kNone;
    SetLastError(s_dwRemovalOpError);
    return RemovalFault::kFail;
}

void FailRemovalOperation(int nOperation, DWORD dwError)
{
    s_nRemovalOps = 0;
    s_nRemovalOpToFault = nOperation;
    s_dwRemovalOpError = dwError;
    s_bEndBeforeRemovalOp = false;
    s_bAcceptRemovalOpOnly = false;
}

void EndBeforeRemovalOperation(int nOperation, DWORD dwExitCode)
{
    FailRemovalOperation(nOperation, dwExitCode);
    s_bEndBeforeRemovalOp = true;
}

void AcceptRemovalDeletionOnly(int nOperation)
{
    FailRemovalOperation(nOperation, 0);
    s_bAcceptRemovalOpOnly = true;
}

int RemovalOperationsSoFar()
{
    return s_nRemovalOps;
}
#endif

bool DeleteFileUnsteered(const char* pszPath, const CRemovalBase& base)
{
    // A link itself may go (it is no product file, and its removal harms
    // nothing behind it); a folder, or a file reached through a link, not.
    FILE_BASIC_INFO info = {};
    win::ScopedFile file(OpenCheckedFile(pszPath, base, true, &info));
    if (!file)
        return false;
    REMOVAL_DELETION_POINT();
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ClearThroughHandle(file.Get(), info.FileAttributes);
    return DisposeOf(file.Get());
}

bool MoveFileUnsteered(const char* pszPath, const CRemovalBase& base, const char* pszNewPath)
{
    WCHAR target[MAX_PATH];
    const int n = MultiByteToWideChar(CP_ACP, 0, pszNewPath, -1, target, MAX_PATH);
    if (n <= 1) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    FILE_BASIC_INFO info = {};
    win::ScopedFile file(OpenCheckedFile(pszPath, base, false, &info));
    if (!file)
        return false;
    REMOVAL_FAULT_POINT(false);
    union {
        FILE_RENAME_INFO info;
        BYTE bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    } rename = {};
    rename.info.ReplaceIfExists = FALSE;
    rename.info.RootDirectory = nullptr;
    rename.info.FileNameLength = static_cast<DWORD>((n - 1) * sizeof(WCHAR));
    memcpy(rename.info.FileName, target, static_cast<size_t>(n) * sizeof(WCHAR));
    return SetFileInformationByHandle(file.Get(), FileRenameInfo, &rename, sizeof rename) != FALSE;
}

HANDLE OpenFolderForRemoval(const char* pszPath, const CRemovalBase& base)
{
    win::ScopedFile folder(CreateFileA(pszPath, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       kOpenFlags, nullptr));
    if (!folder)
        return INVALID_HANDLE_VALUE;
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(folder.Get(), FileBasicInfo, &info, sizeof info))
        return INVALID_HANDLE_VALUE;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !base.Reached(folder.Get(), pszPath)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return INVALID_HANDLE_VALUE;
    }
    return folder.Release();
}

bool RemoveFolderUnsteered(const char* pszPath, const CRemovalBase& base)
{
    win::ScopedFile folder(OpenFolderForRemoval(pszPath, base));
    if (!folder)
        return false;
    REMOVAL_DELETION_POINT();
    // A folder that is not empty refuses its disposition.
    return DisposeOf(folder.Get());
}

CRemovalFolder::CRemovalFolder(const char* pszFolder, const CRemovalBase& base)
{
    Open(pszFolder, base);
}

bool CRemovalFolder::Open(const char* pszFolder, const CRemovalBase& base)
{
    Close();
    HANDLE h = CreateFileA(pszFolder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO info = {};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        base.Reached(h, pszFolder)) {
        m_hFolder = h;
        if (ReadOwnPath())
            return true;
        m_hFolder = INVALID_HANDLE_VALUE;
    }
    CloseHandle(h);
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return false;
}

void CRemovalFolder::Close()
{
    if (Watcher* watcher = m_pWatcher) {
        m_pWatcher = nullptr;
        if (m_hFolder != INVALID_HANDLE_VALUE)
            watcher->BeforeClose(*this);
    }
    if (m_hFolder != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFolder);
    m_hFolder = INVALID_HANDLE_VALUE;
    m_pathLength = 0;
}

CRemovalFolder::~CRemovalFolder()
{
    Close();
}

bool CRemovalFolder::IsOwnEntry(HANDLE hEntry, const WCHAR* pszName, size_t nameLength)
{
    WCHAR opened[2 * MAX_PATH];
    size_t openedLength = 0;
    if (!OwnPath(hEntry, opened, sizeof opened / sizeof opened[0], openedLength))
        return false;
    // The folder's name was read when it was opened, the entry's now: a
    // drive that appeared after the system started may have been named
    // otherwise then (see CRemovalBase::Reached). Both are read again
    // together, twice at most.
    for (int again = 0; !IsFolderAndRest(opened, openedLength, m_path, m_pathLength, pszName, nameLength); ++again) {
        if (again == 2 || !ReadOwnPath() ||
            !OwnPath(hEntry, opened, sizeof opened / sizeof opened[0], openedLength))
            return false;
    }
    return true;
}

bool CRemovalFolder::ReadOwnPath()
{
    if (!OwnPath(m_hFolder, m_path, sizeof m_path / sizeof m_path[0], m_pathLength)) {
        m_pathLength = 0;
        return false;
    }
    // A volume's root ends with its separator; an entry's path adds the
    // separator itself.
    if (m_pathLength > 0 && m_path[m_pathLength - 1] == L'\\')
        m_path[--m_pathLength] = L'\0';
    return true;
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
    if (!s_ntCreateFile || !s_toDosError) {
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
    NTSTATUS rc = s_ntCreateFile(&h, kRemovalAccess | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll,
                               FILE_OPEN, options, nullptr, 0);
    if (rc == kStatusAccessDenied)
        rc = s_ntCreateFile(&h, kRemovalAccessReadOnly | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll,
                          FILE_OPEN, options, nullptr, 0);
    if (rc < 0) {
        SetLastError(s_toDosError(rc));
        return false;
    }
    win::ScopedFile file(h);
    // The system opens the entry itself, a link as the link; Wine follows a
    // link to a file all the same, and the handle then stands for what the
    // link points to. What the handle stands for must be this folder's
    // entry of that name, or nothing of it is touched.
    if (!IsOwnEntry(h, name, static_cast<size_t>(n - 1))) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    REMOVAL_DELETION_POINT();
    if (!(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ClearThroughHandle(h, dwAttributes);
    return DisposeOf(h);
}

namespace {

// Marks in listed the set's name that a listed name (nameLength wide
// characters) is, where it is plain ASCII; a name beyond ASCII marks its
// length in beyondAscii instead. False for a name longer than any the
// system gives.
bool MarkName(const WCHAR* pszName, size_t nameLength, const CNameSet& names, bool* listed, bool* beyondAscii)
{
    if (nameLength == 0)
        return true;
    if (nameLength > CRemovalFolder::kMaxListedName)
        return false;
    char key[CRemovalFolder::kMaxListedName + 1];
    for (size_t i = 0; i < nameLength; ++i) {
        if (pszName[i] >= 0x80) {
            beyondAscii[nameLength] = true;
            return true;
        }
        key[i] = static_cast<char>(pszName[i] >= 'a' && pszName[i] <= 'z' ? pszName[i] - 'a' + 'A' : pszName[i]);
    }
    key[nameLength] = '\0';
    const int index = names.Index(key);
    if (index >= 0)
        listed[index] = true;
    return true;
}

}  // namespace

CString CRemovalFolder::ListingKey(const char* pszName)
{
    CString key;
    for (const char* p = pszName; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return CString();
        key += *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    return key;
}

bool CRemovalFolder::MarkListed(const CNameSet& names, bool* listed, bool* beyondAscii)
{
    if (!IsOpen())
        return false;
    // Room for many entries a request: a folder of thousands is read in a
    // few.
    const size_t kSize = 64 * 1024;
    win::HeapBuffer<BYTE> buffer(kSize);
    if (!buffer)
        return false;
    // The first request starts from the folder's first entry, whatever
    // this handle read before.
    FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(m_hFolder, request, buffer.Get(), static_cast<DWORD>(kSize))) {
        request = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const FILE_ID_BOTH_DIR_INFO& entry = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.Get() + at);
            if (!MarkName(entry.FileName, entry.FileNameLength / sizeof(WCHAR), names, listed, beyondAscii) ||
                !MarkName(entry.ShortName, static_cast<size_t>(entry.ShortNameLength) / sizeof(WCHAR), names, listed,
                          beyondAscii))
                return false;
            if (entry.NextEntryOffset == 0)
                break;
            at += entry.NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}
