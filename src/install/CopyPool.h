// Payload files put in place on worker threads. Under Wine every file costs
// round trips to the single-threaded wineserver, and on Windows the
// system's per-file work waits on the disk: a few copies in flight overlap
// that waiting. The workers only take each planned file's own road
// (PlaceFile: every change of it is recorded before the batch starts);
// every decision and every other road (a file in use, a target that
// appeared) stays with the calling thread.
#pragma once
#include <windows.h>

#include "install/FileReplace.h"
#include "install/Transaction.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"

class CInstallContext;

// The most copy workers a pool starts, whatever it is asked for: more
// copies in flight only queue up at the disk (and under Wine at the
// wineserver). benchmarks/run.py reads the number from this line.
const int kMaxCopyWorkers = 8;

// How many copy workers an installation starts: one more than there are
// processors (a worker spends most of a copy waiting for the system, and
// the calling thread mostly sleeps), at most kMaxCopyWorkers. Measured
// under Wine on two processors: three workers were faster than two or four.
int CopyWorkerCount();

// Calls that a pool's workers make, each on its own (they may run side by
// side, in any order): call i returns false on failure, with the system's
// error.
class CPoolCalls {
public:
    virtual bool Call(int i, DWORD* pError) = 0;

protected:
    ~CPoolCalls() = default;
};

// A few worker threads that put the files of one batch after another in
// place, or make the calls of a batch (the commit's deletions of kept
// files). Used by one calling thread; the workers end with the pool.
class CCopyPool : public CFileDeleter {
public:
    // Starts nWorkers workers (none below zero, at most kMaxCopyWorkers);
    // no thread starts before the first batch. pRun: the run that the
    // workers' copies show their progress to, whose pause holds them and
    // whose cancel stops them (at their next chunk), and whose window is
    // kept alive while the calling thread waits (null: none of it).
    explicit CCopyPool(int nWorkers, CInstallContext* pRun = nullptr);
    // Ends the batch and the workers.
    ~CCopyPool();
    CCopyPool(const CCopyPool&) = delete;
    CCopyPool& operator=(const CCopyPool&) = delete;

    // Starts a batch (ending the one before): job i is PlaceFile of
    // pPlacements[i]. The placements must stay unchanged until the batch
    // ends. Workers take the jobs in their order.
    void Begin(const FilePlacement* pPlacements, int nJobs);
    // Waits until job i of the batch is done and returns its result, with
    // PlaceFile's error and side. Failed with error 0 when no worker could
    // be started: the caller then takes the file's road itself.
    PlaceResult Wait(int i, DWORD* pError, bool* pbSourceSide);
    // No further job of the batch starts; returns when no worker is inside
    // one. Jobs that never started count as not done.
    void End();

    // Deletes the files on the workers (ending the batch before), and says
    // for each whether it went; without workers, on the calling thread.
    void DeleteFiles(const char* const* ppPaths, HANDLE* phHeld, int nPaths, bool* pbDeleted) override;

    // Makes calls 0 to nCalls - 1 on the workers (ending the batch before)
    // and returns when all are made: pbDone[i] and pErrors[i] say how call
    // i went. A call that no worker could take is made on the calling
    // thread.
    void RunCalls(CPoolCalls& calls, int nCalls, bool* pbDone, DWORD* pErrors);

private:
    static DWORD WINAPI WorkerMain(void* pParam);
    void Work();
    // Runs the next job of the batch that no worker has taken; false when
    // none is left or the batch has ended.
    bool RunNextJob(char* pBuffer, DWORD cbBuffer);
    void StartWorkers();

    int m_nWorkers;
    CInstallContext* m_pRun;
    // Starts a batch of either kind of job.
    void BeginJobs(const FilePlacement* pPlacements, CPoolCalls* pCalls, int nJobs);

    // The batch: files to place, or (m_pCalls set) calls to make. Written
    // by the calling thread only while no worker is inside a job (m_bStop
    // set, m_nBusy zero).
    const FilePlacement* m_pPlacements = nullptr;
    CPoolCalls* m_pCalls = nullptr;
    LONG m_nJobs = 0;
    // Per job: 0 while not done, else 1 + the PlaceResult value; the
    // error and side are written before the state.
    struct JobState {
        volatile LONG state;
        DWORD error;
        bool sourceSide;
    };
    win::HeapBuffer<JobState> m_state;
    LONG m_nStateCapacity = 0;
    volatile LONG m_nNext = 0;
    volatile LONG m_bStop = 1;
    volatile LONG m_bQuit = 0;
    // Workers inside a job (or about to look for one).
    volatile LONG m_nBusy = 0;
    // How many jobs are done, and the number at which a waiting caller
    // wants to be woken (0: nobody waits).
    volatile LONG m_nDone = 0;
    volatile LONG m_nWakeAt = 0;
    // Set (auto-reset) to wake the waiting caller, and when the last busy
    // worker leaves an ended batch.
    win::ScopedHandle m_hJobDone;
    win::ScopedHandle m_hIdle;
    // Released once per worker for each batch (and at the end).
    win::ScopedHandle m_hWork;
    win::ScopedHandle m_threads[kMaxCopyWorkers];
    int m_nThreads = 0;
    bool m_bStarted = false;
};
