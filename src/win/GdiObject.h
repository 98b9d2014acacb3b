// Owner of a GDI object (a bitmap, a font), deleted with DeleteObject at
// scope exit. The object must not be selected into a device context any
// more when its owner lets it go.
#pragma once
#include <windows.h>
#include "win/Handle.h"

namespace win {

template <typename T>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(T h) : m_h(h) {}
    ~GdiObject() { Reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& o) noexcept : m_h(o.Release()) {}
    GdiObject& operator=(GdiObject&& o) noexcept { Reset(o.Release()); return *this; }

    T Get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    T Release() { T h = m_h; m_h = nullptr; return h; }
    // Takes h; the object held until now is deleted, unless it is h itself.
    void Reset(T h = nullptr) {
        if (h == m_h)
            return;
        if (m_h) {
            PreserveLastError keep;
            DeleteObject(m_h);
        }
        m_h = h;
    }
private:
    T m_h = nullptr;
};

using ScopedBitmap = GdiObject<HBITMAP>;
using ScopedFont = GdiObject<HFONT>;

}  // namespace win
