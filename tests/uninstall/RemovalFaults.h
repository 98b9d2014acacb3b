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
// The removal operations since the last FailRemovalOperation.
int RemovalOperationsSoFar();
