#include "wizard/MessagePump.h"

void PumpWaitingMessages(HWND hDialog)
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // For the modal loop, which ends on it.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // Escape and Enter go through the dialog manager as in the modal
        // loop: they reach the dialog's OnCancel and OnOK.
        if (::IsDialogMessageA(hDialog, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}
