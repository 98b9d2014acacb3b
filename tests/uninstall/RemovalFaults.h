// The fault of the test build in the uninstall's removal operations:
// uninstallrun_test compiles the removal, the restart list and the registry
// clean-up with SETUP_TEST_FAULTS, which the shipped program never does.
#pragma once
#include <windows.h>

// From now on, the nOperation-th removal operation (counted from 1; 0:
// none) fails with dwError without acting.
void FailRemovalOperation(int nOperation, DWORD dwError);
// From now on, the process ends at once, with dwExitCode, before the
// nOperation-th removal operation (as a killed uninstall would).
void EndBeforeRemovalOperation(int nOperation, DWORD dwExitCode);
// From now on, the nOperation-th removal operation, when it is a deletion
// (of a file, link or folder), is reported done without acting, as a
// system does that accepts a deletion and does not carry it out; any other
// operation acts. A seam for what Wine does only as a user without rights.
void AcceptRemovalDeletionOnly(int nOperation);
// The removal operations since the last FailRemovalOperation.
int RemovalOperationsSoFar();
