// Owner of an open registry key, with the operations the program needs on
// it: open, create, read a value as text, write a text value, enumerate and
// delete subkeys. Every operation returns the Win32 error code (or says
// yes or no) and reports nothing itself; the callers decide what a missing
// key or value means.
#pragma once
#include <windows.h>
#include <string.h>
#include "win/Owner.h"

namespace win {

class RegKey : public UniqueOwner<ClosedBy<HKEY, RegCloseKey>> {
public:
    // RegOpenKeyExA (after closing what is held).
    LONG Open(HKEY root, const char* path, REGSAM access) {
        return RegOpenKeyExA(root, path, 0, access, Receive());
    }
    // RegCreateKeyExA with default options (after closing what is held).
    LONG Create(HKEY root, const char* path, REGSAM access = KEY_WRITE) {
        return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                               nullptr, Receive(), nullptr);
    }
    void Close() { Reset(); }
    bool IsOpen() const { return IsValid(); }
    operator HKEY() const { return Get(); }

    // Reads a value (null or empty name: the key's default value) into a
    // buffer of `size` bytes as it is stored: the type is ignored and
    // nothing is expanded. The buffer is cleared first and the query may
    // fill all but its last byte, so the text always ends inside it. A
    // value that is missing or does not fit leaves the buffer empty.
    LONG QueryString(const char* name, char* buffer, DWORD size) const {
        memset(buffer, 0, size);
        DWORD queried = size - 1;
        LONG rc = RegQueryValueExA(Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &queried);
        if (rc != ERROR_SUCCESS)
            buffer[0] = 0;
        return rc;
    }
    template <DWORD N>
    LONG QueryString(const char* name, char (&buffer)[N]) const { return QueryString(name, buffer, N); }

    // Writes a REG_SZ value with its terminating zero.
    LONG SetString(const char* name, const char* text) {
        return RegSetValueExA(Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(strlen(text) + 1));
    }
    // Writes a REG_DWORD value.
    LONG SetDword(const char* name, DWORD value) {
        return RegSetValueExA(Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    LONG DeleteValue(const char* name) { return RegDeleteValueA(Get(), name); }
    // One subkey, with a single key deletion (the system refuses a key that
    // still has subkeys).
    LONG DeleteSubkey(const char* name) { return RegDeleteKeyA(Get(), name); }
};

// Key names are enumerated into buffers of this size.
constexpr DWORD kRegNameSize = 512;
// Text values (paths, file type values) are read into buffers of this size.
constexpr DWORD kRegValueSize = 512;

// The name of parent's subkey at index into a buffer of kRegNameSize bytes;
// false at the end of the list (or for a name that does not fit).
inline bool EnumSubkey(HKEY parent, DWORD index, char (&name)[kRegNameSize]) {
    return RegEnumKeyA(parent, index, name, kRegNameSize) == ERROR_SUCCESS;
}

// Deletes root\path with every key beneath it, deepest first. A subkey
// that cannot be deleted is stepped over and the others still go; the key
// and its ancestors in the tree then stay. Returns true when root\path
// itself was deleted.
inline bool DeleteRegTree(HKEY root, const char* path) {
    {
        RegKey key;
        if (key.Open(root, path, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
            char name[kRegNameSize];
            DWORD index = 0;
            while (EnumSubkey(key, index, name)) {
                ++index;
                // A deleted subkey moves the ones after it down by one.
                if (DeleteRegTree(key, name))
                    --index;
            }
        }
    }
    // Tried also when the key could not be opened; the system refuses a
    // key that still has subkeys.
    return RegDeleteKeyA(root, path) == ERROR_SUCCESS;
}

// Deletes root\path when it has no subkeys; values do not prevent it.
inline void DeleteRegKeyIfNoSubkeys(HKEY root, const char* path) {
    DWORD count = 0;
    {
        RegKey key;
        if (key.Open(root, path, KEY_ALL_ACCESS) != ERROR_SUCCESS)
            return;
        char name[kRegNameSize];
        while (EnumSubkey(key, count, name))
            ++count;
    }
    if (count == 0)
        RegDeleteKeyA(root, path);
}

// Calls f(RegKey& hive) for each key directly under HKEY_USERS (every
// profile loaded now, and the default profile) that opens with full
// access, in the order the system lists them.
template <typename F>
void ForEachUserHive(F f) {
    char name[kRegNameSize];
    for (DWORD index = 0; EnumSubkey(HKEY_USERS, index, name); ++index) {
        RegKey hive;
        if (hive.Open(HKEY_USERS, name, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            f(hive);
    }
}

}  // namespace win
