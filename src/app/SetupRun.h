// The setup run: what install mode does once start-up has closed the
// running copies of the product.
#pragma once
#include "common/ExitCodes.h"

// Settles the setup state and installs, in this order:
//  - the folder of the registered installation (not taken over when its
//    path names a device: no installation can be there, and the log says
//    so), the source folder (the program's own), and the default folder
//    "<program files>\Pictavo 6" with g_bFreshInstall when there is no
//    registered installation;
//  - the options: "-instdir <folder>" (exact case; the last one decides),
//    "-runafter", "-allusers", "-autostart" and "-nodeskico" (any case).
//    The folder of "-instdir" becomes a full path: a relative one is taken
//    relative to the folder the user started in (the release package's
//    current folder, which it passes on in "sfxdir"; else this process's
//    own), "." and ".." components are resolved, repeated separators go,
//    and a trailing separator is dropped unless the path is a root. A
//    folder that does not exist is created by the installation (and
//    removed again when it fails). A value that cannot be a folder (none,
//    an option, an empty one, one with a quote or a wildcard, a file, a
//    path the program's ANSI calls cannot name), one followed by a word
//    that is no option (an unquoted folder with a blank), or a folder that
//    the install folder's rules refuse (InstallFolderRefusal,
//    install/InstallFolder.h: a path that names a device, a folder that
//    the uninstall could not remove safely) ends the run with
//    kInstallFailedCode, nothing changed: the log quotes what was received
//    and why, and unless silent IDS_BAD_INSTALL_DIR, or the install
//    folder's message (IDS_DEVICE_FOLDER, IDS_REFUSED_FOLDER), says it.
//    Every word that no option reads (nor start-up: "-install" first,
//    "-s", "/s" after the first word, the first "-log" and its file) is
//    ignored and named in the log;
//  - the group "Pictavo 6" and the new version (of Pictavo6.exe in the
//    source folder); over an earlier installation the version installed in
//    the registered installation's folder (wherever "-instdir" puts the new
//    one) and the new one are compared and, unless the run is silent or
//    the new one is newer, the user is asked (IDS_OLDER_VERSION or
//    IDS_SAME_VERSION) and a No ends the run declined; then "AllUsers" of the
//    vendor key ("B": all users) and the program group of the registered
//    installation's old install log's shortcuts are taken over (a group
//    that names a device is not: the log says so);
//  - a damaged setup (no version in the new Pictavo6.exe, no manifest
//    beside the program, or a manifest that ManifestProblem refuses,
//    install/ManifestCheck.h) ends the process with exit code 1, the reason
//    and the code in the log; unless silent it shows IDS_DAMAGED_SETUP and
//    opens the maker's home page first;
//  - the installation: silently (for all users when nothing was installed
//    before), or through the wizard, whose Cancel before the installation
//    ends the run declined (a cancel while it installs ends it
//    with the installation's own result);
//  - the product folder becomes the current directory; unless silent,
//    after a fresh installation or an upgrade, a page of the maker's web
//    site is opened (with the query of the product folder's HomePage.url);
//    and with g_bRunAfter the product is started; both as the signed-in
//    user (app/ShellStart.h: through the desktop's shell, or not at all
//    where none runs for the setup's desktop).
// Returns declined when the user declined or cancelled before the
// installation (nothing changed; the setup ends as a success, through the
// framework's message loop). Else the code that the setup ends with:
// kSucceededCode when the product was installed, kRestartNeededCode when
// it was installed and files in use wait for the restart,
// kInstallCancelledCode when the user cancelled it and every
// change was undone, kInstallFailedCode when the installation failed and
// was undone, or failed or was cancelled and not every change could be
// undone yet, or the "-instdir" folder was refused, kDiskFullCode when a
// silent installation found a drive without room for it before it changed
// anything (common/ExitCodes.h). (Declined is no exit code: the numbers
// of the codes stay those that deployment tools know, and a "No" is none
// of them.)
struct SetupEnd {
    bool declined;
    ExitCode code;   // kSucceededCode when declined
};
SetupEnd RunSetup();
