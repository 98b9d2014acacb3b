#include "app/ShellStart.h"

#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "common/Diagnostics.h"
#include "framework/String.h"
#include "win/ComInit.h"
#include "win/ComPtr.h"
#include "win/Handle.h"

namespace {

// A VARIANT owned for its scope (a text in it is freed with it).
class CVariant {
public:
    CVariant() { VariantInit(&m_v); }
    explicit CVariant(long n) : CVariant()
    {
        m_v.vt = VT_I4;
        m_v.lVal = n;
    }
    // A text in the system code page; empty for null.
    explicit CVariant(const char* psz) : CVariant()
    {
        m_v.vt = VT_BSTR;
        m_v.bstrVal = ToBstr(psz);
    }
    ~CVariant() { VariantClear(&m_v); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    VARIANT& Get() { return m_v; }

    // A new BSTR of the text (null: empty); null when memory runs out.
    static BSTR ToBstr(const char* psz)
    {
        const char* text = psz ? psz : "";
        const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        BSTR bstr = n > 0 ? SysAllocStringLen(nullptr, static_cast<UINT>(n - 1)) : nullptr;
        if (bstr)
            MultiByteToWideChar(CP_ACP, 0, text, -1, bstr, n);
        return bstr;
    }

private:
    VARIANT m_v;
};

// A BSTR owned for its scope.
using ScopedBstr = win::UniqueOwner<win::ClosedBy<BSTR, SysFreeString>>;

// True when the process's token is elevated: an administrator's full
// rights, or the system account's. (Where the system cannot say, as before
// Windows Vista, the person's programs run with the same rights anyway.)
bool RunsElevated()
{
    HANDLE h = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h))
        return false;
    win::ScopedHandle token(h);
    TOKEN_ELEVATION elevation = {};
    DWORD cb = 0;
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &cb) &&
           elevation.TokenIsElevated != 0;
}

// True when the window is this thread's desktop window or a top-level
// window on that desktop: the shell found serves the desktop that the
// setup runs on, not another session's or window station's.
bool IsOnOwnDesktop(HWND hwnd)
{
    const HWND desktop = GetDesktopWindow();
    return hwnd && (hwnd == desktop || GetAncestor(hwnd, GA_PARENT) == desktop);
}

// The automation object of the desktop's shell of this process's desktop,
// through which Explorer itself starts programs. False, with the reason in
// why, when there is none.
bool FindDesktopShell(win::ComPtr<IShellDispatch2>& shell, CString& why)
{
    win::EnsureComInitialized();
    win::ComPtr<IShellWindows> windows;
    HRESULT hr =
        CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.ReceiveVoid());
    if (FAILED(hr)) {
        why.Format("no shell's list of windows (error 0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }
    CVariant desktopFolder(static_cast<long>(CSIDL_DESKTOP)), none;
    long hwnd = 0;
    win::ComPtr<IDispatch> browserDispatch;
    hr = windows->FindWindowSW(&desktopFolder.Get(), &none.Get(), SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH,
                               browserDispatch.Receive());
    if (hr != S_OK || !browserDispatch) {
        why.Format("the shell has no desktop window (0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }
    if (!IsOnOwnDesktop(reinterpret_cast<HWND>(static_cast<LONG_PTR>(hwnd)))) {
        why = "the shell's desktop is another one than the setup's (another session or window station)";
        return false;
    }
    // The desktop's browser, its view, the view's automation object and
    // that object's application: the shell's own.
    win::ComPtr<IServiceProvider> services;
    win::ComPtr<IShellBrowser> browser;
    win::ComPtr<IShellView> view;
    win::ComPtr<IDispatch> viewDispatch;
    win::ComPtr<IShellFolderViewDual> folderView;
    win::ComPtr<IDispatch> application;
    if (FAILED(hr = browserDispatch->QueryInterface(IID_IServiceProvider, services.ReceiveVoid())) ||
        FAILED(hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.ReceiveVoid())) ||
        FAILED(hr = browser->QueryActiveShellView(view.Receive())) ||
        FAILED(hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, viewDispatch.ReceiveVoid())) ||
        FAILED(hr = viewDispatch->QueryInterface(IID_IShellFolderViewDual, folderView.ReceiveVoid())) ||
        FAILED(hr = folderView->get_Application(application.Receive())) ||
        FAILED(hr = application->QueryInterface(IID_IShellDispatch2, shell.ReceiveVoid()))) {
        why.Format("the shell's desktop does not start programs (error 0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }
    return true;
}

}  // namespace

bool StartForSignedInUser(const char* pszFile, const char* pszFolder, const char* pszWhat)
{
    if (!RunsElevated()) {
        Diag("starting %s: %s", pszWhat, pszFile);
        return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", pszFile, nullptr, pszFolder, SW_SHOWNORMAL)) > 32;
    }
    win::ComPtr<IShellDispatch2> shell;
    CString why;
    if (!FindDesktopShell(shell, why)) {
        Diag("not starting %s (%s): the setup runs with administrator rights, and no desktop shell runs for its "
             "desktop to start it as the signed-in user: %s",
             pszWhat, pszFile, why.GetString());
        return false;
    }
    ScopedBstr file(CVariant::ToBstr(pszFile));
    CVariant arguments(""), folder(pszFolder), operation("open"), show(static_cast<long>(SW_SHOWNORMAL));
    const HRESULT hr = file ? shell->ShellExecute(file.Get(), arguments.Get(), folder.Get(), operation.Get(), show.Get())
                            : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        Diag("not starting %s (%s): the desktop's shell refused it (error 0x%08lX)", pszWhat, pszFile,
             static_cast<unsigned long>(hr));
        return false;
    }
    Diag("started %s as the signed-in user, through the desktop's shell: %s", pszWhat, pszFile);
    return true;
}
