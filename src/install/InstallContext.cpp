/*
 * Keeps one run's state. It records the first failure, with a cancel noted only when nothing
 * failed before. It forwards progress to the meter and keeps the window alive on its thread, while
 * copy workers wait whenever the run is paused. The pause is a manual-reset event mirrored by a
 * flag. Placed bytes count once per path, the pending-rename answer is cached, and the copy buffer
 * is made at first use.
 */
#include "install/InstallContext.h"

#include <windows.h>
#include "common/Paths.h"
#include "common/PlacedList.h"
#include "install/Progress.h"
#include "common/RestartOps.h"

CInstallContext::CInstallContext(CProgressObserver* pObserver)
    : m_hRunning(CreateEventA(nullptr, TRUE, TRUE, nullptr))
{
    m_progress.SetObserver(pObserver);
}

void CInstallContext::SetObserver(CProgressObserver* pObserver)
{
    m_progress.SetObserver(pObserver);
}

CInstallContext::~CInstallContext() = default;

void CInstallContext::NoteFailure(const char* pszItem, DWORD dwError)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    m_strFailedItem = pszItem;
    // An error of 0 becomes ERROR_GEN_FAILURE, so a failed run never reports 0.
    m_dwFailedError = dwError ? dwError : ERROR_GEN_FAILURE;
}

bool CInstallContext::NoteCancelThenCheckFailed()
{
    // An earlier failure stays the reported one; the cancel then adds nothing, and Cancelled()
    // stays false.
    if (CancelRequested() && !m_bFailed)
        NoteFailure("", ERROR_CANCELLED);
    return m_bFailed;
}

void CInstallContext::BeginProgress(const char* pszManifestPath, const char* pszSourceFolder)
{
    // Without an observer nothing shows the total, so the manifest is not read to compute it.
    if (m_progress.HasObserver())
        m_progress.Begin(ManifestCopyWork(pszManifestPath, pszSourceFolder).Units());
}

bool CInstallContext::CopyProgress(const char* pszPath, ULONGLONG units, bool bEnds)
{
    m_progress.Advance(pszPath, units, bEnds);
    if (m_progress.OnObserverThread())
        KeepAlive();
    else
        WaitWhilePaused();
    return !CancelRequested();
}

void CInstallContext::ShowProgress()
{
    m_progress.Flush();
}

void CInstallContext::CompleteProgress()
{
    m_progress.Complete();
}

void CInstallContext::KeepAlive()
{
    m_progress.KeepAlive();
}

void CInstallContext::Pause(bool bPause)
{
    if (bPause) {
        // The event is reset before the flag is set, and set again before the flag clears. A
        // worker that sees the flag at 1 therefore blocks while paused, and returns at once if the
        // resume has already begun.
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
        // A path outside the list's folder (RelativeToFolder gives null) still counts its bytes
        // but is not listed.
        if (const char* relative = RelativeToFolder(path, m_strPlacedFolder))
            m_pPlaced->Add(relative);
    }
}

void CInstallContext::FileFoundInPlace(const char* pszFolder, const char* pszName, ULONGLONG cbSize)
{
    FilePlaced(pszFolder, pszName, cbSize);
    // The units match those of a finished copy: the file's bytes plus kProgressPerItem, with the
    // file ended.
    if (m_progress.HasObserver())
        CopyProgress(JoinPath(pszFolder, pszName), cbSize + kProgressPerItem, true);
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
    // Decided at the first call only: a failed allocation is not retried, and every later call
    // gets the small buffer.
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
