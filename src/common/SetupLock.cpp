/*
 * Holds two handles open for the process's life. The first is a machine-wide named event that
 * serves as the lock and exists while any handle to it is open. The second is an event named by
 * the mark prefix and the decimal process id (1234 gives the prefix followed by 1234), which other
 * processes test by opening it by name.
 */
#include "common/SetupLock.h"

#include "framework/String.h"
#include "win/Handle.h"

namespace {

// Machine-wide names (every session's setups meet in them).
const char kLockName[] = "Global\\Quorvane.Pictavo6.SetupLock";
const char kMarkPrefix[] = "Global\\Quorvane.Pictavo6.SetupProcess.";

// Open for the whole process, closed by the system when it ends.
HANDLE s_hLock = nullptr;
HANDLE s_hMark = nullptr;

CString MarkName(DWORD dwProcessId)
{
    CString name;
    name.Format("%s%lu", kMarkPrefix, static_cast<unsigned long>(dwProcessId));
    return name;
}

}  // namespace

bool TakeSetupLock()
{
    if (s_hLock)
        return true;
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, kLockName);
    if (!h)
        return false;
    // The event already existed, so CreateEventA only opened it; closing this handle leaves
    // s_hLock null, and the loser holds nothing.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return false;
    }
    s_hLock = h;
    return true;
}

void AllowLockInheritance()
{
    if (s_hLock)
        SetHandleInformation(s_hLock, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

HANDLE SetupLockHandle()
{
    return s_hLock;
}

void AdoptSetupLock(HANDLE hLock)
{
    if (!s_hLock)
        s_hLock = hLock;
}

void ReleaseSetupLock()
{
    if (s_hLock)
        CloseHandle(s_hLock);
    s_hLock = nullptr;
}

void MarkSetupProcess()
{
    if (s_hMark)
        return;
    s_hMark = CreateEventA(nullptr, TRUE, FALSE, MarkName(GetCurrentProcessId()));
}

bool IsSetupProcess(DWORD dwProcessId)
{
    win::ScopedHandle mark(OpenEventA(SYNCHRONIZE, FALSE, MarkName(dwProcessId)));
    return mark.IsValid();
}
