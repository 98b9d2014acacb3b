// The messages that wait for the user-interface thread while a run holds
// it (the installation, the uninstall of "-passive"), handled as the modal
// loop would handle them: the keys of the dialog through its dialog
// manager, a WM_QUIT posted again for the loop that ends on it.
#pragma once
#include <windows.h>

// Handles the messages waiting for this thread; input reaches the
// dialog's handlers, which know that the run goes on.
void PumpWaitingMessages(HWND hDialog);
