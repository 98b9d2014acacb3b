#include "install/FileReplace.h"

#include <windows.h>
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

// Payload files are copied through one buffer. Most of them fit into it
// whole, so that a file costs one read and one write; the program has one
// thread, and one copy runs at a time.
char s_copyBuffer[1 << 20];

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

// Writes the source's content into the file at pszTarget, created with
// dwDisposition: CREATE_NEW fails when the path is taken, CREATE_ALWAYS
// overwrites. As with the system's file copy, the new file gets the source's
// attributes and last-write time, and a copy that fails half-way leaves no
// file behind.
bool WriteCopy(const SourceFile& source, const char* pszTarget, DWORD dwDisposition)
{
    // Read-only comes with the last step: until then the unfinished file
    // must stay deletable.
    DWORD attributes = source.info.FileAttributes & kCopiedAttributes;
    DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    win::ScopedFile target(CreateFileA(pszTarget, GENERIC_WRITE | DELETE, 0, nullptr, dwDisposition,
                                       writable ? writable : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target)
        return false;

    LARGE_INTEGER start = {};
    bool ok = SetFilePointerEx(source.file.Get(), start, nullptr, FILE_BEGIN) != FALSE;
    while (ok) {
        DWORD read = 0, written = 0;
        ok = ReadFile(source.file.Get(), s_copyBuffer, sizeof s_copyBuffer, &read, nullptr) != FALSE;
        if (!ok || read == 0)
            break;
        ok = WriteFile(target.Get(), s_copyBuffer, read, &written, nullptr) && written == read;
    }
    if (!ok) {
        win::PreserveLastError keep;
        FILE_DISPOSITION_INFO remove = {TRUE};
        SetFileInformationByHandle(target.Get(), FileDispositionInfo, &remove, sizeof remove);
        return false;
    }
    // Zero times are left as they are.
    FILE_BASIC_INFO stamp = {};
    stamp.LastWriteTime = source.info.LastWriteTime;
    stamp.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(target.Get(), FileBasicInfo, &stamp, sizeof stamp);
    return true;
}

// Moves a target that is in use out of the way, or stages its replacement
// for the next restart when it cannot be moved.
void MoveAsideOrStage(const SourceFile& source, const CString& strTarget)
{
    CString aside = strTarget + ".old";
    if (PathExists(aside) && !DeleteFileA(aside)) {
        // An aside file of an earlier update is still locked: let it go at
        // the restart and use a second name.
        ScheduleDeleteAtRestart(aside);
        aside += "2";
        DeleteFileA(aside);
    }
    if (MoveFileA(strTarget, aside)) {
        ScheduleDeleteAtRestart(aside);
        return;
    }
    // Neither deleted nor moved: at the restart the target goes first, then
    // the staging file takes its place (the requests run in this order).
    ScheduleDeleteAtRestart(strTarget);
    CString staging = strTarget + ".new";
    DeleteFileA(staging);
    if (WriteCopy(source, staging, CREATE_ALWAYS))
        ScheduleRenameAtRestart(staging, strTarget);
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
        if (PathExists(target) && !DeleteFileA(target))
            return false;
    }

    // Most targets are not there yet: the file is created without looking
    // for one first.
    if (WriteCopy(sourceFile, target, CREATE_NEW))
        return true;
    DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        ClearReadOnlyAndHidden(target, attributes);
        if (!DeleteFileA(target))
            MoveAsideOrStage(sourceFile, target);
    }
    return WriteCopy(sourceFile, target, CREATE_ALWAYS);
}
