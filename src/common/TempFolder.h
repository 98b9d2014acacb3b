// The temporary folder in which a run makes a folder of its own (the
// uninstaller's clean-up copy), by a name that the program's ANSI calls can
// open, whatever characters the user's temporary folder holds.
#pragma once
#include <windows.h>
#include "framework/String.h"

// The user's temporary folder (TMP, TEMP, the profile's) when it is there
// and AnsiNameToOpen (common/Paths.h) names it; else the system's, the
// Windows folder's "Temp", by the same rule. The user's folder may be named
// in characters that the system code page lacks (a Cyrillic or Chinese user
// name on a Western system) on a volume without short names, or be missing.
// Other users may add to the system's folder: what a run puts there must be
// a folder that only it can have made (a fresh name, created new, so that
// nothing planted there, folder or link, is ever used) and that only
// administrators and the system may write. With a trailing backslash;
// empty (logged) when neither can be had.
CString TemporaryFolderForAnsi();
