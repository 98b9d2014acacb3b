// Progress of a long piece of work (the copies of an installation, the
// removals of an uninstall) for a window that shows it: the wizard's
// installing state, or a window that shows nothing but the progress.
//
// The work is measured in units: an item (a file) counts by its bytes plus
// kProgressPerItem, the work of making or removing it, so that the bar
// follows the bytes of large files and small files still move it. Whoever
// does the work (the run's thread or its copy workers) tells the meter
// what it has done, on any thread; the meter shows it to its observer on
// the observer's own thread only, when that thread keeps the window alive.
// The workers do, the window's thread shows.
#pragma once
#include <windows.h>

// What an item counts for beyond its bytes: about what making one file
// costs, measured against the time its bytes take.
const ULONGLONG kProgressPerItem = 64 * 1024;

// A changed state is shown no sooner than this after the state before it
// (a window repaints no faster than a person reads); a caller that keeps
// the window alive at least every few tens of milliseconds gets every
// change shown within a tenth of a second.
const DWORD kProgressShowIntervalMs = 30;

// What the window shows.
struct ProgressState {
    ULONGLONG done;     // units done, at most total
    ULONGLONG total;    // units of the whole work
    const char* item;   // the item worked on now (a full path); "" before the first
};

// A window that shows the progress. Its calls come on the thread that gave
// it to the meter.
class CProgressObserver {
public:
    // The state has changed since it was last shown (never the same state
    // twice in a row).
    virtual void OnProgress(const ProgressState& state) = 0;
    // Lets the window repaint and answer its messages without starting
    // any new action; its handlers may ask the work to stop through
    // whoever owns it.
    virtual void KeepAlive() = 0;

protected:
    ~CProgressObserver() = default;
};

class CProgressMeter {
public:
    CProgressMeter();
    ~CProgressMeter();
    CProgressMeter(const CProgressMeter&) = delete;
    CProgressMeter& operator=(const CProgressMeter&) = delete;

    // Sets (or with null removes) the observer, before the work starts or
    // after it ended; its calls come on the thread that sets it.
    void SetObserver(CProgressObserver* pObserver);
    bool HasObserver() const { return m_pObserver != nullptr; }
    // True on the observer's thread (also when there is none: the thread
    // that set it last, or that made the meter).
    bool OnObserverThread() const { return GetCurrentThreadId() == m_dwObserverThread; }

    // The observer's thread: the work to come, in units; nothing is done
    // yet. Shown at once.
    void Begin(ULONGLONG total);
    // Any thread: units more of the item (a full path) are done; bItemEnds
    // when its work has ended. The item shown is the one whose work goes
    // on: another thread's item takes its place only once it has ended, so
    // that the name stays on a large file while small ones go beside it.
    // Nothing without an observer.
    void Advance(const char* pszItem, ULONGLONG units, bool bItemEnds);
    // The observer's thread: shows the state when it changed (no sooner
    // than kProgressShowIntervalMs after the last one shown: a change not
    // shown now stays for the next call, never dropped), then lets the
    // window answer its messages. Nothing on another thread.
    void KeepAlive();
    // The observer's thread: shows a changed state now, whatever the time
    // (before a step that does not keep the window alive).
    void Flush();
    // The observer's thread: the work is done (all its units), shown now.
    void Complete();

private:
    // Passes the state on when it changed; bNow: whatever the time.
    void Show(bool bNow);

    CProgressObserver* m_pObserver = nullptr;
    DWORD m_dwObserverThread;

    // The state, written by any thread under the lock; m_nVersion counts
    // its changes.
    CRITICAL_SECTION m_lock;
    ULONGLONG m_ullTotal = 0;
    ULONGLONG m_ullDone = 0;
    volatile LONG m_nVersion = 0;
    // The thread whose item is shown while its work goes on (0: none).
    DWORD m_dwItemThread = 0;
    char m_szItem[MAX_PATH] = "";

    // The observer's thread: what it was shown last, and when.
    LONG m_nShown = -1;
    DWORD m_dwShownAt = 0;
};
