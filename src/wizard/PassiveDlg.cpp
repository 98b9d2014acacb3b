/*
 * Drives the progress window of a passive run. For an installation, RunInstallation opens the
 * window and hands it to a CInstallingState that observes the run; if the window cannot open, the
 * run goes on without it. For an uninstall, OpenForRemoval adapts the window, and the removal's
 * reports feed m_removal, a progress meter whose OnProgress and KeepAlive calls come back to this
 * window. m_pInstalling is set only while installing, which is how OnCancel tells the two runs
 * apart.
 */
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

// The marquee's step time.
const UINT kMarqueeMs = 30;

}  // namespace

CPassiveDlg::CPassiveDlg()
{
    // The progress control's class must be registered before the template that uses it is created.
    RegisterWizardControls();
}

CPassiveDlg::~CPassiveDlg()
{
    // Destroys the window if it still exists when the object goes.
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
    // This window serves as both frame and page: its messages are pumped and its own bar and line
    // are moved.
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
    // The Cancel button is hidden and the close box grayed because the uninstall cannot be
    // stopped. The pump then lets these changes show before the removal holds the thread.
    GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
    ::EnableMenuItem(::GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    ::PumpWaitingMessages(m_hWnd);
    return true;
}

void CPassiveDlg::OnRemovalBegins(ULONGLONG ullItems)
{
    HWND bar = GetDlgItem(IDC_PROGRESS)->m_hWnd;
    // With zero items there is no share to compute, so the bar switches to a marquee instead of a
    // range.
    if (ullItems == 0) {
        // No share to show: the bar shows that the work goes on.
        ::SetWindowLongA(bar, GWL_STYLE, ::GetWindowLongA(bar, GWL_STYLE) | PBS_MARQUEE);
        ::SendMessageA(bar, PBM_SETMARQUEE, TRUE, kMarqueeMs);
    } else {
        ::SendMessageA(bar, PBM_SETRANGE32, 0, CInstallingState::kBarRange);
    }
    // Reset to -1 so that the first report sets the bar, even to 0.
    m_nPosition = -1;
    m_removal.SetObserver(this);
    m_removal.Begin(ullItems);
}

void CPassiveDlg::OnItemDone(const char* pszItem)
{
    m_removal.Advance(pszItem, 1, true);
    m_removal.KeepAlive();
}

void CPassiveDlg::OnLongStep(const char* pszItem)
{
    // Shown now: the step may keep the meter from showing anything for
    // seconds.
    if (pszItem)
        m_removal.Advance(pszItem, 0, false);
    m_removal.Flush();
    ::PumpWaitingMessages(m_hWnd);
}

void CPassiveDlg::WhileWaiting()
{
    m_removal.KeepAlive();
}

void CPassiveDlg::OnRemovalEnds()
{
    m_removal.Complete();
    m_removal.SetObserver(nullptr);
}

void CPassiveDlg::OnProgress(const ProgressState& state)
{
    // Without a total the bar is a marquee, which no position moves.
    if (state.total) {
        // For example, 25 of 200 items gives 25*10000/200 = 1250.
        const int position = static_cast<int>(state.done * CInstallingState::kBarRange / state.total);
        if (position != m_nPosition) {
            m_nPosition = position;
            GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_SETPOS, position);
        }
    }
    if (m_strItem != state.item) {
        m_strItem = state.item;
        SetDlgItemText(IDC_PROGRESS_FILE, m_strItem);
    }
}

void CPassiveDlg::KeepAlive()
{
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

