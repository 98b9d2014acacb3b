#include "install/Transaction.h"

#include <windows.h>
#include <mbstring.h>
#include <stdlib.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/FileErrors.h"
#include "common/Journal.h"
#include "common/LogReplay.h"
#include "common/NameSet.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "common/Removal.h"
#include "common/RestartOps.h"
#include "install/InstallContext.h"
#include "install/InstallFaults.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/RegKey.h"

// The journal's format and its record kinds: common/Journal.h.

// One undo's walk through a journal (common/Journal.h), made on the stack
// of the undo (of a run's journal, or of one that a dead run left) and
// handed to the undo of each record: nothing of it outlives the walk but
// its outcome.
struct UndoWalk {
    UndoWalk(const CJournalText& text, CUndoOutcome& result) : journal(text), outcome(result) {}
    const CJournalText& journal;
    // Where the walk's first failure goes, and where it moved this
    // process's own program file.
    CUndoOutcome& outcome;
    // True once the step of the record being undone has failed, or waits
    // for one that failed.
    bool stepFailed = false;
    // The folder last found there for an item that was not (common/
    // FileErrors.h): the items of a run that was stopped are mostly in one
    // folder, and many were not made yet.
    CReachedFolder reachedFolder;
    // The items whose undo failed in this walk, each followed by a zero byte.
    CString failedTargets;
    // The files that records other than "F" name ("f", "I", and the kept
    // files' targets), looked up once per walk: most created files have
    // none, and their undo needs no look through the journal. Not known
    // when memory ran out.
    CNameSet otherTargets;
    bool otherTargetsKnown = false;
    // The first line of the run of T records whose operations could not
    // all be put back in this walk, or 0.
    int takenRunFailedFrom = 0;
};

