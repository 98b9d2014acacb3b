/*
 * Builds the engine's settings from the setup state's globals and string table, runs the
 * installation with them, and writes the run's decisions back into the globals. InstallSetupState
 * takes that path: SetupStateSettings reads the state, RunInstallation installs, and
 * KeepRunDecisions updates g_bAllUsers and g_strGroupName afterwards.
 */
#include "wizard/SetupStateRun.h"

#include "common/Language.h"
#include "common/SetupState.h"
#include "framework/App.h"
#include "res/resource.h"
#include "wizard/OutcomeMessages.h"

namespace {

CString LoadText(UINT nID)
{
    CString text;
    text.LoadString(nID);
    return text;
}

// A shortcut's trouble told at once, in a box that waits for OK while the
// run waits.
void ShowShortcutTrouble(ShortcutTrouble trouble, const char*)
{
    // The second parameter is ignored; only the kind of trouble picks the message.
    AfxMessageBox(ShortcutTroubleMessage(trouble), MB_OK);
}

}  // namespace

InstallSettings SetupStateSettings(bool allUsers)
{
    InstallSettings settings;
    settings.installFolder = g_strInstallDir;
    settings.sourceFolder = g_strSourceDir;
    settings.groupName = g_strGroupName;
    settings.allUsers = allUsers;
    // The setup state holds these flags as integers; any nonzero value counts as true.
    settings.desktopIcon = g_bDesktopIcon != 0;
    settings.autoStart = g_bAutoStart != 0;
    settings.freshInstall = g_bFreshInstall != 0;
    settings.versionMajor = g_nVerMajor;
    settings.versionMinor = g_nVerMinor;
    settings.versionRelease = g_nVerRelease;
    settings.languageTag = RunLanguage().tag;
    settings.helpShortcut = LoadText(IDS_HELP_SHORTCUT);
    settings.readmeShortcut = LoadText(IDS_README_SHORTCUT);
    settings.uninstallShortcut = LoadText(IDS_UNINSTALL_SHORTCUT);
    // A run that shows no wizard ("-s", "-passive") only logs it.
    settings.shortcutTrouble = g_bSilent ? nullptr : ShowShortcutTrouble;
    return settings;
}

InstallSettings SetupStateSettings()
{
    // The run itself takes the stored install type; the destination page calls the other overload
    // to count a choice it has not stored yet.
    return SetupStateSettings(g_bAllUsers != 0);
}

void KeepRunDecisions(const InstallOutcome& outcome)
{
    // Only a fallback clears the flag; a run that kept all users leaves it as it was.
    if (outcome.allUsersFellBack)
        g_bAllUsers = 0;
    if (outcome.groupMade)
        g_strGroupName = outcome.groupName;
}

InstallOutcome InstallSetupState(CInstallContext& run)
{
    const InstallOutcome outcome = RunInstallation(SetupStateSettings(), run);
    KeepRunDecisions(outcome);
    return outcome;
}
