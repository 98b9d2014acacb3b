// The module state: which module the framework takes its instance handle
// and its resources (strings, dialogs, bitmaps) from, and in which language
// it takes the strings and dialogs.
#pragma once
#include <windows.h>

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle;
    HINSTANCE m_hCurrentResourceHandle;
    // The language of the strings and dialog templates (0: the system's own
    // choice, by the thread's interface language), and the language whose
    // resource serves where that language has none (0: none).
    LANGID m_langResource;
    LANGID m_langFallback;
};

// The one module state of the process; both handles start as the module of
// the executable, both languages as 0.
AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hResource);
// The language of the strings and dialog templates, and the language whose
// resource serves where that one has none.
void AfxSetResourceLanguage(LANGID langResource, LANGID langFallback);
LANGID AfxGetResourceLanguage();
// The resource of that name and type in the resource module: in the
// resource language, else in the fallback language, else (with no language
// set) as the system finds it. Null when there is none.
HRSRC AfxFindResource(LPCWSTR lpszName, LPCWSTR lpszType);
