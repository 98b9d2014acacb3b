// Starting what the setup opens for the person at its end (the installed
// product, a page of the vendor's web site) with the person's own rights.
//
// The setup runs with administrator rights; a program it started itself
// would have them too: a product that runs elevated (drag and drop from
// Explorer fails, its settings go where an elevated process writes them),
// a web browser that runs elevated or as the system account. So an
// elevated setup asks the desktop's shell of its own desktop to start
// them, the way Explorer starts a program that the person double-clicks:
// the shell's window list (IShellWindows::FindWindowSW with SWC_DESKTOP),
// the desktop view's automation object (IShellFolderViewDual) and its
// application object's IShellDispatch2::ShellExecute. The program then
// runs as a child of the shell's process, with the signed-in user's rights.
// Where no shell runs for the setup's desktop (a service, a deployment
// tool's session under the system account, a window station of its own),
// nothing is started: there is no person to show it to, and what started
// would run with the setup's rights.
#pragma once

// Opens the file (a program, started in the folder; or a web address, with
// no folder) for the signed-in user: through the desktop's shell when this
// process runs elevated, else directly with the process's own rights (they
// are the user's). pszWhat names it in the diagnostics log, which says how
// it was started or why it was not. True when it was handed to the shell
// (or started directly); false when nothing was started.
bool StartForSignedInUser(const char* pszFile, const char* pszFolder, const char* pszWhat);
