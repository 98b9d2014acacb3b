// The room that the installation needs, as the wizard shows it: the
// destination page's lines (the space needed and the space free on the
// install folder's drive, and another drive that is short), and the
// message that keeps the user on a page when a drive has too little
// (install/DiskSpace.h counts; install/InstallRun.h says what for;
// wizard/SpaceWords.h puts the figures into words).
#pragma once
#include "framework/Framework.h"

// The destination page's three lines for the install type given: the
// space the installation needs, the space free on the install folder's
// drive, and the first other drive that is short (empty when none is).
void DescribeInstallSpace(bool allUsers, CString& strNeeded, CString& strAvailable, CString& strElsewhere);

// Counts again (the free space as it is now) and, when a drive has less
// room than the installation needs there, says so in a message box (the
// drive, both figures, what to do). True when every drive has room, or
// when that cannot be told.
bool ConfirmInstallSpace(bool allUsers);
