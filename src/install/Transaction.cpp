#include "install/Transaction.h"

#include <windows.h>
#include <aclapi.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/InstallNames.h"
#include "common/Journal.h"
#include "common/LogReplay.h"
#include "common/NameSet.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "common/Removal.h"
#include "common/RestartOps.h"
#include "install/InstallContext.h"
#include "install/InstallFaults.h"
#include "install/TransactionParts.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/LocalMemory.h"
#include "win/RegKey.h"

// The writing of a run's records and its commit. The journal's format and
// its record kinds: common/Journal.h; the undo: install/TransactionUndo.cpp;
// the journals that dead runs left: install/TransactionRecovery.cpp.

namespace {

// ---------------------------------------------------------------------------
// Records

// Adds a record of the kind to those not yet on disk (nothing outside a
// run's transaction).
void AddRecord(InstallJournal& journal, JournalKind kind, const char* a = nullptr, const char* b = nullptr,
               const char* c = nullptr, const char* d = nullptr, const char* e = nullptr)
{
    if (!journal.active)
        return;
    journal.pending += JournalFormat(kind).code;
    const char* fields[] = {a, b, c, d, e};
    for (const char* field : fields) {
        if (!field)
            break;
        journal.pending += '\t';
        journal.pending += field;
    }
    journal.pending += '\n';
}

// A folder itself (not what a link in its place leads to), opened for its
// security; empty (GetLastError says why) when it cannot be, or is no
// folder.
win::ScopedFile OpenFolderForSecurity(const char* pszFolder, DWORD dwAccess)
{
    win::ScopedFile folder(CreateFileA(pszFolder, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    const DWORD attributes = folder ? HandleAttributes(folder.Get()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        folder.Reset();
        SetLastError(ERROR_DIRECTORY);
    }
    return folder;
}

// The access list of a security descriptor as its text.
bool SecurityText(PSECURITY_DESCRIPTOR pDescriptor, CString& text)
{
    win::LocalMemory<char*> converted;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(pDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              converted.Receive(), nullptr))
        return false;
    text = converted.Get();
    return true;
}

// The access list of the text, protected from the parent folder's
// inheritance, as the system writes it: what a folder given it reads back.
bool ProtectedSecurityText(const char* pszSecurity, CString& text)
{
    const win::ScopedSecurityDescriptor sd = win::SecurityDescriptorFromText(pszSecurity);
    return sd && SetSecurityDescriptorControl(sd.Get(), SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           SecurityText(sd.Get(), text);
}

// ---------------------------------------------------------------------------
// The commit of each kind of record that has one (common/Journal.h)

// A folder of an earlier installation's group, which held its kept
// shortcuts until now: removed when empty, with each parent while that
// succeeds.
void RemoveFolderWithParentsAtCommit(const CJournalText::FieldList& fields)
{
    RemoveEmptyFolderAndParents(fields[1]);
}

// A folder of an earlier copy, from an earlier installation's records:
// removed without following a link that may have taken its place, within
// the product folder given (or itself).
void RemoveFolderAloneAtCommit(const CJournalText::FieldList& fields)
{
    RemoveFolderUnsteered(fields[1], CRemovalBase::Within(fields[2] && *fields[2] ? fields[2] : fields[1]));
}

// The commit of each kind, from the kinds' table: what it does with a
// record of the kind, and in which order.
struct JournalKindCommit {
    void (*step)(const CJournalText::FieldList& fields);
    CommitOrder order;
};
const JournalKindCommit kKindCommits[] = {
#define PTV_JOURNAL_KIND_COMMIT(name, code, fields, required, kept, undo, commit, commitOrder) \
    {commit, CommitOrder::commitOrder},
    PTV_JOURNAL_KINDS(PTV_JOURNAL_KIND_COMMIT)
#undef PTV_JOURNAL_KIND_COMMIT
};
static_assert(sizeof kKindCommits / sizeof kKindCommits[0] == static_cast<size_t>(JournalKind::Count),
              "a commit for every kind of record");

// The commit of line i, or null when it has none of its own.
const JournalKindCommit* CommitOf(const CJournalText& journal, int i)
{
    const JournalRecordKind* kind = journal.Kind(i);
    const JournalKindCommit* commit = kind ? &kKindCommits[static_cast<int>(kind->kind)] : nullptr;
    return commit && commit->step ? commit : nullptr;
}

// A kept file that a first deletion did not remove: most go with one
// request, a read-only one needs its attribute cleared first, and one in
// use goes at the next restart.
void DeleteKept(const char* pszKept, bool bDeleted)
{
    if (bDeleted)
        return;
    DWORD attributes = GetFileAttributesA(pszKept);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    ClearReadOnlyAndHidden(pszKept, attributes);
    if (!DeleteFileA(pszKept) && !ScheduleDeleteAtRestart(pszKept))
        DiagFailure("deleting a kept file, now or at the restart (it stays)", pszKept, GetLastError());
}

// Flushes the journal's writes to the disk: the changes that its records
// protect come only after this.
bool FlushJournal(HANDLE hFile)
{
    if (!FlushFileBuffers(hFile))
        return false;
    TRACE_EVENT('F');
    return true;
}

// One write of records at the journal's end, flushed.
bool WriteJournalRecords(HANDLE hFile, const char* pData, DWORD cb)
{
    DWORD written = 0;
    if (JOURNAL_WRITE_FAULTED(hFile, pData, cb))
        return false;
    TRACE_EVENT('W');
    return WriteFile(hFile, pData, cb, &written, nullptr) && written == cb && FlushJournal(hFile);
}

}  // namespace

bool ReadFolderSecurity(const char* pszFolder, CString& text)
{
    win::ScopedFile folder = OpenFolderForSecurity(pszFolder, READ_CONTROL);
    if (!folder)
        return false;
    win::ScopedSecurityDescriptor sd;
    const DWORD rc = GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     nullptr, nullptr, sd.Receive());
    if (rc != ERROR_SUCCESS) {
        SetLastError(rc);
        return false;
    }
    return SecurityText(sd.Get(), text);
}

bool WriteFolderSecurity(const char* pszFolder, const char* pszText)
{
    const win::ScopedSecurityDescriptor sd = win::SecurityDescriptorFromText(pszText);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!sd || !GetSecurityDescriptorControl(sd.Get(), &control, &revision) ||
        !GetSecurityDescriptorDacl(sd.Get(), &present, &dacl, &defaulted))
        return false;
    win::ScopedFile folder = OpenFolderForSecurity(pszFolder, READ_CONTROL | WRITE_DAC);
    if (!folder)
        return false;
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD rc = SetSecurityInfo(folder.Get(), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    if (rc != ERROR_SUCCESS) {
        SetLastError(rc);
        return false;
    }
    return true;
}

const char kHexDigits[] = "0123456789abcdef";

CString ToHex(const BYTE* pData, DWORD cb)
{
    CString text;
    char* out = text.GetBufferSetLength(static_cast<int>(cb * 2));
    for (DWORD i = 0; i < cb; ++i) {
        out[2 * i] = kHexDigits[pData[i] >> 4];
        out[2 * i + 1] = kHexDigits[pData[i] & 15];
    }
    text.ReleaseBuffer(static_cast<int>(cb * 2));
    return text;
}

bool FileIdentity(const char* pszPath, CString& volume, CString& index)
{
    win::ScopedFile file(CreateFileA(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.Get(), &info))
        return false;
    volume.Format("%lx", static_cast<unsigned long>(info.dwVolumeSerialNumber));
    index.Format("%lx%08lx", static_cast<unsigned long>(info.nFileIndexHigh),
                 static_cast<unsigned long>(info.nFileIndexLow));
    return true;
}


void CommitRecords(const CJournalText& journal, CFileDeleter* pDeleter, CHeldKeptFiles& held)
{
    // The kept names of a folder are looked up with one search of it: a
    // file left as it was (it held the new bytes already) has none, and a
    // deletion of a name that is not there costs as much as one that is.
    // The kept files there are go together, several at a time where the
    // deleter can, through the handle that the run held of each where it
    // holds one; the rest follow one by one.
    win::HeapBuffer<const char*> kept(static_cast<size_t>(journal.Count()));
    win::HeapBuffer<HANDLE> handles(static_cast<size_t>(journal.Count()));
    int nKept = 0;
    CString listed;
    CNameSet present;
    for (int i = 1; i < journal.Count(); ++i) {
        const int keptField = journal.Kind(i) ? journal.Kind(i)->keptField : 0;
        if (!keptField)
            continue;
        const char* keptName = journal.Fields(i)[keptField];
        win::ScopedFile heldFile(held.Count() ? held.Take(keptName) : nullptr);
        int slash = FindLastSeparator(keptName);
        CString folder(keptName, slash > 0 ? slash : 0);
        if (folder != listed) {
            listed = folder;
            present.Reserve(64);
            win::FindFile find;
            CString missing;
            if (find.Open(JoinPath(folder, "*"))) {
                do {
                    if (!find.IsDotEntry())
                        present.Add(find.Data().cFileName);
                } while (find.Next());
            } else if (StateAfterFailure(folder, GetLastError(), &missing) == ItemState::Missing) {
                // Its kept files may be there still, and stay: told.
                DiagMissing(folder, missing);
                DiagFailure("deleting the kept files of the commit (they stay)", folder, ERROR_PATH_NOT_FOUND);
            }
        }
        if (!present.Contains(keptName + slash + 1))
            continue;
        if (kept && handles) {
            kept.Get()[nKept] = keptName;
            handles.Get()[nKept++] = heldFile.Release();
        } else {
            COMMIT_STEP();
            const bool deleted = heldFile ? DeleteHeldFile(heldFile.Release()) : DeleteFileA(keptName) != FALSE;
            DeleteKept(keptName, deleted);
        }
    }
    // Whatever is still held is no kept file of the journal's to delete.
    held.CloseAll();
    if (nKept) {
        win::HeapBuffer<bool> deleted(static_cast<size_t>(nKept));
        if (pDeleter && deleted) {
            COMMIT_STEP();
            pDeleter->DeleteFiles(kept.Get(), handles.Get(), nKept, deleted.Get());
            for (int k = 0; k < nKept; ++k) {
                // A handle that the deleter did not take is closed here: its
                // file goes by name.
                if (HANDLE left = handles.Get()[k]) {
                    CloseHandle(left);
                    deleted.Get()[k] = false;
                }
                DeleteKept(kept.Get()[k], deleted.Get()[k]);
            }
        } else {
            for (int k = 0; k < nKept; ++k) {
                COMMIT_STEP();
                HANDLE heldFile = handles.Get()[k];
                const bool gone = heldFile ? DeleteHeldFile(heldFile) : DeleteFileA(kept.Get()[k]) != FALSE;
                DeleteKept(kept.Get()[k], gone);
            }
        }
    }
    for (int i = 1; i < journal.Count(); ++i) {
        const JournalKindCommit* commit = CommitOf(journal, i);
        if (commit && commit->order == CommitOrder::InOrder) {
            COMMIT_STEP();
            commit->step(journal.Fields(i));
        }
    }
    for (int i = journal.Count() - 1; i >= 1; --i) {
        const JournalKindCommit* commit = CommitOf(journal, i);
        if (commit && commit->order == CommitOrder::LastFirst) {
            COMMIT_STEP();
            commit->step(journal.Fields(i));
        }
    }
}

void RewriteJournal(HANDLE hFile, const CString& records)
{
    CString text = kJournalHeader;
    text += '\n';
    text += records;
    LARGE_INTEGER start = {};
    DWORD written = 0;
    if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN) ||
        !WriteFile(hFile, text.GetString(), static_cast<DWORD>(text.GetLength()), &written, nullptr) ||
        written != static_cast<DWORD>(text.GetLength()) || !SetEndOfFile(hFile) || !FlushFileBuffers(hFile))
        DiagFailure("writing what is left to undo (the journal keeps every record)", "the journal",
                    GetLastError());
}

