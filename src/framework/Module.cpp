/*
 * Keeps one process-wide module state in a function-local static, with accessors for its handles
 * and languages. AfxFindResource looks a resource up in the chosen language, then in the fallback
 * language, and otherwise leaves the choice to the system.
 */
#include "framework/Module.h"

AFX_MODULE_STATE* AfxGetModuleState()
{
    static AFX_MODULE_STATE s_state = {GetModuleHandleA(nullptr), GetModuleHandleA(nullptr), 0, 0};
    return &s_state;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE hResource) { AfxGetModuleState()->m_hCurrentResourceHandle = hResource; }

void AfxSetResourceLanguage(LANGID langResource, LANGID langFallback)
{
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    pState->m_langResource = langResource;
    pState->m_langFallback = langFallback;
}

LANGID AfxGetResourceLanguage() { return AfxGetModuleState()->m_langResource; }

HRSRC AfxFindResource(LPCWSTR lpszName, LPCWSTR lpszType)
{
    const AFX_MODULE_STATE* pState = AfxGetModuleState();
    HINSTANCE h = pState->m_hCurrentResourceHandle;
    // With neither language set, FindResourceW picks by the system's own language order.
    // FindResourceExW below takes the type before the name, the reverse of FindResourceW.
    if (!pState->m_langResource && !pState->m_langFallback)
        return ::FindResourceW(h, lpszName, lpszType);
    HRSRC found = nullptr;
    if (pState->m_langResource)
        found = ::FindResourceExW(h, lpszType, lpszName, pState->m_langResource);
    if (!found && pState->m_langFallback)
        found = ::FindResourceExW(h, lpszType, lpszName, pState->m_langFallback);
    return found;
}