namespace {

#ifdef SETUP_TEST_FAULTS
// The test build's fault plan for this unit: which step of the process's
// transactions fails or ends the process, as the test harness arms it
// (tests/install/JournalFaults.h, install/InstallFaults.h) for the whole
// process. Counted across runs until the harness arms it again; the
// shipped program has none of it.
struct FaultPlan {
    // The n-th write of records writes half of them and fails with the
    // error given; or the process ends there, with the error as its exit
    // code, once the half is written (a power loss in the middle of the
    // write); or it ends once the whole of another write is on disk.
    int nJournalWrites = 0;
    int nJournalWriteToFail = 0;
    DWORD dwJournalWriteError = 0;
    bool bEndAtJournalWrite = false;
    int nJournalWriteToEndAfter = 0;
    // The n-th step of an undo fails with the error given, as a file held
    // open would make it.
    int nUndoSteps = 0;
    int nUndoStepToFail = 0;
    DWORD dwUndoStepError = 0;
    // The process ends at once, with the exit code given, before the n-th
    // step of a run's commit (after its commit record is on disk).
    int nCommitSteps = 0;
    int nCommitStepToEnd = 0;
    DWORD dwCommitStepExitCode = 0;
    // The n-th of the installation's own changes fails with the error
    // given, or the process ends at once before it with that exit code;
    // counted across the copy workers.
    volatile LONG nInstallOperations = 0;
    LONG nInstallOperationToFail = 0;
    DWORD dwInstallOperationError = 0;
    bool bEndBeforeInstallOperation = false;
    // The kind of the change that failed last ("" for none).
    const char* volatile pszFailedKind = "";
    // The order of the journal's writes ('W'), their flushes ('F') and the
    // changes ('C': the installation's own, and the commit's steps; 'c':
    // those of another thread than the one that asked for the order, the
    // copy workers'), while the harness keeps it.
    volatile LONG bTraceOn = 0;
    DWORD dwTraceThread = 0;
    volatile LONG nTrace = 0;
    char trace[1 << 16];
};
FaultPlan s_faults;

void TraceEvent(char event)
{
    if (!s_faults.bTraceOn)
        return;
    const LONG at = InterlockedIncrement(&s_faults.nTrace) - 1;
    if (at < static_cast<LONG>(sizeof s_faults.trace))
        s_faults.trace[at] = event;
}
#define TRACE_EVENT(event) TraceEvent(event)
#else
#define TRACE_EVENT(event) ((void)0)
#endif

// ---------------------------------------------------------------------------
// Records

void AddRecord(InstallJournal& journal, char kind, const char* a = nullptr, const char* b = nullptr,
               const char* c = nullptr, const char* d = nullptr, const char* e = nullptr)
{
    if (!journal.active)
        return;
    journal.pending += kind;
    const char* fields[] = {a, b, c, d, e};
    for (const char* field : fields) {
        if (!field)
            break;
        journal.pending += '\t';
        journal.pending += field;
    }
    journal.pending += '\n';
}

const char* RootName(HKEY hRoot)
{
    if (hRoot == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (hRoot == HKEY_CURRENT_USER)
        return "HKCU";
    if (hRoot == HKEY_USERS)
        return "HKU";
    if (hRoot == HKEY_CLASSES_ROOT)
        return "HKCR";
    return nullptr;
}

HKEY RootKey(const char* pszName)
{
    if (strcmp(pszName, "HKLM") == 0)
        return HKEY_LOCAL_MACHINE;
    if (strcmp(pszName, "HKCU") == 0)
        return HKEY_CURRENT_USER;
    if (strcmp(pszName, "HKU") == 0)
        return HKEY_USERS;
    if (strcmp(pszName, "HKCR") == 0)
        return HKEY_CLASSES_ROOT;
    return nullptr;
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

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// ---------------------------------------------------------------------------
// Undo and commit steps
//
// Every step checks that what it acts on is still what its run left, and
// acts only then: a record of something that was never made is passed
// over, a file that was there before the run is not deleted, and a kept
// file whose name a new file has taken goes back beside it. A step that
// fails is noted (the first failure names the item) and stays in the
// journal for the next start.

void NoteUndoFailure(UndoWalk& walk, const char* pszItem, DWORD dwError, const char* pszMissing = nullptr)
{
    if (pszMissing)
        DiagMissing(pszItem, pszMissing);
    DiagFailure("undoing (kept for the next start)", pszItem, dwError);
    walk.stepFailed = true;
    walk.failedTargets.Append(pszItem, static_cast<int>(strlen(pszItem)) + 1);
    walk.outcome.NoteFailure(pszItem, dwError, pszMissing);
}

// Logs a step whose item can never name a file: it is finished.
void DiagNothingToUndo(const char* pszPath)
{
    Diag("finished, nothing to undo: no file or folder can have the name %s", pszPath);
}

// True when a call on the item failed with dwError and that settles the
// step's work on it (common/FileErrors.h): the item is gone, or can never
// name a file (logged). Otherwise the failure is noted and the step waits:
// the item is there (held open, denied), or its drive or a folder of its
// way is not there, and it may come back with it.
bool DoneAfterFailure(UndoWalk& walk, const char* pszPath, DWORD dwError)
{
    CString missing;
    switch (StateAfterFailure(pszPath, dwError, &missing, &walk.reachedFolder)) {
    case ItemState::Gone:
        return true;
    case ItemState::NeverAFile:
        DiagNothingToUndo(pszPath);
        return true;
    case ItemState::Missing:
        NoteUndoFailure(walk, pszPath, ERROR_PATH_NOT_FOUND, missing);
        return false;
    case ItemState::There:
        break;
    }
    NoteUndoFailure(walk, pszPath, dwError);
    return false;
}

// Keeps the step for the next start without a failure of its own: it
// waits for one that failed.
void KeepStep(UndoWalk& walk)
{
    walk.stepFailed = true;
}

// True when the undo of something inside the folder failed in this walk.
bool UndoFailedInside(const UndoWalk& walk, const char* pszFolder)
{
    const size_t n = strlen(pszFolder);
    for (const char* p = walk.failedTargets; *p; p += strlen(p) + 1)
        if (strlen(p) > n && _mbsnbicmp(reinterpret_cast<const unsigned char*>(p),
                                        reinterpret_cast<const unsigned char*>(pszFolder), n) == 0 &&
            (p[n] == '\\' || p[n] == '/'))
            return true;
    return false;
}

bool UndoFailedFor(const UndoWalk& walk, const char* pszItem)
{
    for (const char* p = walk.failedTargets; *p; p += strlen(p) + 1)
        if (lstrcmpiA(p, pszItem) == 0)
            return true;
    return false;
}

// The attributes of what bears the name, or INVALID_FILE_ATTRIBUTES when
// nothing does (bGone then true: DoneAfterFailure) or it cannot be looked
// at (noted).
DWORD LookAt(UndoWalk& walk, const char* pszPath, bool& bGone)
{
    DWORD attributes = GetFileAttributesA(pszPath);
    bGone = false;
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes;
    bGone = DoneAfterFailure(walk, pszPath, GetLastError());
    return attributes;
}

// True when a kept file is there to be put back; false when it is gone
// (nothing to put back) or cannot be looked at (noted: its drive may be
// missing, and it waits for it).
bool KeptIsThere(UndoWalk& walk, const char* pszKept)
{
    bool gone = false;
    return LookAt(walk, pszKept, gone) != INVALID_FILE_ATTRIBUTES;
}

// Removes a file that the run made. One that cannot be deleted (a program
// of it runs, or another program holds it open) is renamed out of the way
// and deleted at the next restart, so that its name is free at once; when
// the restart list takes no request, it stays under its name and the step
// fails (the next start tries again).
bool RemoveRunsFile(UndoWalk& walk, const char* pszPath)
{
    bool gone = false;
    DWORD attributes = LookAt(walk, pszPath, gone);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return gone;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A folder has taken the name since: not the run's file.
        Diag("not removed, a folder now has the name of a file that the run made: %s", pszPath);
        return true;
    }
    ClearReadOnlyAndHidden(pszPath, attributes);
    if (DeleteFileA(pszPath))
        return true;
    for (int n = 1; n < 100; ++n) {
        CString aside;
        aside.Format("%s%s%d", pszPath, kDeletedAsideSuffix, n);
        if (PathExists(aside))
            continue;
        if (MoveFileA(pszPath, aside)) {
            if (!ScheduleDeleteAtRestart(aside)) {
                // Aside and on no list it would stay for good: it goes back
                // under its name, and the step waits for the next start.
                const DWORD error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
                if (!MoveFileA(aside, pszPath))
                    DiagFailure("putting back a file that the restart cannot delete", aside, GetLastError());
                SetLastError(error);
                break;
            }
            char self[MAX_PATH] = "";
            DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
            if (n > 0 && n < MAX_PATH && lstrcmpiA(self, pszPath) == 0)
                walk.outcome.NoteOwnImageMovedTo(aside);
            return true;
        }
        break;
    }
    return DoneAfterFailure(walk, pszPath, GetLastError());
}

// "<stem> (n)<extension>" beside the path, for the first n from 2 that no
// file bears: a shortcut put back beside a user's new one stays a
// shortcut. ('.' is never a trail byte of a double-byte character.)
CString FreeNameKeepingExtension(const char* pszPath)
{
    const int slash = FindLastSeparator(pszPath);
    const char* dot = strrchr(pszPath + slash + 1, '.');
    const int stem = dot ? static_cast<int>(dot - pszPath) : static_cast<int>(strlen(pszPath));
    CString name;
    for (int n = 2; n < 1000; ++n) {
        name.Format("%.*s (%d)%s", stem, pszPath, n, dot ? dot : "");
        if (!PathExists(name))
            return name;
    }
    return CString();
}

// Puts a kept file back under its name. When a new file has taken the
// name since (a user's new shortcut), the kept one goes beside it under a
// free name; unless the run's own file holds the name still (its removal
// failed), when the step waits for the next start with it.
void RestoreKept(UndoWalk& walk, const char* pszTarget, const char* pszKept)
{
    if (!KeptIsThere(walk, pszKept))
        return;
    if (MoveFileA(pszKept, pszTarget))
        return;
    DWORD error = GetLastError();
    if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || UndoFailedFor(walk, pszTarget)) {
        NoteUndoFailure(walk, pszTarget, error);
        return;
    }
    CString beside = FreeNameKeepingExtension(pszTarget);
    if (!beside.IsEmpty() && MoveFileA(pszKept, beside)) {
        Diag("put back beside the new file that has its name now: %s as %s", pszTarget, beside.GetString());
        return;
    }
    NoteUndoFailure(walk, pszTarget, beside.IsEmpty() ? ERROR_FILE_EXISTS : GetLastError());
}

// A file's identity as the journal writes it: the volume's serial number
// and the file index, in hexadecimal. False when it cannot be opened.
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

HKEY RootOfField(const char* pszName)
{
    return RootKey(pszName);
}

// ---------------------------------------------------------------------------
// The undo of each kind of record (common/Journal.h)

void UndoNewFolder(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const char* folder = journal.Fields(line)[1];
    bool gone = false;
    DWORD attributes = LookAt(walk, folder, gone);
    // Never made (a group name that no folder can have), or gone already;
    // or a file has the name now, which is not the run's.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (!RemoveDirectoryA(folder)) {
        // Something that is not the run's has come into it: it stays, and
        // the folder with it.
        DWORD error = GetLastError();
        if (error == ERROR_DIR_NOT_EMPTY && UndoFailedInside(walk, folder))
            KeepStep(walk);
        else if (error != ERROR_DIR_NOT_EMPTY)
            DoneAfterFailure(walk, folder, error);
    }
}

