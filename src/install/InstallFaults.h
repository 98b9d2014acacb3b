// The test build's faults in the installation's own changes and in its
// transaction. install_run_test compiles the engine with SETUP_TEST_FAULTS,
// and with it the fault plan (install/TransactionFaults.cpp, a unit of the
// test build alone), which the test harness arms (tests/install/
// JournalFaults.h) for the whole process. In the shipped program every
// hook below is a constant that does nothing, and nothing of the plan is
// compiled.
//
// INSTALL_FAULT("kind") before one of the installation's own changes (the
// creation of a file or folder, a new file's close, a rename, an append to the install log, a
// registry key or value written, a shortcut saved, a request to the restart
// list, operations taken off it or put back) can make the n-th of them fail
// with a chosen error without acting, or end the process at once before
// it; each passage is kept in the order of the journal's writes and
// flushes.
#pragma once
#include <windows.h>

#ifdef SETUP_TEST_FAULTS
// True when this change is the one to fail: the error is set
// (SetLastError) and the caller acts as if the change had failed with it.
// Counted across the copy workers. (When the process is to end there, it
// never returns.) The kind names the change, for the test to tell which
// kinds it failed.
bool InstallOperationFaulted(const char* pszKind);
// True when this write of records to a journal is the one to fail: half of
// the records are written and the error set; or the process ends there (a
// power loss half-way), or once the whole write is on disk.
bool JournalWriteFaulted(HANDLE hFile, const char* pData, DWORD cb);
// The error with which this step of an undo fails without acting, as a
// file held open would make it fail; 0 for none.
DWORD UndoStepFault();
// A step of a run's commit is about to be made (after its commit record is
// on disk): the process may end here.
void CommitStepReached();
// One event of the order of the journal's writes ('W'), their flushes
// ('F') and the changes ('C').
void TraceJournalEvent(char event);
#define INSTALL_FAULT(...) (InstallOperationFaulted("" __VA_ARGS__))
#define JOURNAL_WRITE_FAULTED(hFile, pData, cb) (JournalWriteFaulted(hFile, pData, cb))
#define UNDO_STEP_FAULT() (UndoStepFault())
#define COMMIT_STEP() CommitStepReached()
#define TRACE_EVENT(event) TraceJournalEvent(event)
#else
#define INSTALL_FAULT(...) (false)
#define JOURNAL_WRITE_FAULTED(hFile, pData, cb) (false)
#define UNDO_STEP_FAULT() (DWORD(0))
#define COMMIT_STEP() ((void)0)
#define TRACE_EVENT(event) ((void)0)
#endif
