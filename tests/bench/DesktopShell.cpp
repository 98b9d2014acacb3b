#include "bench/DesktopShell.h"

#include <exdisp.h>
#include <objbase.h>
#include <shlobj.h>

#include "bench/Wait.h"

namespace bench {

namespace {

// True when the shell's list of windows has a desktop window.
bool DesktopShellAnswers()
{
    IShellWindows* windows = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(&windows))))
        return false;
    VARIANT desktop, none;
    VariantInit(&desktop);
    VariantInit(&none);
    desktop.vt = VT_I4;
    desktop.lVal = CSIDL_DESKTOP;
    long hwnd = 0;
    IDispatch* dispatch = nullptr;
    const HRESULT hr = windows->FindWindowSW(&desktop, &none, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &dispatch);
    if (dispatch)
        dispatch->Release();
    windows->Release();
    return hr == S_OK;
}

}  // namespace

DWORD WaitForDesktopShell(DWORD timeoutMs)
{
    const HWND desktop = GetDesktopWindow();
    // COM on this thread for the look, as the caller had it before.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool found = PollUntil(DesktopShellAnswers, timeoutMs ? timeoutMs : ProcessTimeout());
    if (SUCCEEDED(init))
        CoUninitialize();
    if (!found)
        throw Error("the desktop shell of the prefix does not answer");
    DWORD pid = 0;
    GetWindowThreadProcessId(desktop, &pid);
    return pid;
}

}  // namespace bench
