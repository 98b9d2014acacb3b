// Owner of a block of the C runtime's heap (malloc, calloc), freed at scope
// exit. Null when memory runs out; callers test it before use.
#pragma once
#include <stdlib.h>
#include "win/Owner.h"

namespace win {

template <typename T>
class HeapBuffer : public UniqueOwner<ClosedBy<T*, free>> {
public:
    HeapBuffer() = default;
    // Room for `count` elements, uninitialised.
    explicit HeapBuffer(size_t count) { this->Reset(static_cast<T*>(malloc(count * sizeof(T)))); }

    // Room for `count` elements, all bytes zero.
    static HeapBuffer Zeroed(size_t count) {
        HeapBuffer b;
        b.Reset(static_cast<T*>(calloc(count, sizeof(T))));
        return b;
    }

    // Room for `count` elements, the first ones kept; false (and the block
    // unchanged) when memory runs out.
    bool Resize(size_t count) {
        T* p = static_cast<T*>(realloc(this->Get(), count * sizeof(T)));
        if (!p)
            return false;
        // realloc has given the old block back (or kept it as p).
        this->Release();
        this->Reset(p);
        return true;
    }
};

}  // namespace win
