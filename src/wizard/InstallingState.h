// The wizard frame's installing state: the installation run, and the
// frame's life while it goes on.
//
// Who calls back into it, and when: Run() gives the run's context this
// object as its observer and calls RunInstallation on the frame's own
// (user-interface) thread, and returns when the run has ended. Meanwhile the
// run calls this object, as its progress observer (install/Progress.h), on
// the same thread: OnInstallStart once before the
// first file, OnFilePlaced as files go in place (at most every few tens of
// milliseconds it moves the bar and names the file), and KeepAlive whenever
// the run waits (for its copy workers). Each of those handles the messages
// waiting for the thread (the message pump): paint, timers, the system's
// probes, and the person's input, which reaches the frame's handlers from
// inside the run: Back and Next are disabled and ignore it; Cancel, Escape
// and the close box call AskCancel, whose question holds the run (the copy
// workers take no further file; the run's own thread is in the question)
// until it is answered. The question reaches the run through its context.
#pragma once
#include "framework/Framework.h"
#include "install/Progress.h"

class CInstallContext;

class CInstallingState : private CInstallObserver {
public:
    // The frame (for the dialog manager's keys) and the ready page (with
    // the progress bar and the file line).
    CInstallingState(CWnd& frame, CWnd& page);
    CInstallingState(const CInstallingState&) = delete;
    CInstallingState& operator=(const CInstallingState&) = delete;

    // Runs the installation in the context (a new one for this run,
    // install/InstallContext.h) with this object as its observer and the
    // wait cursor; returns RunInstallation's result.
    int Run(CInstallContext& run);
    bool IsRunning() const { return m_bRunning; }

    // Asks whether to cancel (the run held meanwhile); Yes makes the run
    // stop at its next file and undo what it did. Asks once at a time.
    void AskCancel();
    // The same without the question (the progress window of "-passive"):
    // the run stops at its next file and undoes what it did.
    void Cancel();

private:
    void OnInstallStart(int nTotal) override;
    void OnFilePlaced(int nDone, const char* pszFolder, const char* pszName) override;
    void KeepAlive() override;
    // Handles the messages waiting for this thread; input reaches only
    // disabled buttons and handlers that know the run goes on.
    void PumpWaitingMessages();

    CWnd& m_frame;
    CWnd& m_page;
    CInstallContext* m_pRun = nullptr;   // while the run goes on
    bool m_bRunning = false;
    bool m_bAsking = false;
    int m_nTotal = 0;
    DWORD m_dwShown = 0;   // tick count of the last update shown
};
