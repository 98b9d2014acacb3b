#include "install/Progress.h"

#include <windows.h>
#include "app/Probes.h"
#include "app/SetupState.h"
#include "install/InstallNames.h"
#include "install/LogFormat.h"
#include "install/Manifest.h"
#include "install/Paths.h"
#include "win/Handle.h"

namespace {

CInstallObserver* g_pObserver = nullptr;
DWORD g_dwObserverThread = 0;

// The files placed so far and the last of them. Written by whichever
// thread placed a file, read by the observer's thread.
LONG g_nPlaced = 0;
LONG g_nDelivered = 0;
CRITICAL_SECTION g_lastLock;
bool g_bLockReady = false;
char g_szLastFolder[MAX_PATH];
char g_szLastName[MAX_PATH];

int CountPattern(const char* pszPattern)
{
    win::FindFile find;
    if (!find.Open(JoinPath(g_strSourceDir, pszPattern)))
        return 0;
    int count = 0;
    do {
        if (!find.IsDotEntry() && !(find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (find.Next());
    return count;
}

int CountCopyRecord(const char* pszArgument)
{
    CString source, target;
    return SplitCopyArgument(pszArgument, source, target) ? 1 : CountPattern(pszArgument);
}

void CopyName(char* pszTo, const char* pszFrom)
{
    lstrcpynA(pszTo, pszFrom ? pszFrom : "", MAX_PATH);
}

// Passes what other threads placed on to the observer.
void Deliver()
{
    LONG placed = InterlockedCompareExchange(&g_nPlaced, 0, 0);
    if (placed == g_nDelivered)
        return;
    g_nDelivered = placed;
    char folder[MAX_PATH], name[MAX_PATH];
    EnterCriticalSection(&g_lastLock);
    CopyName(folder, g_szLastFolder);
    CopyName(name, g_szLastName);
    LeaveCriticalSection(&g_lastLock);
    g_pObserver->OnFilePlaced(static_cast<int>(placed), folder, name);
}

}  // namespace

void SetInstallObserver(CInstallObserver* pObserver)
{
    if (!g_bLockReady) {
        InitializeCriticalSection(&g_lastLock);
        g_bLockReady = true;
    }
    g_pObserver = pObserver;
    g_dwObserverThread = pObserver ? GetCurrentThreadId() : 0;
    g_nPlaced = g_nDelivered = 0;
    g_szLastFolder[0] = g_szLastName[0] = 0;
}

int CountManifestCopies(const char* pszManifestPath)
{
    bool is64Bit = Is64BitWindows();
    CLogReader manifest(pszManifestPath);
    int total = 0;
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (!kind)
            continue;
        if (kind->progress == ProgressCount::CopiedFiles && CopiesOn(*kind, is64Bit))
            total += CountCopyRecord(argument);
        else if (kind->progress == ProgressCount::One)
            ++total;
    }
    return total;
}

void BeginInstallProgress(const char* pszManifestPath)
{
    if (g_pObserver)
        g_pObserver->OnInstallStart(CountManifestCopies(pszManifestPath) + 1);
}

void ReportFilePlaced(const char* pszFolder, const char* pszName)
{
    if (!g_pObserver)
        return;
    EnterCriticalSection(&g_lastLock);
    CopyName(g_szLastFolder, pszFolder);
    CopyName(g_szLastName, pszName);
    InterlockedIncrement(&g_nPlaced);
    LeaveCriticalSection(&g_lastLock);
    if (GetCurrentThreadId() == g_dwObserverThread)
        KeepInstallAlive();
}

void KeepInstallAlive()
{
    if (!g_pObserver || GetCurrentThreadId() != g_dwObserverThread)
        return;
    Deliver();
    g_pObserver->KeepAlive();
}

namespace {

// Set while the run may go on; reset while the window holds it.
HANDLE s_hRunning = nullptr;
volatile LONG s_bCancel = 0;

HANDLE RunningEvent()
{
    if (!s_hRunning) {
        HANDLE h = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        if (InterlockedCompareExchangePointer(&s_hRunning, h, nullptr) != nullptr)
            CloseHandle(h);
    }
    return s_hRunning;
}

}  // namespace

void PauseInstall(bool bPause)
{
    HANDLE h = RunningEvent();
    if (bPause)
        ResetEvent(h);
    else
        SetEvent(h);
}

void WaitWhilePaused()
{
    WaitForSingleObject(RunningEvent(), INFINITE);
}

void RequestInstallCancel()
{
    InterlockedExchange(&s_bCancel, 1);
}

bool InstallCancelRequested()
{
    return InterlockedCompareExchange(&s_bCancel, 0, 0) != 0;
}

void ResetInstallCancel()
{
    InterlockedExchange(&s_bCancel, 0);
    SetEvent(RunningEvent());
}
