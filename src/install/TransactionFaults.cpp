// The test build's fault plan: which step of the process's transactions
// fails or ends the process, as the test harness arms it (tests/install/
// JournalFaults.h) for the whole process, and the hooks of
// install/InstallFaults.h that carry it out. Counted across runs until the
// harness arms it again. Compiled into the test build alone (with
// SETUP_TEST_FAULTS); the shipped program has none of it.
#ifndef SETUP_TEST_FAULTS
#error "the fault plan belongs to the test build alone"
#endif
#include "install/InstallFaults.h"

#include <windows.h>

#include "framework/String.h"

namespace {

// A step that the plan counts, and the n-th of which it acts on with the
// code given (an error, or an exit code).
struct CountedStep {
    int passed = 0;
    int at = 0;   // 0: none
    DWORD code = 0;

    void Arm(int n, DWORD dwCode)
    {
        passed = 0;
        at = n;
        code = dwCode;
    }
    bool Reached() { return ++passed == at; }
};

struct FaultPlan {
    // The n-th write of records writes half of them and fails with the
    // error given; or the process ends there, with the error as its exit
    // code, once the half is written (a power loss in the middle of the
    // write); or it ends once the whole of another write is on disk.
    int nJournalWrites = 0;
    int nJournalWriteToFail = 0;
    DWORD dwJournalWriteError = 0;
    bool bEndAtJournalWrite = false;
    int nJournalWriteToEndAfter = 0;
    // The n-th step of an undo fails with the error given, as a file held
    // open would make it.
    CountedStep undoStep;
    // The process ends at once, with the exit code given, before the n-th
    // step of a run's commit (after its commit record is on disk).
    CountedStep commitStep;
    // The n-th of the installation's own changes fails with the error
    // given, or the process ends at once before it with that exit code;
    // counted across the copy workers.
    volatile LONG nInstallOperations = 0;
    LONG nInstallOperationToFail = 0;
    DWORD dwInstallOperationError = 0;
    bool bEndBeforeInstallOperation = false;
    // The kind of the change that failed last ("" for none).
    const char* volatile pszFailedKind = "";
    // The order of the journal's writes ('W'), their flushes ('F') and the
    // changes ('C': the installation's own, and the commit's steps; 'c':
    // those of another thread than the one that asked for the order, the
    // copy workers'), while the harness keeps it.
    volatile LONG bTraceOn = 0;
    DWORD dwTraceThread = 0;
    volatile LONG nTrace = 0;
    char trace[1 << 16];
};
FaultPlan s_faults;

}  // namespace

void TraceJournalEvent(char event)
{
    if (!s_faults.bTraceOn)
        return;
    const LONG at = InterlockedIncrement(&s_faults.nTrace) - 1;
    if (at < static_cast<LONG>(sizeof s_faults.trace))
        s_faults.trace[at] = event;
}

bool JournalWriteFaulted(HANDLE hFile, const char* pData, DWORD cb)
{
    DWORD written = 0;
    if (++s_faults.nJournalWrites == s_faults.nJournalWriteToFail) {
        WriteFile(hFile, pData, cb / 2, &written, nullptr);
        if (s_faults.bEndAtJournalWrite)
            TerminateProcess(GetCurrentProcess(), s_faults.dwJournalWriteError);
        SetLastError(s_faults.dwJournalWriteError);
        return true;
    }
    if (s_faults.nJournalWrites == s_faults.nJournalWriteToEndAfter) {
        WriteFile(hFile, pData, cb, &written, nullptr);
        FlushFileBuffers(hFile);
        TerminateProcess(GetCurrentProcess(), s_faults.dwJournalWriteError);
    }
    return false;
}

DWORD UndoStepFault()
{
    return s_faults.undoStep.Reached() ? s_faults.undoStep.code : 0;
}

void CommitStepReached()
{
    TraceJournalEvent('C');
    if (s_faults.commitStep.Reached())
        TerminateProcess(GetCurrentProcess(), s_faults.commitStep.code);
}

// The harness's side (tests/install/JournalFaults.h).

void FailJournalWrite(int nWrite, DWORD dwError)
{
    s_faults.nJournalWrites = 0;
    s_faults.nJournalWriteToFail = nWrite;
    s_faults.dwJournalWriteError = dwError;
    s_faults.bEndAtJournalWrite = false;
    s_faults.nJournalWriteToEndAfter = 0;
}

void EndAtJournalWrite(int nWrite, DWORD dwExitCode)
{
    FailJournalWrite(nWrite, dwExitCode);
    s_faults.bEndAtJournalWrite = true;
}

void EndAfterJournalWrite(int nWrite, DWORD dwExitCode)
{
    FailJournalWrite(0, dwExitCode);
    s_faults.nJournalWriteToEndAfter = nWrite;
}

int JournalWritesSoFar()
{
    return s_faults.nJournalWrites;
}

void FailUndoStep(int nStep, DWORD dwError) { s_faults.undoStep.Arm(nStep, dwError); }
int UndoStepsSoFar() { return s_faults.undoStep.passed; }

void EndBeforeCommitStep(int nStep, DWORD dwExitCode) { s_faults.commitStep.Arm(nStep, dwExitCode); }
int CommitStepsSoFar() { return s_faults.commitStep.passed; }

bool InstallOperationFaulted(const char* pszKind)
{
    TraceJournalEvent(GetCurrentThreadId() == s_faults.dwTraceThread ? 'C' : 'c');
    if (InterlockedIncrement(&s_faults.nInstallOperations) != s_faults.nInstallOperationToFail)
        return false;
    if (s_faults.bEndBeforeInstallOperation)
        TerminateProcess(GetCurrentProcess(), s_faults.dwInstallOperationError);
    s_faults.pszFailedKind = pszKind;
    SetLastError(s_faults.dwInstallOperationError);
    return true;
}

const char* FailedInstallOperationKind()
{
    return s_faults.pszFailedKind;
}

void TraceJournalOrder(bool bOn)
{
    s_faults.bTraceOn = 0;
    InterlockedExchange(&s_faults.nTrace, 0);
    s_faults.dwTraceThread = GetCurrentThreadId();
    s_faults.bTraceOn = bOn;
}

CString JournalOrderTrace()
{
    const LONG n = s_faults.nTrace;
    const LONG room = static_cast<LONG>(sizeof s_faults.trace);
    return CString(s_faults.trace, static_cast<int>(n < room ? n : room));
}

void FailInstallOperation(int nOperation, DWORD dwError)
{
    s_faults.nInstallOperationToFail = 0;
    InterlockedExchange(&s_faults.nInstallOperations, 0);
    s_faults.dwInstallOperationError = dwError;
    s_faults.bEndBeforeInstallOperation = false;
    s_faults.pszFailedKind = "";
    s_faults.nInstallOperationToFail = nOperation;
}

void EndBeforeInstallOperation(int nOperation, DWORD dwExitCode)
{
    FailInstallOperation(0, 0);
    s_faults.dwInstallOperationError = dwExitCode;
    s_faults.bEndBeforeInstallOperation = true;
    s_faults.nInstallOperationToFail = nOperation;
}

int InstallOperationsSoFar()
{
    return static_cast<int>(s_faults.nInstallOperations);
}
