// The library search of the setup program's process, restricted before any
// of the program's own code runs.
//
// The program runs with administrator rights from a download folder and, in
// clean-up mode, from the user's temporary folder. A file named like a
// library in the program's folder, in the current folder or in a folder on
// PATH would otherwise be loaded, and its code run with those rights, as
// soon as the program or a system library on its behalf loads a library by
// name. This unit is linked into the program alone, never into the test
// programs, which load fixture libraries through the normal search.
#include <windows.h>

#include "win/Proc.h"

namespace {

typedef BOOL(WINAPI* PFN_SETDEFAULTDLLDIRECTORIES)(DWORD);
typedef BOOL(WINAPI* PFN_SETDLLDIRECTORYA)(LPCSTR);

template <typename T>
T KernelProc(const char* pszName)
{
    return win::GetProc<T>(GetModuleHandleA("kernel32.dll"), pszName);
}

// Loads by name search the system folder only. Both entry points are looked
// up: SetDefaultDllDirectories is missing from systems without the update
// that brought it, SetDllDirectoryA from the oldest ones; the latter at
// least takes the current folder out of the search.
void RestrictLibrarySearch()
{
    auto pfnSetDefault = KernelProc<PFN_SETDEFAULTDLLDIRECTORIES>("SetDefaultDllDirectories");
    if (pfnSetDefault && pfnSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    if (auto pfnSetDllDirectory = KernelProc<PFN_SETDLLDIRECTORYA>("SetDllDirectoryA"))
        pfnSetDllDirectory("");
}

// Runs before the constructors of the program's static objects (the
// instance list, the application object, the setup state), which run at
// the default priority.
__attribute__((constructor(101))) void RestrictLibrarySearchAtStart()
{
    RestrictLibrarySearch();
}

}  // namespace
