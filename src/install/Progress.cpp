#include "install/Progress.h"

#include <windows.h>
#include "common/LogFormat.h"
#include "common/Probes.h"
#include "common/SetupState.h"
#include "install/PackageArchive.h"
#include "win/Handle.h"

namespace {

CInstallObserver* s_pObserver = nullptr;
DWORD s_dwObserverThread = 0;

// The files placed so far and the last of them. Written by whichever
// thread placed a file, read by the observer's thread.
LONG s_nPlaced = 0;
LONG s_nDelivered = 0;
CRITICAL_SECTION s_lastLock;
bool s_bLockReady = false;
char s_szLastFolder[MAX_PATH];
char s_szLastName[MAX_PATH];

int CountPattern(const char* pszPattern)
{
    CPackageSearch find;
    if (!find.Open(g_strSourceDir, pszPattern))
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
    LONG placed = InterlockedCompareExchange(&s_nPlaced, 0, 0);
    if (placed == s_nDelivered)
        return;
    s_nDelivered = placed;
    char folder[MAX_PATH], name[MAX_PATH];
    EnterCriticalSection(&s_lastLock);
    CopyName(folder, s_szLastFolder);
    CopyName(name, s_szLastName);
    LeaveCriticalSection(&s_lastLock);
    s_pObserver->OnFilePlaced(static_cast<int>(placed), folder, name);
}

}  // namespace

void SetInstallObserver(CInstallObserver* pObserver)
{
    if (!s_bLockReady) {
        InitializeCriticalSection(&s_lastLock);
        s_bLockReady = true;
    }
    s_pObserver = pObserver;
    s_dwObserverThread = pObserver ? GetCurrentThreadId() : 0;
    s_nPlaced = s_nDelivered = 0;
    s_szLastFolder[0] = s_szLastName[0] = 0;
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
    if (s_pObserver)
        s_pObserver->OnInstallStart(CountManifestCopies(pszManifestPath) + 1);
}

void ReportFilePlaced(const char* pszFolder, const char* pszName)
{
    if (!s_pObserver)
        return;
    EnterCriticalSection(&s_lastLock);
    CopyName(s_szLastFolder, pszFolder);
    CopyName(s_szLastName, pszName);
    InterlockedIncrement(&s_nPlaced);
    LeaveCriticalSection(&s_lastLock);
    if (GetCurrentThreadId() == s_dwObserverThread)
        KeepInstallAlive();
}

void KeepInstallAlive()
{
    if (!s_pObserver || GetCurrentThreadId() != s_dwObserverThread)
        return;
    Deliver();
    s_pObserver->KeepAlive();
}

namespace {

// Set while the run may go on; reset while the window holds it. The flag
// says the same without a wait: under Wine even a wait on a set event is a
// request to the server, which every copy worker would make after every
// file.
HANDLE s_hRunning = nullptr;
volatile LONG s_bPaused = 0;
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
    if (bPause) {
        ResetEvent(h);
        InterlockedExchange(&s_bPaused, 1);
    } else {
        SetEvent(h);
        InterlockedExchange(&s_bPaused, 0);
    }
}

void WaitWhilePaused()
{
    // A pause that comes just after this look lets the file that follows
    // go on, as one that came while it was being copied would.
    if (InterlockedCompareExchange(&s_bPaused, 0, 0))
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
    InterlockedExchange(&s_bPaused, 0);
}
