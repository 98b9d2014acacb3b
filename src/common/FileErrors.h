// What the system's error codes of a file operation say about the item, in
// one place for the installation, its undo and the uninstall.
#pragma once
#include <windows.h>

// Nothing bears the name: it is missing, a folder above it is missing or
// is a file, or no file can have that name. A drive that is not there now
// is not among them: what lies on it may come back with it, and an undo or
// an uninstall that called it gone would report work it has not done.
inline bool IsGoneError(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_INVALID_NAME ||
           dwError == ERROR_BAD_PATHNAME || dwError == ERROR_DIRECTORY;
}

// The item is there but another program holds it for now: opened without
// the sharing asked for, locked, mapped into memory, or denied while it
// runs or waits for its deletion. It may be free later, or at the restart.
inline bool IsInUseError(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED ||
           dwError == ERROR_USER_MAPPED_FILE;
}
