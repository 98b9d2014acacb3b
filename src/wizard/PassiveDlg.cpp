#include "wizard/PassiveDlg.h"

#include <commctrl.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "install/InstallContext.h"
#include "install/InstallRun.h"
#include "res/resource.h"
#include "wizard/InstallingState.h"
#include "wizard/MessagePump.h"
#include "wizard/SetupDlg.h"
#include "wizard/SetupStateRun.h"

namespace {

// The shortest time between two items named while it uninstalls; the
// messages are handled at every item.
const DWORD kRemovalIntervalMs = 40;
// The marquee's step time.
const UINT kMarqueeMs = 30;

}  // namespace

CPassiveDlg::CPassiveDlg()
{
    RegisterWizardControls();
}

CPassiveDlg::~CPassiveDlg()
{
    Close();
}

BEGIN_MESSAGE_MAP(CPassiveDlg, CDialog)
END_MESSAGE_MAP()

BOOL CPassiveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(PTV_PRODUCT_NAME);
    return TRUE;
}

bool CPassiveDlg::Open()
{
    if (!Create(IDD_PASSIVE)) {
        DiagFailure("opening the progress window (the run goes on without it)", "", GetLastError());
        return false;
    }
    ShowWindow(SW_SHOW);
    UpdateWindow();
    return true;
}

void CPassiveDlg::Close()
{
    if (m_hWnd)
        DestroyWindow();
}

ExitCode CPassiveDlg::RunInstallation(CInstallContext& run)
{
    if (!Open())
        return InstallSetupState(run).code;
    CInstallingState installing(*this, *this);
    m_pInstalling = &installing;
    const ExitCode result = installing.Run(run).code;
    m_pInstalling = nullptr;
    Close();
    return result;
}

bool CPassiveDlg::OpenForRemoval()
{
    if (!Open())
        return false;
    CString text;
    text.LoadString(IDS_REMOVING);
    SetDlgItemText(IDC_INSTALLING, text);
    GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
    ::EnableMenuItem(::GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    HWND bar = GetDlgItem(IDC_PROGRESS)->m_hWnd;
    ::SetWindowLongA(bar, GWL_STYLE, ::GetWindowLongA(bar, GWL_STYLE) | PBS_MARQUEE);
    ::SendMessageA(bar, PBM_SETMARQUEE, TRUE, kMarqueeMs);
    m_dwShown = ::GetTickCount() - kRemovalIntervalMs;
    ::PumpWaitingMessages(m_hWnd);
    return true;
}

void CPassiveDlg::OnItemRemoved(const char* pszPath)
{
    const DWORD now = ::GetTickCount();
    if (now - m_dwShown >= kRemovalIntervalMs) {
        m_dwShown = now;
        SetDlgItemText(IDC_PROGRESS_FILE, pszPath);
    }
    ::PumpWaitingMessages(m_hWnd);
}

void CPassiveDlg::OnCancel()
{
    // Uninstalling there is nothing to cancel; after the run the window
    // is gone.
    if (m_pInstalling)
        m_pInstalling->Cancel();
}

void CPassiveDlg::OnOK() {}

