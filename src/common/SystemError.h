// The system's own words for an error code, for the messages and the
// diagnostics log.
#pragma once
#include <windows.h>
#include "framework/String.h"

// The system's text for an error code, without its line end; "error N"
// when the system has none.
CString SystemErrorText(DWORD dwError);
