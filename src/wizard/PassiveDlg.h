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
// observer (common/LogReplay.h): it names each item as it goes, the bar
// runs as a marquee (the removal does not count its items beforehand), and
// there is no Cancel: an uninstall stopped half-way would leave a product
// that neither runs nor is registered.
//
// Where the window cannot be made (no desktop, say), the run goes on as a
// silent one, and the log says so.
#pragma once
#include "framework/Framework.h"
#include "common/ExitCodes.h"
#include "common/LogReplay.h"

class CInstallContext;
class CInstallingState;

class CPassiveDlg : public CDialog, private CRemovalObserver {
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
    // The window for the uninstall: its text, the marquee, no Cancel.
    bool OpenForRemoval();
    void Close();
    void OnItemRemoved(const char* pszPath) override;

    CInstallingState* m_pInstalling = nullptr;   // while it installs
    DWORD m_dwShown = 0;                         // tick count of the last item named
};