void DeleteJournal(HANDLE hFile)
{
    FILE_DISPOSITION_INFO remove = {TRUE};
    SetFileInformationByHandle(hFile, FileDispositionInfo, &remove, sizeof remove);
}

void RemoveJournalFolderUnlessInstalled(const char* pszFolder)
{
    if (!FindPreviousInstallDir().IsEmpty())
        return;
    if (RemoveDirectoryA(pszFolder)) {
        Diag("removed the journals' folder, no installation of the product is left: %s", pszFolder);
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY)
        Diag("kept the journals' folder, it is not empty: %s", pszFolder);
    else if (!IsDone(StateAfterFailure(pszFolder, error)))
        DiagFailure("removing the journals' folder (no installation of the product is left)", pszFolder, error);
}

void EndTransaction(InstallJournal& journal)
{
    journal.active = false;
    journal.held.CloseAll();
    journal.file.Reset();
    journal.folderPin.Reset();
    journal.path.Empty();
    journal.size = 0;
    journal.pending.Empty();
    journal.createdKeys.Empty();
}

// ---------------------------------------------------------------------------

bool BeginInstallTransaction(CInstallContext& run)
{
    InstallJournal& runJournal = run.Journal();
    EndTransaction(runJournal);
    JournalFolderFailure failure;
    CString folder = OpenJournalFolder(true, runJournal.folderPin, &failure);
    if (folder.IsEmpty()) {
        run.NoteFailure(failure.item, failure.error);
        return false;
    }
    // A fresh name: the process's id and the time; taken names are passed
    // over (CREATE_NEW never opens an existing journal).
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        CString name;
        name.Format("%lx-%08lx%08lx-%d.jnl", static_cast<unsigned long>(GetCurrentProcessId()),
                    static_cast<unsigned long>(now.dwHighDateTime), static_cast<unsigned long>(now.dwLowDateTime),
                    attempt);
        CString path = JoinPath(folder, name);
        // Shared for reading only: a recovery of another process cannot
        // open it while this run holds it, which is how it knows the run
        // is still going on.
        HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            run.NoteFailure(path, GetLastError());
            return false;
        }
        runJournal.file.Reset(h);
        runJournal.path = path;
        runJournal.active = true;
        runJournal.pending = kJournalHeader;
        runJournal.pending += '\n';
        if (RecordsToDisk(run))
            return true;
        // Nothing was changed under it: it goes, with the folder that a
        // first installation may have made for it.
        DeleteJournal(runJournal.file.Get());
        EndTransaction(runJournal);
        RemoveJournalFolderUnlessInstalled(folder);
        return false;
    }
    run.NoteFailure(folder, ERROR_FILE_EXISTS);
    return false;
}

