// The one owner template that every owner of src/win is made of: it holds
// one value (a handle, a key, a view, a pointer), gives it back when the
// owner goes, cannot be copied and can be moved. Giving the value back
// keeps GetLastError intact, so an early return after a failed call still
// reports that call's error.
//
// A traits type says what is owned:
//   struct Traits {
//       using Type = ...;              // the value
//       static Type Invalid();         // the value that means none
//       static void Close(Type value); // gives a valid value back
//   };
#pragma once
#include <windows.h>

namespace win {

// Restores the thread's last-error value at scope exit.
class PreserveLastError {
public:
    PreserveLastError() : m_error(GetLastError()) {}
    ~PreserveLastError() { SetLastError(m_error); }
    PreserveLastError(const PreserveLastError&) = delete;
    PreserveLastError& operator=(const PreserveLastError&) = delete;
private:
    DWORD m_error;
};

template <typename Traits>
class UniqueOwner {
public:
    using Type = typename Traits::Type;

    UniqueOwner() : m_value(Traits::Invalid()) {}
    explicit UniqueOwner(Type value) : m_value(value) {}
    ~UniqueOwner() { Reset(); }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    UniqueOwner(UniqueOwner&& o) noexcept : m_value(o.Release()) {}
    UniqueOwner& operator=(UniqueOwner&& o) noexcept { Reset(o.Release()); return *this; }

    bool IsValid() const { return m_value != Traits::Invalid(); }
    explicit operator bool() const { return IsValid(); }
    Type Get() const { return m_value; }
    // Hands the value over to the caller, who gives it back.
    Type Release() { Type value = m_value; m_value = Traits::Invalid(); return value; }
    // Takes value; the one held until now is given back, unless it is
    // value itself.
    void Reset(Type value = Traits::Invalid()) {
        if (value == m_value)
            return;
        if (IsValid()) {
            PreserveLastError keep;
            Traits::Close(m_value);
        }
        m_value = value;
    }
    // For an API's out-parameter: gives back what is held and returns the
    // emptied slot.
    Type* Receive() { Reset(); return &m_value; }

private:
    Type m_value;
};

// Traits of a value that is null when there is none and that one function
// gives back (CloseHandle, RegCloseKey, DeleteObject, free...).
template <typename T, auto CloseFn>
struct ClosedBy {
    using Type = T;
    static Type Invalid() { return nullptr; }
    static void Close(Type value) { CloseFn(value); }
};

}  // namespace win
