// The fault of the test build in the journal's writes: install_run_test
// compiles the transaction with SETUP_TEST_FAULTS, which the shipped
// program never does.
#pragma once
#include <windows.h>

// From now on, the nWrite-th write of records to a journal (counted from 1;
// 0: none) writes half of them and fails with dwError.
void FailJournalWrite(int nWrite, DWORD dwError);
// The writes of records since the last FailJournalWrite.
int JournalWritesSoFar();
