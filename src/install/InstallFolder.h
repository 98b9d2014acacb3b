// Which folders the product may be installed into. A path that names a
// device of the system in one of its components (NUL, CON, COM1, ...) can
// never be a folder: every call on it reaches the device. The uninstall
// removes the product folder with what the installation put there, and the
// mode of the installed uninstaller follows from its path: some folders
// cannot be uninstalled safely. Both are refused as install folders, on
// the destination page, for "-instdir" and by the installation run itself
// (the wizard tells the user why: FolderRefusalMessage,
// wizard/OutcomeMessages.h).
#pragma once

// Why a folder is refused as the install folder.
enum class FolderRefusal {
    kNone,
    kNamesDevice,         // a component of its path names a device (PathNamesDevice, common/Paths.h)
    kUnsafeToUninstall,   // the uninstall could not remove it safely
};

// Why the folder is refused, or kNone. kNamesDevice: a component of the
// path (a folder or the last name, in any form the system reads as a device:
// "NUL", "nul.txt", "COM1 .") names a device; decided by the text alone,
// also for the full-path form the system makes of it ("\\.\NUL").
// kUnsafeToUninstall: a path that contains "setup.exe" in any letter case (the uninstaller in it would start in install mode), or a
// folder that is, by identity (whatever the spelling), a drive's root, the
// Windows folder, a program-files folder itself (the registry's
// "ProgramFilesDir", "ProgramFilesDir (x86)" and "ProgramW6432Dir", and the
// shell's), a user profile's folder or the folder of the profiles (the
// current user's, those of the system's profile list, the default and the
// public profile), or a folder that is itself a link (a junction or
// symbolic link: the uninstall removes nothing through it). A folder that
// does not exist yet is none of those.
FolderRefusal InstallFolderRefusal(const char* pszFolder);
// True when InstallFolderRefusal refuses the folder.
bool IsRefusedInstallFolder(const char* pszFolder);

// Why the folder is refused, in words for the log ("it could not be
// uninstalled safely"); empty for kNone.
const char* FolderRefusalReason(FolderRefusal refusal);
