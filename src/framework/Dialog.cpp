/*
 * Runs dialogs from templates in the resource language, modeless through Create or modal through
 * DoModal, with one dialog procedure. That procedure binds the window to its object through
 * DWLP_USER at WM_INITDIALOG. It routes commands to OnCommand, OnOK and OnCancel and other
 * messages to OnWndMsg. At destruction it unbinds the child control objects and clears both the
 * pointer and the application's main window.
 */
#include "framework/Dialog.h"
#include "framework/App.h"
#include "framework/Module.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

// The dialog template in the framework's resource language (or its
// fallback language); null when the module has none.
LPCDLGTEMPLATEA FindTemplate(UINT nIDTemplate)
{
    HRSRC info = AfxFindResource(MAKEINTRESOURCEW(nIDTemplate), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    HGLOBAL data = info ? ::LoadResource(AfxGetResourceHandle(), info) : nullptr;
    return data ? static_cast<LPCDLGTEMPLATEA>(::LockResource(data)) : nullptr;
}

BOOL CALLBACK DetachChild(HWND hWnd, LPARAM)
{
    // CDialog objects among the children, such as pages, keep their handles; only the other
    // wrapped controls are let go.
    if (CWnd* p = CWnd::FromHandlePermanent(hWnd))
        if (!p->IsKindOf(RUNTIME_CLASS(CDialog)))
            p->Detach();
    return TRUE;
}

}  // namespace

CDialog::~CDialog()
{
    // A modeless page that is still shown goes with its object.
    if (m_hWnd && !m_bModal)
        ::DestroyWindow(m_hWnd);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    m_bModal = FALSE;
    LPCDLGTEMPLATEA pTemplate = FindTemplate(nIDTemplate);
    if (!pTemplate)
        return FALSE;
    // The object pointer travels as the init parameter, which DialogProc receives with
    // WM_INITDIALOG.
    HWND h = ::CreateDialogIndirectParamA(AfxGetResourceHandle(), pTemplate, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                                          DialogProc, reinterpret_cast<LPARAM>(this));
    return h != nullptr;
}

INT_PTR CDialog::DoModal()
{
    m_bModal = TRUE;
    LPCDLGTEMPLATEA pTemplate = FindTemplate(m_nIDTemplate);
    if (!pTemplate)
        return -1;
    return ::DialogBoxIndirectParamA(AfxGetResourceHandle(), pTemplate, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int nResult)
{
    // A modeless dialog is only hidden here; its window is destroyed with the object.
    if (m_bModal)
        ::EndDialog(m_hWnd, nResult);
    else
        ShowWindow(SW_HIDE);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When the exchange fails, the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* pDlg;
    if (message == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        pDlg->Attach(hWnd);
        return pDlg->OnInitDialog();
    }
    pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG, or after WM_NCDESTROY has cleared the slot, find
    // no object and get the default handling.
    if (!pDlg)
        return FALSE;

    switch (message) {
    case WM_COMMAND:
        // OnCommand goes first, so a subclass can take IDOK or IDCANCEL before the default buttons
        // end the dialog.
        if (pDlg->OnCommand(wParam, lParam))
            return TRUE;
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDOK) {
                pDlg->OnOK();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                pDlg->OnCancel();
                return TRUE;
            }
        }
        return FALSE;
    case WM_DESTROY:
        // The control objects bound by DDX_Control go with their windows,
        // so that a handle value the system hands out again later cannot
        // lead to them.
        ::EnumChildWindows(hWnd, DetachChild, 0);
        return FALSE;
    case WM_NCDESTROY: {
        ::SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        // The application object forgets its main window when that goes.
        CWinApp* pApp = AfxGetApp();
        if (pApp && pApp->m_pMainWnd == pDlg)
            pApp->m_pMainWnd = nullptr;
        pDlg->OnNcDestroy();
        return FALSE;
    }
    default: {
        LRESULT result = 0;
        if (!pDlg->OnWndMsg(message, wParam, lParam, &result))
            return FALSE;
        ::SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    }
}