// True when a later record (met earlier in the reverse walk) said that the
// file was not the run's.
bool IsNotNew(const CJournalText& journal, int nLine, const char* pszTarget)
{
    for (int i = nLine + 1; i < journal.Count(); ++i)
        if (journal.Is(i, 'f') && lstrcmpiA(journal.Fields(i)[1], pszTarget) == 0)
            return true;
    return false;
}

// True when an earlier record kept the file that bore the name aside
// (before the run made its own there) and that file was never moved: its
// kept name is gone, so the file under the name is still the one that was
// there before the run. A kept name that cannot be looked at (its drive or
// folder is not there) proves nothing: noted, and the step waits.
bool NeverMovedAside(UndoWalk& walk, int nLine, const char* pszTarget)
{
    const CJournalText& journal = walk.journal;
    for (int i = 1; i < nLine; ++i) {
        const int kept = journal.Kind(i) ? journal.Kind(i)->keptField : 0;
        if (!kept || lstrcmpiA(journal.Fields(i)[1], pszTarget) != 0)
            continue;
        bool gone = false;
        if (LookAt(walk, journal.Fields(i)[kept], gone) == INVALID_FILE_ATTRIBUTES && gone)
            return true;
    }
    return false;
}

// The identity that a later record gave the file the run made under the
// name: false when there is none. A later record that kept the name's
// file aside (the run replaced its own file) begins the next file's
// records: identities after it are that file's.
bool MadeFileIdentity(const CJournalText& journal, int nLine, const char* pszTarget, CString& volume,
                      CString& index)
{
    bool found = false;
    for (int i = nLine + 1; i < journal.Count(); ++i) {
        const JournalRecordKind* kind = journal.Kind(i);
        if (!kind || lstrcmpiA(journal.Fields(i)[1], pszTarget) != 0)
            continue;
        if (kind->keptField)
            break;
        if (kind->letter == 'I') {
            volume = journal.Fields(i)[2];
            index = journal.Fields(i)[3];
            found = true;
        }
    }
    return found;
}

// True when an earlier record kept aside a file that bore the name.
bool IsKeptAside(const CJournalText& journal, int nLine, const char* pszTarget)
{
    for (int i = 1; i < nLine; ++i)
        if (journal.Kind(i) && journal.Kind(i)->keptField && lstrcmpiA(journal.Fields(i)[1], pszTarget) == 0)
            return true;
    return false;
}

// The walk's otherTargets.
void CollectOtherTargets(UndoWalk& walk)
{
    const CJournalText& journal = walk.journal;
    walk.otherTargetsKnown = walk.otherTargets.Reserve(64);
    for (int i = 1; i < journal.Count() && walk.otherTargetsKnown; ++i) {
        const JournalRecordKind* kind = journal.Kind(i);
        if (kind && (kind->letter == 'f' || kind->letter == 'I' || kind->keptField))
            walk.otherTargets.Add(journal.Fields(i)[1]);
    }
}

void UndoNewFile(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const char* target = journal.Fields(line)[1];
    if (walk.otherTargetsKnown && !walk.otherTargets.Contains(target)) {
        RemoveRunsFile(walk, target);
        return;
    }
    if (IsNotNew(journal, line, target))
        return;
    if (NeverMovedAside(walk, line, target)) {
        Diag("not removed, the file was there before the run and still is: %s", target);
        return;
    }
    if (walk.stepFailed)
        return;
    CString volume, index;
    if (MadeFileIdentity(journal, line, target, volume, index)) {
        // A file that cannot be looked at is left to the removal, which
        // says why it fails.
        CString now, nowIndex;
        if (FileIdentity(target, now, nowIndex) &&
            (now.CompareNoCase(volume) != 0 || nowIndex.CompareNoCase(index) != 0)) {
            Diag("not removed, a new file has the name of one that the run made: %s", target);
            return;
        }
    } else if (IsKeptAside(journal, line, target)) {
        // The name's earlier file was kept aside, and the run's own file
        // was never proven to be the one under the name now (the run died
        // before it could say): it stays, and the kept one goes beside it.
        Diag("not removed, not known to be the file that the run made: %s", target);
        return;
    }
    RemoveRunsFile(walk, target);
}

// The last-write times of a file that the run stamped and of its record
// may differ by the file system's step: FAT keeps two seconds.
const unsigned long long kStampSlack = 2ULL * 10000000;

