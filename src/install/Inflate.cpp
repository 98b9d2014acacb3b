#include "install/Inflate.h"

#include <string.h>

namespace {

const int kMaxBits = 15;
// Codes up to this length decode with one look-up; longer ones bit by bit.
const int kFastBits = 10;
const DWORD kHistory = 32768;
const int kMaxMatch = 258;

// A canonical Huffman code: the symbols by code length, and the look-up of
// the short codes (symbol | length << 9; 0: a longer code).
struct Huffman {
    WORD fast[1 << kFastBits];
    WORD count[kMaxBits + 1];
    WORD symbol[288];
};

// False for lengths that are no prefix code (more codes of a length than
// there is room for).
bool Build(Huffman& h, const BYTE* lengths, int n)
{
    memset(h.count, 0, sizeof h.count);
    for (int i = 0; i < n; ++i)
        ++h.count[lengths[i]];
    h.count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0)
            return false;
    }
    WORD offset[kMaxBits + 2] = {};
    WORD next[kMaxBits + 1] = {};
    int code = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        offset[len + 1] = static_cast<WORD>(offset[len] + h.count[len]);
        code = (code + h.count[len - 1]) << 1;
        next[len] = static_cast<WORD>(code);
    }
    memset(h.fast, 0, sizeof h.fast);
    for (int sym = 0; sym < n; ++sym) {
        const int len = lengths[sym];
        if (!len)
            continue;
        h.symbol[offset[len]++] = static_cast<WORD>(sym);
        const int c = next[len]++;
        if (len > kFastBits)
            continue;
        // Codes come most significant bit first; the stream's bits least
        // significant first.
        int reversed = 0;
        for (int b = 0; b < len; ++b)
            reversed |= ((c >> b) & 1) << (len - 1 - b);
        for (int r = reversed; r < (1 << kFastBits); r += 1 << len)
            h.fast[r] = static_cast<WORD>(sym | len << 9);
    }
    return true;
}

const WORD kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const BYTE kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const WORD kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const BYTE kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const BYTE kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

class Inflater {
public:
    Inflater(const InflateInput& input, BYTE* window, DWORD cbWindow,
             bool (*emit)(void*, const BYTE*, DWORD), void* context)
        : in_(input), window_(window), cbWindow_(cbWindow), emit_(emit), context_(context)
    {
    }

    InflateResult Run()
    {
        bool last = false;
        while (!last) {
            last = Bits(1) != 0;
            const DWORD type = Bits(2);
            bool ok = type == 0 ? Stored() : type == 1 ? Fixed() : type == 2 ? Dynamic() : false;
            if (failed_ != InflateResult::Done)
                return failed_;
            if (!ok || Overrun())
                return InflateResult::Damaged;
        }
        if (!Flush())
            return InflateResult::Stopped;
        return InflateResult::Done;
    }

private:
    // The bits come from a 64-bit buffer, refilled a byte at a time. Past
    // the end of the stream's data zeros come in, counted: a stream that
    // uses them ends early.
    void Refill()
    {
        // Eight bytes at once where the buffer has them: the bytes past the
        // whole ones taken land above bitCount_, where the next refill puts
        // the same bytes again.
        if (got_ - at_ >= 8) {
            ULONGLONG next;
            memcpy(&next, in_.pBuffer + at_, 8);
            bits_ |= next << bitCount_;
            const int bytes = (63 - bitCount_) >> 3;
            at_ += static_cast<DWORD>(bytes);
            bitCount_ += 8 * bytes;
            return;
        }
        while (bitCount_ <= 56) {
            if (at_ == got_) {
                if (ended_ || failed_ != InflateResult::Done) {
                    ++padding_;
                    bitCount_ += 8;
                    continue;
                }
                const int n = in_.fill(in_.pContext, in_.pBuffer, in_.cbBuffer);
                if (n < 0)
                    failed_ = InflateResult::ReadFailed;
                if (n <= 0) {
                    ended_ = true;
                    continue;
                }
                at_ = 0;
                got_ = static_cast<DWORD>(n);
            }
            bits_ |= static_cast<ULONGLONG>(in_.pBuffer[at_++]) << bitCount_;
            bitCount_ += 8;
        }
    }
    DWORD Bits(int n)
    {
        if (bitCount_ < n)
            Refill();
        const DWORD v = static_cast<DWORD>(bits_ & ((1ull << n) - 1));
        bits_ >>= n;
        bitCount_ -= n;
        return v;
    }
    bool Overrun() const { return bitCount_ < 8 * padding_; }

