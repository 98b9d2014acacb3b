// COM for the shell objects the program uses (the shell link object, the
// folder browser): initialised once per process, apartment-threaded, on the
// one user-interface thread, and never uninitialised, so that objects and
// the shell's own state stay valid until the process ends.
#pragma once
#include <objbase.h>

namespace win {

// Initialises COM on the first call; later calls do nothing. A failure is
// not repeated: the COM calls that follow report it.
inline void EnsureComInitialized()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    s_bDone = true;
}

}  // namespace win