bool IsInstallTransactionActive(const CInstallContext& run)
{
    return run.Journal().active;
}

void RecordNewFolder(CInstallContext& run, const char* pszFolder) { AddRecord(run.Journal(), JournalKind::NewFolder, pszFolder); }
void RecordNewFile(CInstallContext& run, const char* pszTarget) { AddRecord(run.Journal(), JournalKind::NewFile, pszTarget); }
void RecordNotNew(CInstallContext& run, const char* pszTarget) { AddRecord(run.Journal(), JournalKind::NotNew, pszTarget); }
void RecordMadeFile(CInstallContext& run, const char* pszPath, const char* pszMadeAt)
{
    CString volume, index;
    if (run.Journal().active && FileIdentity(pszMadeAt ? pszMadeAt : pszPath, volume, index))
        AddRecord(run.Journal(), JournalKind::MadeFile, pszPath, volume, index);
}
void RecordReplacedFile(CInstallContext& run, const char* pszTarget, const char* pszTemp, const char* pszKept,
                        ULONGLONG cbNew, const FILETIME* pNewWritten)
{
    if (!pNewWritten || (!pNewWritten->dwLowDateTime && !pNewWritten->dwHighDateTime)) {
        AddRecord(run.Journal(), JournalKind::ReplacedFile, pszTarget, pszTemp, pszKept);
        return;
    }
    CString size, time;
    size.Format("%I64u", cbNew);
    time.Format("%I64u", (static_cast<unsigned long long>(pNewWritten->dwHighDateTime) << 32) |
                             pNewWritten->dwLowDateTime);
    AddRecord(run.Journal(), JournalKind::ReplacedFile, pszTarget, pszTemp, pszKept, size, time);
}
void RecordRemovedFile(CInstallContext& run, const char* pszTarget, const char* pszKept)
{
    AddRecord(run.Journal(), JournalKind::RemovedFile, pszTarget, pszKept);
}
void RecordFolderRemovalAtCommit(CInstallContext& run, const char* pszFolder, bool bParents,
                                 const char* pszProductFolder)
{
    AddRecord(run.Journal(), bParents ? JournalKind::FolderRemovalWithParents : JournalKind::FolderRemovalAlone, pszFolder, pszProductFolder);
}