// True when the file under the name of a replaced file is the one that the
// run put there: it has the identity that a later record gave it, or else
// the size and last-write time that the replacement's record says the
// run's file has (the run writes its file whole under the temporary name
// first, so nothing of the run's bears the name without them). A file that
// the user saved under the name since has neither, and so has the file
// under a name that an older setup's record (without them) replaced. A file
// that cannot be looked at is left to the removal, which says why it fails.
bool IsRunsReplacement(const CJournalText& journal, int nLine)
{
    const CJournalText::FieldList& f = journal.Fields(nLine);
    CString volume, index;
    if (MadeFileIdentity(journal, nLine, f[1], volume, index)) {
        CString now, nowIndex;
        return !FileIdentity(f[1], now, nowIndex) ||
               (now.CompareNoCase(volume) == 0 && nowIndex.CompareNoCase(index) == 0);
    }
    if (!f[4] || !f[5])
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(f[1], GetFileExInfoStandard, &data))
        return true;
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const unsigned long long time =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    const unsigned long long stamped = _strtoui64(f[5], nullptr, 10);
    return size == _strtoui64(f[4], nullptr, 10) && (time > stamped ? time - stamped : stamped - time) <= kStampSlack;
}

void UndoReplacedFile(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const CJournalText::FieldList& f = journal.Fields(line);
    RemoveRunsFile(walk, f[2]);
    if (!KeptIsThere(walk, f[3]))
        return;
    bool gone = false;
    if (LookAt(walk, f[1], gone) == INVALID_FILE_ATTRIBUTES) {
        // Nothing bears the name; or it cannot be looked at (noted), and
        // the step waits.
        if (gone)
            RestoreKept(walk, f[1], f[3]);
        return;
    }
    if (!IsRunsReplacement(journal, line)) {
        // Not the run's: what the user saved under the name since stays,
        // and the earlier file goes back beside it.
        Diag("not removed, not known to be the file that the run put in place: %s", f[1]);
        RestoreKept(walk, f[1], f[3]);
        return;
    }
    if (RemoveRunsFile(walk, f[1]))
        RestoreKept(walk, f[1], f[3]);
}

void UndoRemovedFile(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const CJournalText::FieldList& f = journal.Fields(line);
    RestoreKept(walk, f[1], f[2]);
}

