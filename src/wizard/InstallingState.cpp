#include "wizard/InstallingState.h"
#include "common/Diagnostics.h"

#include <commctrl.h>

#include "common/Paths.h"
#include "install/InstallContext.h"
#include "install/InstallRun.h"
#include "res/resource.h"
#include "wizard/MessagePump.h"

namespace {

// The shortest time between two updates of the progress bar and the file
// line; the messages are handled at every file.
const DWORD kProgressIntervalMs = 40;

}  // namespace

CInstallingState::CInstallingState(CWnd& frame, CWnd& page) : m_frame(frame), m_page(page) {}

int CInstallingState::Run(CInstallContext& run)
{
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    m_bRunning = true;
    m_pRun = &run;
    run.SetObserver(this);
    int result = RunInstallation(run);
    run.SetObserver(nullptr);
    m_pRun = nullptr;
    m_bRunning = false;
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    return result;
}

void CInstallingState::AskCancel()
{
    if (m_bAsking || !m_pRun || m_pRun->CancelRequested())
        return;
    m_bAsking = true;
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

void CInstallingState::OnInstallStart(int nTotal)
{
    m_nTotal = nTotal;
    m_dwShown = ::GetTickCount();
    CWnd* pBar = m_page.GetDlgItem(IDC_PROGRESS);
    pBar->SendMessage(PBM_SETRANGE32, 0, nTotal);
    pBar->SendMessage(PBM_SETPOS, 0);
    pBar->ShowWindow(SW_SHOW);
    m_page.SetDlgItemText(IDC_PROGRESS_FILE, "");
    m_page.GetDlgItem(IDC_PROGRESS_FILE)->ShowWindow(SW_SHOW);
    PumpWaitingMessages();
}

void CInstallingState::OnFilePlaced(int nDone, const char* pszFolder, const char* pszName)
{
    DWORD now = ::GetTickCount();
    if (nDone < m_nTotal && now - m_dwShown < kProgressIntervalMs)
        return;
    m_dwShown = now;
    m_page.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_SETPOS, nDone);
    m_page.SetDlgItemText(IDC_PROGRESS_FILE, JoinPath(pszFolder, pszName));
}

void CInstallingState::KeepAlive()
{
    PumpWaitingMessages();
}

void CInstallingState::PumpWaitingMessages()
{
    ::PumpWaitingMessages(m_frame.m_hWnd);
}
