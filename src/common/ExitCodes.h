// Every exit code the program ends with, in one place: the installation,
// the uninstaller and its clean-up copy, and the program's start-up. The
// codes above 112 are Windows Installer's, which deployment tools know.
#pragma once

enum ExitCode : int {
    // The run did what was asked: installed, removed, or declined by the
    // person at a question (nothing changed).
    kSucceededCode = 0,
    // The package is damaged: refused before anything changed.
    kDamagedSetupCode = 1,
    // A drive has less room than the installation needs there (the
    // system's ERROR_DISK_FULL, which deployment tools read as "disk
    // full"): refused before anything changed. The release package ends
    // with it too when its temporary folder has no room for what it
    // unpacks.
    kDiskFullCode = 112,
    // The person cancelled the installation, and it was undone.
    kInstallCancelledCode = 1602,
    // The installation failed (undone), or the uninstall left something
    // that a second run must remove.
    kInstallFailedCode = 1603,
    // An earlier installation was interrupted, and a step of its undo
    // cannot be finished yet (a file that a program holds open, a drive
    // that is not there): nothing was installed, and the next start
    // finishes that undo first. A tool may retry once the cause is gone.
    kUndoPendingCode = 1604,
    // Another setup or uninstall is running: try again later.
    kSetupBusyCode = 1618,
    // The diagnostics log of "-log" cannot be opened: nothing done.
    kLogNotOpenedCode = 1622,
    // Done, but files in use are replaced or removed at the next restart.
    kRestartNeededCode = 3010,
};
