// Owner of a block of the C runtime's heap (malloc, calloc), freed at scope
// exit. Null when memory runs out; callers test it before use.
#pragma once
#include <stdlib.h>

namespace win {

template <typename T>
class HeapBuffer {
public:
    HeapBuffer() = default;
    // Room for `count` elements, uninitialised.
    explicit HeapBuffer(size_t count) : m_p(static_cast<T*>(malloc(count * sizeof(T)))) {}
    ~HeapBuffer() { free(m_p); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    HeapBuffer(HeapBuffer&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    HeapBuffer& operator=(HeapBuffer&& o) noexcept {
        if (this != &o) {
            free(m_p);
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }

    // Room for `count` elements, all bytes zero.
    static HeapBuffer Zeroed(size_t count) {
        HeapBuffer b;
        b.m_p = static_cast<T*>(calloc(count, sizeof(T)));
        return b;
    }

    // Room for `count` elements, the first ones kept; false (and the block
    // unchanged) when memory runs out.
    bool Resize(size_t count) {
        T* p = static_cast<T*>(realloc(m_p, count * sizeof(T)));
        if (!p)
            return false;
        m_p = p;
        return true;
    }

    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
private:
    T* m_p = nullptr;
};

}  // namespace win
