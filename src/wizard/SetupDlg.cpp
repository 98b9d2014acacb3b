#include "wizard/SetupDlg.h"
#include "common/Diagnostics.h"

#include <commctrl.h>

#include "common/SetupState.h"
#include "install/InstallContext.h"
#include "install/InstallRun.h"
#include "res/resource.h"
#include "win/Proc.h"
#include "wizard/AgreementDlg.h"
#include "wizard/FolderDlg.h"
#include "wizard/FrameLayout.h"
#include "wizard/GroupDlg.h"
#include "wizard/InstallingState.h"
#include "wizard/IntoDlg.h"
#include "wizard/OutcomeMessages.h"
#include "wizard/SpaceCheck.h"
#include "wizard/StartDlg.h"
#include "wizard/WizardPage.h"

namespace {
// Gap between the side picture and the page, in pixels.
const int kPageGap = 4;

}  // namespace

bool RegisterWizardControls()
{
    // The manifest's dependency makes this the version 6 library; the
    // library search allows only the system's copies. It stays loaded
    // until the process ends: the classes it registers serve every window
    // of the wizard, so the module reference has no owner to give it back.
    HMODULE comctl = ::LoadLibraryA("comctl32.dll");
    if (!comctl)
        return false;
    using InitProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = win::GetProc<InitProc>(comctl, "InitCommonControlsEx");
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    return init && init(&icc);
}

CSetupDlg::CSetupDlg(CInstallContext& run, CWnd* pParent) : CDialog(IDD_SETUP, pParent), m_run(run)
{
    RegisterWizardControls();
}

CSetupDlg::~CSetupDlg()
{
    // The page still shown when the dialog ended (the ready page after
    // Finish, any page after a cancel). Its window went with the frame's.
    delete m_pPage;
    // The scaled picture goes with its owner, after the static's window.
}

BEGIN_MESSAGE_MAP(CSetupDlg, CDialog)
    ON_BN_CLICKED(IDC_BACK, &CSetupDlg::OnBack)
END_MESSAGE_MAP()

void CSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_PICTURE, m_stcPicture);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDOK, m_btnNext);
}

BOOL CSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ScalePicture();
    CenterOnWorkArea(m_hWnd);
    m_btnNext.GetWindowText(g_strNextCaption);
    m_btnCancel.GetWindowText(g_strCancelCaption);
    OnOK();
    return FALSE;
}

BOOL CSetupDlg::LeavePage()
{
    if (!m_pPage)
        return TRUE;
    if (!m_pPage->DestroyWindow())
        return FALSE;
    delete m_pPage;
    m_pPage = nullptr;
    return TRUE;
}

void CSetupDlg::ScalePicture()
{
    m_scaledPicture = ScalePictureToDialog(m_hWnd, m_stcPicture.GetBitmap());
    if (!m_scaledPicture)
        return;
    // The static takes the new bitmap's size, as it took the original's,
    // and gives back the bitmap it showed, which is ours to delete.
    win::ScopedBitmap replaced(m_stcPicture.SetBitmap(m_scaledPicture.Get()));
    if (replaced.Get() == m_scaledPicture.Get())
        replaced.Release();
}

void CSetupDlg::OnOK()
{
    // Next is disabled while the installation runs; a command that reaches
    // the frame from the messages handled meanwhile starts nothing.
    if (m_pInstalling)
        return;
    // A page may refuse Next alone (Back always leaves it); it has said
    // why.
    if (m_nPage < kReady && m_pPage && m_pPage->SendMessage(kWmWizardQueryNext) != 0)
        return;
    // Before anything changes: the drives may have filled up since the
    // destination page, and a user who has made room meanwhile and presses
    // Next again is counted afresh.
    if (m_nPage == kReady && !ConfirmInstallSpace(g_bAllUsers != 0))
        return;
    // The ready page is not left: it stays for the installing and
    // finished states.
    if (m_nPage < kReady && !LeavePage())
        return;
    EnterPage(m_nPage + 1);
}

void CSetupDlg::OnBack()
{
    // Back acts on the agreement to the ready page. It is hidden on the
    // welcome page and disabled from the installing state on; a command
    // that reaches the frame there anyway is ignored.
    if (m_pInstalling || m_nPage < kAgreement || m_nPage > kReady)
        return;
    // The ready page keeps the base DestroyWindow: leaving it always
    // succeeds.
    if (!LeavePage())
        return;
    EnterPage(m_nPage - 1);
}

void CSetupDlg::EnterPage(int nPage)
{
    m_nPage = nPage;
    if (m_strTitle.IsEmpty())
        GetWindowText(m_strTitle);
    if (m_nPage != kAgreement) {
        m_btnNext.SetWindowText(g_strNextCaption);
        m_btnCancel.SetWindowText(g_strCancelCaption);
    }

    switch (m_nPage) {
    case kWelcome:
        m_pPage = new CIntoDlg(this);
        m_pPage->Create(IDD_WELCOME, this);
        m_btnBack.ShowWindow(SW_HIDE);
        break;
    case kAgreement: {
        CString text;
        text.LoadString(IDS_YES_BUTTON);
        m_btnNext.SetWindowText(text);
        text.LoadString(IDS_NO_BUTTON);
        m_btnCancel.SetWindowText(text);
        m_btnBack.ShowWindow(SW_SHOW);
        m_stcPicture.ShowWindow(SW_HIDE);
        m_pPage = new CAgreementDlg(this);
        m_pPage->Create(IDD_AGREEMENT, this);
        text.LoadString(IDS_AGREEMENT_CAPTION);
        SetWindowText(text);
        // The agreement page places and shows itself; the focus stays.
        return;
    }
    case kDestination:
        m_pPage = new CFolderDlg(this);
        m_pPage->Create(IDD_FOLDER, this);
        break;
    case kGroup:
        m_pPage = new CGroupDlg(this);
        m_pPage->Create(IDD_GROUP, this);
        break;
    case kReady:
        m_pPage = new CStartDlg(this);
        m_pPage->Create(IDD_START, this);
        break;
    case kInstalling:
        RunInstallingState();
        return;
    default:
        Finish();
        return;
    }
    PlacePage();
}

