// The test build's fault in the installation's own changes: the creation
// of a file or folder, a rename, an append to the install log, a registry
// key or value written, a shortcut saved, a request to the restart list,
// operations taken off it or put back. install_run_test compiles the engine
// with SETUP_TEST_FAULTS, where INSTALL_FAULT("kind") before such a change
// can make the n-th of them fail with a chosen error without acting, or end
// the process at once before it (tests/install/JournalFaults.h), and where
// each passage is kept in the order of the journal's writes and flushes; in
// the shipped program it is the constant false, and nothing of it is
// compiled.
#pragma once

#ifdef SETUP_TEST_FAULTS
// True when this change is the one to fail: the error is set
// (SetLastError) and the caller acts as if the change had failed with it.
// Counted across the copy workers. (When the process is to end there, it
// never returns.) The kind names the change, for the test to tell which
// kinds it failed.
bool InstallOperationFaulted(const char* pszKind);
#define INSTALL_FAULT(...) (InstallOperationFaulted("" __VA_ARGS__))
#else
#define INSTALL_FAULT(...) (false)
#endif