void RecordAppendedFile(CInstallContext& run, const char* pszPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &data))
        return;
    CString size, time;
    size.Format("%I64u", (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    time.Format("%I64u", (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
    AddRecord(run.Journal(), JournalKind::AppendedFile, pszPath, size, time);
}

void RecordRestartOperation(CInstallContext& run, const char* pszExistingPath, const char* pszNewPath)
{
    AddRecord(run.Journal(), JournalKind::RestartOperation, pszExistingPath, pszNewPath ? pszNewPath : "");
}

void RecordTakenRestartOperations(CInstallContext& run, const CRestartOpList& ops)
{
    CString source, target;
    bool wininit = false;
    for (int i = 0; ops.Get(i, source, target, wininit); ++i) {
        const bool replacing = !target.IsEmpty() && target[0] == kReplacingRenameMark;
        const RestartRoute route =
            wininit ? RestartRoute::Wininit : replacing ? RestartRoute::SystemListReplacing : RestartRoute::SystemList;
        CString routeField;
        routeField.Format("%d", static_cast<int>(route));
        AddRecord(run.Journal(), JournalKind::TakenRestartOperation, source,
                  replacing ? static_cast<const char*>(target) + 1 : static_cast<const char*>(target), routeField);
    }
}

void RecordRegistryValue(CInstallContext& run, HKEY hRoot, const char* pszKey, const char* pszValueName)
{
    RecordRegistryValues(run, hRoot, pszKey, &pszValueName, 1);
}

void RecordRegistryValues(CInstallContext& run, HKEY hRoot, const char* pszKey, const char* const* ppValueNames,
                          int nValues)
{
    InstallJournal& runJournal = run.Journal();
    const char* root = JournalRootName(hRoot);
    if (!runJournal.active || !root)
        return;
    // The keys on the path that are missing will be created: from the top,
    // so that the undo (last first) deletes the deepest first.
    CString path(pszKey);
    for (int p = 0; p >= 0;) {
        p = FindNextSeparator(path, p, kBackslash);
        CString level = p < 0 ? path : path.Left(p);
        if (p >= 0)
            ++p;
        CString entry = CString(root) + "\t" + level + "\n";
        if (runJournal.createdKeys.Find(entry) >= 0)
            continue;
        win::RegKey key;
        if (key.Open(hRoot, level, KEY_QUERY_VALUE) == ERROR_SUCCESS)
            continue;
        runJournal.createdKeys += entry;
        AddRecord(run.Journal(), JournalKind::NewKey, root, level);
    }
    win::RegKey key;
    bool opened = key.Open(hRoot, pszKey, KEY_QUERY_VALUE) == ERROR_SUCCESS;
    for (int i = 0; i < nValues; ++i) {
        const char* name = ppValueNames[i] && *ppValueNames[i] ? ppValueNames[i] : nullptr;
        CString data("-");
        // Most values fit the first buffer: one query each.
        BYTE small[512];
        DWORD type = 0, cb = sizeof small;
        LONG rc = opened ? RegQueryValueExA(key, name, nullptr, &type, small, &cb) : ERROR_FILE_NOT_FOUND;
        if (rc == ERROR_SUCCESS) {
            data.Format("%lx:", static_cast<unsigned long>(type));
            data += ToHex(small, cb);
        } else if (rc == ERROR_MORE_DATA) {
            win::HeapBuffer<BYTE> buffer(cb);
            if (buffer && RegQueryValueExA(key, name, nullptr, &type, buffer.Get(), &cb) == ERROR_SUCCESS) {
                data.Format("%lx:", static_cast<unsigned long>(type));
                data += ToHex(buffer.Get(), cb);
            }
        }
        AddRecord(run.Journal(), JournalKind::RegistryValue, root, pszKey, ppValueNames[i] ? ppValueNames[i] : "", data);
    }
}

bool SetFolderSecurity(CInstallContext& run, const char* pszFolder, const char* pszSecurity)
{
    CString before, after;
    if (!ProtectedSecurityText(pszSecurity, after) || !ReadFolderSecurity(pszFolder, before)) {
        run.NoteFailure(pszFolder, GetLastError());
        return false;
    }
    AddRecord(run.Journal(), JournalKind::FolderSecurity, pszFolder, before, after);
    if (!RecordsToDisk(run))
        return false;
    if (INSTALL_FAULT("folder security") || !WriteFolderSecurity(pszFolder, after)) {
        run.NoteFailure(pszFolder, GetLastError());
        return false;
    }
    // A file system that keeps less than a whole access list (one that maps
    // it to Unix permissions) reads back another one: that one is the
    // run's, recorded so that the undo knows it. When its record cannot be
    // written, the change is taken back at once.
    CString now;
    if (!ReadFolderSecurity(pszFolder, now) || now == after)
        return true;
    AddRecord(run.Journal(), JournalKind::FolderSecurity, pszFolder, before, now);
    if (RecordsToDisk(run))
        return true;
    if (!WriteFolderSecurity(pszFolder, before))
        DiagFailure("setting a folder's security back after its record failed", pszFolder, GetLastError());
    return false;
}

bool RecordsToDisk(CInstallContext& run)
{
    InstallJournal& runJournal = run.Journal();
    if (!runJournal.active || runJournal.pending.IsEmpty())
        return true;
    if (!WriteJournalRecords(runJournal.file.Get(), runJournal.pending.GetString(),
                             static_cast<DWORD>(runJournal.pending.GetLength()))) {
        DWORD error = GetLastError();
        run.NoteFailure(runJournal.path, error);
        // A part of the records may have reached the file: it is cut back
        // to what was on disk before, so that no record of a change that
        // was not made (the commit above all) is read back.
        LARGE_INTEGER size;
        size.QuadPart = static_cast<LONGLONG>(runJournal.size);
        if (!SetFilePointerEx(runJournal.file.Get(), size, nullptr, FILE_BEGIN) ||
            !SetEndOfFile(runJournal.file.Get()) ||
            !FlushFileBuffers(runJournal.file.Get()))
            DiagFailure("cutting the journal back after a failed write", runJournal.path, GetLastError());
        return false;
    }
    runJournal.size += static_cast<unsigned long long>(runJournal.pending.GetLength());
    runJournal.pending.Empty();
    return true;
}

bool CommitInstallTransaction(CInstallContext& run, CFileDeleter* pDeleter)
{
    InstallJournal& runJournal = run.Journal();
    if (!runJournal.active)
        return true;
    AddRecord(runJournal, JournalKind::Commit);
    // Without the commit on disk a later start would undo the run: it has
    // not committed, and the caller undoes it now.
    if (!RecordsToDisk(run)) {
        DiagFailure("writing the commit record", runJournal.path, run.FailedError());
        return false;
    }
    CJournalText journal;
    if (journal.Read(runJournal.file.Get()) == CJournalText::kRead)
        CommitRecords(journal, pDeleter, runJournal.held);
    // The folder stays with the installation; the uninstall removes it.
    COMMIT_STEP();
    DeleteJournal(runJournal.file.Get());
    EndTransaction(runJournal);
    return true;
}

// ---------------------------------------------------------------------------

namespace {

int s_nHeldLimit = kMaxHeldKeptFiles;

}  // namespace

void CHeldKeptFiles::Hold(const char* pszKept, HANDLE hFile)
{
    if (m_nCount == m_nCapacity) {
        const int grown = m_nCapacity ? m_nCapacity * 2 : 64;
        if (!m_handles.Resize(static_cast<size_t>(grown))) {
            CloseHandle(hFile);
            return;
        }
        m_nCapacity = grown;
    }
    if ((m_nCount == 0 && !m_names.Reserve(64)) || !m_names.Add(pszKept)) {
        CloseHandle(hFile);
        return;
    }
    m_handles.Get()[m_nCount++] = hFile;
    ++m_nOpen;
}

HANDLE CHeldKeptFiles::Take(const char* pszKept)
{
    const int i = m_names.Index(pszKept);
    if (i < 0 || !m_handles.Get()[i])
        return nullptr;
    HANDLE h = m_handles.Get()[i];
    m_handles.Get()[i] = nullptr;
    --m_nOpen;
    return h;
}

void CHeldKeptFiles::CloseAll()
{
    for (int i = 0; i < m_nCount; ++i)
        if (HANDLE h = m_handles.Get()[i])
            CloseHandle(h);
    m_nCount = 0;
    m_nOpen = 0;
    m_names.Reserve(0);
}

int HeldKeptFilesRoom(const CInstallContext& run)
{
    const InstallJournal& journal = run.Journal();
    if (!journal.active)
        return 0;
    const int room = s_nHeldLimit - journal.held.Count();
    return room > 0 ? room : 0;
}

void HoldKeptFile(CInstallContext& run, const char* pszKept, HANDLE hFile)
{
    InstallJournal& journal = run.Journal();
    if (journal.active && journal.held.Count() < s_nHeldLimit)
        journal.held.Hold(pszKept, hFile);
    else
        CloseHandle(hFile);
}

void SetHeldKeptFilesLimit(int nLimit)
{
    s_nHeldLimit = nLimit < 0 ? 0 : nLimit;
}

bool DeleteHeldFile(HANDLE hFile)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    const bool marked =
        SetFileInformationByHandle(hFile, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
    win::PreserveLastError keep;
    CloseHandle(hFile);
    return marked;
}
