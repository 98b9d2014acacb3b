/*
 * Runs the installation on the user-interface thread while acting as its progress observer. Run
 * registers this object with the context, installs, then unregisters, and m_pRun and m_bRunning
 * are set only between those steps. The run calls OnProgress to move the bar and name the file,
 * and KeepAlive to pump the frame's messages. Input handled by that pump can call AskCancel or
 * Cancel, which reach the run through m_pRun.
 */
#include "wizard/InstallingState.h"
#include "common/Diagnostics.h"

#include <commctrl.h>

#include "install/InstallContext.h"
#include "res/resource.h"
#include "wizard/MessagePump.h"
#include "wizard/SetupStateRun.h"

CInstallingState::CInstallingState(CWnd& frame, CWnd& page) : m_frame(frame), m_page(page) {}

InstallOutcome CInstallingState::Run(CInstallContext& run)
{
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    m_bRunning = true;
    m_pRun = &run;
    run.SetObserver(this);
    const InstallOutcome outcome = InstallSetupState(run);
    run.SetObserver(nullptr);
    m_pRun = nullptr;
    m_bRunning = false;
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    return outcome;
}

void CInstallingState::AskCancel()
{
    // Nothing to ask when a question is already open, no run goes on, or a cancel was already
    // requested.
    if (m_bAsking || !m_pRun || m_pRun->CancelRequested())
        return;
    m_bAsking = true;
    // The run is held while the question is open and released whichever way it is answered.
    m_pRun->Pause(true);
    Diag("asking whether to cancel the installation");
    if (AfxMessageBox(IDS_CONFIRM_CANCEL_INSTALL, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        Diag("answer: Yes (cancelling)");
        m_pRun->RequestCancel();
    } else {
        Diag("answer: No (going on)");
    }
    m_pRun->Pause(false);
    m_bAsking = false;
}

void CInstallingState::Cancel()
{
    if (!m_pRun || m_pRun->CancelRequested())
        return;
    Diag("cancelled in the progress window");
    m_pRun->RequestCancel();
}

void CInstallingState::OnProgress(const ProgressState& state)
{
    CWnd* pBar = m_page.GetDlgItem(IDC_PROGRESS);
    CWnd* pLine = m_page.GetDlgItem(IDC_PROGRESS_FILE);
    // The first report shows the bar, its label and the file line, with the bar's range set to 0
    // to kBarRange.
    if (!m_bBarShown) {
        m_bBarShown = true;
        pBar->SendMessage(PBM_SETRANGE32, 0, kBarRange);
        pBar->SendMessage(PBM_SETPOS, 0);
        m_nPosition = 0;
        // The ready page's label of the bar; the progress window of
        // "-passive" has none (its line above the bar names it).
        if (CWnd* pLabel = m_page.GetDlgItem(IDC_PROGRESS_LABEL))
            pLabel->ShowWindow(SW_SHOW);
        pBar->ShowWindow(SW_SHOW);
        pLine->SetWindowText("");
        pLine->ShowWindow(SW_SHOW);
    }
    // The multiplication is done in ULONGLONG before the division, so large counts do not
    // overflow. For example, 3 done of 8 gives 3*10000/8 = 3750, and a total of 0 gives 0.
    const int position =
        state.total ? static_cast<int>(state.done * static_cast<ULONGLONG>(kBarRange) / state.total) : 0;
    // The bar and the line are touched only when they change, so frequent reports do not repaint
    // each time.
    if (position != m_nPosition) {
        m_nPosition = position;
        pBar->SendMessage(PBM_SETPOS, position);
    }
    if (m_strItem != state.item) {
        m_strItem = state.item;
        pLine->SetWindowText(m_strItem);
    }
}

void CInstallingState::KeepAlive()
{
    PumpWaitingMessages();
}

void CInstallingState::PumpWaitingMessages()
{
    ::PumpWaitingMessages(m_frame.m_hWnd);
}
