// The temporary folder in which a run makes a folder of its own (the
// uninstaller's clean-up copy), by a name that the program's ANSI calls can
// open, whatever characters the user's temporary folder holds.
#pragma once
#include <windows.h>
#include "framework/String.h"

// The user's temporary folder (TMP, TEMP, the profile's) by a name that
// AnsiNameToOpen (common/Paths.h) gives: its own, or its short names where
// the system code page cannot spell it (a Cyrillic or Chinese user name on
// a Western system). Where the folder is there but has no such name (a
// volume without short names), the system's, the Windows folder's
// "Temp". Other users may add to the system's folder: what a run puts
// there must be a folder that only it can have made (a fresh name, created
// new, so that nothing planted there, folder or link, is ever used) and
// that only administrators and the system may write. A user's folder that
// is not there is no reason to go elsewhere: it is returned as named (what
// is made in it fails, and says so), or, when the code page cannot spell
// it either, not at all. With a trailing backslash; empty (logged) when
// none can be had.
CString TemporaryFolderForAnsi();
