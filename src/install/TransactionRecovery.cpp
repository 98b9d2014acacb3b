#include "install/Transaction.h"

#include <windows.h>
#include <stdlib.h>

#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/Journal.h"
#include "common/Paths.h"
#include "install/InstallContext.h"
#include "install/TransactionHeld.h"
#include "install/TransactionParts.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"

// The recovery at start-up: the journals that runs whose process ended
// left behind, finished newest first (undone, or committed to the end).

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
    CJournalText journal;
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
        // A dead run's handles closed with its process.
        CHeldKeptFiles none;
        CommitRecords(journal, nullptr, none);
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
