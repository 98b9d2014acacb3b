// The state of one installation run, which the run owns and hands down to
// every step of it: its first failure, the cancel and pause that a window
// asks for, its progress and the window that shows it, the files it placed
// (their bytes, the run's list of them, whether one waits for the
// restart), the journal of its transaction, the outcome of its undo and
// the calling thread's copy buffer. (The run's copy workers,
// install/CopyPool.h, are handed down beside it; they reach it for the
// pause, the cancel and the progress of their copies.) A new run takes a
// new object, so that nothing of an earlier run (a failure, a cancel,
// counted bytes) can reach it.
//
// Threads: the object is made on the thread that runs the installation (the
// wizard's user-interface thread, whose messages the observer handles). The
// copy workers reach only CopyProgress, CancelRequested and
// WaitWhilePaused; the window calls Pause and RequestCancel from its
// handlers, on the run's thread (while the run waits and pumps its
// messages) or on any other.
#pragma once
#include <windows.h>
#include "framework/String.h"
#include "common/NameSet.h"
#include "common/ProgressMeter.h"
#include "install/TransactionHeld.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"

class CPlacedList;

// The journal of one run's transaction: the run's context owns it, so that
// each run has its own and nothing of an earlier run's is left to a later
// one. Only the transaction's functions (install/Transaction.h) touch it.
struct InstallJournal {
    bool active = false;
    win::ScopedFile file;
    win::ScopedFile folderPin;            // the journals' folder, while the run uses it
    CString path;
    unsigned long long size = 0;          // bytes on disk
    CString pending;                      // records not yet on disk
    CString createdKeys;                  // "root\tkey\n" of keys recorded as created
    CHeldKeptFiles held;                  // kept files open until the commit deletes them
};

// The outcome of one undo: of a run's transaction (the run's context holds
// it), or of the journals that dead runs left (FinishInterruptedInstallations
// fills the caller's). Each undo has its own, so that nothing of an earlier
// undo (its failure, a file moved) is read as a later one's.
class CUndoOutcome {
public:
    // The first item that could not be put back, and the system's error
    // code, and (when it failed for that) the drive or folder of its way
    // that is not there; later failures are not kept.
    void NoteFailure(const char* pszItem, DWORD dwError, const char* pszMissing = nullptr)
    {
        if (!m_strFailedItem.IsEmpty())
            return;
        m_strFailedItem = pszItem;
        m_dwFailedError = dwError;
        m_strMissing = pszMissing ? pszMissing : "";
    }
    // Empty (and 0) when nothing failed.
    const char* FailedItem() const { return m_strFailedItem; }
    DWORD FailedError() const { return m_dwFailedError; }
    // The drive or folder that is not there, for the first failure; empty
    // when it failed for another cause.
    const char* MissingFolder() const { return m_strMissing; }
    // The journal that keeps what is left to undo, of the recovery of a
    // dead run (empty for a run's own undo).
    void NoteJournal(const char* pszJournal) { m_strJournal = pszJournal; }
    const char* Journal() const { return m_strJournal; }
    // The undo had to move this process's own program file out of the way
    // (the uninstaller that a killed run had put in place, running now).
    void NoteOwnImageMovedTo(const char* pszAside) { m_strOwnImageMovedTo = pszAside; }
    // Where it is now, for the deletion of the uninstaller; null when the
    // undo did not move it.
    const char* OwnImageMovedTo() const
    {
        return m_strOwnImageMovedTo.IsEmpty() ? nullptr : m_strOwnImageMovedTo.GetString();
    }

private:
    CString m_strFailedItem;
    DWORD m_dwFailedError = 0;
    CString m_strMissing;
    CString m_strJournal;
    CString m_strOwnImageMovedTo;
};

// The size of a copy buffer: the run's thread's (CInstallContext::CopyBuffer)
// and each copy worker's.
constexpr DWORD kCopyBufferSize = 1 << 20;

class CInstallContext {
public:
    // pObserver: the window that shows the run's progress (null: a silent
    // run, which shows nothing); its calls come on the thread that makes
    // this object.
    explicit CInstallContext(CProgressObserver* pObserver = nullptr);
    // Sets (or with null removes) the observer before the run starts (or
    // after it ended); its calls come on the thread that sets it.
    void SetObserver(CProgressObserver* pObserver);
    ~CInstallContext();
    CInstallContext(const CInstallContext&) = delete;
    CInstallContext& operator=(const CInstallContext&) = delete;

    // The first failure of the run: the item (a path, or a registry value)
    // and the system's error code (0 counts as ERROR_GEN_FAILURE). Later
    // failures are not kept: the first one is what stopped the run.
    void NoteFailure(const char* pszItem, DWORD dwError);
    bool Failed() const { return m_bFailed; }
    const char* FailedItem() const { return m_strFailedItem; }
    DWORD FailedError() const { return m_dwFailedError; }
    bool Cancelled() const { return m_bFailed && m_dwFailedError == ERROR_CANCELLED; }

