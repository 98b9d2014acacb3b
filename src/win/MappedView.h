// Owner of a mapped view of a file mapping, unmapped at scope exit.
#pragma once
#include <windows.h>
#include "win/Owner.h"

namespace win {

class MappedView : public UniqueOwner<ClosedBy<void*, UnmapViewOfFile>> {
public:
    // Maps `size` bytes from the start of the mapping (after unmapping what
    // was held); null when the mapping is null or the view cannot be made.
    void* Map(HANDLE mapping, DWORD access, DWORD size) {
        Unmap();
        if (mapping)
            Reset(MapViewOfFile(mapping, access, 0, 0, size));
        return Get();
    }
    void Unmap() { Reset(); }
};

}  // namespace win
