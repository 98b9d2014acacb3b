#include "install/InstallContext.h"

#include <windows.h>
#include "common/Paths.h"
#include "common/PlacedList.h"
#include "install/Progress.h"
#include "common/RestartOps.h"

namespace {

void CopyName(char* pszTo, const char* pszFrom)
{
    lstrcpynA(pszTo, pszFrom ? pszFrom : "", MAX_PATH);
}

}  // namespace

CInstallContext::CInstallContext(CInstallObserver* pObserver)
    : m_pObserver(pObserver), m_dwObserverThread(GetCurrentThreadId()),
      m_hRunning(CreateEventA(nullptr, TRUE, TRUE, nullptr))
{
    InitializeCriticalSection(&m_lastLock);
}

void CInstallContext::SetObserver(CInstallObserver* pObserver)
{
    m_pObserver = pObserver;
    m_dwObserverThread = GetCurrentThreadId();
}

CInstallContext::~CInstallContext()
{
    DeleteCriticalSection(&m_lastLock);
}

void CInstallContext::NoteFailure(const char* pszItem, DWORD dwError)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    m_strFailedItem = pszItem;
    m_dwFailedError = dwError ? dwError : ERROR_GEN_FAILURE;
}

bool CInstallContext::Stopped()
{
    if (CancelRequested() && !m_bFailed)
        NoteFailure("", ERROR_CANCELLED);
    return m_bFailed;
}

void CInstallContext::BeginProgress(const char* pszManifestPath)
{
    if (m_pObserver)
        m_pObserver->OnInstallStart(CountManifestCopies(pszManifestPath) + 1);
}

void CInstallContext::ReportFilePlaced(const char* pszFolder, const char* pszName)
{
    if (!m_pObserver)
        return;
    EnterCriticalSection(&m_lastLock);
    CopyName(m_szLastFolder, pszFolder);
    CopyName(m_szLastName, pszName);
    InterlockedIncrement(&m_nPlaced);
    LeaveCriticalSection(&m_lastLock);
    if (GetCurrentThreadId() == m_dwObserverThread)
        KeepAlive();
}

void CInstallContext::KeepAlive()
{
    if (!m_pObserver || GetCurrentThreadId() != m_dwObserverThread)
        return;
    Deliver();
    m_pObserver->KeepAlive();
}

void CInstallContext::Deliver()
{
    LONG placed = InterlockedCompareExchange(&m_nPlaced, 0, 0);
    if (placed == m_nDelivered)
        return;
    m_nDelivered = placed;
    char folder[MAX_PATH], name[MAX_PATH];
    EnterCriticalSection(&m_lastLock);
    CopyName(folder, m_szLastFolder);
    CopyName(name, m_szLastName);
    LeaveCriticalSection(&m_lastLock);
    m_pObserver->OnFilePlaced(static_cast<int>(placed), folder, name);
}

void CInstallContext::Pause(bool bPause)
{
    if (bPause) {
        ResetEvent(m_hRunning.Get());
        InterlockedExchange(&m_bPaused, 1);
    } else {
        SetEvent(m_hRunning.Get());
        InterlockedExchange(&m_bPaused, 0);
    }
}

void CInstallContext::WaitWhilePaused()
{
    // A pause that comes just after this look lets the file that follows
    // go on, as one that came while it was being copied would.
    if (InterlockedCompareExchange(&m_bPaused, 0, 0))
        WaitForSingleObject(m_hRunning.Get(), INFINITE);
}

void CInstallContext::FilePlaced(const char* pszFolder, const char* pszName, ULONGLONG cbSize)
{
    const CString path = JoinPath(pszFolder, pszName);
    // A name set that cannot grow counts the name as taken: the size may
    // then come out too small, never twice too large.
    if (m_countedPaths.Add(path))
        m_ullPlacedBytes += cbSize;
    if (m_pPlaced) {
        if (const char* relative = RelativeToFolder(path, m_strPlacedFolder))
            m_pPlaced->Add(relative);
    }
    ReportFilePlaced(pszFolder, pszName);
}

void CInstallContext::SetPlacedList(CPlacedList* pList, const char* pszFolder)
{
    m_pPlaced = pList;
    m_strPlacedFolder = pList ? pszFolder : "";
}

bool CInstallContext::RenamesPending()
{
    if (m_nRenamesPending < 0)
        m_nRenamesPending = AnyRenameAtRestartPending() ? 1 : 0;
    return m_nRenamesPending != 0;
}

void CInstallContext::NoteRenameScheduled()
{
    m_nRenamesPending = 1;
    m_bRestartNeeded = true;
}

char* CInstallContext::CopyBuffer(DWORD* pcbSize)
{
    if (!m_cbCopyBuffer) {
        // Without memory for the large buffer the files still get copied.
        if (m_copyBuffer.Resize(kCopyBufferSize))
            m_cbCopyBuffer = kCopyBufferSize;
        else
            m_cbCopyBuffer = sizeof m_smallBuffer;
    }
    *pcbSize = m_cbCopyBuffer;
    return m_copyBuffer ? m_copyBuffer.Get() : m_smallBuffer;
}
