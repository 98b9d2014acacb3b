#include "wizard/AgreementDlg.h"
#include "common/Language.h"
#include "common/Paths.h"
#include "common/SetupState.h"
#include "res/resource.h"

#include <stdio.h>
#include "win/StdioFile.h"

namespace {

const char kAgreementFile[] = "agreement.txt";

// The window procedure of the Edit class, which the text box's own
// procedure hands everything on to (one class, one procedure).
WNDPROC g_pfnTextBoxProc = nullptr;

// A multi-line edit box asks the dialog manager for every key, and handles
// Tab, Enter and Escape itself by asking its parent, the page, for the
// next control, the default button, and a close: the page has neither
// Back, Next nor Cancel, so Tab stayed in the box, Enter did nothing and
// Escape closed the page alone. The read-only agreement wants no such key:
// the frame's dialog manager handles them as on every page (Tab to the
// frame's buttons, Enter as Yes, Escape as No); the arrows and the keys that
// scroll still reach the box.
LRESULT CALLBACK TextBoxProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = ::CallWindowProcA(g_pfnTextBoxProc, hWnd, message, wParam, lParam);
    if (message == WM_GETDLGCODE && lParam) {
        const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
        if (pMsg->message == WM_KEYDOWN &&
            (pMsg->wParam == VK_TAB || pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE))
            result &= ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB);
    }
    return result;
}

// The agreement in one folder: in the run's language,
// "agreement.<code>.txt" (common/Language.h), else "agreement.txt". The
// folder is null for the current directory.
bool OpenIn(win::StdioFile& file, const char* pszFolder)
{
    CString translated;
    translated.Format("agreement.%s.txt", RunLanguage().fileCode);
    const char* const names[] = {translated.GetString(), kAgreementFile};
    for (const char* pszName : names)
        if (file.Open(pszFolder ? JoinPath(pszFolder, pszName) : CString(pszName), "rb"))
            return true;
    return false;
}

// The agreement of the package being installed: from the setup program's
// own folder (where the release package unpacks it), else from the current
// directory, which the setup program does not change before the wizard
// ends (the folder it was started in). The folder decides first, then the
// language: the package's own agreement.txt before a translation that only
// the start folder holds.
bool OpenAgreement(win::StdioFile& file)
{
    return (!g_strSourceDir.IsEmpty() && OpenIn(file, g_strSourceDir)) || OpenIn(file, nullptr);
}

}  // namespace

CAgreementDlg::CAgreementDlg(CWnd* pParent) : CDialog(IDD_AGREEMENT, pParent) {}

CAgreementDlg::~CAgreementDlg() = default;

BEGIN_MESSAGE_MAP(CAgreementDlg, CDialog)
END_MESSAGE_MAP()

void CAgreementDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AGREEMENT_TEXT, m_edtText);
    DDX_Text(pDX, IDC_AGREEMENT_TEXT, m_strText);
}

BOOL CAgreementDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // Binary mode: the bytes, line ends included, reach the text box as the
    // file holds them. A missing file leaves the box empty; that is no error.
    win::StdioFile file;
    OpenAgreement(file);
    if (FILE* f = file.Get()) {
        if (fseek(f, 0, SEEK_END) == 0) {
            long size = ftell(f);
            if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
                char* p = m_strText.GetBufferSetLength((int)size);
                size_t got = fread(p, 1, (size_t)size, f);
                m_strText.ReleaseBuffer((int)got);
            }
        }
        file.Close();
    }
    UpdateData(FALSE);
    WNDPROC pfnEdit = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(m_edtText.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TextBoxProc)));
    if (pfnEdit && pfnEdit != &TextBoxProc)
        g_pfnTextBoxProc = pfnEdit;

    // No selection, caret scrolled into view: the text shows from its start.
    m_edtText.SetSel(-1, 0, TRUE);
    m_edtText.ScrollCaret();

    SetWindowPos(&CWnd::wndTop, 4, 4, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateData(FALSE);
    return FALSE;
}