// Cuts a file back to its earlier size, with its earlier last-write time.
void UndoAppendedFile(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const CJournalText::FieldList& f = journal.Fields(line);
    bool gone = false;
    if (LookAt(walk, f[1], gone) == INVALID_FILE_ATTRIBUTES)
        return;
    win::ScopedFile file(CreateFileA(f[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    size.QuadPart = _strtoi64(f[2], nullptr, 10);
    unsigned long long time = f[3] ? _strtoui64(f[3], nullptr, 10) : 0;
    FILETIME written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    if (!file || !SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get()) ||
        (time && !SetFileTime(file.Get(), nullptr, nullptr, &written)))
        NoteUndoFailure(walk, f[1], GetLastError());
}

void UndoNewKey(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const CJournalText::FieldList& f = journal.Fields(line);
    LONG rc = RegDeleteKeyA(RootOfField(f[1]), f[2]);
    // A key that holds someone else's subkey stays.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_ACCESS_DENIED)
        NoteUndoFailure(walk, f[2], rc);
}

// True when the value reads as the record's data says ("-": missing).
bool ValueReads(HKEY hRoot, const char* pszKey, const char* pszName, const char* pszData)
{
    win::RegKey key;
    const bool missing = strcmp(pszData, "-") == 0;
    const LONG opened = key.Open(hRoot, pszKey, KEY_QUERY_VALUE);
    if (opened != ERROR_SUCCESS)
        return missing && opened == ERROR_FILE_NOT_FOUND;
    DWORD type = 0, cb = 0;
    LONG rc = RegQueryValueExA(key, pszName, nullptr, &type, nullptr, &cb);
    if (missing || rc != ERROR_SUCCESS)
        return missing && rc == ERROR_FILE_NOT_FOUND;
    win::HeapBuffer<BYTE> data(cb ? cb : 1);
    if (!data || RegQueryValueExA(key, pszName, nullptr, &type, data.Get(), &cb) != ERROR_SUCCESS)
        return false;
    CString now;
    now.Format("%lx:", static_cast<unsigned long>(type));
    now += ToHex(data.Get(), cb);
    return now == pszData;
}

void UndoRegistryValue(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const CJournalText::FieldList& f = journal.Fields(line);
    HKEY root = RootOfField(f[1]);
    const char* name = *f[3] ? f[3] : nullptr;
    const CString item = CString(f[1]) + "\\" + f[2] + "\\" + f[3];
    // A value that is as it was before the run (never written, or put back
    // already) is left alone: its key need not be writable.
    if (ValueReads(root, f[2], name, f[4]))
        return;
    win::RegKey key;
    LONG rc = key.Open(root, f[2], KEY_SET_VALUE);
    if (strcmp(f[4], "-") == 0) {
        if (rc == ERROR_SUCCESS)
            rc = key.DeleteValue(name);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            NoteUndoFailure(walk, item, rc);
        return;
    }
    // "type:data", checked by the reader.
    const char* colon = strchr(f[4], ':');
    DWORD type = strtoul(f[4], nullptr, 16);
    const char* hex = colon + 1;
    size_t cb = strlen(hex) / 2;
    win::HeapBuffer<BYTE> data(cb ? cb : 1);
    if (!data) {
        NoteUndoFailure(walk, item, ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    for (size_t i = 0; i < cb; ++i)
        data.Get()[i] = static_cast<BYTE>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
    if (rc != ERROR_SUCCESS)
        rc = key.Create(root, f[2], KEY_SET_VALUE);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key, name, 0, type, data.Get(), static_cast<DWORD>(cb));
    if (rc != ERROR_SUCCESS)
        NoteUndoFailure(walk, item, rc);
}

void UndoRestartOperation(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const CJournalText::FieldList& f = journal.Fields(line);
    if (!CancelAtRestart(f[1], f[2] && *f[2] ? f[2] : nullptr))
        NoteUndoFailure(walk, f[1], GetLastError());
}

// Puts back the restart operations that a run took: the last T record of
// a run of them (the first that the walk meets) puts back the whole run in
// its order, so the operations keep the order in which they were to be
// carried out. An operation that is on its list still was never taken (the
// run died between the record and the list's write), or was put back by an
// earlier try: it is not added twice. When one cannot be put back, every
// record of the run stays for the next start.
void UndoTakenRestartOperations(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    if (line + 1 < journal.Count() && journal.Is(line + 1, 'T')) {
        if (walk.takenRunFailedFrom && line >= walk.takenRunFailedFrom)
            KeepStep(walk);
        return;
    }
    int first = line;
    while (first > 1 && journal.Is(first - 1, 'T'))
        --first;
    walk.takenRunFailedFrom = 0;
    CRestartOpList ops;
    for (int i = first; i <= line; ++i) {
        const CJournalText::FieldList& f = journal.Fields(i);
        const int road = atoi(f[3]);
        const CString target = road == 2 && *f[2] ? CString("!") + f[2] : CString(f[2]);
        ops.Add(f[1], target, road == 1);
        Diag("back on the restart list (unless it is there still): %s%s%s", f[1], *f[2] ? " onto " : " (deletion)",
             f[2]);
    }
    CRestartOpList failed;
    if (INSTALL_FAULT("restart operations put back")) {
        NoteUndoFailure(walk, journal.Fields(first)[1], GetLastError());
        walk.takenRunFailedFrom = first;
    } else if (!PutBackAtRestart(ops, true, &failed)) {
        const DWORD error = GetLastError();
        CString source, target;
        bool wininit = false;
        failed.Get(0, source, target, wininit);
        NoteUndoFailure(walk, source, error);
        walk.takenRunFailedFrom = first;
    }
}

// The record kinds of the journal, as common/Journal.h lists them.
const JournalRecordKind kRecordKinds[] = {
    {'D', "p", 1, UndoNewFolder, 0},
    {'F', "p", 1, UndoNewFile, 0},
    {'f', "p", 1, nullptr, 0},
    {'I', "pxx", 3, nullptr, 0},
    {'R', "pppuu", 3, UndoReplacedFile, 3},
    {'X', "pp", 2, UndoRemovedFile, 2},
    {'A', "puu", 2, UndoAppendedFile, 0},
    {'K', "rk", 2, UndoNewKey, 0},
    {'V', "rknd", 4, UndoRegistryValue, 0},
    {'P', "pq", 1, UndoRestartOperation, 0},
    {'T', "pqu", 3, UndoTakenRestartOperations, 0},
    {'M', "pq", 1, nullptr, 0},
    {'N', "pq", 1, nullptr, 0},
    {'C', "", 0, nullptr, 0},
};

#ifdef SETUP_TEST_FAULTS
// The faults of the plan (s_faults) in the undo and the commit.
bool UndoStepFaulted(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    if (++s_faults.nUndoSteps != s_faults.nUndoStepToFail)
        return false;
    const CJournalText::FieldList& f = journal.Fields(line);
    NoteUndoFailure(walk, journal.Is(line, 'K') || journal.Is(line, 'V') ? f[2] : f[1], s_faults.dwUndoStepError);
    return true;
}

void CommitStepReached()
{
    TraceEvent('C');
    if (++s_faults.nCommitSteps == s_faults.nCommitStepToEnd)
        TerminateProcess(GetCurrentProcess(), s_faults.dwCommitStepExitCode);
}
#define COMMIT_STEP() CommitStepReached()
#else
#define COMMIT_STEP() ((void)0)
#endif

// True (and logged) when the record's item can never name a file or
// folder (a device name such as NUL, which the full-path call turns into
// \\.\NUL, or a character that no name may hold): the run made nothing
// there, so its step has nothing to undo and is finished, whatever error
// a call on it would give. Decided by the name: the same errors come from
// items that are there, or on a drive that is not. The restart operations
// that the run took (T) are another program's, and go back as they were.
bool NamesNothingToUndo(const CJournalText& journal, int line)
{
    const JournalRecordKind* kind = journal.Kind(line);
    if (kind->fields[0] != 'p' || kind->letter == 'T' || !NamesNoFile(journal.Fields(line)[1]))
        return false;
    DiagNothingToUndo(journal.Fields(line)[1]);
    return true;
}

// Undoes every record, last first, in a walk of its own. True when nothing
// was left over; otherwise the first failure is noted in the outcome, and
// the records whose undo failed are added to remaining (in the journal's
// order, one a line), for the next start.
bool UndoRecords(const CJournalText& journal, CUndoOutcome& outcome, CString& remaining)
{
    UndoWalk walk(journal, outcome);
    // The walk goes last first; the records left over are written first
    // first: each failed line is marked.
    win::HeapBuffer<bool> failed = win::HeapBuffer<bool>::Zeroed(journal.Count());
    CollectOtherTargets(walk);
    bool all = true;
    for (int i = journal.Count() - 1; i >= 1; --i) {
        const JournalRecordKind* kind = journal.Kind(i);
        if (!kind || !kind->undo)
            continue;
        walk.stepFailed = false;
        if (NamesNothingToUndo(journal, i))
            continue;
#ifdef SETUP_TEST_FAULTS
        if (!UndoStepFaulted(walk, i))
#endif
            kind->undo(walk, i);
        if (walk.stepFailed) {
            all = false;
            if (failed)
                failed.Get()[i] = true;
        }
    }
    if (!all && !failed) {
        // Without room to mark the failed steps, every record stays.
        for (int i = 1; i < journal.Count(); ++i) {
            journal.AppendLine(i, remaining);
            remaining += '\n';
        }
    } else if (!all) {
        // What the steps left over need to know of their files stays with
        // them: which files were not the run's, and which it made.
        for (int i = 1; i < journal.Count(); ++i) {
            if (!journal.Is(i, 'f') && !journal.Is(i, 'I'))
                continue;
            for (int j = 1; j < journal.Count() && !failed.Get()[i]; ++j)
                if (failed.Get()[j] && journal.Kind(j) && lstrcmpiA(journal.Fields(j)[1], journal.Fields(i)[1]) == 0)
                    failed.Get()[i] = true;
        }
        for (int i = 1; i < journal.Count(); ++i) {
            if (!failed.Get()[i])
                continue;
            journal.AppendLine(i, remaining);
            remaining += '\n';
        }
    }
    return all;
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

// The kept files go (those in use at the next restart), then the folders
// recorded for removal at commit: each with its parents while they are
// empty, then those to remove alone, last first.
void CommitRecords(const CJournalText& journal, CFileDeleter* pDeleter)
{
    // The kept names of a folder are looked up with one search of it: a
    // file left as it was (it held the new bytes already) has none, and a
    // deletion of a name that is not there costs as much as one that is.
    // The kept files there are go together, several at a time where the
    // deleter can; the rare roads follow one by one.
    win::HeapBuffer<const char*> kept(static_cast<size_t>(journal.Count()));
    int nKept = 0;
    CString listed;
    CNameSet present;
    for (int i = 1; i < journal.Count(); ++i) {
        const int keptField = journal.Kind(i) ? journal.Kind(i)->keptField : 0;
        if (!keptField)
            continue;
        const char* keptName = journal.Fields(i)[keptField];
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
        if (kept) {
            kept.Get()[nKept++] = keptName;
        } else {
            COMMIT_STEP();
            DeleteKept(keptName, DeleteFileA(keptName) != FALSE);
        }
    }
    if (nKept) {
        win::HeapBuffer<bool> deleted(static_cast<size_t>(nKept));
        if (pDeleter && deleted) {
            COMMIT_STEP();
            pDeleter->DeleteFiles(kept.Get(), nKept, deleted.Get());
            for (int k = 0; k < nKept; ++k)
                DeleteKept(kept.Get()[k], deleted.Get()[k]);
        } else {
            for (int k = 0; k < nKept; ++k) {
                COMMIT_STEP();
                DeleteKept(kept.Get()[k], DeleteFileA(kept.Get()[k]) != FALSE);
            }
        }
    }
    for (int i = 1; i < journal.Count(); ++i) {
        if (journal.Is(i, 'M')) {
            COMMIT_STEP();
            RemoveEmptyFolderAndParents(journal.Fields(i)[1]);
        }
    }
    // These folders come from an earlier installation's records: removed
    // without following a link that may have taken their place.
    for (int i = journal.Count() - 1; i >= 1; --i) {
        const CJournalText::FieldList& fields = journal.Fields(i);
        if (journal.Is(i, 'N')) {
            COMMIT_STEP();
            RemoveFolderUnsteered(fields[1], CRemovalBase::Within(fields[2] && *fields[2] ? fields[2] : fields[1]));
        }
    }
}

// Replaces a journal's records by those given (after its first line), in
// place through its handle: what is left to undo at the next start, and
// nothing that was undone already (its step would act on what a later run
// made).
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
#ifdef SETUP_TEST_FAULTS
    if (++s_faults.nJournalWrites == s_faults.nJournalWriteToFail) {
        WriteFile(hFile, pData, cb / 2, &written, nullptr);
        if (s_faults.bEndAtJournalWrite)
            TerminateProcess(GetCurrentProcess(), s_faults.dwJournalWriteError);
        SetLastError(s_faults.dwJournalWriteError);
        return false;
    }
    if (s_faults.nJournalWrites == s_faults.nJournalWriteToEndAfter) {
        WriteFile(hFile, pData, cb, &written, nullptr);
        FlushFileBuffers(hFile);
        TerminateProcess(GetCurrentProcess(), s_faults.dwJournalWriteError);
    }
#endif
    TRACE_EVENT('W');
    return WriteFile(hFile, pData, cb, &written, nullptr) && written == cb && FlushJournal(hFile);
}

// Deletes a journal through a handle that has delete access.
void DeleteJournal(HANDLE hFile)
{
    FILE_DISPOSITION_INFO remove = {TRUE};
    SetFileInformationByHandle(hFile, FileDispositionInfo, &remove, sizeof remove);
}

// The journals' folder stays while the product is installed: its next run
// finds it as it was made, with its protected security. After an undo that
// leaves no installation of the product (a first installation that failed
// or was cancelled, or a dead one's journal finished), nothing of the
// product is on the machine, and an empty folder goes with the rest.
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
    journal.file.Reset();
    journal.folderPin.Reset();
    journal.path.Empty();
    journal.size = 0;
    journal.pending.Empty();
    journal.createdKeys.Empty();
}

}  // namespace

const JournalRecordKinds kJournalRecordKinds = {kRecordKinds, sizeof kRecordKinds / sizeof kRecordKinds[0]};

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

void RecordNewFolder(CInstallContext& run, const char* pszFolder) { AddRecord(run.Journal(), 'D', pszFolder); }
void RecordNewFile(CInstallContext& run, const char* pszTarget) { AddRecord(run.Journal(), 'F', pszTarget); }
void RecordNotNew(CInstallContext& run, const char* pszTarget) { AddRecord(run.Journal(), 'f', pszTarget); }
void RecordMadeFile(CInstallContext& run, const char* pszPath, const char* pszMadeAt)
{
    CString volume, index;
    if (run.Journal().active && FileIdentity(pszMadeAt ? pszMadeAt : pszPath, volume, index))
        AddRecord(run.Journal(), 'I', pszPath, volume, index);
}
void RecordReplacedFile(CInstallContext& run, const char* pszTarget, const char* pszTemp, const char* pszKept,
                        ULONGLONG cbNew, const FILETIME* pNewWritten)
{
    if (!pNewWritten || (!pNewWritten->dwLowDateTime && !pNewWritten->dwHighDateTime)) {
        AddRecord(run.Journal(), 'R', pszTarget, pszTemp, pszKept);
        return;
    }
    CString size, time;
    size.Format("%I64u", cbNew);
    time.Format("%I64u", (static_cast<unsigned long long>(pNewWritten->dwHighDateTime) << 32) |
                             pNewWritten->dwLowDateTime);
    AddRecord(run.Journal(), 'R', pszTarget, pszTemp, pszKept, size, time);
}
void RecordRemovedFile(CInstallContext& run, const char* pszTarget, const char* pszKept)
{
    AddRecord(run.Journal(), 'X', pszTarget, pszKept);
}
void RecordFolderRemovalAtCommit(CInstallContext& run, const char* pszFolder, bool bParents,
                                 const char* pszProductFolder)
{
    AddRecord(run.Journal(), bParents ? 'M' : 'N', pszFolder, pszProductFolder);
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
    AddRecord(run.Journal(), 'A', pszPath, size, time);
}

void RecordRestartOperation(CInstallContext& run, const char* pszExistingPath, const char* pszNewPath)
{
    AddRecord(run.Journal(), 'P', pszExistingPath, pszNewPath ? pszNewPath : "");
}

void RecordTakenRestartOperations(CInstallContext& run, const CRestartOpList& ops)
{
    CString source, target;
    bool wininit = false;
    for (int i = 0; ops.Get(i, source, target, wininit); ++i) {
        const bool replacing = !target.IsEmpty() && target[0] == '!';
        AddRecord(run.Journal(), 'T', source,
                  replacing ? static_cast<const char*>(target) + 1 : static_cast<const char*>(target),
                  wininit ? "1" : replacing ? "2" : "0");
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
    const char* root = RootName(hRoot);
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
        AddRecord(run.Journal(), 'K', root, level);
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
        AddRecord(run.Journal(), 'V', root, pszKey, ppValueNames[i] ? ppValueNames[i] : "", data);
    }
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
    runJournal.pending += "C\n";
    // Without the commit on disk a later start would undo the run: it has
    // not committed, and the caller undoes it now.
    if (!RecordsToDisk(run)) {
        DiagFailure("writing the commit record", runJournal.path, run.FailedError());
        return false;
    }
    CJournalText journal(kJournalRecordKinds);
    if (journal.Read(runJournal.file.Get()) == CJournalText::kRead)
        CommitRecords(journal, pDeleter);
    // The folder stays with the installation; the uninstall removes it.
    COMMIT_STEP();
    DeleteJournal(runJournal.file.Get());
    EndTransaction(runJournal);
    return true;
}

bool UndoInstallTransaction(CInstallContext& run)
{
    InstallJournal& runJournal = run.Journal();
    if (!runJournal.active)
        return true;
    CUndoOutcome& outcome = run.UndoOutcome();
    outcome = CUndoOutcome();
    // Records not yet on disk describe changes not yet made, but for the
    // identities of files made: this run knows them although the journal
    // does not yet.
    CString made;
    for (const char* line = runJournal.pending; *line;) {
        const char* end = strchr(line, '\n');
        const int length = end ? static_cast<int>(end - line) + 1 : static_cast<int>(strlen(line));
        if (line[0] == 'I' && line[1] == '\t' && end)
            made.Append(line, length);
        line += length;
    }
    runJournal.pending.Empty();
    CJournalText journal(kJournalRecordKinds);
    CString remaining;
    const CJournalText::Result read = journal.Read(runJournal.file.Get(), made);
    bool undone = false;
    if (read != CJournalText::kRead) {
        outcome.NoteFailure(runJournal.path, read == CJournalText::kUnreadable ? GetLastError() : ERROR_FILE_CORRUPT);
        DiagFailure("reading the journal back", runJournal.path, outcome.FailedError());
    } else {
        undone = UndoRecords(journal, outcome, remaining);
    }
    if (undone)
        DeleteJournal(runJournal.file.Get());
    else if (read == CJournalText::kRead)
        RewriteJournal(runJournal.file.Get(), remaining);
    CString folder = GetParentFolder(runJournal.path);
    EndTransaction(runJournal);
    if (undone)
        RemoveJournalFolderUnlessInstalled(folder);
    return undone;
}

#ifdef SETUP_TEST_FAULTS
void FailJournalWrite(int nWrite, DWORD dwError)
{
    s_faults.nJournalWrites = 0;
    s_faults.nJournalWriteToFail = nWrite;
    s_faults.dwJournalWriteError = dwError;
    s_faults.bEndAtJournalWrite = false;
    s_faults.nJournalWriteToEndAfter = 0;
}

void EndAtJournalWrite(int nWrite, DWORD dwExitCode)
{
    FailJournalWrite(nWrite, dwExitCode);
    s_faults.bEndAtJournalWrite = true;
}

void EndAfterJournalWrite(int nWrite, DWORD dwExitCode)
{
    FailJournalWrite(0, dwExitCode);
    s_faults.nJournalWriteToEndAfter = nWrite;
}

int JournalWritesSoFar()
{
    return s_faults.nJournalWrites;
}

void FailUndoStep(int nStep, DWORD dwError)
{
    s_faults.nUndoSteps = 0;
    s_faults.nUndoStepToFail = nStep;
    s_faults.dwUndoStepError = dwError;
}

int UndoStepsSoFar()
{
    return s_faults.nUndoSteps;
}

void EndBeforeCommitStep(int nStep, DWORD dwExitCode)
{
    s_faults.nCommitSteps = 0;
    s_faults.nCommitStepToEnd = nStep;
    s_faults.dwCommitStepExitCode = dwExitCode;
}

int CommitStepsSoFar()
{
    return s_faults.nCommitSteps;
}

bool InstallOperationFaulted(const char* pszKind)
{
    TraceEvent(GetCurrentThreadId() == s_faults.dwTraceThread ? 'C' : 'c');
    if (InterlockedIncrement(&s_faults.nInstallOperations) != s_faults.nInstallOperationToFail)
        return false;
    if (s_faults.bEndBeforeInstallOperation)
        TerminateProcess(GetCurrentProcess(), s_faults.dwInstallOperationError);
    s_faults.pszFailedKind = pszKind;
    SetLastError(s_faults.dwInstallOperationError);
    return true;
}

const char* FailedInstallOperationKind()
{
    return s_faults.pszFailedKind;
}

void TraceJournalOrder(bool bOn)
{
    s_faults.bTraceOn = 0;
    InterlockedExchange(&s_faults.nTrace, 0);
    s_faults.dwTraceThread = GetCurrentThreadId();
    s_faults.bTraceOn = bOn;
}

CString JournalOrderTrace()
{
    const LONG n = s_faults.nTrace;
    const LONG room = static_cast<LONG>(sizeof s_faults.trace);
    return CString(s_faults.trace, static_cast<int>(n < room ? n : room));
}

void FailInstallOperation(int nOperation, DWORD dwError)
{
    s_faults.nInstallOperationToFail = 0;
    InterlockedExchange(&s_faults.nInstallOperations, 0);
    s_faults.dwInstallOperationError = dwError;
    s_faults.bEndBeforeInstallOperation = false;
    s_faults.pszFailedKind = "";
    s_faults.nInstallOperationToFail = nOperation;
}

void EndBeforeInstallOperation(int nOperation, DWORD dwExitCode)
{
    FailInstallOperation(0, 0);
    s_faults.dwInstallOperationError = dwExitCode;
    s_faults.bEndBeforeInstallOperation = true;
    s_faults.nInstallOperationToFail = nOperation;
}

int InstallOperationsSoFar()
{
    return static_cast<int>(s_faults.nInstallOperations);
}
#endif

namespace {

// A journal of the folder, and when its run began.
struct FoundJournal {
    FILETIME created;
    int nameOffset;   // into the zero-separated list of names
};

int NewestFirst(const void* a, const void* b)
{
    return -CompareFileTime(&static_cast<const FoundJournal*>(a)->created,
                            &static_cast<const FoundJournal*>(b)->created);
}

// Finishes one journal that a run whose process has ended left; a
// failure is noted.
Recovery FinishJournal(const char* pszPath, DWORD dwWaitMs, CUndoOutcome& outcome)
{
    // The setup lock shows that no run is going on: a journal that cannot
    // be opened is held by another program (a virus scanner, a backup),
    // and is waited for, never passed over; its run would otherwise be
    // undone later, over the installations that followed it.
    const DWORD start = GetTickCount();
    win::ScopedFile file;
    for (;;) {
        file.Reset(CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
        if (file)
            break;
        DWORD error = GetLastError();
        if (IsDone(StateAfterFailure(pszPath, error)))
            return Recovery::kComplete;
        if (!IsInUseError(error) || GetTickCount() - start >= dwWaitMs) {
            outcome.NoteFailure(pszPath, error);
            DiagFailure("opening the journal of an interrupted installation", pszPath, error);
            return Recovery::kJournalUnread;
        }
        Sleep(50);
    }
    CJournalText journal(kJournalRecordKinds);
    switch (journal.Read(file.Get())) {
    case CJournalText::kRead:
        break;
    case CJournalText::kNoRecords:
        // Cut before its first line was on disk: nothing was changed under
        // it.
        Diag("an empty journal of an interrupted installation is removed: %s", pszPath);
        DeleteJournal(file.Get());
        return Recovery::kComplete;
    case CJournalText::kNotAJournal:
    case CJournalText::kNewerVersion:
        // Not ours to read: left as it is.
        Diag("left alone, not a journal that this setup can read: %s", pszPath);
        return Recovery::kComplete;
    case CJournalText::kTooLarge:
        outcome.NoteFailure(pszPath, ERROR_FILE_TOO_LARGE);
        DiagFailure("reading the journal of an interrupted installation", pszPath, outcome.FailedError());
        return Recovery::kJournalUnread;
    default:
        outcome.NoteFailure(pszPath, GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
        DiagFailure("reading the journal of an interrupted installation", pszPath, outcome.FailedError());
        return Recovery::kJournalUnread;
    }
    if (journal.HasCommit()) {
        CommitRecords(journal, nullptr);
        DeleteJournal(file.Get());
        Diag("an interrupted installation had committed; its commit is finished: %s", pszPath);
        return Recovery::kComplete;
    }
    CString remaining;
    if (UndoRecords(journal, outcome, remaining)) {
        DeleteJournal(file.Get());
        Diag("an interrupted installation is undone: %s", pszPath);
        return Recovery::kComplete;
    }
    RewriteJournal(file.Get(), remaining);
    Diag("an interrupted installation is not undone completely; what is left stays for the next start: %s",
         pszPath);
    return Recovery::kStepsLeft;
}

}  // namespace

Recovery FinishInterruptedInstallations(CUndoOutcome& outcome, DWORD dwWaitMs, const CInstallContext* pOwnRun)
{
    outcome = CUndoOutcome();
    win::ScopedFile pin;
    CString folder = OpenJournalFolder(false, pin);
    if (folder.IsEmpty())
        return Recovery::kComplete;
    // The journals, newest first: a later run is undone before the one
    // it followed, as each undo expects the machine that its run left.
    CString names;
    win::HeapBuffer<FoundJournal> found;
    int count = 0, room = 0;
    win::FindFile find;
    if (find.Open(JoinPath(folder, kJournalPattern))) {
        do {
            if (find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            CString path = JoinPath(folder, find.Data().cFileName);
            // This process's own run is going on.
            if (pOwnRun && pOwnRun->Journal().active && lstrcmpiA(path, pOwnRun->Journal().path) == 0)
                continue;
            if (count == room && !found.Resize(room = room ? room * 2 : 8))
                break;
            found.Get()[count++] = {find.Data().ftCreationTime, names.GetLength()};
            names.Append(path, path.GetLength() + 1);
        } while (find.Next());
    }
    find.Close();
    if (count > 1)
        qsort(found.Get(), count, sizeof(FoundJournal), NewestFirst);
    Recovery result = Recovery::kComplete;
    for (int i = 0; i < count && result == Recovery::kComplete; ++i) {
        const char* journal = names.GetString() + found.Get()[i].nameOffset;
        result = FinishJournal(journal, dwWaitMs, outcome);
        if (result != Recovery::kComplete)
            outcome.NoteJournal(journal);
    }
    pin.Reset();
    if (result == Recovery::kComplete)
        RemoveJournalFolderUnlessInstalled(folder);
    return result;
}

