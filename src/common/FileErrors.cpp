#include "common/FileErrors.h"

#include <windows.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/Paths.h"
#include "win/Handle.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The characters that no component of a name may hold. All lie below
// 0x40, which no second byte of a double-byte character does.
const char kNeverInAName[] =
    "<>\"|?*\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f";

bool IsNotFound(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_DIRECTORY;
}

// True when the folder opens as a folder, following what links lead to
// it: what lies in it can be reached.
bool FolderOpens(const char* pszFolder)
{
    win::ScopedFile folder(CreateFileA(pszFolder, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD attributes = folder ? HandleAttributes(folder.Get()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True when the folder's search finds the name as it is, or cannot say:
// a link whose target has gone away is listed (Windows), or found and not
// read (Wine, which then has no more entries for it), where a missing
// name is not found.
bool NameListed(const char* pszPath)
{
    win::FindFile find;
    return find.Open(pszPath) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// What lies above the item of a full path that was not found.
enum class Above {
    FolderThere,   // the nearest folder that is there can be reached
    FileThere,     // a file stands where a folder of the way would be
    Missing,       // a drive or folder of the way is not there, or cannot be reached
};

Above LookAbove(const CString& path, CString& missing, CReachedFolder* pReached)
{
    CString child = path;
    for (;;) {
        CString parent = GetParentFolder(child);
        // The way ends at a drive or a network share that is not there.
        if (parent.IsEmpty() || !IsFullPath(IsBareDrive(parent) ? parent + "\\" : parent)) {
            missing = child;
            return Above::Missing;
        }
        if (IsBareDrive(parent))
            parent += '\\';
        if (child == path && pReached && pReached->Is(parent))
            return Above::FolderThere;
        const DWORD attributes = GetFileAttributesA(parent);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            // A missing folder of the way: the one above it decides.
            if (IsNotFound(error) && !EndsWithSeparator(parent)) {
                child = parent;
                continue;
            }
            missing = parent;
            return Above::Missing;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Above::FileThere;
        // A link or mount folder whose target is not there shows itself
        // (Windows), and leads nowhere.
        if (!FolderOpens(parent)) {
            missing = parent;
            return Above::Missing;
        }
        // A folder of the way that was not found is missing for good only
        // when the folder that would hold it does not list it: a link
        // whose target has gone away still bears the name.
        if (child != path && NameListed(child)) {
            missing = child;
            return Above::Missing;
        }
        if (child == path && pReached)
            pReached->Set(parent);
        return Above::FolderThere;
    }
}

}  // namespace

bool NamesNoFile(const char* pszPath)
{
    if (!pszPath || PathNamesDevice(pszPath))
        return true;
    // The prefixes "\\?\" and "\\.\" hold a character of the set; what
    // follows them is a path like any other.
    const char* p = pszPath;
    if ((p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') && (p[2] == '?' || p[2] == '.') &&
        (p[3] == '\\' || p[3] == '/'))
        p += 4;
    return strpbrk(p, kNeverInAName) != nullptr;
}

ItemState StateAfterFailure(const char* pszPath, DWORD dwError, CString* pstrMissing, CReachedFolder* pReached)
{
    if (NamesNoFile(pszPath))
        return ItemState::NeverAFile;
    const bool refused = dwError == ERROR_INVALID_NAME || dwError == ERROR_BAD_PATHNAME;
    const bool noDrive = dwError == ERROR_INVALID_DRIVE || dwError == ERROR_NOT_READY ||
                         dwError == ERROR_BAD_NETPATH || dwError == ERROR_BAD_NET_NAME ||
                         dwError == ERROR_DEV_NOT_EXIST;
    if (!IsNotFound(dwError) && !refused && !noDrive)
        return ItemState::There;
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(pszPath, MAX_PATH, full, nullptr);
    CString missing;
    Above above = Above::Missing;
    if (n > 0 && n < MAX_PATH) {
        above = LookAbove(CString(full), missing, pReached);
    } else {
        missing = pszPath;
    }
    if (above == Above::Missing) {
        if (pstrMissing)
            *pstrMissing = missing;
        return ItemState::Missing;
    }
    // The system refuses the name itself, in a folder that is there.
    if (refused && above == Above::FolderThere)
        return ItemState::NeverAFile;
    return ItemState::Gone;
}

void DiagMissing(const char* pszItem, const char* pszMissing)
{
    Diag("%s may be there still: the drive or folder %s is not there", pszItem, pszMissing);
}

DeletionResult LookAfterDeletion(const char* pszPath)
{
    if (GetFileAttributesA(pszPath) == INVALID_FILE_ATTRIBUTES) {
        // The folder that holds it was there a moment ago, when the item
        // was opened for its deletion: not found is gone. Windows refuses
        // to look at a file whose deletion waits for its last handle
        // (access denied).
        const DWORD error = GetLastError();
        return IsNotFound(error) ? DeletionResult::Gone : DeletionResult::Pending;
    }
    // The name is still there. Opened without sharing, it tells whether
    // another program holds it (or, on Windows, refuses every open while
    // its deletion waits); nobody does when the deletion was not carried
    // out.
    win::ScopedFile item(CreateFileA(pszPath, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return item ? DeletionResult::NotCarriedOut : DeletionResult::Pending;
}

DeletionResult LookAfterDeletion(const char* pszPath, bool bListed)
{
    return bListed ? LookAfterDeletion(pszPath) : DeletionResult::Gone;
}
