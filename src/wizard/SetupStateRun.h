// The installation of the setup state (common/SetupState.h): the settings
// that the engine takes (install/InstallRun.h) read from it, and what the
// engine decided stored back into it.
#pragma once
#include "install/InstallRun.h"

class CInstallContext;

// The engine's settings from the setup state (its folders and choices),
// with the shortcuts' names in the run's language, and, unless the run is
// silent, a shortcut's trouble shown in a message box at once
// (ShortcutTroubleMessage, wizard/OutcomeMessages.h); allUsers: the
// install type (the destination page counts its choice before it stores
// it; the run takes g_bAllUsers).
InstallSettings SetupStateSettings(bool allUsers);
InstallSettings SetupStateSettings();

// Keeps what the run decided in the setup state: g_bAllUsers cleared when
// the run went on for the current user, g_strGroupName the group that it
// made (the registry and the end of the run name it). A run that failed
// before it got that far changes nothing.
void KeepRunDecisions(const InstallOutcome& outcome);

// Installs the setup state in the run's context (RunInstallation), and
// keeps what the run decided (KeepRunDecisions).
InstallOutcome InstallSetupState(CInstallContext& run);
