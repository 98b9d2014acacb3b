// The words for what an installation did and for what it refuses: the
// engine returns its outcome as values (install/InstallRun.h,
// install/InstallContext.h, install/InstallFolder.h), and the wizard and
// the start-up tell the user from them, in the run's language
// (common/Language.h) or in the language given (English for the
// diagnostics log).
#pragma once
#include <windows.h>
#include "framework/String.h"
#include "install/InstallFolder.h"
#include "install/Shortcuts.h"

struct InstallOutcome;
class CUndoOutcome;

// The message that tells the user about a failed run: what failed and the
// system's reason (a cancel: that it was cancelled), and, when the undo
// was not complete, what it could not put back and why (the drive or
// folder that is not there, when that is why).
CString InstallFailureMessage(const InstallOutcome& outcome, LANGID language = 0);

// The message that tells the user that the installation a dead process
// left could not be undone (the outcome of FinishInterruptedInstallations,
// install/Transaction.h): the item and the system's reason; the advice to
// close the programs that use it only when it is in use; the drive or
// folder that is not there; otherwise the journal that keeps the steps.
CString RecoveryFailureMessage(const CUndoOutcome& recovery, LANGID language = 0);

// The message that tells the user that the folder (as the user gave it) is
// refused as the install folder and why (InstallFolderRefusal,
// install/InstallFolder.h), in the run's language.
CString FolderRefusalMessage(FolderRefusal refusal, const char* pszFolder);

// The message that tells the user, while the run goes on, that a
// shortcut's link object did not take its target or its description
// ("SetPath failed!", "SetDescription failed!": the name of the call, in
// every language).
const char* ShortcutTroubleMessage(ShortcutTrouble trouble);
