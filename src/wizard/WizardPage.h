// The page protocol's one message beside DestroyWindow. A page is left
// through its DestroyWindow, by Back and by Next alike; a page that may
// refuse Next alone (while Back always works) answers this message, which
// the frame sends it before Next leaves it.
#pragma once
#include <windows.h>

// Sent by the frame to the page shown when Next is pressed, before the
// page is left. A page that answers nonzero has said why it stays, and
// stays; the frame's default (a page that does not handle it) is 0.
constexpr UINT kWmWizardQueryNext = WM_APP + 1;
