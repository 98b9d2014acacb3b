#include "install/FileReplace.h"

#include <windows.h>
#include <string.h>
#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/RestartOps.h"
#include "install/InstallContext.h"
#include "install/InstallFaults.h"
#include "install/PackageArchive.h"
#include "install/Transaction.h"
#include "win/Handle.h"

namespace {

// Attributes that the new file takes over from the source, as the system's
// own file copy keeps them.
const DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A source open for reading, with the attributes and times that its copies
// take over: a file on disk, or a file of the package's archive.
struct SourceFile {
    win::ScopedFile file;
    const PackageEntry* entry = nullptr;
    FILE_BASIC_INFO info = {};
};

// Opens the source for the copies; false when it is not there or cannot be
// read (a folder, a file locked against reading). Its attributes and time
// are those that the plan read with the folder's search, when it gives
// them (a file costs one request to the file system less), else read here.
// A file of the archive is read when it is copied.
bool OpenSource(const FilePlacement& placement, SourceFile& source)
{
    if (!placement.entry)
        source.file.Reset(CreateFileA(placement.source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    source.entry = placement.entry;
    if (!source.file && !source.entry)
        return false;
    if (placement.attributes || source.entry) {
        source.info.FileAttributes = placement.attributes;
        source.info.LastWriteTime.LowPart = placement.written.dwLowDateTime;
        source.info.LastWriteTime.HighPart = static_cast<LONG>(placement.written.dwHighDateTime);
        return true;
    }
    return GetFileInformationByHandleEx(source.file.Get(), FileBasicInfo, &source.info, sizeof source.info) != FALSE;
}

// Hands the source's content from its start, chunk by chunk (in the
// caller's buffer), to pfnChunk. False when reading failed (for a file of
// the archive also content that does not check out: ERROR_CRC), or, with
// *pbStopped, when pfnChunk stopped it.
bool ReadSource(const SourceFile& source, char* pBuffer, DWORD cbBuffer,
                bool (*pfnChunk)(void* pContext, const char* pData, DWORD cbData), void* pContext, bool* pbStopped)
{
    if (source.entry)
        return source.entry->archive->Read(*source.entry, pBuffer, cbBuffer, pfnChunk, pContext, pbStopped);
    *pbStopped = false;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(source.file.Get(), start, nullptr, FILE_BEGIN))
        return false;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source.file.Get(), pBuffer, cbBuffer, &read, nullptr))
            return false;
        if (read == 0)
            return true;
        if (!pfnChunk(pContext, pBuffer, read)) {
            *pbStopped = true;
            return false;
        }
    }
}

// Whom a copy shows its progress to as it goes, and whose cancel stops it.
struct CopyWatch {
    CInstallContext* run;   // null: nobody, and no cancel
    const char* item;       // the file that the copy puts in place
    bool counts;            // its bytes count for the progress (not those of a second copy)
};

// After cbData more bytes: false (ERROR_CANCELLED) when the user has
// cancelled the run. On a copy worker, this is also where it waits while
// the run is held.
bool GoOn(const CopyWatch& watch, DWORD cbData)
{
    if (!watch.run || watch.run->CopyProgress(watch.item, watch.counts ? cbData : 0, false))
        return true;
    SetLastError(ERROR_CANCELLED);
    return false;
}

// What a copy writes into.
struct Writing {
    HANDLE target;
    CopyWatch watch;
};

bool WriteChunk(void* pContext, const char* pData, DWORD cbData)
{
    const Writing& w = *static_cast<Writing*>(pContext);
    DWORD written = 0;
    if (!WriteFile(w.target, pData, cbData, &written, nullptr))
        return false;
    if (written != cbData) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return GoOn(w.watch, cbData);
}

