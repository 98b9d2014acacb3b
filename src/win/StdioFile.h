// Owner of a C runtime stream (fopen), closed at scope exit.
#pragma once
#include <stdio.h>

namespace win {

class StdioFile {
public:
    StdioFile() = default;
    StdioFile(const char* path, const char* mode) { Open(path, mode); }
    ~StdioFile() { Close(); }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;
    StdioFile(StdioFile&& o) noexcept : m_f(o.m_f) { o.m_f = nullptr; }
    StdioFile& operator=(StdioFile&& o) noexcept {
        if (this != &o) {
            Close();
            m_f = o.m_f;
            o.m_f = nullptr;
        }
        return *this;
    }

    // fopen after closing what is held; false when the file cannot be opened.
    bool Open(const char* path, const char* mode) {
        Close();
        m_f = fopen(path, mode);
        return m_f != nullptr;
    }
    void Close() {
        if (m_f) {
            fclose(m_f);
            m_f = nullptr;
        }
    }
    bool IsOpen() const { return m_f != nullptr; }
    explicit operator bool() const { return IsOpen(); }
    FILE* Get() const { return m_f; }
private:
    FILE* m_f = nullptr;
};

}  // namespace win
