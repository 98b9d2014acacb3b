// File operations carried out at the next start of Windows.
//
// The two schedules ask the system's delayed file operations first
// (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT) and, when that fails, add
// a line to the section "rename" of WININIT.INI in the Windows folder.
// Either way requests are carried out in the order in which they were made,
// so a deletion scheduled before a rename onto the same path makes room
// for it.
#pragma once
#include "framework/String.h"

// The file is deleted at the next start of Windows.
void ScheduleDeleteAtRestart(const char* pszPath);

// The existing file is moved onto the new path (replacing a file there) at
// the next start of Windows.
void ScheduleRenameAtRestart(const char* pszExistingPath, const char* pszNewPath);

// The file that a rename waiting for the next start of Windows will move
// onto the path (the last such request, on either road), or an empty text
// when none will. The path is compared as a full path, without regard to
// letter case.
CString PendingRenameOnto(const char* pszNewPath);

// True when any rename (not a deletion) waits for the next start of
// Windows, on either road (the system's delayed operations or WININIT.INI):
// a quick test before asking PendingRenameOnto about many files.
bool AnyRenameAtRestartPending();

// Takes back a request made by ScheduleDeleteAtRestart (null new path) or
// ScheduleRenameAtRestart, on either road: the last matching request is
// removed and the others keep their order. Paths are compared as full
// paths, without regard to letter case. True when there is no such request
// any more (also when there was none); false when the list cannot be
// written.
bool CancelAtRestart(const char* pszExistingPath, const char* pszNewPath);
