// Closing the running copies of the product before an installation or an
// uninstall, in the product's own time.
//
// The copies are the processes of the product's list of running copies,
// this process's own entry and this program's other processes skipped, as the list stands before the question:
// a process with an instance window, or one whose executable is the
// product's. A listed id may be stale and name another program by now
// (Windows reuses ids): such a process is left alone. A copy that starts
// after the list was read is not closed.
//
// Each copy with an instance window is asked to close (WM_CLOSE with
// wParam 1001, which tells the product that the setup program asks), so
// that it can save its work, and the program waits for the copies to end:
// up to kCloseWaitMs, and in a run that is not silent also for as long as
// a window of a copy asks the user something (a visible, enabled window of
// the process other than its instance window that has an owner or is a
// dialog box, such as its "save changes?" question): that time does not
// count. A copy that has not ended by then is terminated (exit code 0);
// one without an instance window cannot be asked and is terminated at
// once. A copy that this process may not terminate is left running.
#pragma once
#include <windows.h>

// How long the copies get to close, while nobody is asked anything.
constexpr DWORD kCloseWaitMs = 10000;

// Closes the running copies. When bAsk is set, the user is asked first
// with the copies named (their instance windows' titles): the install
// question (IDS_CLOSE_FOR_INSTALL) or the uninstall question
// (IDS_CLOSE_FOR_UNINSTALL), Yes being the default. After any answer but
// Yes nothing is closed and the result is false; an installation then
// also says that the setup was aborted (IDS_SETUP_ABORTED). True when
// there was nothing to close or the copies were closed.
bool CloseRunningCopies(bool bInstall, bool bAsk);
