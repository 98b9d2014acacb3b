// The desktop's shell of the test prefix: Wine's explorer.exe, which owns
// the desktop window and serves the shell's list of windows, through which
// a program has the shell start another one as the signed-in user.
#pragma once
#include <windows.h>

namespace bench {

// Waits until the shell's list of windows has the interactive desktop's
// window (Wine starts the shell with the desktop window, and may be
// starting it now) and returns the shell's process id; throws Error when
// it does not come before the deadline (0: ProcessTimeout()).
DWORD WaitForDesktopShell(DWORD timeoutMs = 0);

}  // namespace bench
