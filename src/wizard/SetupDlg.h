// CSetupDlg: the wizard frame. A modal dialog (template IDD_SETUP) that
// hosts one page at a time as a modeless child beside the side picture and
// leads through welcome, agreement, destination, program group and ready;
// from the ready page it runs the installation itself, then shows the
// finished state, or, when the installation failed, tells what failed in a
// message box and says on the last page that nothing was installed.
// DoModal returns IDOK after Finish and IDCANCEL after a confirmed cancel;
// whether and how it installed, the frame tells afterwards (Installed,
// InstallResult).
//
// The page protocol: a page object is allocated with the frame as parent
// and its window created with Create(template, frame), hidden; the frame
// leaves a page by calling its DestroyWindow, which a page with settings
// overrides to check and store them (zero keeps the page), and deletes the
// object after a successful leave. Before Next leaves a page, the frame
// asks it first (kWmWizardQueryNext, wizard/WizardPage.h): a page may
// refuse Next alone, as the destination page does while a drive has too
// little room, and Back still leaves it. The ready page stays from the
// ready state to the end; it serves the installing and finished states;
// Next there installs only when every drive has room (counted again then,
// with a message when one has not).
//
// While the installation runs, a CInstallingState (wizard/InstallingState.h)
// is the run's progress observer and pumps the frame's messages; the frame's
// Cancel, Escape and close box hand over to its cancel question, and a
// confirmed cancel ends the wizard with IDCANCEL once the run is undone.
#pragma once
#include "framework/Framework.h"
#include "common/ExitCodes.h"
#include "install/InstallRun.h"
#include "win/GdiObject.h"

// Loads the common controls library and registers the progress bar's
// window class, which the ready page uses. The frame's constructor calls
// it; only the wizard needs the library, and a silent run does without it
// (loaded at start, it cost every run of the program). False when the
// library or its entry is missing.
bool RegisterWizardControls();

class CInstallContext;
class CInstallingState;

class CSetupDlg : public CDialog {
public:
    // run: the context of the installation that the ready page starts (a
    // new one, install/InstallContext.h); it tells the caller afterwards
    // how the run went.
    explicit CSetupDlg(CInstallContext& run, CWnd* pParent = nullptr);
    ~CSetupDlg() override;

    CButton m_btnCancel;      // IDCANCEL
    CStatic m_stcPicture;     // IDC_PICTURE, the side picture
    CButton m_btnBack;        // IDC_BACK
    CButton m_btnNext;        // IDOK, Next and later Finish
    int m_nPage = -1;         // the state shown; see the page numbers below
    CDialog* m_pPage = nullptr;
    CString m_strTitle;       // the frame caption as the first page found it

    // True once the ready page has run the installation; InstallResult is
    // then the exit code of its outcome (install/InstallRun.h): installed,
    // failed, or cancelled, and whether the cancel's undo put everything
    // back. That result, not the frame's own, is the exit code of a run
    // that installed.
    bool Installed() const { return m_bInstalled; }
    ExitCode InstallResult() const { return m_outcome.code; }

    // Page numbers: 0 welcome, 1 agreement, 2 destination, 3 program group,
    // 4 ready, 5 installing and then finished (the same ready page),
    // 6 closing.
    enum { kWelcome = 0, kAgreement, kDestination, kGroup, kReady, kInstalling, kClosing };

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override;
    // Remembers the template's Next and Cancel captions and shows page 0.
    BOOL OnInitDialog() override;
    // Next (and Enter): leaves the page and shows the next state; on the
    // ready page it installs; on the finished state it is Finish.
    void OnOK() override;
    // Cancel, Escape and the close box: asks, and ends with IDCANCEL on Yes.
    void OnCancel() override;
    // Back: leaves the page and shows the previous one.
    void OnBack();
    // Keeps the wait cursor over the frame while the installation runs.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    // Calls the page's DestroyWindow and deletes it when the page lets
    // itself be left. FALSE when the page refused.
    BOOL LeavePage();
    // Shows state nPage (steps after the page was left).
    void EnterPage(int nPage);
    // Moves the page beside the picture and shows it.
    void PlacePage();
    void RunInstallingState();
    void Finish();
    // At a DPI other than 96, replaces the side picture by a copy scaled
    // smoothly by the growth of the dialog font (and so of the templates).
    void ScalePicture();

    CInstallContext& m_run;
    CInstallingState* m_pInstalling = nullptr;   // while the installation runs (wizard/InstallingState.h)
    bool m_bInstalled = false;     // the installation ran
    InstallOutcome m_outcome;      // what it did
    bool m_bFailed = false;        // it failed (and was undone, or not all of it)
    win::ScopedBitmap m_scaledPicture;   // the side picture at this DPI, once scaled
};
