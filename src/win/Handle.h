// Owners of kernel handles, searches and libraries (see Owner.h: copying is
// deleted, moving is allowed, closing keeps GetLastError intact).
#pragma once
#include <windows.h>
#include "win/Owner.h"

namespace win {

// A kernel handle, null when there is none, closed with CloseHandle.
using ScopedHandle = UniqueOwner<ClosedBy<HANDLE, CloseHandle>>;

// File handles from CreateFile use INVALID_HANDLE_VALUE for "none".
class ScopedFile {
public:
    ScopedFile() = default;
    explicit ScopedFile(HANDLE h) : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    bool IsValid() const { return m_h.IsValid(); }
    explicit operator bool() const { return IsValid(); }
    HANDLE Get() const { return m_h.Get(); }
    void Reset(HANDLE h = nullptr) { m_h.Reset(h == INVALID_HANDLE_VALUE ? nullptr : h); }
    // Hands the handle over to the caller, who closes it.
    HANDLE Release() { return m_h.Release(); }
private:
    ScopedHandle m_h;   // moves with the object, never copies
};

// The process and thread handles that CreateProcess fills in, closed at
// scope exit (the thread's first). For a process that is started and not
// waited for, the handles are only closed.
class ScopedProcessInfo {
public:
    ScopedProcessInfo() = default;
    ~ScopedProcessInfo() { Close(); }
    ScopedProcessInfo(const ScopedProcessInfo&) = delete;
    ScopedProcessInfo& operator=(const ScopedProcessInfo&) = delete;
    ScopedProcessInfo(ScopedProcessInfo&& o) noexcept : m_pi(o.m_pi) { o.m_pi = {}; }
    ScopedProcessInfo& operator=(ScopedProcessInfo&& o) noexcept {
        if (this != &o) {
            Close();
            m_pi = o.m_pi;
            o.m_pi = {};
        }
        return *this;
    }

    // For CreateProcess's last argument: closes what is held and returns
    // the cleared structure.
    PROCESS_INFORMATION* Receive() { Close(); return &m_pi; }
    HANDLE Process() const { return m_pi.hProcess; }
    HANDLE Thread() const { return m_pi.hThread; }
    DWORD ProcessId() const { return m_pi.dwProcessId; }
    void Close() {
        PreserveLastError keep;
        if (m_pi.hThread)
            CloseHandle(m_pi.hThread);
        if (m_pi.hProcess)
            CloseHandle(m_pi.hProcess);
        m_pi = {};
    }
private:
    PROCESS_INFORMATION m_pi = {};
};

// A directory search from FindFirstFileA; the first entry is kept in Data().
class FindFile {
public:
    FindFile() = default;
    explicit FindFile(const char* pattern) { Open(pattern); }

    bool Open(const char* pattern) {
        Close();
        m_search.Reset(FindFirstFileA(pattern, &m_data));
        return IsValid();
    }
    bool Next() { return FindNextFileA(m_search.Get(), &m_data) != FALSE; }
    bool IsValid() const { return m_search.IsValid(); }
    const WIN32_FIND_DATAA& Data() const { return m_data; }
    // True for the entries "." and "..".
    bool IsDotEntry() const {
        const char* n = m_data.cFileName;
        return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
    }
    void Close() { m_search.Reset(); }
private:
    struct Traits {
        using Type = HANDLE;
        static Type Invalid() { return INVALID_HANDLE_VALUE; }
        static void Close(Type value) { FindClose(value); }
    };
    UniqueOwner<Traits> m_search;   // moves with the object, never copies
    WIN32_FIND_DATAA m_data = {};
};

// A loaded library, freed at scope exit.
using ScopedLibrary = UniqueOwner<ClosedBy<HMODULE, FreeLibrary>>;

}  // namespace win
