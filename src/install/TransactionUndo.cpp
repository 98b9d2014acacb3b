#include "install/Transaction.h"

#include <windows.h>
#include <mbstring.h>
#include <stdlib.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/InstallNames.h"
#include "common/Journal.h"
#include "common/NameSet.h"
#include "common/Paths.h"
#include "common/RestartOps.h"
#include "install/InstallContext.h"
#include "install/InstallFaults.h"
#include "install/TransactionParts.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/RegKey.h"

// The undo of a run's transaction, and of a journal that a dead run left:
// each record, last first, by the undo of its kind (common/Journal.h).

namespace {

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
    // The files that records other than NewFile name (NotNew, MadeFile,
    // and the kept files' targets), looked up once per walk: most created files have
    // none, and their undo needs no look through the journal. Not known
    // when memory ran out.
    CNameSet otherTargets;
    bool otherTargetsKnown = false;
    // The first line of the run of TakenRestartOperation records whose operations could not
    // all be put back in this walk, or 0.
    int takenRunFailedFrom = 0;
};

// ---------------------------------------------------------------------------
// Undo steps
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

// Leaves the step for the next start without a failure of its own: it
// waits for one that failed.
void LeaveStepWaiting(UndoWalk& walk)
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
DWORD AttributesOrGone(UndoWalk& walk, const char* pszPath, bool& bGone)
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
    return AttributesOrGone(walk, pszKept, gone) != INVALID_FILE_ATTRIBUTES;
}

// Removes a file that the run made. One that cannot be deleted (a program
// of it runs, or another program holds it open) is renamed out of the way
// and deleted at the next restart, so that its name is free at once; when
// the restart list takes no request, it stays under its name and the step
// fails (the next start tries again).
bool RemoveRunsFile(UndoWalk& walk, const char* pszPath)
{
    bool gone = false;
    DWORD attributes = AttributesOrGone(walk, pszPath, gone);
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

// ---------------------------------------------------------------------------
// The undo of each kind of record (common/Journal.h)

void UndoNewFolder(UndoWalk& walk, int line)
{
    const CJournalText& journal = walk.journal;
    const char* folder = journal.Fields(line)[1];
    bool gone = false;
    DWORD attributes = AttributesOrGone(walk, folder, gone);
    // Never made (a group name that no folder can have), or gone already;
    // or a file has the name now, which is not the run's.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (!RemoveDirectoryA(folder)) {
        // Something that is not the run's has come into it: it stays, and
        // the folder with it.
        DWORD error = GetLastError();
        if (error == ERROR_DIR_NOT_EMPTY && UndoFailedInside(walk, folder))
            LeaveStepWaiting(walk);
        else if (error != ERROR_DIR_NOT_EMPTY)
            DoneAfterFailure(walk, folder, error);
    }
}

