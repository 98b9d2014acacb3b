// Owner of an item list that the shell allocated (SHBrowseForFolder and
// the like), given back to the shell's allocator at scope exit.
#pragma once
#include <windows.h>
#include <shlobj.h>

namespace win {

class ItemIdList {
public:
    ItemIdList() = default;
    explicit ItemIdList(LPITEMIDLIST p) : m_p(p) {}
    ~ItemIdList() { Reset(); }
    ItemIdList(const ItemIdList&) = delete;
    ItemIdList& operator=(const ItemIdList&) = delete;
    ItemIdList(ItemIdList&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ItemIdList& operator=(ItemIdList&& o) noexcept {
        if (this != &o) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }

    LPITEMIDLIST Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset() {
        if (!m_p)
            return;
        IMalloc* pMalloc = nullptr;
        if (SUCCEEDED(SHGetMalloc(&pMalloc))) {
            pMalloc->Free(m_p);
            pMalloc->Release();
        }
        m_p = nullptr;
    }
private:
    LPITEMIDLIST m_p = nullptr;
};

}  // namespace win
