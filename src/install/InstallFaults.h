// The test build's fault in the installation's own changes: the creation
// of a file, a rename, a registry value written, a request to the restart
// list. install_run_test compiles the engine with SETUP_TEST_FAULTS, where
// INSTALL_FAULT() before such a change can make the n-th of them fail with
// a chosen error without acting, or end the process at once before it
// (tests/install/JournalFaults.h); in the shipped program it is the
// constant false, and nothing of it is compiled.
#pragma once

#ifdef SETUP_TEST_FAULTS
// True when this change is the one to fail: the error is set
// (SetLastError) and the caller acts as if the change had failed with it.
// Counted across the copy workers. (When the process is to end there, it
// never returns.)
bool InstallOperationFaulted();
#define INSTALL_FAULT() (InstallOperationFaulted())
#else
#define INSTALL_FAULT() (false)
#endif
