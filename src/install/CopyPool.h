// Copies of new payload files on worker threads, for one file set at a
// time. Under Wine every file costs round trips to the single-threaded
// wineserver, and on Windows the system's per-file work waits on the disk:
// a few copies in flight overlap that waiting. The workers only copy files
// whose target does not exist yet (CopyToNewFile); every decision and every
// other road stays with the calling thread.
#pragma once
#include <windows.h>

#include <memory>

#include "framework/String.h"
#include "install/FileReplace.h"

// How many copy workers a set gets: one per processor, at least two (the
// work is mostly waiting, so two help even on one processor) and at most
// eight.
int CopyWorkerCount();

class CCopyPool {
public:
    // Starts the workers on the jobs: job i copies pSources[i] to
    // pTargets[i] (full paths). The arrays must stay unchanged for the life
    // of the pool. Workers take the jobs in their order.
    CCopyPool(const CString* pSources, const CString* pTargets, int nJobs, int nWorkers);
    // Stops the pool (Stop) if that was not done yet.
    ~CCopyPool();
    CCopyPool(const CCopyPool&) = delete;
    CCopyPool& operator=(const CCopyPool&) = delete;

    // Waits until job i is done and returns its result.
    NewFileCopy Wait(int i);
    // No further job starts; returns when every worker has ended. Jobs that
    // never started count as not done.
    void Stop();
    // After Stop: true when job i created its target.
    bool Created(int i) const;
    // The number of workers that were started.
    int Workers() const { return m_nThreads; }

private:
    static DWORD WINAPI WorkerMain(void* pParam);
    void Work();
    // Runs the next job that no worker has taken; false when none is left.
    bool RunNextJob(char* pBuffer, DWORD cbBuffer);

    const CString* m_pSources;
    const CString* m_pTargets;
    int m_nJobs;
    // Per job: 0 while not done, else 1 + the NewFileCopy value.
    std::unique_ptr<volatile LONG[]> m_state;
    volatile LONG m_nNext = 0;
    volatile LONG m_bStop = 0;
    // Set (auto-reset) whenever a job is done.
    HANDLE m_hJobDone;
    HANDLE m_threads[8] = {};
    int m_nThreads = 0;
};
