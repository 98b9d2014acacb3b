// Probes that the setup run uses before it asks or installs anything. None
// reports an error: each yields an empty text or zeros when what it looks
// for is missing, and the caller decides what that means.
#pragma once
#include "framework/String.h"

// One string value of the registry (an empty name means the key's default
// value), or an empty text when the key or value is missing or the data
// does not fit in 260 bytes. The value's type is ignored; nothing in it is
// expanded.
CString ReadRegString(HKEY hRoot, const char* pszKey, const char* pszValue);

// The folder of an existing installation, without a trailing backslash, or
// empty: the vendor key's "Path", else the product's application path.
// A relative path (as "-instdir ." once stored) names no installation:
// empty.
CString FindPreviousInstallDir();

// The program-files folder without a trailing backslash.
CString GetProgramFilesDir();

// The running program's own file by a name that the program's ANSI calls
// can open (AnsiNameToOpen, common/Paths.h: short names for the components
// that the system code page cannot spell); empty when it has none. (Wine
// gives a program that was started by such a short name its long name.)
CString GetModulePath();

// The folder of GetModulePath without a trailing backslash; empty when it
// has none.
CString GetModuleDir();

// True when this 32-bit program runs on 64-bit Windows: IsWow64Process
// (g_pfnIsWow64Process) exists and reports true for the current process.
bool Is64BitWindows();

// Reads the file version of an executable into g_nVerMajor, g_nVerMinor,
// g_nVerRelease and g_nVerBuild; all four are 0 when the file is missing or
// has no version resource.
void ReadFileVersion(const char* pszPath);
