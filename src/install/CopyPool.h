// Copies of new payload files on worker threads, for one file set at a
// time. Under Wine every file costs round trips to the single-threaded
// wineserver, and on Windows the system's per-file work waits on the disk:
// a few copies in flight overlap that waiting. The workers only copy files
// whose target does not exist yet (CopyToNewFile); every decision and every
// other road stays with the calling thread.
#pragma once
#include <windows.h>

#include "framework/String.h"
#include "install/FileReplace.h"

// How many copy workers a set gets: one per processor, at least two (the
// work is mostly waiting, so two help even on one processor) and at most
// eight.
int CopyWorkerCount();

class CCopyPool {
public:
    // Starts the workers on the jobs: job i copies the file ppNames[i] from
    // the source folder to the same name in the target folder. The names
    // must stay unchanged for the life of the pool. Workers take the jobs
    // in their order.
    CCopyPool(const char* const* ppNames, int nJobs, const char* pszSourceFolder, const char* pszTargetFolder,
              int nWorkers);
    // Stops the pool (Stop) if that was not done yet.
    ~CCopyPool();
    CCopyPool(const CCopyPool&) = delete;
    CCopyPool& operator=(const CCopyPool&) = delete;

    // Waits until job i is done and returns its result. Failed also when
    // no worker could be started: the caller then takes its own road.
    NewFileCopy Wait(int i);
    // No further job starts; returns when every worker has ended. Jobs that
    // never started count as not done.
    void Stop();
    // After Stop: true when job i created its target.
    bool Created(int i) const;

private:
    static DWORD WINAPI WorkerMain(void* pParam);
    void Work();
    // Runs the next job that no worker has taken; false when none is left.
    bool RunNextJob(char* pBuffer, DWORD cbBuffer);

    const char* const* m_ppNames;
    int m_nJobs;
    CString m_strSourceFolder, m_strTargetFolder;
    // Per job: 0 while not done, else 1 + the NewFileCopy value.
    volatile LONG* m_pState;
    volatile LONG m_nNext = 0;
    volatile LONG m_bStop = 0;
    // Set (auto-reset) whenever a job is done.
    HANDLE m_hJobDone;
    HANDLE m_threads[8] = {};
    int m_nThreads = 0;
};
