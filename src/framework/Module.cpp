#include "framework/Module.h"

// The executable's own image, which the linker places: its address is the
// module handle that GetModuleHandle(nullptr) returns, known before any
// code runs. The state is therefore filled in when the image is loaded,
// and its first use needs no guard against a concurrent first call.
extern "C" IMAGE_DOS_HEADER __ImageBase;

AFX_MODULE_STATE* AfxGetModuleState()
{
    static AFX_MODULE_STATE s_state = { reinterpret_cast<HINSTANCE>(&__ImageBase),
                                        reinterpret_cast<HINSTANCE>(&__ImageBase) };
    return &s_state;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE hResource) { AfxGetModuleState()->m_hCurrentResourceHandle = hResource; }
