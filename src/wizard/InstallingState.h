// The wizard frame's installing state: the installation run, and the
// frame's life while it goes on.
//
// Who calls back into it, and when: Run() gives the run's context this
// object as its observer and installs the setup state on the frame's own
// (user-interface) thread, and returns when the run has ended. Meanwhile the
// run calls this object, as its progress observer (common/ProgressMeter.h),
// on the same thread: OnProgress when the share of the work done or the
// file being copied has changed (the bar stands for that share; the line
// below it names the file), and KeepAlive whenever the run waits (for its
// copy workers) or copies a chunk itself. KeepAlive handles the messages
// waiting for the thread (the message pump): paint, timers, the system's
// probes, and the person's input, which reaches the frame's handlers from
// inside the run: Back and Next are disabled and ignore it; Cancel, Escape
// and the close box call AskCancel, whose question holds the run (each copy
// on a worker waits at its next chunk; the run's own thread is in the
// question) until it is answered. The question reaches the run through its context.
#pragma once
#include "framework/Framework.h"
#include "common/ProgressMeter.h"
#include "install/InstallRun.h"

class CInstallContext;

class CInstallingState : private CProgressObserver {
public:
    // The progress bar's range: the share of the work done, in
    // ten-thousandths.
    static const int kBarRange = 10000;

    // The frame (for the dialog manager's keys) and the ready page (with
    // the progress bar and the file line).
    CInstallingState(CWnd& frame, CWnd& page);
    CInstallingState(const CInstallingState&) = delete;
    CInstallingState& operator=(const CInstallingState&) = delete;

    // Runs the installation in the context (a new one for this run,
    // install/InstallContext.h) with this object as its observer and the
    // wait cursor, from the setup state (InstallSetupState,
    // wizard/SetupStateRun.h); returns the run's outcome.
    InstallOutcome Run(CInstallContext& run);
    bool IsRunning() const { return m_bRunning; }

    // Asks whether to cancel (the run held meanwhile); Yes makes the run
    // stop at the next chunk of its copies and undo what it did. Asks once
    // at a time.
    void AskCancel();
    // The same without the question (the progress window of "-passive"):
    // the run stops at the next chunk of its copies and undoes what it did.
    void Cancel();

private:
    void OnProgress(const ProgressState& state) override;
    void KeepAlive() override;
    // Handles the messages waiting for this thread; input reaches only
    // disabled buttons and handlers that know the run goes on.
    void PumpWaitingMessages();

    CWnd& m_frame;
    CWnd& m_page;
    CInstallContext* m_pRun = nullptr;   // while the run goes on
    bool m_bRunning = false;
    bool m_bAsking = false;
    bool m_bBarShown = false;
    int m_nPosition = -1;   // the bar's position, and the file named, as shown
    CString m_strItem;
};
