/*
 * Worker threads report work through Advance, which updates the shared state under m_lock and
 * bumps m_nVersion on each change. The observer's thread calls Show, which compares m_nVersion
 * with m_nShown, throttles repeat showings, copies the state under the lock, and then calls
 * OnProgress.
 */
#include "common/ProgressMeter.h"

CProgressMeter::CProgressMeter() : m_dwObserverThread(GetCurrentThreadId())
{
    InitializeCriticalSection(&m_lock);
}

CProgressMeter::~CProgressMeter()
{
    DeleteCriticalSection(&m_lock);
}

void CProgressMeter::SetObserver(CProgressObserver* pObserver)
{
    m_pObserver = pObserver;
    m_dwObserverThread = GetCurrentThreadId();
    // A new observer has been shown nothing yet.
    m_nShown = -1;
}

void CProgressMeter::Begin(ULONGLONG total)
{
    EnterCriticalSection(&m_lock);
    m_ullTotal = total;
    m_ullDone = 0;
    m_dwItemThread = 0;
    m_szItem[0] = '\0';
    ++m_nVersion;
    LeaveCriticalSection(&m_lock);
    Show(true);
}

void CProgressMeter::Advance(const char* pszItem, ULONGLONG units, bool bItemEnds)
{
    if (!m_pObserver)
        return;
    const DWORD self = GetCurrentThreadId();
    EnterCriticalSection(&m_lock);
    bool changed = false;
    // Units beyond the total (a file copied twice, a total counted short)
    // leave the bar full, never past it.
    const ULONGLONG done = units > m_ullTotal - m_ullDone ? m_ullTotal : m_ullDone + units;
    // Comparing units with the room left cannot overflow, and since done never exceeds total, the
    // subtraction never wraps. With total 100, done 90 and units 20, 20 exceeds 10, so done
    // becomes 100.
    if (done != m_ullDone) {
        m_ullDone = done;
        changed = true;
    }
    if (pszItem && (m_dwItemThread == 0 || m_dwItemThread == self)) {
        if (lstrcmpA(m_szItem, pszItem) != 0) {
            lstrcpynA(m_szItem, pszItem, MAX_PATH);
            changed = true;
        }
        // An ended item releases the name to any thread; otherwise this thread keeps it.
        m_dwItemThread = bItemEnds ? 0 : self;
    }
    if (changed)
        ++m_nVersion;
    LeaveCriticalSection(&m_lock);
}

void CProgressMeter::KeepAlive()
{
    if (!m_pObserver || !OnObserverThread())
        return;
    Show(false);
    m_pObserver->KeepAlive();
}

void CProgressMeter::Flush()
{
    Show(true);
}

void CProgressMeter::Complete()
{
    EnterCriticalSection(&m_lock);
    if (m_ullDone != m_ullTotal) {
        m_ullDone = m_ullTotal;
        ++m_nVersion;
    }
    LeaveCriticalSection(&m_lock);
    Show(true);
}

void CProgressMeter::Show(bool bNow)
{
    if (!m_pObserver || !OnObserverThread())
        return;
    // The version is read without the lock; an unchanged state returns at once.
    if (InterlockedCompareExchange(&m_nVersion, 0, 0) == m_nShown)
        return;
    const DWORD now = GetTickCount();
    // A first showing is never delayed; unsigned subtraction survives the tick count's wrap.
    if (!bNow && m_nShown >= 0 && now - m_dwShownAt < kProgressShowIntervalMs)
        return;
    char item[MAX_PATH];
    ProgressState state;
    EnterCriticalSection(&m_lock);
    state.done = m_ullDone;
    state.total = m_ullTotal;
    lstrcpynA(item, m_szItem, MAX_PATH);
    m_nShown = m_nVersion;
    LeaveCriticalSection(&m_lock);
    state.item = item;
    m_dwShownAt = now;
    // Called outside the lock, on a local copy of the item, so workers never wait on a repaint.
    m_pObserver->OnProgress(state);
}