void CSetupDlg::PlacePage()
{
    SetWindowText(m_strTitle);
    m_stcPicture.ShowWindow(SW_SHOW);
    m_btnNext.EnableWindow(TRUE);
    GotoDlgCtrl(&m_btnNext);

    RECT rc;
    m_stcPicture.GetWindowRect(&rc);
    ScreenToClient(&rc);
    m_pPage->SetWindowPos(&CWnd::wndTop, rc.right + kPageGap, rc.top, 0, 0,
                          SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CSetupDlg::RunInstallingState()
{
    CWnd* pPage = m_pPage;
    pPage->GetDlgItem(IDC_READY_TEXT)->ShowWindow(SW_HIDE);
    pPage->GetDlgItem(IDC_READY_HINT)->ShowWindow(SW_HIDE);
    pPage->GetDlgItem(IDC_INSTALLING)->ShowWindow(SW_SHOW);
    pPage->UpdateWindow();

    // Cancel stays: the run can be cancelled and undone while it goes on.
    // It takes the focus before Next (which has it after a click or Enter)
    // is disabled: a disabled window loses the focus to nothing, and the
    // keyboard would be lost for the whole run.
    GotoDlgCtrl(&m_btnCancel);
    m_btnBack.EnableWindow(FALSE);
    m_btnNext.EnableWindow(FALSE);
    UpdateWindow();

    CInstallingState installing(*this, *pPage);
    m_pInstalling = &installing;
    m_outcome = installing.Run(m_run);
    m_pInstalling = nullptr;
    m_bInstalled = true;
    m_bFailed = m_outcome.code != kSucceededCode;
    // Cancelled and undone: the last page says what a failed run's says
    // (nothing was changed, or what could not be undone), without the box
    // that names a failure; Finish ends the wizard.
    const bool cancelled = m_outcome.code == kInstallCancelledCode;
    // From the finished state on, there is nothing left to cancel. Finish
    // takes the focus from Cancel before Cancel is disabled, so that the
    // keyboard stays on the wizard (also behind the message of a failure).
    CString text;
    text.LoadString(IDS_FINISH_BUTTON);
    m_btnNext.SetWindowText(text);
    m_btnNext.EnableWindow(TRUE);
    GotoDlgCtrl(&m_btnNext);
    m_btnCancel.EnableWindow(FALSE);

    static const int kInstallingItems[] = {IDC_INSTALLING, IDC_PROGRESS_LABEL, IDC_PROGRESS, IDC_PROGRESS_FILE};
    for (int id : kInstallingItems)
        pPage->GetDlgItem(id)->ShowWindow(SW_HIDE);
    // What failed, and why, before the page says that nothing was
    // installed.
    if (m_bFailed && !cancelled)
        AfxMessageBox(InstallFailureMessage(m_outcome), MB_OK | MB_ICONERROR);

    // A failed installation has no product to run.
    pPage->GetDlgItem(IDC_RUN_AFTER)->ShowWindow(m_bFailed ? SW_HIDE : SW_SHOW);
    text.LoadString(m_bFailed ? IDS_NOT_INSTALLED : IDS_INSTALLED);
    pPage->SetDlgItemText(IDC_READY_TEXT, text);
    text.LoadString(m_bFailed ? (m_outcome.undone ? IDS_NOTHING_CHANGED : IDS_NOT_ALL_UNDONE)
                              : m_outcome.restartNeeded ? IDS_RESTART_NEEDED : IDS_PRESS_FINISH);
    pPage->SetDlgItemText(IDC_READY_HINT, text);
    pPage->GetDlgItem(IDC_READY_TEXT)->ShowWindow(SW_SHOW);
    pPage->GetDlgItem(IDC_READY_HINT)->ShowWindow(SW_SHOW);
}

BOOL CSetupDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The frame and its children ask their parents for the cursor first;
    // without this the arrow would replace the wait cursor at the first
    // move of the mouse.
    if (message == WM_SETCURSOR && m_pInstalling) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        *pResult = TRUE;
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

void CSetupDlg::Finish()
{
    // The box replaces whatever the command line asked for; after a
    // failed installation there is nothing to run.
    g_bRunAfter = m_bFailed ? 0 : (int)::SendDlgItemMessageA(m_pPage->m_hWnd, IDC_RUN_AFTER, BM_GETCHECK, 0, 0);
    CDialog::OnOK();
}

void CSetupDlg::OnCancel()
{
    // While it installs: the run is held (its copies wait at their next
    // chunk, and its own thread is in this question) and goes on after No;
    // after Yes it stops at the next chunk and undoes what it did.
    if (m_pInstalling) {
        m_pInstalling->AskCancel();
        return;
    }
    // Escape reaches OnCancel even when the Cancel button is disabled (the
    // dialog manager does not look at it): after the installation there is
    // nothing left to cancel.
    if (!m_btnCancel.IsWindowEnabled())
        return;
    Diag("asking whether to cancel the setup");
    if (AfxMessageBox(IDS_CONFIRM_CANCEL, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        Diag("answer: Yes (nothing installed)");
        CDialog::OnCancel();
    } else {
        Diag("answer: No");
    }
}
