#include "wizard/FrameLayout.h"

#include "win/HeapBuffer.h"

namespace {

// One colour channel of a 32-bit pixel.
inline int Channel(DWORD pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// A copy of the bitmap at another size, each pixel interpolated between the
// four nearest source pixels. Empty on failure. Smooth at the sizes of 125 to 200 %, where a stretch that repeats pixels
// would show steps. (The pixels lie in heap buffers: the C++ library's
// containers would bring its exception support into the program.)
win::ScopedBitmap CreateScaledBitmap(HBITMAP hSource, int cx, int cy)
{
    BITMAP bm;
    if (!::GetObjectA(hSource, sizeof bm, &bm) || cx <= 0 || cy <= 0)
        return {};
    const int sw = bm.bmWidth, sh = bm.bmHeight;

    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = sw;
    bi.bmiHeader.biHeight = -sh;   // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    win::HeapBuffer<DWORD> srcPixels(static_cast<size_t>(sw) * sh);
    if (!srcPixels)
        return {};
    const DWORD* src = srcPixels.Get();
    win::ScreenDC screen(::GetDC(nullptr));
    int rows = ::GetDIBits(screen.Get(), hSource, 0, sh, srcPixels.Get(), &bi, DIB_RGB_COLORS);
    if (rows != sh)
        return {};

    // Source positions in 1/256 pixel, pixel centres mapped onto pixel
    // centres.
    win::HeapBuffer<DWORD> dstPixels(static_cast<size_t>(cx) * cy);
    if (!dstPixels)
        return {};
    DWORD* dst = dstPixels.Get();
    for (int y = 0; y < cy; ++y) {
        int fy = ((2 * y + 1) * sh * 128) / cy - 128;
        if (fy < 0)
            fy = 0;
        int y0 = fy >> 8, wy = fy & 0xFF;
        int y1 = y0 + 1 < sh ? y0 + 1 : y0;
        for (int x = 0; x < cx; ++x) {
            int fx = ((2 * x + 1) * sw * 128) / cx - 128;
            if (fx < 0)
                fx = 0;
            int x0 = fx >> 8, wx = fx & 0xFF;
            int x1 = x0 + 1 < sw ? x0 + 1 : x0;
            DWORD p00 = src[y0 * sw + x0], p01 = src[y0 * sw + x1];
            DWORD p10 = src[y1 * sw + x0], p11 = src[y1 * sw + x1];
            DWORD out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int top = Channel(p00, shift) * (256 - wx) + Channel(p01, shift) * wx;
                int bottom = Channel(p10, shift) * (256 - wx) + Channel(p11, shift) * wx;
                int v = (top * (256 - wy) + bottom * wy + 32768) >> 16;
                out |= static_cast<DWORD>(v) << shift;
            }
            dst[static_cast<size_t>(y) * cx + x] = out;
        }
    }

    // 24 bits: a 32-bit bitmap would make the static look for transparency.
    BITMAPINFO out = {};
    out.bmiHeader = bi.bmiHeader;
    out.bmiHeader.biWidth = cx;
    out.bmiHeader.biHeight = -cy;
    out.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    win::ScopedBitmap scaled(::CreateDIBSection(nullptr, &out, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!scaled)
        return {};
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;
    rows = ::SetDIBits(screen.Get(), scaled.Get(), 0, cy, dst, &bi, DIB_RGB_COLORS);
    if (rows != cy)
        return {};
    return scaled;
}


}  // namespace

void CenterOnWorkArea(HWND hWnd)
{
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (!::GetMonitorInfoA(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &mi))
        return;
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    const RECT& work = mi.rcWork;
    int x = work.left + ((work.right - work.left) - (rc.right - rc.left)) / 2;
    int y = work.top + ((work.bottom - work.top) - (rc.bottom - rc.top)) / 2;
    // A frame larger than the work area keeps its caption on the screen.
    if (x < work.left)
        x = work.left;
    if (y < work.top)
        y = work.top;
    ::SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

win::ScopedBitmap ScalePictureToDialog(HWND hDialog, HBITMAP hOriginal)
{
    // The bitmap is drawn for the dialog font at 96 DPI, where the static
    // takes the bitmap's own size. At another DPI the font, and with it
    // every control of the templates, grows by the ratio of the dialog base
    // units; the picture grows by the same ratio.
    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageA(hDialog, WM_GETFONT, 0, 0));
    LOGFONTA lf;
    if (!hFont || !::GetObjectA(hFont, sizeof lf, &lf))
        return {};
    win::ScreenDC screen(::GetDC(nullptr));
    const int dpi = ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
    const int points = ::MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, dpi);
    lf.lfHeight = -::MulDiv(points, 96, 72);
    lf.lfWidth = 0;
    SIZE base96 = {0, 0};
    if (win::ScopedFont font96{::CreateFontIndirectA(&lf)}) {
        // Dialog base units: the average width of the letters, rounded,
        // and the font's height. The font is deselected before its owner
        // deletes it.
        HGDIOBJ hOld = ::SelectObject(screen.Get(), font96.Get());
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        SIZE extent;
        TEXTMETRICA tm;
        if (::GetTextExtentPoint32A(screen.Get(), kLetters, 52, &extent) && ::GetTextMetricsA(screen.Get(), &tm))
            base96 = {(extent.cx / 26 + 1) / 2, tm.tmHeight};
        ::SelectObject(screen.Get(), hOld);
    }
    screen.Reset();
    RECT now = {0, 0, 4, 8};   // one base unit each way
    ::MapDialogRect(hDialog, &now);
    if (base96.cx <= 0 || base96.cy <= 0 || (now.right == base96.cx && now.bottom == base96.cy))
        return {};

    BITMAP bm;
    if (!hOriginal || !::GetObjectA(hOriginal, sizeof bm, &bm))
        return {};
    return CreateScaledBitmap(hOriginal, ::MulDiv(bm.bmWidth, now.right, base96.cx),
                              ::MulDiv(bm.bmHeight, now.bottom, base96.cy));
}
