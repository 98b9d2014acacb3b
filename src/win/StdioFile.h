// Owner of a C runtime stream (fopen), closed at scope exit.
#pragma once
#include <stdio.h>
#include "win/Owner.h"

namespace win {

class StdioFile : public UniqueOwner<ClosedBy<FILE*, fclose>> {
public:
    StdioFile() = default;
    StdioFile(const char* path, const char* mode) { Open(path, mode); }

    // fopen after closing what is held; false when the file cannot be opened.
    bool Open(const char* path, const char* mode) {
        Close();
        Reset(fopen(path, mode));
        return IsOpen();
    }
    void Close() { Reset(); }
    bool IsOpen() const { return IsValid(); }
};

}  // namespace win
