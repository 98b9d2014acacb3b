// How the wizard frame sits on the screen: centred on the work area of its
// monitor, and its side picture grown with the dialog font at DPIs other
// than 96 (125 to 200 %), smoothly.
#pragma once
#include <windows.h>
#include "win/GdiObject.h"

// Puts the window in the middle of the work area of its monitor; a window
// larger than the work area keeps its caption on the screen.
void CenterOnWorkArea(HWND hWnd);

// The side picture for the dialog's DPI: the bitmap is drawn for the dialog
// font at 96 DPI, and every control of the templates grows with the font by
// the ratio of the dialog base units; the picture grows by the same ratio.
// Empty when the dialog is at 96 DPI (the original serves) or on failure.
win::ScopedBitmap ScalePictureToDialog(HWND hDialog, HBITMAP hOriginal);

