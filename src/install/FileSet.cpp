#include "install/FileSet.h"

#include <windows.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/PlacedList.h"
#include "common/RestartOps.h"
#include "install/CopyPool.h"
#include "install/InstallContext.h"
#include "install/InstallFaults.h"
#include "install/PackageArchive.h"
#include "install/Progress.h"
#include "install/Transaction.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"

namespace {

// Copy workers per run: -1 follows the processors, 0 copies on the calling
// thread alone.
int s_nCopyWorkers = -1;

// The first name "<name><suffix>", "<name><suffix>2", ... that is not taken;
// it is taken from now on.
CString TakeFreeName(CNameSet& taken, const char* pszName, const char* pszSuffix)
{
    CString name = CString(pszName) + pszSuffix;
    for (int n = 2; !taken.Add(name) && n < 100000; ++n)
        name.Format("%s%s%d", pszName, pszSuffix, n);
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------

size_t CFileBatch::AddText(const char* psz)
{
    size_t length = strlen(psz) + 1;
    if (m_cbText + length > m_cbTextCapacity) {
        size_t grown = (m_cbText + length) * 2 + 1024;
        if (!m_text.Resize(grown))
            return kNone;
        m_cbTextCapacity = grown;
    }
    size_t offset = m_cbText;
    memcpy(m_text.Get() + offset, psz, length);
    m_cbText += length;
    return offset;
}

bool CFileBatch::Add(const char* pszSource, const char* pszTarget, const char* pszName, const char* pszFolder,
                     ULONGLONG cbSize, DWORD dwAttributes, const FILETIME& written, const PackageEntry* pEntry)
{
    if (m_nCount == 0 && !m_targets.Reserve(64))
        return false;
    if (m_nCount == m_nCapacity) {
        int grown = m_nCapacity ? m_nCapacity * 2 : 16;
        if (!m_items.Resize(static_cast<size_t>(grown)))
            return false;
        m_nCapacity = grown;
    }
    // Files of one folder come one after the other: the folder is kept
    // once for them.
    size_t folder = m_nCount && strcmp(Text(m_items.Get()[m_nCount - 1].folder), pszFolder) == 0
                        ? m_items.Get()[m_nCount - 1].folder
                        : AddText(pszFolder);
    Item item = {AddText(pszSource), AddText(pszTarget), AddText(pszName), folder, kNone, kNone, kNone,
                 cbSize,             dwAttributes,       written,          false,             pEntry};
    if (item.source == kNone || item.target == kNone || item.name == kNone || item.folder == kNone ||
        !m_targets.Add(pszTarget))
        return false;
    m_items.Get()[m_nCount++] = item;
    return true;
}

bool CFileBatch::HasTarget(const char* pszTarget) const
{
    return m_nCount && m_targets.Contains(pszTarget);
}

void CFileBatch::Clear()
{
    m_cbText = 0;
    m_nCount = 0;
    m_targets.Reserve(64);
}

bool CFileBatch::PlanFolder(CInstallContext& run, int first, int end)
{
    const char* folder = Text(m_items.Get()[first].folder);
    const int n = end - first;
    // Names in the folder now, and those of its files: the temporary and
    // kept names must be none of them.
    CNameSet existing, folders, taken;
    if (!existing.Reserve(n) || !folders.Reserve(4) || !taken.Reserve(2 * n)) {
        run.NoteFailure(folder, ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // What the search says of each existing entry, in the order of the
    // names: its size, time and attributes tell a file that may be the
    // same as its replacement.
    struct Existing {
        ULONGLONG size;
        FILETIME written;
        DWORD attributes;
    };
    win::HeapBuffer<Existing> found;
    size_t foundCapacity = 0;
    int nFound = 0;
    win::FindFile find;
    if (find.Open(JoinPath(folder, "*"))) {
        do {
            const WIN32_FIND_DATAA& d = find.Data();
            if (find.IsDotEntry() || !existing.Add(d.cFileName))
                continue;
            if (static_cast<size_t>(nFound) == foundCapacity) {
                foundCapacity = foundCapacity ? foundCapacity * 2 : 64;
                if (!found.Resize(foundCapacity)) {
                    run.NoteFailure(folder, ERROR_NOT_ENOUGH_MEMORY);
                    return false;
                }
            }
            found.Get()[nFound++] = {(static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow,
                                     d.ftLastWriteTime, d.dwFileAttributes};
            taken.Add(d.cFileName);
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.Add(d.cFileName);
        } while (find.Next());
    }
    find.Close();
    for (int i = first; i < end; ++i)
        taken.Add(Text(m_items.Get()[i].name));

    for (int i = first; i < end; ++i) {
        Item& item = m_items.Get()[i];
        const char* name = Text(item.name);
        const char* target = Text(item.target);
        int e = existing.Index(name);
        if (e < 0) {
            RecordNewFile(run, target);
            continue;
        }
        if (folders.Contains(name)) {
            // A folder bears the file's name: the file cannot go there,
            // and the folder is not the run's to move.
            run.NoteFailure(target, ERROR_ACCESS_DENIED);
            return false;
        }
        item.temp = AddText(JoinPath(folder, TakeFreeName(taken, name, kStagingSuffix)));
        item.kept = AddText(JoinPath(Text(item.folder), TakeFreeName(taken, name, kAsideSuffix)));
        if (item.temp == kNone || item.kept == kNone) {
            run.NoteFailure(Text(item.target), ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        // (AddText may have moved the texts.)
        folder = Text(item.folder);
        RecordReplacedFile(run, Text(item.target), Text(item.temp), Text(item.kept), item.size, &item.written);
        // A target of the source's size, time and attributes may hold its
        // content already: it is compared before anything is written.
        item.compare = found.Get()[e].size == item.size &&
                       CompareFileTime(&found.Get()[e].written, &item.written) == 0 &&
                       SameCopiedAttributes(found.Get()[e].attributes, item.attributes);
    }
    return true;
}

bool CFileBatch::Plan(CInstallContext& run)
{
    for (int first = 0; first < m_nCount;) {
        int end = first + 1;
        while (end < m_nCount && m_items.Get()[end].folder == m_items.Get()[first].folder)
            ++end;
        if (!PlanFolder(run, first, end))
            return false;
        first = end;
    }

    // A replacement that an earlier setup staged for the restart would put
    // its older file over the new one: it is found now, and refreshed when
    // the file is in place.
    if (run.RenamesPending()) {
        for (int i = 0; i < m_nCount; ++i) {
            CString staging = PendingRenameOnto(Text(m_items.Get()[i].target));
            if (!staging.IsEmpty())
                m_items.Get()[i].staged = AddText(staging);
        }
    }

    CloseHeld();
    const size_t slots = static_cast<size_t>(m_nCount ? m_nCount : 1);
    if (!m_placements.Resize(slots) || !m_held.Resize(slots)) {
        run.NoteFailure(Text(m_items.Get()[0].folder), ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    m_nHeld = m_nCount;
    // The kept files stay open until the commit, as many as the
    // transaction may hold; the others are closed at once.
    int room = HeldKeptFilesRoom(run);
    for (int i = 0; i < m_nCount; ++i) {
        const Item& item = m_items.Get()[i];
        m_held.Get()[i] = nullptr;
        HANDLE* held = item.kept != kNone && room > 0 ? &m_held.Get()[i] : nullptr;
        if (held)
            --room;
        m_placements.Get()[i] = {Text(item.source), Text(item.target), Text(item.temp), Text(item.kept),
                                 item.attributes,   item.written,      item.compare, item.entry,
                                 held};
    }
    return RecordsToDisk(run);
}

HANDLE CFileBatch::TakeHeld(int i)
{
    HANDLE h = m_held.Get()[i];
    m_held.Get()[i] = nullptr;
    return h;
}

void CFileBatch::CloseHeld()
{
    for (int i = 0; i < m_nHeld; ++i)
        if (HANDLE h = TakeHeld(i))
            CloseHandle(h);
    m_nHeld = 0;
}

namespace {

// A target planned as new that existed when its turn came (another program
// made it, or the same target came twice): it is not the run's, and takes
// the road of an existing target, recorded before.
PlaceResult PlaceOverAppearedTarget(CInstallContext& run, const FilePlacement& planned, ULONGLONG cbSize,
                                    DWORD* pError, bool* pbSourceSide)
{
    CString temp = FreeNameBeside(planned.target, kStagingSuffix);
    CString kept = FreeNameBeside(planned.target, kAsideSuffix);
    RecordNotNew(run, planned.target);
    RecordReplacedFile(run, planned.target, temp, kept, cbSize, &planned.written);
    if (!RecordsToDisk(run)) {
        *pError = run.FailedError();
        return PlaceResult::Failed;
    }
    FilePlacement replacing = {planned.source, planned.target, temp, kept, planned.attributes, planned.written,
                               false,          planned.entry};
    DWORD cbBuffer = 0;
    char* buffer = run.CopyBuffer(&cbBuffer);
    return PlaceFile(replacing, buffer, cbBuffer, &run, pError, pbSourceSide);
}

// True when the user has cancelled the run: the cancel is noted as the
// run's failure, and the batch ends at this file.
bool CancelledNow(CInstallContext& run)
{
    if (!run.CancelRequested())
        return false;
    run.NoteFailure("", ERROR_CANCELLED);
    return true;
}

// What the calling thread does with one file's result; false when the
// batch ends in failure.
bool Settle(CInstallContext& run, CFileBatch& batch, int i, PlaceResult result, DWORD error, bool sourceSide,
            int& placed)
{
    const FilePlacement& p = batch.Placements()[i];
    if (result == PlaceResult::TargetAppeared)
        result = PlaceOverAppearedTarget(run, p, batch.Size(i), &error, &sourceSide);
    switch (result) {
    case PlaceResult::Placed:
        if (HANDLE kept = batch.TakeHeld(i))
            HoldKeptFile(run, p.kept, kept);
        if (batch.StagedReplacement(i) && !RefreshStagedReplacement(run, p, batch.StagedReplacement(i)))
            return false;
        break;
    case PlaceResult::InUse:
        if (!StageForRestart(run, p))
            return false;
        Diag("in use, replaced at the next restart: %s", p.target);
        break;
    case PlaceResult::SourceMissing:
        // The file went away since the search found it: a record that
        // finds no file has nothing to do.
        return true;
    default:
        // A copy that the cancel stopped ends the run as cancelled.
        if (error == ERROR_CANCELLED && CancelledNow(run))
            return false;
        if (!run.Failed())
            run.NoteFailure(sourceSide ? p.source : p.target, error);
        return false;
    }
    ++placed;
    if (DiagnosticsOn() && result == PlaceResult::Placed)
        Diag("placed %s", p.target);
    int slash = FindLastSeparator(p.target);
    run.FilePlaced(CString(p.target, slash), p.target + slash + 1, batch.Size(i));
    return true;
}

}  // namespace

int InstallFileBatch(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool)
{
    if (!batch.Plan(run))
        return 0;
    const int n = batch.Count();
    // A single file has nothing to overlap with: it goes in place on this
    // thread.
    CCopyPool* pool = n >= 2 ? pPool : nullptr;
    if (pool)
        pool->Begin(batch.Placements(), n);
    // The results are settled here one by one, in the batch's order,
    // whichever thread put each file in place.
    int placed = 0;
    for (int i = 0; i < n; ++i) {
        DWORD error = 0;
        bool sourceSide = false;
        PlaceResult result = pool ? pool->Wait(i, &error, &sourceSide) : PlaceResult::Failed;
        // Without workers, or when none could start, the file's road is
        // taken here.
        if (result == PlaceResult::Failed && error == 0) {
            DWORD cbBuffer = 0;
            char* buffer = run.CopyBuffer(&cbBuffer);
            result = PlaceFile(batch.Placements()[i], buffer, cbBuffer, &run, &error, &sourceSide);
        }
        if (!Settle(run, batch, i, result, error, sourceSide, placed) || CancelledNow(run))
            break;
    }
    // After a failure the workers stop taking files; what they did is
    // recorded and goes with the run's undo.
    if (pool)
        pool->End();
    // The kept files of those not settled (the batch ended in failure) are
    // closed before the run's undo renames them back.
    batch.CloseHeld();
    // The batch's last files are shown before what follows, which may
    // keep no window alive.
    run.ShowProgress();
    return placed;
}

// ---------------------------------------------------------------------------

CStepTransaction::CStepTransaction(CInstallContext& run) : m_run(run)
{
    if (IsInstallTransactionActive(run))
        return;
    m_bOwn = true;
    m_bReady = BeginInstallTransaction(run);
}

CStepTransaction::~CStepTransaction()
{
    if (!m_bOwn || !IsInstallTransactionActive(m_run))
        return;
    // A commit record that cannot be written leaves the step uncommitted:
    // it is undone as a failed one.
    if (m_run.Failed() || !CommitInstallTransaction(m_run))
        UndoInstallTransaction(m_run);
}

namespace {

// Makes the folder unless it is there, recorded in the transaction first.
// False when it cannot be made: GetLastError says why (the system's error
// of the creation, or of the record's write, which notes the run's failure
// too).
bool MakeRecordedFolder(CInstallContext& run, const char* pszFolder)
{
    if (FolderExists(pszFolder))
        return true;
    RecordNewFolder(run, pszFolder);
    if (!RecordsToDisk(run)) {
        SetLastError(run.FailedError());
        return false;
    }
    if (!INSTALL_FAULT("folder creation") && CreateDirectoryA(pszFolder, nullptr))
        return true;
    const DWORD error = GetLastError();
    // Made by another program meanwhile: there all the same. (A file of
    // that name stays a failure.)
    if (FolderExists(pszFolder))
        return true;
    SetLastError(error);
    return false;
}

// The bytes of the path's root, which no run makes: "C:\" of a path on a
// drive ("C:" of one relative to the drive's current folder), "\\server\share\"
// of a network path, "\" of one from the current drive's root; 0 for a
// relative path. Backslashes only.
int RootLength(const CString& path)
{
    const int n = path.GetLength();
    if (n >= 2 && path[1] == ':') {
        const char letter = static_cast<char>(path[0] | 0x20);
        if (letter >= 'a' && letter <= 'z')
            return n >= 3 && path[2] == '\\' ? 3 : 2;
    }
    if (n >= 2 && path[0] == '\\' && path[1] == '\\') {
        const int server = FindNextSeparator(path, 2, kBackslash);
        const int share = server < 0 ? -1 : FindNextSeparator(path, server + 1, kBackslash);
        return share < 0 ? n : share + 1;
    }
    return n >= 1 && path[0] == '\\' ? 1 : 0;
}

// Makes the folders that end at each backslash of the path from byte index
// start (a character boundary) on, and the path itself, each recorded,
// those that are not there. False at the first that cannot be made:
// failed names it and GetLastError says why. pstrMade, when given, gets
// each folder made above the path itself, one a line ("\r\n"), topmost
// first.
bool MakeFoldersFrom(CInstallContext& run, const CString& path, int start, CString& failed, CString* pstrMade)
{
    for (int p = FindNextSeparator(path, start, kBackslash);; p = FindNextSeparator(path, p + 1, kBackslash)) {
        const CString folder = p < 0 ? path : path.Left(p);
        const bool there = FolderExists(folder);
        if (!there && !MakeRecordedFolder(run, folder)) {
            failed = folder;
            return false;
        }
        if (p < 0)
            return true;
        if (!there && pstrMade)
            *pstrMade += folder + "\r\n";
    }
}

}  // namespace

bool CreateRecordedFolder(CInstallContext& run, const char* pszFolder)
{
    if (MakeRecordedFolder(run, pszFolder))
        return true;
    run.NoteFailure(pszFolder, GetLastError());
    return false;
}

namespace {

// Writes the content into a file that does not exist yet; false (the
// failure noted) when it cannot. A file cut short goes again.
bool WriteNewFile(CInstallContext& run, const char* pszPath, const char* pData, DWORD cbData)
{
    if (INSTALL_FAULT("placed list")) {
        run.NoteFailure(pszPath, GetLastError());
        return false;
    }
    win::ScopedFile file(CreateFileA(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file && WriteFile(file.Get(), pData, cbData, &written, nullptr) && written == cbData &&
        FlushFileBuffers(file.Get()))
        return true;
    DWORD error = GetLastError();
    if (file) {
        file.Reset();
        DeleteFileA(pszPath);
    }
    run.NoteFailure(pszPath, error);
    return false;
}

// True when the file holds exactly these bytes.
bool HoldsContent(const char* pszPath, const char* pData, DWORD cbData)
{
    win::ScopedFile file(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart != cbData)
        return false;
    win::HeapBuffer<char> content(cbData ? cbData : 1);
    DWORD read = 0;
    return content && ReadFile(file.Get(), content.Get(), cbData, &read, nullptr) && read == cbData &&
           memcmp(content.Get(), pData, cbData) == 0;
}

}  // namespace

bool WriteRecordedFile(CInstallContext& run, const char* pszPath, const char* pData, DWORD cbData)
{
    // A file that holds the content already is left as it is.
    if (HoldsContent(pszPath, pData, cbData))
        return true;
    if (!PathExists(pszPath)) {
        RecordNewFile(run, pszPath);
        return RecordsToDisk(run) && WriteNewFile(run, pszPath, pData, cbData);
    }
    CString temp = FreeNameBeside(pszPath, kStagingSuffix);
    CString kept = FreeNameBeside(pszPath, kAsideSuffix);
    RecordReplacedFile(run, pszPath, temp, kept);
    if (!RecordsToDisk(run) || !WriteNewFile(run, temp, pData, cbData))
        return false;
    // The new file's identity before it takes the name: the undo removes
    // only this file from under it.
    RecordMadeFile(run, pszPath, temp);
    if (!RecordsToDisk(run))
        return false;
    if (INSTALL_FAULT("placed list") || !MoveFileExA(pszPath, kept, 0) || INSTALL_FAULT("placed list") ||
        !MoveFileExA(temp, pszPath, 0)) {
        run.NoteFailure(pszPath, GetLastError());
        return false;
    }
    return true;
}

bool CreateFolderWithParents(CInstallContext& run, const char* pszFolder, CString* pstrMadeAbove)
{
    CString work(pszFolder);
    work.Replace('/', '\\');
    // Leading backslashes stay: they make the path a root or network path,
    // and without them the parents would be created in the current folder.
    work.TrimLeft(" \t\r\n");
    work.TrimRight(" \t\r\n\\");
    CString failed;
    if (MakeFoldersFrom(run, work, RootLength(work), failed, pstrMadeAbove))
        return true;
    run.NoteFailure(failed, GetLastError());
    return false;
}

bool CreateFoldersBelow(CInstallContext& run, const char* pszBase, const char* pszRelative, CString& failed,
                        DWORD& error)
{
    const CString base = JoinPath(pszBase, "");
    if (MakeFoldersFrom(run, base + pszRelative, base.GetLength(), failed, nullptr))
        return true;
    error = GetLastError();
    return false;
}

namespace {

// Adds one file to the batch; when its target is in the batch already (a
// later record naming it again, or two names that differ only in case from
// a case-sensitive source folder), the batch so far goes in place first, so
// that the later file replaces the earlier as it would one file after the
// other. False when the batch failed or memory ran out (the failure noted).
bool AddToBatch(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const char* pszSource, const char* pszTarget,
                const char* pszName, const char* pszFolder, ULONGLONG cbSize, DWORD dwAttributes,
                const FILETIME& written, const PackageEntry* pEntry)
{
    if (batch.HasTarget(pszTarget)) {
        int n = batch.Count();
        bool ok = InstallFileBatch(batch, run, pPool) == n || !run.Failed();
        batch.Clear();
        if (!ok || run.Failed())
            return false;
    }
    if (batch.Add(pszSource, pszTarget, pszName, pszFolder, cbSize, dwAttributes, written, pEntry))
        return true;
    run.NoteFailure(pszTarget, ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

ULONGLONG SizeOf(const WIN32_FIND_DATAA& d)
{
    return (static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace

int AddFileSet(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const char* pszPattern,
               const char* pszTargetFolder, const char* pszSourceFolder)
{
    CString search = JoinPath(pszSourceFolder, pszPattern);
    CPackageSearch find;
    if (!find.Open(pszSourceFolder, pszPattern))
        return 0;

    CString sourceSide(pszSourceFolder), targetSide(pszTargetFolder);
    CString pattern(pszPattern);
    int lastBackslash = FindLastSeparator(pattern, kBackslash);
    if (lastBackslash >= 0) {
        sourceSide = search.Left(FindLastSeparator(search, kBackslash));
        targetSide = JoinPath(pszTargetFolder, pattern.Left(lastBackslash));
    }

    // The first file of the search (folders are no files of a set).
    while (find.IsDotEntry() || (find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!find.Next())
            return 0;
    }
    if (!FolderExists(pszTargetFolder) && !CreateFolderWithParents(run, pszTargetFolder))
        return 0;

    // The package's own folder: every file is where it belongs. A target
    // folder without the search's first entry is another folder, which one
    // look tells (the question of identity costs six).
    if (PathExists(JoinPath(targetSide, find.Data().cFileName)) && IsSameFileOrFolder(sourceSide, targetSide)) {
        int count = 0;
        do {
            const WIN32_FIND_DATAA& d = find.Data();
            if (!find.IsDotEntry() && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ++count;
                run.FileFoundInPlace(targetSide, d.cFileName, SizeOf(d));
            }
        } while (find.Next());
        return count;
    }
    // The pattern's subfolder is not made here: without it the files
    // cannot be put in place.
    if (!FolderExists(targetSide)) {
        run.NoteFailure(JoinPath(targetSide, find.Data().cFileName), ERROR_PATH_NOT_FOUND);
        return 0;
    }

    // The files in the order of the search.
    int count = 0;
    do {
        const WIN32_FIND_DATAA& d = find.Data();
        if (find.IsDotEntry() || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (!AddToBatch(batch, run, pPool, JoinPath(sourceSide, d.cFileName), JoinPath(targetSide, d.cFileName),
                        d.cFileName, targetSide, SizeOf(d), d.dwFileAttributes, d.ftLastWriteTime, find.Entry()))
            return count;
        ++count;
    } while (find.Next());
    return count;
}

bool AddFile(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const char* pszName,
             const char* pszSourceFolder, const char* pszTargetFolder, const char* pszTargetName)
{
    bool hasNewName = pszTargetName && *pszTargetName;
    CString source = JoinPath(pszSourceFolder, pszName);
    CString target = JoinPath(pszTargetFolder, hasNewName ? pszTargetName : pszName);
    WIN32_FILE_ATTRIBUTE_DATA data;
    const PackageEntry* entry = nullptr;
    const bool isFile = FindPackageFile(pszSourceFolder, pszName, data, &entry);
    ULONGLONG size = isFile ? (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
    // One file by two spellings ("C:\Apps/" and "c:\apps\", a short name,
    // a mapped drive and its network path): putting it in place would only
    // replace it with itself.
    if ((!hasNewName && IsSameFileOrFolder(pszSourceFolder, pszTargetFolder)) ||
        (isFile && !entry && IsSameFileOrFolder(source, target))) {
        run.FileFoundInPlace(pszTargetFolder, hasNewName ? pszTargetName : pszName, size);
        return true;
    }
    if (!isFile)
        return false;
    int slash = FindLastSeparator(target);
    CString folder = target.Left(slash);
    if (!FolderExists(folder)) {
        run.NoteFailure(target, ERROR_PATH_NOT_FOUND);
        return false;
    }
    return AddToBatch(batch, run, pPool, source, target, target.Mid(slash + 1), folder, size, data.dwFileAttributes,
                      data.ftLastWriteTime, entry);
}

int InstallFileSet(CInstallContext& run, const char* pszPattern, const char* pszTargetFolder,
                   const char* pszSourceFolder, CCopyPool* pPool)
{
    CStepTransaction step(run);
    if (!step.Ready())
        return 0;
    CFileBatch batch;
    int count = AddFileSet(batch, run, pPool, pszPattern, pszTargetFolder, pszSourceFolder);
    if (batch.Count() && !run.Failed()) {
        int placed = InstallFileBatch(batch, run, pPool);
        count -= batch.Count() - placed;
    }
    return run.Failed() ? 0 : count;
}

void SetCopyWorkers(int nWorkers)
{
    s_nCopyWorkers = nWorkers;
}

int ConfiguredCopyWorkers()
{
    return s_nCopyWorkers < 0 ? CopyWorkerCount() : s_nCopyWorkers;
}

bool InstallFile(CInstallContext& run, const char* pszName, const char* pszSourceFolder, const char* pszTargetFolder,
                 const char* pszTargetName)
{
    CStepTransaction step(run);
    if (!step.Ready())
        return false;
    CFileBatch batch;
    if (!AddFile(batch, run, nullptr, pszName, pszSourceFolder, pszTargetFolder, pszTargetName))
        return false;
    return batch.Count() == 0 || InstallFileBatch(batch, run, nullptr) == 1;
}
