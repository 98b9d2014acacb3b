// CPassiveDlg: the progress window of "-passive" (template IDD_PASSIVE), a
// silent run that shows its progress and asks nothing. A small modeless
// pop-up with the product's name as its caption, what the run does, the
// progress bar, the item it is at, and Cancel; it opens when the run
// starts and closes by itself when the run ends, so that nothing waits for
// a click.
//
// Installing, a CInstallingState (wizard/InstallingState.h) is the run's
// observer, as in the wizard: it moves the bar and names the file from
// what the run reports, and pumps the window's messages while the run goes
// on. Cancel, Escape and the close box cancel the run without a question;
// it is undone as after the wizard's cancel question.
//
// Uninstalling (the clean-up copy's removal), the window is the removal's
// observer (common/LogReplay.h): the removal counts its items beforehand,
// and the window shows the share of them done through a progress meter
// (common/ProgressMeter.h), as the installing state does for the bytes
// placed, with the item done last named below the bar. Where they could
// not be counted (a log that cannot be read: the run logs why), the bar
// runs as a marquee instead, and the items are named all the same. There
// is no Cancel: an uninstall stopped half-way would leave a product that
// neither runs nor is registered.
//
// Where the window cannot be made (no desktop, say), the run goes on as a
// silent one, and the log says so.
#pragma once
#include "framework/Framework.h"
#include "common/ExitCodes.h"
#include "common/LogReplay.h"
#include "common/ProgressMeter.h"

class CInstallContext;
class CInstallingState;

class CPassiveDlg : public CDialog, private CRemovalObserver, private CProgressObserver {
public:
    CPassiveDlg();
    ~CPassiveDlg() override;

    // Runs the installation in the context (a new one for this run,
    // install/InstallContext.h) with the window showing it; returns
    // RunInstallation's result.
    ExitCode RunInstallation(CInstallContext& run);

    // Runs remove(pObserver), the uninstall, with the window showing it:
    // pObserver is the window, or null where it could not be made. Returns
    // what remove returned.
    template <typename Remove>
    auto RunRemoval(Remove remove)
    {
        CRemovalObserver* pObserver = OpenForRemoval() ? this : nullptr;
        auto result = remove(pObserver);
        Close();
        return result;
    }

protected:
    DECLARE_MESSAGE_MAP()
    // Sets the product's name as the caption.
    BOOL OnInitDialog() override;
    // Cancel, Escape and the close box: cancels an installation without a
    // question; nothing while it uninstalls.
    void OnCancel() override;
    // Enter: nothing (the window has no default action).
    void OnOK() override;

private:
    // Creates and shows the window; false (logged) when it cannot be made.
    bool Open();
    // The window for the uninstall: its text, no Cancel.
    bool OpenForRemoval();
    void Close();

    // The removal's reports, passed on to the meter.
    void OnRemovalBegins(ULONGLONG ullItems) override;
    void OnItemDone(const char* pszItem) override;
    void OnLongStep(const char* pszItem) override;
    void WhileWaiting() override;
    void OnRemovalEnds() override;
    // The meter's: the bar and the item line.
    void OnProgress(const ProgressState& state) override;
    void KeepAlive() override;

    CInstallingState* m_pInstalling = nullptr;   // while it installs
    CProgressMeter m_removal;                    // the uninstall's progress
    int m_nPosition = -1;                        // the bar's position, and the item named, as shown
    CString m_strItem;
};
