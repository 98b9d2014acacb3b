#include "install/Inflate.h"

#include <zlib.h>

// zlib's raw inflate (no header: a ZIP entry holds the bare stream), with
// its own history window; the caller's window is the output buffer.
InflateResult Inflate(const InflateInput& input, BYTE* pWindow, DWORD cbWindow,
                      bool (*emit)(void* pContext, const BYTE* pData, DWORD cb), void* pContext)
{
    z_stream z = {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return InflateResult::Damaged;
    // Chunks of at most the window less 32 KB, as the callers expect.
    const DWORD cbOut = cbWindow > 0x8000 ? cbWindow - 0x8000 : cbWindow;
    InflateResult result = InflateResult::Done;
    bool ended = false;
    for (;;) {
        if (z.avail_in == 0 && !ended) {
            int n = input.fill(input.pContext, input.pBuffer, input.cbBuffer);
            if (n < 0) {
                result = InflateResult::ReadFailed;
                break;
            }
            ended = n == 0;
            z.next_in = input.pBuffer;
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = pWindow;
        z.avail_out = cbOut;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const DWORD produced = cbOut - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            result = InflateResult::Damaged;
            break;
        }
        if (produced && !emit(pContext, pWindow, produced)) {
            result = InflateResult::Stopped;
            break;
        }
        if (rc == Z_STREAM_END)
            break;
        // No progress with the input at its end: the stream stops short.
        if (rc == Z_BUF_ERROR && ended && z.avail_in == 0 && produced == 0) {
            result = InflateResult::Damaged;
            break;
        }
    }
    inflateEnd(&z);
    return result;
}
