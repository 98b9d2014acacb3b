// One setup at a time: a machine-wide lock that install mode, the
// uninstaller and its clean-up copy hold for their whole run, and a mark
// that tells this program's own processes (which stand in the product's
// list of running copies too) from the product's.
#pragma once
#include <windows.h>

// A run that finds the lock taken ends with kSetupBusyCode
// (common/ExitCodes.h).
#include "common/ExitCodes.h"

// Takes the lock: a named object of the machine that exists while any
// handle to it is open. False when another process holds it already (this
// process then holds nothing). The handle stays open until the process
// ends; the clean-up copy inherits it from the uninstaller
// (AllowLockInheritance), so no other setup can start in between.
bool TakeSetupLock();

// Lets the next process that this one starts with handle inheritance hold
// the lock too.
void AllowLockInheritance();
// The lock's handle in this process, or null.
HANDLE SetupLockHandle();
// Takes an inherited handle of the lock as this process's own (the clean-up
// copy's, from its uninstaller), so that ReleaseSetupLock can close it.
void AdoptSetupLock(HANDLE hLock);
// Lets go of the lock before the process ends: another setup may start
// while this one only waits for the user to read its last message.
void ReleaseSetupLock();

// Marks this process as one of this program's (a setup, an uninstaller, a
// clean-up copy) for as long as it runs.
void MarkSetupProcess();

// True when the process with this id is one of this program's (it has the
// mark of MarkSetupProcess).
bool IsSetupProcess(DWORD dwProcessId);