// True when a later record (met earlier in the reverse walk) said that the
// file was not the run's.
bool IsNotNew(const CJournalText& journal, int nLine, const char* pszTarget)
{
    for (int i = nLine + 1; i < journal.Count(); ++i)
        if (journal.Is(i, JournalKind::NotNew) && lstrcmpiA(journal.Fields(i)[1], pszTarget) == 0)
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
        if (AttributesOrGone(walk, journal.Fields(i)[kept], gone) == INVALID_FILE_ATTRIBUTES && gone)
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
        if (kind->kind == JournalKind::MadeFile) {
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
        if (kind && (kind->kind == JournalKind::NotNew || kind->kind == JournalKind::MadeFile || kind->keptField))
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
    if (AttributesOrGone(walk, f[1], gone) == INVALID_FILE_ATTRIBUTES) {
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
    if (AttributesOrGone(walk, f[1], gone) == INVALID_FILE_ATTRIBUTES)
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
    LONG rc = RegDeleteKeyA(JournalRootOfName(f[1]), f[2]);
    // A key that holds someone else's subkey stays.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_ACCESS_DENIED)
        NoteUndoFailure(walk, f[2], rc);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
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
    HKEY root = JournalRootOfName(f[1]);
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

// Sets a folder's access list back to what it was before the run, while
// the folder still has the one the run gave it. One that has another now
// (an administrator changed it since), or a file or link in the folder's
// place, is left alone and logged; one that has the earlier one already
// (never changed, or set back by an earlier try) is finished.
void UndoFolderSecurity(UndoWalk& walk, int line)
{
    const CJournalText::FieldList& f = walk.journal.Fields(line);
    CString now;
    if (!ReadFolderSecurity(f[1], now)) {
        const DWORD error = GetLastError();
        if (error == ERROR_DIRECTORY)
            Diag("security not set back, no folder has the name now: %s", f[1]);
        else
            DoneAfterFailure(walk, f[1], error);
        return;
    }
    if (now == f[2])
        return;
    if (now != f[3]) {
        Diag("security not set back, the folder's is no longer the one the run gave it: %s", f[1]);
        return;
    }
    if (!WriteFolderSecurity(f[1], f[2]))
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
    if (line + 1 < journal.Count() && journal.Is(line + 1, JournalKind::TakenRestartOperation)) {
        if (walk.takenRunFailedFrom && line >= walk.takenRunFailedFrom)
            LeaveStepWaiting(walk);
        return;
    }
    int first = line;
    while (first > 1 && journal.Is(first - 1, JournalKind::TakenRestartOperation))
        --first;
    walk.takenRunFailedFrom = 0;
    CRestartOpList ops;
    for (int i = first; i <= line; ++i) {
        const CJournalText::FieldList& f = journal.Fields(i);
        const RestartRoute route = static_cast<RestartRoute>(atoi(f[3]));
        CString target;
        if (route == RestartRoute::SystemListReplacing && *f[2])
            target += kReplacingRenameMark;
        target += f[2];
        ops.Add(f[1], target, route == RestartRoute::Wininit);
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

// The undo of each kind, from the kinds' table (null: the record only
// informs the undo of others).
using UndoStep = void (*)(UndoWalk& walk, int line);
const UndoStep kKindUndos[] = {
#define PTV_JOURNAL_KIND_UNDO(name, code, fields, required, kept, undo, commit, order) undo,
    PTV_JOURNAL_KINDS(PTV_JOURNAL_KIND_UNDO)
#undef PTV_JOURNAL_KIND_UNDO
};
static_assert(sizeof kKindUndos / sizeof kKindUndos[0] == static_cast<size_t>(JournalKind::Count),
              "an undo for every kind of record");

// The item that a record names: its path, or for the registry its key.
const char* ItemOf(const CJournalText& journal, int line)
{
    const CJournalText::FieldList& f = journal.Fields(line);
    return journal.Kind(line)->fields[0] == static_cast<char>(JournalField::Root) ? f[2] : f[1];
}

// True (and logged) when the record's item can never name a file or
// folder (a device name such as NUL, which the full-path call turns into
// \\.\NUL, or a character that no name may hold): the run made nothing
// there, so its step has nothing to undo and is finished, whatever error
// a call on it would give. Decided by the name: the same errors come from
// items that are there, or on a drive that is not. The restart operations
// that the run took are another program's, and go back as they were.
bool NamesNothingToUndo(const CJournalText& journal, int line)
{
    const JournalRecordKind* kind = journal.Kind(line);
    if (kind->fields[0] != 'p' || kind->kind == JournalKind::TakenRestartOperation || !NamesNoFile(journal.Fields(line)[1]))
        return false;
    DiagNothingToUndo(journal.Fields(line)[1]);
    return true;
}


// A record of a kind that this setup does not know and must not pass over
// (a later setup's, whose undo an earlier record may depend on): the undo
// stops there. The failure names it and says why, and the record and those
// before it stay for the next start, for a setup that knows the kind.
void StopAtNotUnderstood(UndoWalk& walk, int line)
{
    const CJournalText::FieldList& f = walk.journal.Fields(line);
    const char* item = f[1] && *f[1] ? f[1] : f[0];
    Diag("the undo stops at a journal record that a later setup wrote (\"%s\", line %d): this setup does not "
         "know its kind, which must not be passed over; it and the records before it are kept for the next start",
         f[0], line + 1);
    NoteUndoFailure(walk, item, ERROR_UNSUPPORTED_TYPE);
}

}  // namespace

bool UndoRecords(const CJournalText& journal, CUndoOutcome& outcome, CString& remaining)
{
    UndoWalk walk(journal, outcome);
    // The walk goes last first; the records left over are written first
    // first: each failed line is marked.
    win::HeapBuffer<bool> failed = win::HeapBuffer<bool>::Zeroed(journal.Count());
    CollectOtherTargets(walk);
    bool all = true;
    for (int i = journal.Count() - 1; i >= 1; --i) {
        if (journal.NotUnderstood(i)) {
            StopAtNotUnderstood(walk, i);
            all = false;
            if (failed)
                for (int j = 1; j <= i; ++j)
                    failed.Get()[j] = true;
            break;
        }
        const JournalRecordKind* kind = journal.Kind(i);
        const UndoStep undo = kind ? kKindUndos[static_cast<int>(kind->kind)] : nullptr;
        if (!undo)
            continue;
        walk.stepFailed = false;
        if (NamesNothingToUndo(journal, i))
            continue;
        if (const DWORD fault = UNDO_STEP_FAULT())
            NoteUndoFailure(walk, ItemOf(journal, i), fault);
        else
            undo(walk, i);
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
            if (!journal.Is(i, JournalKind::NotNew) && !journal.Is(i, JournalKind::MadeFile))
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

bool UndoInstallTransaction(CInstallContext& run)
{
    InstallJournal& runJournal = run.Journal();
    if (!runJournal.active)
        return true;
    CUndoOutcome& outcome = run.UndoOutcome();
    outcome = CUndoOutcome();
    // The kept files that the run holds open go back under their names:
    // closed first, as a process that died would have closed them.
    runJournal.held.CloseAll();
    // Records not yet on disk describe changes not yet made, but for the
    // identities of files made: this run knows them although the journal
    // does not yet.
    CString made;
    const char* madeCode = JournalFormat(JournalKind::MadeFile).code;
    const size_t madeCodeLength = strlen(madeCode);
    for (const char* line = runJournal.pending; *line;) {
        const char* end = strchr(line, '\n');
        const int length = end ? static_cast<int>(end - line) + 1 : static_cast<int>(strlen(line));
        if (strncmp(line, madeCode, madeCodeLength) == 0 && line[madeCodeLength] == '\t' && end)
            made.Append(line, length);
        line += length;
    }
    runJournal.pending.Empty();
    CJournalText journal;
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
