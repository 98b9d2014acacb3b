// Owner of an item list that the shell allocated (SHBrowseForFolder and
// the like), given back to the shell's allocator at scope exit.
#pragma once
#include <windows.h>
#include <shlobj.h>
#include "win/Owner.h"

namespace win {

struct ItemIdListTraits {
    using Type = LPITEMIDLIST;
    static Type Invalid() { return nullptr; }
    static void Close(Type list) {
        IMalloc* pMalloc = nullptr;
        if (SUCCEEDED(SHGetMalloc(&pMalloc))) {
            pMalloc->Free(list);
            pMalloc->Release();
        }
    }
};

using ItemIdList = UniqueOwner<ItemIdListTraits>;

}  // namespace win