    // Progress (common/ProgressMeter.h). BeginProgress: the work that the
    // manifest's records will do from the package folder (ManifestCopyWork,
    // install/Progress.h, with the manifest, which the run copies as the
    // install log), before the first copy.
    void BeginProgress(const char* pszManifestPath, const char* pszSourceFolder);
    // A copy has done units more of the file at the path (the bytes it
    // wrote or compared, and kProgressPerItem when it has ended: bEnds).
    // Any thread: on the run's own it keeps the window alive, on a copy
    // worker it holds the copy while the run is held. False when the user
    // has cancelled: the copy stops where it is.
    bool CopyProgress(const char* pszPath, ULONGLONG units, bool bEnds);
    // Shows the progress not shown yet at once: before a step that keeps
    // no window alive. The run's thread.
    void ShowProgress();
    // Every file is in place: the bar is full. The run's thread.
    void CompleteProgress();
    // For waits of the run's thread: shows the progress that other threads
    // made and lets the window answer its messages. Nothing on another
    // thread, or without an observer.
    void KeepAlive();

    // The window may hold the run while it asks the user whether to cancel:
    // each copy on a worker waits at its next chunk, and no worker takes a
    // further file, until it lets go; the run's own thread is held in the
    // question anyway. Any thread may ask.
    void Pause(bool bPause);
    // Blocks a copy worker while the run is held.
    void WaitWhilePaused();
    // The user cancelled: each copy stops at its next chunk, and the run at
    // its next file (or step); it notes the cancel as its failure
    // (ERROR_CANCELLED) and is undone.
    void RequestCancel() { InterlockedExchange(&m_bCancel, 1); }
    bool CancelRequested() const { return InterlockedCompareExchange(&m_bCancel, 0, 0) != 0; }
    // Notes the cancel as the run's failure when one was asked for, then
    // says whether the run has failed (or is cancelled) and must stop.
    bool NoteCancelThenCheckFailed();

    // A file is in place in the folder under the name (put there, or
    // staged for the restart, by a copy that showed its progress): its
    // bytes count once for the installation's size, and it goes on the
    // run's list when it lies in the list's folder. The run's thread only.
    void FilePlaced(const char* pszFolder, const char* pszName, ULONGLONG cbSize);
    // The same for a file that is in place already (the package's own
    // folder): no copy showed its progress, so it is shown here.
    void FileFoundInPlace(const char* pszFolder, const char* pszName, ULONGLONG cbSize);
    // The bytes of the files put in place (or staged for the restart): the
    // installation's size for its uninstall entry.
    ULONGLONG PlacedBytes() const { return m_ullPlacedBytes; }
    // The list that the files put in place (or found in place) below the
    // folder go on, by their names relative to it (null: none).
    void SetPlacedList(CPlacedList* pList, const char* pszFolder);

    // Whether a rename waits for the restart, asked once per run (not per
    // batch: the answer costs a look at the registry and at WININIT.INI).
    bool RenamesPending();
    // A rename has been scheduled for the restart by this run.
    void NoteRenameScheduled();
    // The run has taken every pending operation off the restart list that
    // concerns a file it places: until it schedules one of its own, its
    // batches need not look for a rename onto their files.
    void NoteRestartListReconciled() { m_nRenamesPending = 0; }
    // True when this run staged a file for the restart: a restart completes
    // the installation.
    bool RestartNeeded() const { return m_bRestartNeeded; }

    // After a failed run: true when its changes were all undone.
    void NoteUndone(bool bUndone) { m_bUndone = bUndone; }
    bool Undone() const { return m_bUndone; }
    // The outcome of the undo of the run's transaction (UndoInstallTransaction
    // sets it anew): what could not be put back, and where it moved this
    // process's own program file.
    CUndoOutcome& UndoOutcome() { return m_undo; }
    const CUndoOutcome& UndoOutcome() const { return m_undo; }

    // The journal of the run's transaction (install/Transaction.h), which
    // the transaction's functions alone touch. A context that goes while
    // its transaction is open closes the journal as a process that dies
    // there would: the next start finishes it.
    InstallJournal& Journal() { return m_journal; }
    const InstallJournal& Journal() const { return m_journal; }

    // The calling thread's copy buffer and its size (kCopyBufferSize bytes,
    // made at the first call; a small one when memory runs out), for the
    // batches without workers and for the placements that the workers
    // leave to it (a file in use, a target that appeared). The run's
    // thread only. (Each copy worker has its own: install/CopyPool.h.)
    char* CopyBuffer(DWORD* pcbSize);

private:
    bool m_bFailed = false;
    CString m_strFailedItem;
    DWORD m_dwFailedError = 0;
    CString m_strMissing;
    CString m_strJournal;

    CProgressMeter m_progress;

    // Set while the run may go on; reset while the window holds it. The
    // flag says the same without a wait: under Wine even a wait on a set
    // event is a request to the server, which every copy worker would make
    // with every chunk it copies.
    win::ScopedHandle m_hRunning;
    volatile LONG m_bPaused = 0;
    mutable volatile LONG m_bCancel = 0;

    // The bytes put in place, and the paths that they were counted for: a
    // file that two records copy (a pattern and a record of its own) is
    // put in place twice but installed once.
    ULONGLONG m_ullPlacedBytes = 0;
    CNameSet m_countedPaths;
    CPlacedList* m_pPlaced = nullptr;
    CString m_strPlacedFolder;
    // -1 not known yet, 0 none, 1 some.
    int m_nRenamesPending = -1;
    bool m_bRestartNeeded = false;
    bool m_bUndone = true;
    CUndoOutcome m_undo;

    InstallJournal m_journal;
    win::HeapBuffer<char> m_copyBuffer;
    DWORD m_cbCopyBuffer = 0;
    char m_smallBuffer[16 * 1024];
};
