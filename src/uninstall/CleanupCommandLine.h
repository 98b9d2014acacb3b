// The clean-up command line, with which the uninstaller starts its
// temporary copy (LaunchCleanupCopy in uninstall/Launcher.h), and the
// options of it that start-up recognises.
#pragma once
#include "framework/String.h"

// Argument 1 of a run in clean-up mode (exact case), followed by the
// uninstaller's path.
constexpr char kCleanupOption[] = "-delself";
// The silent option, recognised in any case as any argument.
constexpr char kSilentOption[] = "-s";

// <copy> -delself <uninstaller> [-s] [-log <file>]: the paths are enclosed
// in double quotes when they contain a blank or a tab; the arguments are
// joined with single blanks; "-s" is passed on for a silent uninstall, and
// the diagnostics log's full path when there is one.
CString BuildCleanupCommandLine(const char* pszCopyPath, const char* pszUninstallerPath, BOOL bSilent,
                                const char* pszLogPath = nullptr);
