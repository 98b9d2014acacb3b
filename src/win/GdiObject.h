// Owner of a GDI object (a bitmap, a font), deleted with DeleteObject at
// scope exit, and of the screen's device context. The object must not be selected into a device context any
// more when its owner lets it go.
#pragma once
#include <windows.h>
#include "win/Owner.h"

namespace win {

template <typename T>
using GdiObject = UniqueOwner<ClosedBy<T, DeleteObject>>;

using ScopedBitmap = GdiObject<HBITMAP>;
using ScopedFont = GdiObject<HFONT>;

// The screen's device context, as GetDC(nullptr) gives it, given back with
// ReleaseDC at scope exit.
inline void ReleaseScreenDC(HDC hDC) { ::ReleaseDC(nullptr, hDC); }
using ScreenDC = UniqueOwner<ClosedBy<HDC, ReleaseScreenDC>>;

}  // namespace win
