#include "install/FileReplace.h"

#include <windows.h>
#include "install/InstallNames.h"
#include "install/Paths.h"
#include "uninstall/RestartOps.h"
#include "win/Handle.h"

namespace {

// The path in the system's full form: separators as backslashes, "." and
// ".." resolved, so that two spellings of one place compare equal.
CString FullPath(const char* pszPath)
{
    char buffer[MAX_PATH];
    DWORD n = GetFullPathNameA(pszPath, MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? CString(buffer) : CString(pszPath);
}

// Attributes that the new file takes over from the source, as the system's
// own file copy keeps them.
const DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Payload files are copied through a buffer that most of them fit into
// whole, so that a file costs one read and one write. This one serves the
// copies of the calling thread; the copy workers have one each.
char s_copyBuffer[kCopyBufferSize];

// A copy buffer of the caller's.
struct CopyBuffer {
    char* data;
    DWORD size;
};
const CopyBuffer kOwnBuffer = {s_copyBuffer, sizeof s_copyBuffer};

// A source file open for reading, with the attributes and times that its
// copies take over.
struct SourceFile {
    win::ScopedFile file;
    FILE_BASIC_INFO info = {};
};

// Opens the source for the copies; false when it is not there or cannot be
// read (a folder, a file locked against reading).
bool OpenSource(const char* pszPath, SourceFile& source)
{
    source.file.Reset(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return source.file && GetFileInformationByHandleEx(source.file.Get(), FileBasicInfo, &source.info,
                                                       sizeof source.info);
}

// Opens the target for the copy as the system's file copy does: for
// writing only, sharing reading and writing, so that a file that another
// program holds open with that sharing (as the C runtime's fopen does) is
// written in place, where the system's copy would write it too.
HANDLE OpenTarget(const char* pszTarget, DWORD dwDisposition, DWORD dwAttributes)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileA(pszTarget, GENERIC_WRITE, share, nullptr, dwDisposition, dwAttributes, nullptr);
    if (h != INVALID_HANDLE_VALUE || dwDisposition != CREATE_ALWAYS || GetLastError() != ERROR_ACCESS_DENIED)
        return h;
    // Windows refuses to overwrite a hidden or system file unless the new
    // attributes keep those bits; the source's own attributes are set once
    // the content is written.
    DWORD existing = GetFileAttributesA(pszTarget);
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (existing == INVALID_FILE_ATTRIBUTES || !(existing & kept & ~dwAttributes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(pszTarget, GENERIC_WRITE, share, nullptr, dwDisposition,
                       (dwAttributes & ~FILE_ATTRIBUTE_NORMAL) | (existing & kept), nullptr);
}

// Writes the source's content into the file at pszTarget, created with
// dwDisposition: CREATE_NEW fails when the path is taken, CREATE_ALWAYS
// overwrites. As with the system's file copy, the new file gets the source's
// attributes and last-write time, and a copy that fails half-way is deleted
// again (unless another program holds it open).
bool WriteCopy(const SourceFile& source, const char* pszTarget, DWORD dwDisposition,
               const CopyBuffer& buffer = kOwnBuffer)
{
    // Read-only comes with the last step: until then the unfinished file
    // must stay deletable.
    DWORD attributes = source.info.FileAttributes & kCopiedAttributes;
    DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    win::ScopedFile target(OpenTarget(pszTarget, dwDisposition, writable ? writable : FILE_ATTRIBUTE_NORMAL));
    if (!target)
        return false;

    LARGE_INTEGER start = {};
    bool ok = SetFilePointerEx(source.file.Get(), start, nullptr, FILE_BEGIN) != FALSE;
    while (ok) {
        DWORD read = 0, written = 0;
        ok = ReadFile(source.file.Get(), buffer.data, buffer.size, &read, nullptr) != FALSE;
        if (!ok || read == 0)
            break;
        ok = WriteFile(target.Get(), buffer.data, read, &written, nullptr) && written == read;
    }
    if (!ok) {
        win::PreserveLastError keep;
        target.Reset();
        DeleteFileA(pszTarget);
        return false;
    }
    // Zero times are left as they are.
    FILE_BASIC_INFO stamp = {};
    stamp.LastWriteTime = source.info.LastWriteTime;
    stamp.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(target.Get(), FileBasicInfo, &stamp, sizeof stamp);
    return true;
}

// Deletes the file only when no other program has it open. A plain delete
// of a file that another program holds open with delete sharing reports
// success but only marks the file: it stays until the holder closes it,
// a new file of that name cannot be created until then, and the file then
// vanishes, with the product's content. Such a file counts as in use.
bool DeleteUnusedFile(const char* pszPath)
{
    win::ScopedFile file(CreateFileA(pszPath, DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    FILE_DISPOSITION_INFO remove = {TRUE};
    return file && SetFileInformationByHandle(file.Get(), FileDispositionInfo, &remove, sizeof remove);
}

// The staging file of a target whose replacement waits for the restart.
CString StagingPath(const CString& strTarget)
{
    return strTarget + kStagingSuffix;
}

// Writes the source's content into the staging file, over one that is
// there (left by an earlier attempt, or waiting for the restart); a
// read-only or hidden one (the copy of a read-only source) is made
// writable first.
bool RewriteStaging(const SourceFile& source, const CString& strStaging)
{
    DWORD attributes = GetFileAttributesA(strStaging);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        ClearReadOnlyAndHidden(strStaging, attributes);
    return WriteCopy(source, strStaging, CREATE_ALWAYS);
}

// Renames a target in use out of the way; the aside file goes at the next
// restart. False when the target cannot even be renamed.
bool MoveAside(const CString& strTarget)
{
    CString aside = strTarget + kAsideSuffix;
    if (PathExists(aside) && !DeleteUnusedFile(aside)) {
        // An aside file of an earlier update is still locked: let it go at
        // the restart and use a second name.
        ScheduleDeleteAtRestart(aside);
        aside = strTarget + kSecondAsideSuffix;
        DeleteUnusedFile(aside);
    }
    if (!MoveFileA(strTarget, aside))
        return false;
    ScheduleDeleteAtRestart(aside);
    return true;
}

// Stages the replacement of a target that can be neither deleted nor
// renamed: the new content waits in the staging file, and at the restart
// the target is deleted and the staging file takes its place (the requests
// run in this order). Nothing is scheduled unless the staging file holds
// the new content: a deletion without its rename would lose the installed
// file. When an earlier setup already staged this target, its requests
// still wait for the same restart; the staging file only takes the newer
// content, since a second pair of requests would delete the target again
// after the first rename had put it in place.
void StageForRestart(const SourceFile& source, const CString& strTarget)
{
    CString staging = StagingPath(strTarget);
    bool pending = IsRenameAtRestartPending(staging, strTarget);
    if (!RewriteStaging(source, staging) || pending)
        return;
    ScheduleDeleteAtRestart(strTarget);
    ScheduleRenameAtRestart(staging, strTarget);
}

// A target put in place over an earlier one may still have a replacement
// staged by an earlier setup, which the restart would carry out over the
// newer file: the staging file takes the newer content too.
void KeepStagedReplacementCurrent(const SourceFile& source, const CString& strTarget)
{
    CString staging = StagingPath(strTarget);
    if (PathExists(staging) && IsRenameAtRestartPending(staging, strTarget))
        RewriteStaging(source, staging);
}

}  // namespace

bool InstallFile(const char* pszName, const char* pszSourceFolder, const char* pszTargetFolder,
                 const char* pszTargetName)
{
    CString sourcePart = JoinPath(pszSourceFolder, "");
    CString targetPart = JoinPath(pszTargetFolder, "");
    bool hasNewName = pszTargetName && *pszTargetName;
    // "C:\Apps/" and "c:\apps\" are one folder too: treating them as two
    // would delete the source as the old target.
    bool sameFolder = FullPath(sourcePart).CompareNoCase(FullPath(targetPart)) == 0;
    if (sameFolder && !hasNewName)
        return true;

    CString source = sourcePart + pszName;
    // Opening the source is also the test that it is there; the copies read
    // through this handle. A source that cannot be read leaves the target
    // alone: replacing it could only end in a failed copy.
    SourceFile sourceFile;
    if (!OpenSource(source, sourceFile))
        return false;
    CString target = targetPart + (hasNewName ? pszTargetName : pszName);

    if (sameFolder) {
        // The new name may spell the source file itself; deleting it
        // would lose the source.
        if (FullPath(target).CompareNoCase(FullPath(source)) == 0)
            return true;
        if (PathExists(target) && !DeleteUnusedFile(target))
            return false;
    }

    // Most targets are not there yet: the file is created without looking
    // for one first.
    if (WriteCopy(sourceFile, target, CREATE_NEW))
        return true;
    DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        ClearReadOnlyAndHidden(target, attributes);
        if (DeleteUnusedFile(target) || MoveAside(target))
            KeepStagedReplacementCurrent(sourceFile, target);
        else
            StageForRestart(sourceFile, target);
    }
    // Also after staging: a target that its holder shares for writing is
    // written in place at once.
    return WriteCopy(sourceFile, target, CREATE_ALWAYS);
}

NewFileCopy CopyToNewFile(const char* pszSource, const char* pszTarget, char* pBuffer, DWORD cbBuffer)
{
    SourceFile source;
    if (!OpenSource(pszSource, source))
        return NewFileCopy::Failed;
    if (WriteCopy(source, pszTarget, CREATE_NEW, CopyBuffer{pBuffer, cbBuffer}))
        return NewFileCopy::Created;
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileCopy::TargetExists
                                                                       : NewFileCopy::Failed;
}
