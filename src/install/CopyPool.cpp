#include "install/CopyPool.h"

#include "install/InstallContext.h"

// The pool's end waits for all its workers with one call.
static_assert(kMaxCopyWorkers <= MAXIMUM_WAIT_OBJECTS, "one wait covers every worker");

namespace {

// How often the waiting caller keeps the run's window alive: often enough
// that what the workers did is shown within a tenth of a second
// (kProgressShowIntervalMs, common/ProgressMeter.h).
const DWORD kKeepAliveMs = 40;
// How many finished jobs wake a waiting caller (or all that are left).
const LONG kJobsPerWake = 16;

LONG Read(volatile LONG* p)
{
    return InterlockedCompareExchange(p, 0, 0);
}

}  // namespace

int CopyWorkerCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int n = static_cast<int>(info.dwNumberOfProcessors) + 1;
    return n > kMaxCopyWorkers ? kMaxCopyWorkers : n;
}

CCopyPool::CCopyPool(int nWorkers, CInstallContext* pRun)
    : m_nWorkers(nWorkers < 0 ? 0 : nWorkers > kMaxCopyWorkers ? kMaxCopyWorkers : nWorkers), m_pRun(pRun),
      m_hJobDone(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hIdle(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hWork(CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr))
{
}

CCopyPool::~CCopyPool()
{
    End();
    InterlockedExchange(&m_bQuit, 1);
    if (m_nThreads) {
        HANDLE threads[kMaxCopyWorkers];
        for (int i = 0; i < m_nThreads; ++i)
            threads[i] = m_threads[i].Get();
        ReleaseSemaphore(m_hWork.Get(), m_nThreads, nullptr);
        WaitForMultipleObjects(static_cast<DWORD>(m_nThreads), threads, TRUE, INFINITE);
    }
}

void CCopyPool::StartWorkers()
{
    m_bStarted = true;
    if (!m_hJobDone || !m_hIdle || !m_hWork)
        return;
    // A small stack: a worker only copies through its buffer.
    for (int i = 0; i < m_nWorkers; ++i) {
        HANDLE h = CreateThread(nullptr, 256 * 1024, WorkerMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!h)
            break;
        m_threads[m_nThreads++].Reset(h);
    }
}

void CCopyPool::Begin(const FilePlacement* pPlacements, int nJobs)
{
    BeginJobs(pPlacements, nullptr, nJobs);
}

namespace {

// The commit's deletions of kept files, as calls: through the handle that
// the run held of a file, else by name.
class CDeletions : public CPoolCalls {
public:
    CDeletions(const char* const* ppPaths, HANDLE* phHeld) : m_ppPaths(ppPaths), m_phHeld(phHeld) {}
    bool Call(int i, DWORD* pError) override
    {
        if (Delete(i))
            return true;
        *pError = GetLastError();
        return false;
    }
    bool Delete(int i)
    {
        HANDLE held = m_phHeld ? m_phHeld[i] : nullptr;
        if (!held)
            return DeleteFileA(m_ppPaths[i]) != FALSE;
        m_phHeld[i] = nullptr;
        return DeleteHeldFile(held);
    }

private:
    const char* const* m_ppPaths;
    HANDLE* m_phHeld;
};

}  // namespace

void CCopyPool::DeleteFiles(const char* const* ppPaths, HANDLE* phHeld, int nPaths, bool* pbDeleted)
{
    CDeletions deletions(ppPaths, phHeld);
    win::HeapBuffer<DWORD> errors(static_cast<size_t>(nPaths ? nPaths : 1));
    if (!errors) {
        for (int i = 0; i < nPaths; ++i)
            pbDeleted[i] = deletions.Delete(i);
        return;
    }
    RunCalls(deletions, nPaths, pbDeleted, errors.Get());
}

void CCopyPool::RunCalls(CPoolCalls& calls, int nCalls, bool* pbDone, DWORD* pErrors)
{
    BeginJobs(nullptr, &calls, nCalls);
    for (int i = 0; i < nCalls; ++i) {
        DWORD error = 0;
        bool unused = false;
        PlaceResult result = Wait(i, &error, &unused);
        // Without workers, or when none could start, the call is made here.
        if (result == PlaceResult::Failed && error == 0) {
            pErrors[i] = 0;
            pbDone[i] = calls.Call(i, &pErrors[i]);
        } else {
            pbDone[i] = result == PlaceResult::Placed;
            pErrors[i] = error;
        }
    }
    End();
}

void CCopyPool::BeginJobs(const FilePlacement* pPlacements, CPoolCalls* pCalls, int nJobs)
{
    End();
    if (!m_bStarted)
        StartWorkers();
    if (nJobs > m_nStateCapacity) {
        m_state = win::HeapBuffer<JobState>(nJobs);
        m_nStateCapacity = m_state ? nJobs : 0;
    }
    m_pPlacements = pPlacements;
    m_pCalls = pCalls;
    m_nJobs = m_state ? nJobs : 0;
    for (LONG i = 0; i < m_nJobs; ++i)
        m_state.Get()[i].state = 0;
    InterlockedExchange(&m_nNext, 0);
    InterlockedExchange(&m_nDone, 0);
    InterlockedExchange(&m_nWakeAt, 0);
    // Publishes the batch: a worker reads it only after it saw this.
    InterlockedExchange(&m_bStop, 0);
    if (m_nThreads)
        ReleaseSemaphore(m_hWork.Get(), m_nThreads, nullptr);
}

DWORD WINAPI CCopyPool::WorkerMain(void* pParam)
{
    static_cast<CCopyPool*>(pParam)->Work();
    return 0;
}

void CCopyPool::Work()
{
    void* buffer = VirtualAlloc(nullptr, kCopyBufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // Without memory for the large buffer the jobs still get done.
    char small[16 * 1024];
    char* data = buffer ? static_cast<char*>(buffer) : small;
    DWORD size = buffer ? kCopyBufferSize : sizeof small;
    for (;;) {
        WaitForSingleObject(m_hWork.Get(), INFINITE);
        if (Read(&m_bQuit))
            break;
        while (RunNextJob(data, size))
            if (m_pRun)
                m_pRun->WaitWhilePaused();
    }
    if (buffer)
        VirtualFree(buffer, 0, MEM_RELEASE);
}

bool CCopyPool::RunNextJob(char* pBuffer, DWORD cbBuffer)
{
    // Busy before the look at m_bStop: End sets m_bStop first and then
    // waits until nobody is busy, so a worker either sees the batch ended
    // or is waited for.
    InterlockedIncrement(&m_nBusy);
    LONG i = -1;
    if (!Read(&m_bStop)) {
        i = InterlockedIncrement(&m_nNext) - 1;
        if (i < m_nJobs) {
            JobState& job = m_state.Get()[i];
            PlaceResult result;
            if (m_pCalls) {
                job.error = 0;
                job.sourceSide = false;
                result = m_pCalls->Call(i, &job.error) ? PlaceResult::Placed : PlaceResult::Failed;
                // A failed call without an error must not read as one
                // that no worker made.
                if (result == PlaceResult::Failed && job.error == 0)
                    job.error = ERROR_GEN_FAILURE;
            } else {
                result = PlaceFile(m_pPlacements[i], pBuffer, cbBuffer, m_pRun, &job.error, &job.sourceSide);
            }
            // The error and side are published with the state.
            InterlockedExchange(&job.state, 1 + static_cast<LONG>(result));
            // The caller is woken only when as many jobs are done as it
            // asked to wait for: under Wine an event is a round trip to
            // the server, which the copies need.
            LONG done = InterlockedIncrement(&m_nDone);
            LONG wakeAt = Read(&m_nWakeAt);
            if (wakeAt && done >= wakeAt && InterlockedCompareExchange(&m_nWakeAt, 0, wakeAt) == wakeAt)
                SetEvent(m_hJobDone.Get());
        } else {
            i = -1;
        }
    }
    if (InterlockedDecrement(&m_nBusy) == 0 && Read(&m_bStop))
        SetEvent(m_hIdle.Get());
    return i >= 0;
}

PlaceResult CCopyPool::Wait(int i, DWORD* pError, bool* pbSourceSide)
{
    *pError = 0;
    *pbSourceSide = false;
    for (;;) {
        LONG state = i < m_nJobs ? Read(&m_state.Get()[i].state) : 0;
        if (state) {
            *pError = m_state.Get()[i].error;
            *pbSourceSide = m_state.Get()[i].sourceSide;
            return static_cast<PlaceResult>(state - 1);
        }
        if (!m_nThreads || i >= m_nJobs)
            return PlaceResult::Failed;
        // Wait for a few more jobs than the one needed, so that the caller
        // wakes once for a run of results rather than for every file.
        // Announce the wait, then look again: a worker that finished in
        // between saw no announcement and signalled nothing.
        LONG wakeAt = Read(&m_nDone) + kJobsPerWake;
        if (wakeAt > m_nJobs)
            wakeAt = m_nJobs;
        InterlockedExchange(&m_nWakeAt, wakeAt);
        if (Read(&m_state.Get()[i].state) || Read(&m_nDone) >= wakeAt) {
            InterlockedExchange(&m_nWakeAt, 0);
            continue;
        }
        // A window that shows the installation answers, and shows what
        // the workers did, while it waits: during a long copy at least
        // this often.
        WaitForSingleObject(m_hJobDone.Get(), kKeepAliveMs);
        if (m_pRun)
            m_pRun->KeepAlive();
    }
}

void CCopyPool::End()
{
    InterlockedExchange(&m_bStop, 1);
    while (Read(&m_nBusy))
        WaitForSingleObject(m_hIdle.Get(), 10);
}
