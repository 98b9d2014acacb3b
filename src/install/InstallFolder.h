// Which folders the product may be installed into. The uninstall removes
// the product folder with what the installation put there, and the mode of
// the installed uninstaller follows from its path: some folders cannot be
// uninstalled safely and are refused as install folders, on the
// destination page, for "-instdir" and by the installation run itself.
#pragma once

// True when the folder is refused: a path that contains "setup.exe" in any
// letter case (the uninstaller in it would start in install mode), or a
// folder that is, by identity (whatever the spelling), a drive's root, the
// Windows folder, a program-files folder itself (the registry's
// "ProgramFilesDir", "ProgramFilesDir (x86)" and "ProgramW6432Dir", and the
// shell's), a user profile's folder or the folder of the profiles (the
// current user's, those of the system's profile list, the default and the
// public profile), or a folder that is itself a link (a junction or
// symbolic link: the uninstall removes nothing through it). A folder that
// does not exist yet is none of those.
bool IsRefusedInstallFolder(const char* pszFolder);
