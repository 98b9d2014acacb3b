// The program's message and page texts that tests compare, each spelled
// once (the string table's texts as they stand, typos included); the
// resources test checks them against the string table by id.
#pragma once

namespace bench::texts {

inline constexpr char kSetupCaption[] = "Pictavo Setup";
inline constexpr char kAborted[] =
    "Setup of Pictavo aborted. Please close other instances of Pictavo manually, saving any editing work you "
    "have done in them, then restart this setup program.";
inline constexpr char kConfirmUninstall[] = "This will completely uninstall Pictavo 6.\nDo you want to continue?";
inline constexpr char kCancelQuestion[] = "Do you really want to cancel Pictavo setup?";
inline constexpr char kInvalidFolder[] =
    "You have entered and invalid folder name. Please correct.\nIf you want to create a new folder, select "
    "its parent folder in the list and click \"Make New Foilder\" button.";
inline constexpr char kOldVersionFolder[] =
    "Pictavo ver. 6 can not be installed into the same folder where the old version 4 or 5 is installed. "
    "Please select a different folder.";
// The first sentence, then the whole text with the maker's address.
inline constexpr char kDamagedSetupStart[] = "This setup files are damaged, installation aborted.";
inline constexpr char kDamagedSetup[] =
    "This setup files are damaged, installation aborted.\n\nPlease download the product again from "
    "http://www.quorvane.com and re-try the setup.";
inline constexpr char kPreviousCopyNote[] =
    "This folder already contains a previous copy of Pictavo 6. To upgrade or re-install that copy, please "
    "do not change the destination folder.";
inline constexpr char kUninstalled[] = "Pictavo 6 has been completely uninstalled from this computer.";
inline constexpr char kGroupTooShort[] = "Error: Please enter a valid group name, minimum 3 letters";
inline constexpr char kGroupIsStartup[] =
    "Error: Can not install shortcuts into this group, please select a different name.";
// A failed installation: the message box (the failed item and the system's
// reason fill it in), more when the undo was not complete, the last page.
inline constexpr char kInstallFailed[] = "Setup could not install Pictavo 6.\n\n%s:\n%s.";
inline constexpr char kUndoIncomplete[] =
    "\n\nSetup could not undo every change it had made: %s could not be put back (%s). Setup will try again the "
    "next time it starts.";
inline constexpr char kNotInstalled[] = "The installation of Pictavo 6 did not complete.";
inline constexpr char kNothingChanged[] = "Nothing has been changed on this computer. Press the Finish button to exit.";
inline constexpr char kNotAllUndone[] =
    "Some changes could not be undone; Setup will undo them the next time it starts. Press the Finish button to "
    "exit.";
inline constexpr char kCancelledNotUndone[] = "The installation of Pictavo 6 was cancelled.";
inline constexpr char kRecoveryFailed[] =
    "An earlier installation of Pictavo 6 was interrupted, and Setup could not undo all of its changes.\n\n%s:\n"
    "%s.\n\nPlease close the programs that use this file (restarting the computer closes them all) and start "
    "Setup again.";
inline constexpr char kRecoveryFailedCause[] =
    "An earlier installation of Pictavo 6 was interrupted, and Setup could not undo all of its changes.\n\n%s:\n"
    "%s.\n\nPlease correct this and start Setup again. If it cannot be corrected, an administrator can delete %s; "
    "Setup then no longer undoes what is left of that installation.";
// As kRecoveryFailed, for a drive or folder that is not there (%s: the item,
// the drive or folder, the journal).
inline constexpr char kRecoveryMissing[] =
    "An earlier installation of Pictavo 6 was interrupted, and Setup could not undo all of its changes.\n\n%s:\n"
    "the drive or folder %s is not there.\n\nPlease connect it and start Setup again. If it will never come back, "
    "an administrator can delete %s; Setup then no longer undoes what that installation left there.";
inline constexpr char kSetupRunning[] =
    "Another setup of Pictavo 6 is running. Please wait until it has finished, then start this setup again.";
inline constexpr char kCancelInstallQuestion[] =
    "Do you really want to cancel the installation? Setup will undo every change it has made so far.";
inline constexpr char kRestartNeeded[] =
    "Some files are in use; a restart of the computer completes the installation. Press the Finish button to "
    "exit.";
// An install folder that the setup refuses (%s: the folder).
inline constexpr char kRefusedFolder[] =
    "Pictavo 6 can not be installed into %s.\n\nA drive's root, the Windows folder, the Program Files folder, a "
    "user's profile folder, a folder whose path contains \"setup.exe\" and a folder that is a link (a junction or "
    "symbolic link) can not be uninstalled safely. Please "
    "select another folder, for example a new folder inside this one.";
// The end of an uninstall that left something (%s: what remains, one a
// line).
inline constexpr char kUninstallIncomplete[] =
    "Pictavo 6 could not be removed completely. These items remain:\n\n%s\n\nClose the programs that may use "
    "them, then start the uninstall again from the list of installed programs.";
// An uninstaller without its clean-up copy (%s: the copy or the temporary
// folder; %s: the system's reason).
inline constexpr char kCleanupCopyFailed[] =
    "Pictavo 6 can not be uninstalled: the uninstaller could not make or start its temporary copy %s.\n\n%s\n\n"
    "Nothing has been removed.";
// The end of an uninstall that left files in use to the restart.
inline constexpr char kUninstalledButRestart[] =
    "Pictavo 6 has been uninstalled from this computer. Some of its files are in use; they will be removed when "
    "you restart the computer.";
// The questions before running copies are closed (%s: one line per copy).
inline constexpr char kCloseForInstall[] =
    "Setup must close Pictavo before it installs:\n\n%s\n\nPlease save your work in Pictavo first. Setup asks "
    "Pictavo to close and waits while Pictavo asks you about unsaved work; a copy that is still open 10 seconds "
    "later is ended, and its unsaved work is lost.\n\nContinue installation?";
inline constexpr char kCloseForUninstall[] =
    "Setup must close Pictavo before it uninstalls it:\n\n%s\n\nPlease save your work in Pictavo first. Setup "
    "asks Pictavo to close and waits while Pictavo asks you about unsaved work; a copy that is still open 10 "
    "seconds later is ended, and its unsaved work is lost.\n\nContinue uninstalling?";
// An "-instdir" that cannot be used (%s: the value as received, and a
// stray word after it; %s: why).
inline constexpr char kBadInstallDir[] =
    "Pictavo 6 can not be installed into the folder given with -instdir, %s:\n\n%s.\n\nPlease start Setup "
    "again with a folder in quotes, without a backslash before the closing quote.";
// "-log FILE" that cannot be opened (%s: the file as given; %s: why).
inline constexpr char kLogNotOpened[] = "Setup can not write its log file %s:\n%s.\n\nNothing has been changed.";
// The destination page's refusal of a file (%s: its path).
inline constexpr char kDestinationIsFile[] =
    "%s is a file, not a folder. Please select a folder to install Pictavo 6 into.";
// An install folder whose path names a device (%s: the folder as given).
inline constexpr char kDeviceFolder[] =
    "Pictavo 6 can not be installed into %s.\n\nNames of devices such as CON, PRN, AUX, NUL, COM1 and LPT1, also "
    "with an extension (NUL.txt), can not be folder names in Windows. Please select another folder.";
// A program group that names a device (%s: the group as typed, trimmed).
inline constexpr char kGroupIsDevice[] =
    "Error: Can not install shortcuts into the group \"%s\": names of devices such as CON, PRN, AUX, NUL, COM1 "
    "and LPT1, also with an extension (NUL.txt), can not be folder names in Windows. Please select a different "
    "name.";
// The destination page's lines about the room on the drives (strings 140
// to 143), and the message that keeps the wizard on its page (144).
inline constexpr char kSpaceNeeded[] = "Space required: %s";
inline constexpr char kSpaceAvailable[] = "Space available on %s: %s";
inline constexpr char kSpaceNotKnown[] = "Space available on %s: not known";
inline constexpr char kSpaceShortElsewhere[] = "Not enough space on %s: %s needed, %s free.";
inline constexpr char kNotEnoughSpace[] =
    "There is not enough free space on %s to install Pictavo 6: it needs %s, and %s is available.\n\nPlease free "
    "some space on that drive and press Next again, or select another folder.";
// The agreement page's caption and the last page's texts.
inline constexpr char kAgreementCaption[] = "Please accept the License Agreement";
inline constexpr char kInstalled[] = "Pictavo 6 has been successfully installed.";
inline constexpr char kPressFinish[] = "Press the Finish button to exit this installation.";
// Texts of the pages' templates.
inline constexpr char kFolderHint[] = "To install into a different folder, Click Browse, and select another one.";
inline constexpr char kReadyText[] = "You are now ready to install Pictavo.";
inline constexpr char kReadyHint[] =
    "Press the Next button to begin the installation or the Back button to change your selections.";
inline constexpr char kInstallingText[] = "Installing Pictavo, please wait...";
// The progress window of "-passive" while it uninstalls.
inline constexpr char kRemovingText[] = "Removing Pictavo 6, please wait...";
inline constexpr char kRunAfterText[] = "&Run Pictavo";
// The label before the installing state's progress bar.
inline constexpr char kProgressLabel[] = "Installation progress:";

// The shortcuts as the installation saves them: the string table's names
// (15, 101, 102, 104) with ".lnk".
inline constexpr char kProductShortcut[] = "Pictavo 6.lnk";
inline constexpr char kHelpShortcut[] = "Pictavo 6 Help.lnk";
inline constexpr char kReadmeShortcut[] = "Read about Pictavo 6.lnk";
inline constexpr char kUninstallShortcut[] = "Uninstall Pictavo 6.lnk";
// The program group's four in the order the installation makes them: the
// name, the file of the product folder it opens, its working folder.
struct GroupShortcut {
    const char* name;
    const char* target;
    const char* workDir;
};
inline constexpr GroupShortcut kGroupShortcuts[] = {
    {kProductShortcut, "Pictavo6.exe", "%APPDATA%"},
    {kHelpShortcut, "Pictavo6Man.chm", ""},
    {kReadmeShortcut, "readme.txt", ""},
    {kUninstallShortcut, "PtvUnInst.exe", ""},
};

}  // namespace bench::texts
