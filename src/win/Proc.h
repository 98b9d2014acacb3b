// An entry point of a loaded module, looked up at run time because older
// systems lack it (or the module is loaded on demand), as the function type
// the caller names: null when it is missing.
#pragma once
#include <windows.h>

namespace win {

// The cast goes through void* because a FARPROC converts to another
// function pointer type only that way without a compiler warning.
template <typename T>
T GetProc(HMODULE hModule, const char* pszName)
{
    return hModule ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName))) : nullptr;
}

// An entry point of ntdll, which every process has loaded before anything
// runs: the calls that kernel32 does not offer.
template <typename T>
T NtdllProc(const char* pszName)
{
    return GetProc<T>(GetModuleHandleA("ntdll.dll"), pszName);
}

}  // namespace win
