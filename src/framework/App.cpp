/*
 * Holds the application object in a static pointer that its constructor sets. AfxWinMain fills in
 * the object's instance and title through AfxWinInit, then runs InitInstance and, on success, a
 * message loop that lasts while a main window exists. AfxMessageBox takes its caption and owner
 * through the same pointer.
 */
#include "framework/App.h"
#include "framework/Module.h"
#include "framework/Wnd.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {
CWinApp* s_pApp = nullptr;
const UINT kAppTitleId = 57344;
}  // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_pszAppName(lpszAppName)
{
    s_pApp = this;
}

CWinApp::~CWinApp()
{
    // Only the registered object clears the pointer, so destroying an earlier, replaced object
    // leaves the current one in place.
    if (s_pApp == this)
        s_pApp = nullptr;
}

CWinApp* AfxGetApp() { return s_pApp; }

int CWinApp::Run()
{
    if (!m_pMainWnd)
        ::PostQuitMessage(0);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
        // The main window went during this message (a dialog's WM_NCDESTROY clears m_pMainWnd), so
        // a quit is posted and the next GetMessageA returns 0.
        if (msg.message != WM_QUIT && !m_pMainWnd)
            ::PostQuitMessage(0);
    }
    return ExitInstance();
}

BOOL AfxWinInit(HINSTANCE hInstance)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return FALSE;
    pApp->m_hInstance = hInstance;
    if (!pApp->m_pszAppName) {
        pApp->m_bTitleFromResources = true;
        // The title string is read from the program's own module, and the previous resource handle
        // is put back afterwards.
        HINSTANCE old = AfxGetResourceHandle();
        AfxSetResourceHandle(hInstance);
        pApp->LoadTitle();
        AfxSetResourceHandle(old);
    }
    return TRUE;
}

void CWinApp::LoadTitle()
{
    if (!m_bTitleFromResources)
        return;
    // Without the string, the title is the module's file name after its last backslash:
    // C:\Setup\setup.exe gives setup.exe.
    if (!m_strAppName.LoadString(kAppTitleId)) {
        char path[MAX_PATH] = "";
        ::GetModuleFileNameA(m_hInstance, path, MAX_PATH);
        CString name(path);
        m_strAppName = name.Mid(name.ReverseFind('\\') + 1);
    }
    m_pszAppName = m_strAppName;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    CWinApp* pApp = AfxGetApp();
    if (!AfxWinInit(hInstance))
        return -1;
    if (!pApp->InitInstance())
        return pApp->ExitInstance();
    return pApp->Run();
}

int AfxMessageBox(const char* lpszText, UINT nType, UINT)
{
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            break;
        }
    }
    CWinApp* pApp = AfxGetApp();
    HWND hOwner = nullptr;
    if (pApp && pApp->m_pMainWnd && ::IsWindow(pApp->m_pMainWnd->m_hWnd))
        hOwner = ::GetLastActivePopup(pApp->m_pMainWnd->m_hWnd);
    // The buttons in the resources' language, where the system has it.
    return ::MessageBoxExA(hOwner, lpszText, pApp ? pApp->m_pszAppName : nullptr, nType, AfxGetResourceLanguage());
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType, nIDHelp);
}