    int Decode(const Huffman& h)
    {
        if (bitCount_ < kMaxBits)
            Refill();
        const WORD e = h.fast[bits_ & ((1u << kFastBits) - 1)];
        if (e) {
            bits_ >>= e >> 9;
            bitCount_ -= e >> 9;
            return e & 0x1FF;
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            code |= static_cast<int>((bits_ >> (len - 1)) & 1);
            const int count = h.count[len];
            if (code - count < first) {
                bits_ >>= len;
                bitCount_ -= len;
                return h.symbol[index + (code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    // Hands the output not yet handed on to emit and keeps the history.
    bool Flush()
    {
        if (pos_ > emitted_ && !emit_(context_, window_ + emitted_, pos_ - emitted_)) {
            failed_ = InflateResult::Stopped;
            return false;
        }
        emitted_ = pos_;
        return true;
    }
    bool Room(DWORD n)
    {
        if (pos_ + n <= cbWindow_)
            return true;
        if (!Flush())
            return false;
        memmove(window_, window_ + pos_ - kHistory, kHistory);
        pos_ = emitted_ = kHistory;
        return true;
    }

    bool Stored()
    {
        Bits(bitCount_ & 7);
        const DWORD len = Bits(16), nlen = Bits(16);
        if ((len ^ 0xFFFF) != nlen)
            return false;
        for (DWORD i = 0; i < len; ++i) {
            if (!Room(1))
                return false;
            window_[pos_++] = static_cast<BYTE>(Bits(8));
        }
        total_ += len;
        return true;
    }

    bool Codes(const Huffman& lit, const Huffman& dist)
    {
        for (;;) {
            if (!Room(kMaxMatch) || Overrun())
                return false;
            const int sym = Decode(lit);
            if (sym < 0)
                return false;
            if (sym < 256) {
                window_[pos_++] = static_cast<BYTE>(sym);
                ++total_;
                continue;
            }
            if (sym == 256)
                return true;
            if (sym > 285)
                return false;
            const DWORD len = kLengthBase[sym - 257] + Bits(kLengthExtra[sym - 257]);
            const int d = Decode(dist);
            if (d < 0 || d > 29)
                return false;
            const DWORD distance = kDistanceBase[d] + Bits(kDistanceExtra[d]);
            if (distance > total_)
                return false;
            BYTE* to = window_ + pos_;
            const BYTE* from = to - distance;
            for (DWORD i = 0; i < len; ++i)
                to[i] = from[i];
            pos_ += len;
            total_ += len;
        }
    }

    bool Fixed()
    {
        BYTE lengths[288 + 30];
        memset(lengths, 8, 144);
        memset(lengths + 144, 9, 112);
        memset(lengths + 256, 7, 24);
        memset(lengths + 280, 8, 8);
        memset(lengths + 288, 5, 30);
        return Build(lit_, lengths, 288) && Build(dist_, lengths + 288, 30) && Codes(lit_, dist_);
    }

    bool Dynamic()
    {
        const int nlit = static_cast<int>(Bits(5)) + 257, ndist = static_cast<int>(Bits(5)) + 1;
        const int ncode = static_cast<int>(Bits(4)) + 4;
        if (nlit > 286 || ndist > 30)
            return false;
        BYTE lengths[288 + 32] = {};
        for (int i = 0; i < ncode; ++i)
            lengths[kCodeLengthOrder[i]] = static_cast<BYTE>(Bits(3));
        if (!Build(lit_, lengths, 19))
            return false;
        memset(lengths, 0, 19);
        for (int i = 0; i < nlit + ndist;) {
            const int sym = Decode(lit_);
            if (sym < 0 || Overrun())
                return false;
            if (sym < 16) {
                lengths[i++] = static_cast<BYTE>(sym);
                continue;
            }
            BYTE value = 0;
            int repeat;
            if (sym == 16) {
                if (i == 0)
                    return false;
                value = lengths[i - 1];
                repeat = 3 + static_cast<int>(Bits(2));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(Bits(3));
            } else {
                repeat = 11 + static_cast<int>(Bits(7));
            }
            if (i + repeat > nlit + ndist)
                return false;
            while (repeat--)
                lengths[i++] = value;
        }
        if (lengths[256] == 0)
            return false;
        return Build(lit_, lengths, nlit) && Build(dist_, lengths + nlit, ndist) && Codes(lit_, dist_);
    }

    const InflateInput& in_;
    BYTE* window_;
    DWORD cbWindow_;
    bool (*emit_)(void*, const BYTE*, DWORD);
    void* context_;
    ULONGLONG bits_ = 0;
    int bitCount_ = 0;
    int padding_ = 0;
    DWORD at_ = 0, got_ = 0;
    bool ended_ = false;
    InflateResult failed_ = InflateResult::Done;
    DWORD pos_ = 0, emitted_ = 0;
    ULONGLONG total_ = 0;
    Huffman lit_, dist_;
};

}  // namespace

InflateResult Inflate(const InflateInput& input, BYTE* pWindow, DWORD cbWindow,
                      bool (*emit)(void* pContext, const BYTE* pData, DWORD cb), void* pContext)
{
    if (cbWindow < 2 * kHistory)
        return InflateResult::Damaged;
    Inflater inflater(input, pWindow, cbWindow, emit, pContext);
    return inflater.Run();
}
