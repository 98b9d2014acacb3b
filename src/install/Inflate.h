// Inflating a raw deflate stream (RFC 1951), as a ZIP archive's deflated
// files hold them: the setup reads the payload straight from the release
// package's archive. zlib does the work (Debian's zlib for MinGW-w64,
// linked statically, as the package's own program links it).
#pragma once
#include <windows.h>

// Where the packed bytes come from: fill puts up to cb of the next bytes
// into buf and returns how many (0: the stream's data has ended), or -1
// when they cannot be read.
struct InflateInput {
    int (*fill)(void* pContext, BYTE* pBuffer, DWORD cb);
    void* pContext;
    BYTE* pBuffer;   // the input buffer the bytes are read into
    DWORD cbBuffer;
};

enum class InflateResult {
    Done,        // the stream ended properly (its last block)
    Damaged,     // not a valid stream, or it ends early
    ReadFailed,  // fill failed
    Stopped,     // emit asked to stop
};

// Inflates the stream, handing the output in order to emit (which returns
// false to stop) in chunks of at most cbWindow - 32 KB bytes, which the
// window (at least 64 KB) holds; zlib keeps the history of its own.
InflateResult Inflate(const InflateInput& input, BYTE* pWindow, DWORD cbWindow,
                      bool (*emit)(void* pContext, const BYTE* pData, DWORD cb), void* pContext);
