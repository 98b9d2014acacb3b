// The fault of the test build in the journal's writes: install_run_test
// compiles the transaction with SETUP_TEST_FAULTS, which the shipped
// program never does.
#pragma once
#include <windows.h>
#include "framework/String.h"

// From now on, the nWrite-th write of records to a journal (counted from 1;
// 0: none) writes half of them and fails with dwError.
void FailJournalWrite(int nWrite, DWORD dwError);
// From now on, the nWrite-th write of records writes half of them and the
// process ends at once with dwExitCode (a power loss half-way through it).
void EndAtJournalWrite(int nWrite, DWORD dwExitCode);
// From now on, the process ends at once with dwExitCode once the nWrite-th
// write of records is on disk whole.
void EndAfterJournalWrite(int nWrite, DWORD dwExitCode);
// The writes of records since the last FailJournalWrite.
int JournalWritesSoFar();

// From now on, the nStep-th step of an undo (counted from 1 over the
// records that have an undo, last first; 0: none) fails with dwError
// without acting, as a file held open would make it fail.
void FailUndoStep(int nStep, DWORD dwError);
// The undo steps since the last FailUndoStep.
int UndoStepsSoFar();

// From now on, the process ends at once, with dwExitCode, before the
// nStep-th step of a run's commit (counted from 1; 0: none), once its
// commit record is on disk: the deletion of a kept file (or of all of them
// at once on the copy workers), the removal of a folder, the deletion of
// the journal.
void EndBeforeCommitStep(int nStep, DWORD dwExitCode);
// The commit steps since the last EndBeforeCommitStep.
int CommitStepsSoFar();

// From now on, the nOperation-th of the installation's own changes
// (install/InstallFaults.h: a file or folder created, a file stamped or
// closed, a rename, an append to the install log, the list of placed
// files, a shortcut, a registry key or value, a request to the restart
// list, operations taken off it or put back; counted from 1, 0: none)
// fails with dwError without acting.
void FailInstallOperation(int nOperation, DWORD dwError);
// From now on, the process ends at once, with dwExitCode, before the
// nOperation-th of the installation's own changes (as a killed setup or a
// power loss would leave it: no undo).
void EndBeforeInstallOperation(int nOperation, DWORD dwExitCode);
// The installation's own changes since the last FailInstallOperation.
int InstallOperationsSoFar();
// The kind of the change that the last FailInstallOperation made fail
// (as INSTALL_FAULT names it), or "" while none did.
const char* FailedInstallOperationKind();

// Keeps (bOn) the order of the journal's writes, their flushes and the
// changes from now on, from empty; or stops keeping it.
void TraceJournalOrder(bool bOn);
// That order: 'W' a write of records to the journal (begun), 'F' its flush
// to the disk (done), 'C' a change (one of the installation's own, or a
// step of the commit).
CString JournalOrderTrace();
