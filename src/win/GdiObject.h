// Owner of a GDI object (a bitmap, a font), deleted with DeleteObject at
// scope exit. The object must not be selected into a device context any
// more when its owner lets it go.
#pragma once
#include <windows.h>
#include "win/Owner.h"

namespace win {

template <typename T>
using GdiObject = UniqueOwner<ClosedBy<T, DeleteObject>>;

using ScopedBitmap = GdiObject<HBITMAP>;
using ScopedFont = GdiObject<HFONT>;

}  // namespace win
