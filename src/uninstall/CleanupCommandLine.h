// The clean-up command line, with which the uninstaller starts its
// temporary copy (LaunchCleanupCopy in uninstall/Launcher.h); its options
// are those of common/CommandLine.h.
#pragma once
#include "framework/String.h"

// <copy> -delself <uninstaller> [-s] [-log <file>] [-lang <tag>]: the paths
// are enclosed in double quotes when they contain a blank or a tab; the
// arguments are joined with single blanks; "-s" is passed on for a silent
// uninstall, the diagnostics log's full path when there is one, and the
// language that the uninstaller speaks, so that its copy speaks it too.
CString BuildCleanupCommandLine(const char* pszCopyPath, const char* pszUninstallerPath, BOOL bSilent,
                                const char* pszLogPath = nullptr, const char* pszLanguage = nullptr);
