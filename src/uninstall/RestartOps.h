// File operations carried out at the next start of Windows.
//
// The two schedules ask the system's delayed file operations first
// (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT) and, when that fails, add
// a line to the section "rename" of WININIT.INI in the Windows folder.
// Either way requests are carried out in the order in which they were made,
// so a deletion scheduled before a rename onto the same path makes room
// for it.
#pragma once

// The file is deleted at the next start of Windows.
void ScheduleDeleteAtRestart(const char* pszPath);

// The existing file is moved onto the new path (replacing a file there) at
// the next start of Windows.
void ScheduleRenameAtRestart(const char* pszExistingPath, const char* pszNewPath);

// True when a rename of the existing file onto the new path is waiting for
// the next start of Windows, on either road (the system's delayed operations
// or WININIT.INI). Paths are compared as full paths, without regard to
// letter case.
bool IsRenameAtRestartPending(const char* pszExistingPath, const char* pszNewPath);
