#include "install/CopyPool.h"

#include "install/Paths.h"
#include "install/Progress.h"

namespace {

const DWORD kKeepAliveMs = 50;

}  // namespace

int CopyWorkerCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int n = static_cast<int>(info.dwNumberOfProcessors);
    return n < 2 ? 2 : n > 8 ? 8 : n;
}

CCopyPool::CCopyPool(const char* const* ppNames, int nJobs, const char* pszSourceFolder,
                     const char* pszTargetFolder, int nWorkers)
    : m_ppNames(ppNames), m_nJobs(nJobs), m_strSourceFolder(pszSourceFolder), m_strTargetFolder(pszTargetFolder),
      m_pState(static_cast<volatile LONG*>(
          HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(LONG) * (nJobs > 0 ? nJobs : 1)))),
      m_hJobDone(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
    if (!m_pState || !m_hJobDone)
        return;
    if (nWorkers > 8)
        nWorkers = 8;
    if (nWorkers > nJobs)
        nWorkers = nJobs;
    // A small stack: a worker only copies through its buffer.
    for (int i = 0; i < nWorkers; ++i) {
        HANDLE h = CreateThread(nullptr, 256 * 1024, WorkerMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!h)
            break;
        m_threads[m_nThreads++] = h;
    }
}

CCopyPool::~CCopyPool()
{
    Stop();
    if (m_hJobDone)
        CloseHandle(m_hJobDone);
    if (m_pState)
        HeapFree(GetProcessHeap(), 0, const_cast<LONG*>(m_pState));
}

DWORD WINAPI CCopyPool::WorkerMain(void* pParam)
{
    static_cast<CCopyPool*>(pParam)->Work();
    return 0;
}

void CCopyPool::Work()
{
    void* buffer = VirtualAlloc(nullptr, kCopyBufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (buffer) {
        while (RunNextJob(static_cast<char*>(buffer), kCopyBufferSize)) {
        }
        VirtualFree(buffer, 0, MEM_RELEASE);
        return;
    }
    // Without memory for the large buffer the jobs still get done: the
    // calling thread waits for each of them.
    char small[16 * 1024];
    while (RunNextJob(small, sizeof small)) {
    }
}

bool CCopyPool::RunNextJob(char* pBuffer, DWORD cbBuffer)
{
    if (InterlockedCompareExchange(&m_bStop, 0, 0))
        return false;
    LONG i = InterlockedIncrement(&m_nNext) - 1;
    if (i >= m_nJobs)
        return false;
    NewFileCopy result = CopyToNewFile(JoinPath(m_strSourceFolder, m_ppNames[i]),
                                       JoinPath(m_strTargetFolder, m_ppNames[i]), pBuffer, cbBuffer);
    InterlockedExchange(&m_pState[i], 1 + static_cast<LONG>(result));
    SetEvent(m_hJobDone);
    return true;
}

NewFileCopy CCopyPool::Wait(int i)
{
    for (;;) {
        LONG state = m_pState ? InterlockedCompareExchange(&m_pState[i], 0, 0) : 0;
        if (state)
            return static_cast<NewFileCopy>(state - 1);
        if (!m_nThreads)
            return NewFileCopy::Failed;
        // A window that shows the installation answers between the jobs,
        // and during a long one at least this often.
        WaitForSingleObject(m_hJobDone, kKeepAliveMs);
        KeepInstallAlive();
    }
}

void CCopyPool::Stop()
{
    InterlockedExchange(&m_bStop, 1);
    if (m_nThreads)
        WaitForMultipleObjects(static_cast<DWORD>(m_nThreads), m_threads, TRUE, INFINITE);
    for (int i = 0; i < m_nThreads; ++i)
        CloseHandle(m_threads[i]);
    m_nThreads = 0;
}

bool CCopyPool::Created(int i) const
{
    return m_pState && m_pState[i] == 1 + static_cast<LONG>(NewFileCopy::Created);
}
