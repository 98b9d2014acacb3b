// Owner of a mapped view of a file mapping, unmapped at scope exit.
#pragma once
#include <windows.h>
#include "win/Handle.h"

namespace win {

class MappedView {
public:
    MappedView() = default;
    ~MappedView() { Unmap(); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    MappedView(MappedView&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    MappedView& operator=(MappedView&& o) noexcept {
        if (this != &o) {
            Unmap();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }

    // Maps `size` bytes from the start of the mapping (after unmapping what
    // was held); null when the mapping is null or the view cannot be made.
    void* Map(HANDLE mapping, DWORD access, DWORD size) {
        Unmap();
        if (mapping)
            m_p = MapViewOfFile(mapping, access, 0, 0, size);
        return m_p;
    }
    void Unmap() {
        if (m_p) {
            PreserveLastError keep;
            UnmapViewOfFile(m_p);
            m_p = nullptr;
        }
    }
    void* Get() const { return m_p; }
private:
    void* m_p = nullptr;
};

}  // namespace win