// Closes a new file that the copy wrote: a full disk may refuse a write
// only when the file is closed, so a file counts as written once it is
// closed. On failure the error is kept, and a file under a name of the
// run's own (pszDeleteOnFailure) is deleted again; one that has taken its
// target's name by then is left to the undo, which tells it by its size
// and time.
bool CloseWritten(win::ScopedFile& file, const char* pszDeleteOnFailure)
{
    if (!INSTALL_FAULT("file close") && CloseHandle(file.Release()))
        return true;
    win::PreserveLastError keep;
    file.Reset();
    if (pszDeleteOnFailure) {
        // Read-only must not keep it.
        SetFileAttributesA(pszDeleteOnFailure, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(pszDeleteOnFailure);
    }
    return false;
}

// Writes the source's content into a new file at pszTarget (never over an
// existing one). As with the system's file copy, the new file gets the
// source's attributes and last-write time; a copy that fails half-way is
// deleted again, but for one that the cancel stopped (ERROR_CANCELLED),
// which is left to the run's undo. *pbSourceSide tells a failed read from
// a failed write. With pWritten, the file is opened with delete access as
// well and handed over open, to be renamed through its handle and closed
// with CloseWritten; otherwise it is closed here.
bool WriteNewCopy(const SourceFile& source, const char* pszTarget, char* pBuffer, DWORD cbBuffer,
                  const CopyWatch& watch, bool* pbSourceSide, win::ScopedFile* pWritten = nullptr)
{
    *pbSourceSide = false;
    // Read-only comes with the last step: until then the unfinished file
    // must stay deletable.
    DWORD attributes = source.info.FileAttributes & kCopiedAttributes;
    DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (INSTALL_FAULT("file creation"))
        return false;
    win::ScopedFile target(CreateFileA(pszTarget, pWritten ? GENERIC_WRITE | DELETE : GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, writable ? writable : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target)
        return false;

    bool stopped = false;
    Writing writing = {target.Get(), watch};
    bool ok = ReadSource(source, pBuffer, cbBuffer, WriteChunk, &writing, &stopped);
    *pbSourceSide = !ok && !stopped;
    const bool cancelled = stopped && GetLastError() == ERROR_CANCELLED;
    // Zero times are left as they are.
    FILE_BASIC_INFO stamp = {};
    stamp.LastWriteTime = source.info.LastWriteTime;
    stamp.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    ok = ok && !INSTALL_FAULT("file stamp") &&
         SetFileInformationByHandle(target.Get(), FileBasicInfo, &stamp, sizeof stamp);
    if (!ok) {
        win::PreserveLastError keep;
        target.Reset();
        if (cancelled)
            return false;
        // The new file is the run's: read-only must not keep it.
        SetFileAttributesA(pszTarget, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(pszTarget);
        return false;
    }
    if (!pWritten)
        return CloseWritten(target, pszTarget);
    *pWritten = static_cast<win::ScopedFile&&>(target);
    return true;
}

// A file opened for its rename alone: delete access, any sharing, a link
// in its place opened as the link itself (never followed).
HANDLE OpenForRename(const char* pszPath)
{
    return CreateFileA(pszPath, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Renames an open file (opened with delete access) onto a path where no
// file is, through its handle: one request to the file system where a
// rename by name costs three or more.
bool RenameOpenFile(HANDLE hFile, const char* pszNewPath)
{
    wchar_t wide[MAX_PATH + 8] = L"" PTV_NT_PATH_PREFIX;
    int n = MultiByteToWideChar(CP_ACP, 0, pszNewPath, -1, wide + 4, MAX_PATH + 4);
    if (!n)
        return false;
    DWORD cbName = static_cast<DWORD>((n - 1 + 4) * sizeof(wchar_t));
    BYTE buffer[sizeof(FILE_RENAME_INFO) + sizeof wide];
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = cbName;
    memcpy(info->FileName, wide, cbName + sizeof(wchar_t));
    return SetFileInformationByHandle(hFile, FileRenameInfo, info, sizeof buffer) != FALSE;
}

// What the comparison of a source with a target reads the target into.
struct Comparison {
    HANDLE target;
    char* buffer;
    CopyWatch watch;
};

bool CompareChunk(void* pContext, const char* pData, DWORD cbData)
{
    const Comparison& c = *static_cast<Comparison*>(pContext);
    DWORD read = 0;
    return ReadFile(c.target, c.buffer, cbData, &read, nullptr) && read == cbData &&
           memcmp(pData, c.buffer, cbData) == 0 && GoOn(c.watch, cbData);
}

// True when the file at pszTarget holds exactly the source's bytes. Reads
// both through the caller's buffer, in halves; false when the target or
// the source cannot be read, or the cancel stopped the comparison.
bool SameContent(const SourceFile& source, const char* pszTarget, char* pBuffer, DWORD cbBuffer,
                 const CopyWatch& watch)
{
    win::ScopedFile target(CreateFileA(pszTarget, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!target)
        return false;
    const DWORD half = cbBuffer / 2;
    Comparison comparison = {target.Get(), pBuffer + half, watch};
    bool stopped = false;
    if (!ReadSource(source, pBuffer, half, CompareChunk, &comparison, &stopped))
        return false;
    // The target ends where the source does.
    DWORD more = 0;
    return ReadFile(target.Get(), pBuffer, 1, &more, nullptr) && more == 0;
}

// Puts the temporary copy of a placement under a name of its own: an
// existing file of that name is kept aside first. Recorded.
bool MoveTempOnto(CInstallContext& run, const char* pszTemp, const char* pszPath)
{
    if (PathExists(pszPath)) {
        CString kept = FreeNameBeside(pszPath, kAsideSuffix);
        RecordReplacedFile(run, pszPath, pszTemp, kept);
        RecordMadeFile(run, pszPath, pszTemp);
        if (!RecordsToDisk(run))
            return false;
        if (INSTALL_FAULT("rename aside") || !MoveFileExA(pszPath, kept, 0)) {
            run.NoteFailure(pszPath, GetLastError());
            return false;
        }
    } else {
        RecordNewFile(run, pszPath);
        if (!RecordsToDisk(run))
            return false;
    }
    if (INSTALL_FAULT("rename into place") || !MoveFileExA(pszTemp, pszPath, 0)) {
        run.NoteFailure(pszPath, GetLastError());
        return false;
    }
    return true;
}

}  // namespace

bool SameCopiedAttributes(DWORD dwTarget, DWORD dwSource)
{
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (dwTarget & kept) == (dwSource & kept);
}

namespace {

bool CancelRequested(const CInstallContext* pRun)
{
    return pRun && pRun->CancelRequested();
}

// PlaceFile's road, once begun.
PlaceResult TakeRoad(const FilePlacement& placement, char* pBuffer, DWORD cbBuffer, const CopyWatch& watch,
                     DWORD* pError, bool* pbSourceSide)
{
    SourceFile source;
    if (!OpenSource(placement, source)) {
        *pError = GetLastError();
        *pbSourceSide = true;
        // Gone only where its folder is there: a package on a drive that
        // went away (a disc taken out) fails the run.
        return IsDone(StateAfterFailure(placement.source, *pError)) ? PlaceResult::SourceMissing : PlaceResult::Failed;
    }
    if (!placement.temp) {
        if (WriteNewCopy(source, placement.target, pBuffer, cbBuffer, watch, pbSourceSide))
            return PlaceResult::Placed;
        *pError = GetLastError();
        return *pError == ERROR_FILE_EXISTS || *pError == ERROR_ALREADY_EXISTS ? PlaceResult::TargetAppeared
                                                                              : PlaceResult::Failed;
    }
    if (placement.compare && SameContent(source, placement.target, pBuffer, cbBuffer, watch))
        return PlaceResult::Placed;
    if (CancelRequested(watch.run)) {
        *pError = ERROR_CANCELLED;
        return PlaceResult::Failed;
    }
    // The new content is written whole under the temporary name first;
    // then the existing file goes aside under its kept name, renamed
    // through a handle of its own (a link in its place is renamed itself,
    // never followed), and the new file takes the target's name. Nothing of
    // the old file is destroyed, and the file under the name is at every
    // moment the old one, none, or the run's complete file with the size
    // and time that the journal's record of the replacement gives it: an
    // undo (or the next start after a killed run) tells it from a file that
    // the user saved there since, removes it and puts the kept file back.
    // The new file stays open from its creation to its rename onto the
    // name, through the handle that wrote it (an open and a close fewer a
    // file than a handle of its own for the rename), and is closed then:
    // its close confirms the write; where that fails, the run fails, and
    // the file under the name, the run's by the record's size and time,
    // is taken back by the undo, which puts the kept file back.
    win::ScopedFile made;
    if (!WriteNewCopy(source, placement.temp, pBuffer, cbBuffer, watch, pbSourceSide, &made)) {
        *pError = GetLastError();
        return PlaceResult::Failed;
    }
    win::ScopedFile old(OpenForRename(placement.target));
    if (!old || INSTALL_FAULT("rename aside") || !RenameOpenFile(old.Get(), placement.kept)) {
        // In use: the new content waits under the temporary name for the
        // restart, complete (closed) before the caller schedules anything.
        *pError = GetLastError();
        if (!CloseWritten(made, placement.temp)) {
            *pError = GetLastError();
            return PlaceResult::Failed;
        }
        return IsInUseError(*pError) ? PlaceResult::InUse : PlaceResult::Failed;
    }
    if (INSTALL_FAULT("rename into place") || !RenameOpenFile(made.Get(), placement.target)) {
        *pError = GetLastError();
        return PlaceResult::Failed;
    }
    if (!CloseWritten(made, nullptr)) {
        *pError = GetLastError();
        return PlaceResult::Failed;
    }
    // The kept file's handle deletes it at the commit, where one is wanted.
    if (placement.held)
        *placement.held = old.Release();
    return PlaceResult::Placed;
}

}  // namespace

PlaceResult PlaceFile(const FilePlacement& placement, char* pBuffer, DWORD cbBuffer, CInstallContext* pRun,
                      DWORD* pError, bool* pbSourceSide)
{
    *pError = 0;
    *pbSourceSide = false;
    if (CancelRequested(pRun)) {
        *pError = ERROR_CANCELLED;
        return PlaceResult::Failed;
    }
    const CopyWatch watch = {pRun, placement.target, true};
    const PlaceResult result = TakeRoad(placement, pBuffer, cbBuffer, watch, pError, pbSourceSide);
    // The file's own share of the progress, once it is in place; the item
    // shown may give way to another copy's.
    if (pRun) {
        win::PreserveLastError keep;
        const bool placed = result == PlaceResult::Placed || result == PlaceResult::InUse;
        pRun->CopyProgress(placement.target, placed ? kProgressPerItem : 0, true);
    }
    return result;
}

bool TargetHoldsSource(const FilePlacement& placement, char* pBuffer, DWORD cbBuffer)
{
    // A comparison before the run, for nobody's progress and no cancel.
    const CopyWatch watch = {nullptr, placement.target, false};
    SourceFile source;
    return OpenSource(placement, source) && SameContent(source, placement.target, pBuffer, cbBuffer, watch);
}

bool StageForRestart(CInstallContext& run, const FilePlacement& placement)
{
    CString earlier = PendingRenameOnto(placement.target);
    if (!earlier.IsEmpty()) {
        if (!MoveTempOnto(run, placement.temp, earlier))
            return false;
        run.NoteRenameScheduled();
        return true;
    }
    RecordRestartOperation(run, placement.target, nullptr);
    RecordRestartOperation(run, placement.temp, placement.target);
    if (!RecordsToDisk(run))
        return false;
    // Without both requests on a list the file would never be replaced:
    // the run fails, and its undo takes back what was scheduled.
    if (INSTALL_FAULT("restart request") || !ScheduleDeleteAtRestart(placement.target) ||
        INSTALL_FAULT("restart request") ||
        !ScheduleRenameAtRestart(placement.temp, placement.target)) {
        const DWORD error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        DiagFailure("scheduling the replacement of a file in use at the restart", placement.target, error);
        run.NoteFailure(placement.target, error);
        return false;
    }
    run.NoteRenameScheduled();
    return true;
}

bool RefreshStagedReplacement(CInstallContext& run, const FilePlacement& placement, const char* pszStaging)
{
    CString temp = FreeNameBeside(pszStaging, kStagingSuffix);
    RecordNewFile(run, temp);
    if (!RecordsToDisk(run))
        return false;
    SourceFile source;
    bool sourceSide = true;
    FilePlacement fromSource = {placement.source, temp, nullptr, nullptr, 0, {}, false, placement.entry};
    if (placement.entry) {
        fromSource.attributes = placement.attributes;
        fromSource.written = placement.written;
    }
    DWORD cbBuffer = 0;
    char* buffer = run.CopyBuffer(&cbBuffer);
    // The second copy of the file's content: its bytes counted once already.
    const CopyWatch watch = {&run, placement.target, false};
    if (!OpenSource(fromSource, source) || !WriteNewCopy(source, temp, buffer, cbBuffer, watch, &sourceSide)) {
        run.NoteFailure(sourceSide ? placement.source : static_cast<const char*>(temp), GetLastError());
        return false;
    }
    return MoveTempOnto(run, temp, pszStaging);
}
