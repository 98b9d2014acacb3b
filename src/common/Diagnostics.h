// The diagnostics log that "-log FILE" asks for: a plain-text account of
// the run for an administrator (the program's version, the options and
// folders of the run, each step, each item made or removed, each failure
// with the system's text, the undo, the exit code). Without the option
// nothing is written, and every call here does nothing.
#pragma once
#include <windows.h>
#include "framework/String.h"

// Opens the log for the rest of the process, appending to a file that is
// there. The path is resolved with the system's wide-character calls, so
// that a start folder whose name the system code page cannot spell works.
// False (with the system's error code as the last error) when the log
// cannot be opened: the setup then ends before it changes anything.
bool OpenDiagnosticsLog(const char* pszPath);
// Ends the log: nothing more is written until it is opened again.
void CloseDiagnosticsLog();
bool DiagnosticsOn();
// The log's full path in the system code page (its short name when the
// code page cannot spell it), or empty.
const char* DiagnosticsLogPath();

// One line, formatted as printf does, after the time. Each line is written
// at once, so that a run that is killed leaves what it logged so far.
void Diag(const char* pszFormat, ...);
// A failure: what was being done, the item, and the system's text for the
// error code.
void DiagFailure(const char* pszWhat, const char* pszItem, DWORD dwError);

