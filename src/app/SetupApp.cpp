#include "app/SetupApp.h"
#include "app/RunningCopies.h"
#include "app/SetupRun.h"
#include "common/CommandLine.h"
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Language.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "common/RestartOps.h"
#include "common/SetupLock.h"
#include "common/SetupState.h"
#include "common/SystemError.h"
#include "framework/Module.h"
#include "install/InstallContext.h"
#include "install/Transaction.h"
#include "res/resource.h"
#include "uninstall/Launcher.h"
#include "uninstall/UninstallRun.h"
#include "win/Handle.h"
#include "wizard/OutcomeMessages.h"
#include "wizard/PassiveDlg.h"

#include <mbstring.h>
#include <stdlib.h>
#include <string.h>

BEGIN_MESSAGE_MAP(CSetupApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

namespace {

bool IsArg(int i, Option option)
{
    return IsOption(__argv[i], option);
}

// The drive and folder of a path: everything up to and including its last
// backslash or slash (with the drive alone when there is none).
CString DriveAndFolder(const char* pszPath)
{
    int last = FindLastSeparator(pszPath);
    if (last >= 0)
        return CString(pszPath, last + 1);
    if (pszPath[0] && pszPath[1] == ':')
        return CString(pszPath, 2);
    return CString();
}

// True when the path is a full path of a file, as the uninstall launcher
// passes the uninstaller's own path: a drive letter, a colon and a
// separator, or a network path (two separators, a server and a share);
// then a file name after the last separator. A relative path would make
// the current folder, which may be anyone's, the product folder.
bool IsFullFilePath(const char* pszPath)
{
    if (!IsFullPath(pszPath))
        return false;
    if (pszPath[1] != ':') {
        // The server and the share, each a name followed by a separator.
        int start = 2;
        for (int part = 0; part < 2; ++part) {
            const int end = FindNextSeparator(pszPath, start);
            if (end <= start)
                return false;
            start = end + 1;
        }
    }
    return pszPath[DriveAndFolder(pszPath).GetLength()] != 0;
}

// A box of start-up: no owner, the caption of IDS_SETUP_CAPTION, the buttons
// in the run's language where the system has it.
int StartupBox(const char* pszText, const char* pszCaption, UINT nType)
{
    return MessageBoxExA(nullptr, pszText, pszCaption, nType, AfxGetResourceLanguage());
}

// The end of an uninstall that left something: what remains, named.
void ShowWhatRemains(const CString& left)
{
    CString format, message;
    format.LoadString(IDS_UNINSTALL_INCOMPLETE);
    message.Format(format, left.GetString());
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
}

// Clean-up mode: this process is the temporary copy that the uninstaller
// started. It does not return. Without the full path of the uninstaller it
// changes nothing.
[[noreturn]] void RunCleanupMode()
{
    if (!IsFullFilePath(__argv[2])) {
        Diag("clean-up mode without the uninstaller's full path: nothing done; exit code %d", kSucceededCode);
        exit(kSucceededCode);
    }
    Diag("clean-up mode for %s", __argv[2]);
    // The copy starts at once; it waits for the uninstaller only before it
    // deletes the uninstaller's file.
    win::ScopedHandle uninstallerProcess(TakeUninstallerHandOver());

    // By a name that the ANSI calls can open: the copy lies in a folder
    // that they can name, also where it holds characters that the system
    // code page lacks.
    char szSelf[MAX_PATH] = "";
    lstrcpynA(szSelf, GetModulePath(), MAX_PATH);
    if (!szSelf[0])
        GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    // A copy that the restart cannot delete stays behind: the run says so.
    const bool copyGoes = ScheduleCleanupCopyRemoval(szSelf);

    const char* pszUninstaller = __argv[2];
    CString strProductFolder = DriveAndFolder(pszUninstaller);
    const CString ownFolder = GetParentFolder(szSelf);
    UninstallerHandOver handOver;
    handOver.pszName = pszUninstaller + strProductFolder.GetLength();
    handOver.hProcess = uninstallerProcess.Get();
    handOver.bWaitsForResult = UninstallerWaitsForResult();
    // Only a folder that the uninstaller made for this copy takes its file.
    handOver.pszAsideFolder = IsCleanupFolder(ownFolder) ? ownFolder.GetString() : nullptr;
    CString left;
    UninstallResult result;
    if (g_bPassive) {
        CPassiveDlg window;
        result = window.RunRemoval(
            [&](CRemovalObserver* pObserver) { return RunUninstall(strProductFolder, &handOver, &left, pObserver); });
    } else {
        result = RunUninstall(strProductFolder, &handOver, &left);
    }
    if (!copyGoes) {
        result = UninstallResult::Incomplete;
        if (!left.IsEmpty())
            left += '\n';
        left += szSelf;
    }
    // An uninstaller that the undo of a killed installation moved aside was
    // scheduled for deletion at the restart; it is gone now.
    if (!PathExists(pszUninstaller) && !CancelAtRestart(pszUninstaller, nullptr))
        DiagFailure("taking the uninstaller's deletion off the restart list (the restart finds nothing to delete)",
                    pszUninstaller, GetLastError());
    switch (result) {
    case UninstallResult::Complete:
        Diag("uninstalled");
        break;
    case UninstallResult::RestartNeeded:
        Diag("uninstalled; what was in use is removed at the next restart of the computer");
        break;
    case UninstallResult::Incomplete:
        Diag("not uninstalled completely; what remains:\n%s", left.GetString());
        break;
    }
    ExitCode code = UninstallExitCode(result);
    if (handOver.bWaitsForResult) {
        ReportCleanupResult(static_cast<DWORD>(code));
        // The uninstaller ends once it has the result; then its moved file
        // goes (else the restart deletes it, as scheduled). What fails
        // here comes after the result was told: the log says it, and this
        // copy's own exit code.
        if (!handOver.strMovedTo.IsEmpty() &&
            !DeleteMovedUninstaller(handOver.hProcess, handOver.strMovedTo, ownFolder))
            code = kInstallFailedCode;
    }
    // Another setup may start while the last message waits for the user.
    ReleaseSetupLock();
    if (!g_bSilent) {
        if (result == UninstallResult::Incomplete)
            ShowWhatRemains(left);
        else
            AfxMessageBox(result == UninstallResult::Complete ? IDS_UNINSTALLED : IDS_UNINSTALLED_BUT_RESTART, MB_OK);
    }
    Diag("exit code %d", code);
    // A normal exit: the static objects are destroyed, so this process
    // leaves the product's instance list.
    exit(code);
}

// "-log FILE" in any mode: the diagnostics log, and what it says first.
// False when the file given cannot be opened (*ppszFile names it).
bool StartDiagnosticsLog(const char** ppszFile)
{
    const char* file = nullptr;
    for (int i = 1; i + 1 < __argc && !file; ++i)
        if (IsArg(i, Option::Log))
            file = __argv[i + 1];
    *ppszFile = file;
    if (!file)
        return true;
    if (!OpenDiagnosticsLog(file))
        return false;
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    Diag("Pictavo 6 Setup %s, %s", SETUP_PROGRAM_VERSION, self);
    Diag("command line: %s", GetCommandLineA());
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, current);
    Diag("current folder: %s; started in: %s", current, UserStartFolder().GetString());
    return true;
}

}  // namespace

BOOL CSetupApp::InitInstance()
{
    // "-passive" is a silent run that shows its progress: it asks nothing,
    // shows no message and opens no web page, as "-s".
    g_bSilent = 0;
    g_bPassive = 0;
    for (int i = 1; i < __argc; ++i) {
        if (IsArg(i, Option::Passive))
            g_bPassive = 1;
        if (IsArg(i, Option::Silent) || IsArg(i, Option::Passive))
            g_bSilent = 1;
    }
    MarkSetupProcess();
    const char* pszLogFile = nullptr;
    const bool bLogged = StartDiagnosticsLog(&pszLogFile);
    const DWORD dwLogError = GetLastError();

    const bool bCleanUp = __argc >= 3 && IsArg(1, Option::CleanUp);
    bool bInstall = !bCleanUp && __argc >= 2 && IsArg(1, Option::Install);
    if (!bCleanUp && !bInstall) {
        char szSelf[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
        _mbslwr(reinterpret_cast<unsigned char*>(szSelf));
        bInstall = CString(szSelf).Find(kSetupExe) >= 0;
    }
    // The uninstall and its clean-up copy speak the installation's
    // language where the system still shows it.
    SetRunLanguage(RequestedLanguage(), !bInstall);

    if (bCleanUp)
        RunCleanupMode();

    HINSTANCE hSelf = GetModuleHandleA(nullptr);
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    pState->m_hCurrentInstanceHandle = hSelf;
    pState->m_hCurrentResourceHandle = hSelf;

    CString caption;
    caption.LoadString(IDS_SETUP_CAPTION);
    const char* szCaption = caption;

    // A log that was asked for and cannot be written ends the run before
    // anything changes: a deployment must not go on without its record.
    if (!bLogged) {
        if (!g_bSilent) {
            CString format, message;
            format.LoadString(IDS_LOG_NOT_OPENED);
            message.Format(format, pszLogFile, SystemErrorText(dwLogError).GetString());
            StartupBox(message, szCaption, MB_OK | MB_ICONERROR);
        }
        m_exitCode = kLogNotOpenedCode;
        return FALSE;
    }

    Diag("%s mode", bInstall ? "install" : "uninstall");

    // One setup at a time: a second one changes nothing and closes nothing.
    if (!TakeSetupLock()) {
        Diag("another setup is running: nothing done");
        if (!g_bSilent) {
            CString message;
            message.LoadString(IDS_SETUP_RUNNING);
            StartupBox(message, szCaption, MB_OK | MB_ICONINFORMATION);
        }
        m_exitCode = kSetupBusyCode;
        return FALSE;
    }

    // An installation whose process died half-way is undone before
    // anything else, whichever package, folder or mode this run has. Steps
    // that cannot be undone yet stop a new installation (it would be
    // undone with them later), not the uninstall, and wait for the next
    // start; a journal that cannot be read at all stops both.
    CUndoOutcome recovered;
    const Recovery recovery = FinishInterruptedInstallations(recovered);
    const CString recoveryMessage = recovery != Recovery::kComplete ? RecoveryFailureMessage(recovered) : CString();
    if (recovery != Recovery::kComplete) {
        DiagFailure("undoing an interrupted installation", recovered.FailedItem(), recovered.FailedError());
        // What the user is told, the way out included, on one line, in
        // English as the whole log.
        CString told(RecoveryFailureMessage(recovered, kLanguages[kEnglish].id));
        told.Replace("\n\n", " ");
        told.Replace('\n', ' ');
        Diag("told: %s", told.GetString());
    }
    if (recovery == Recovery::kJournalUnread || (recovery == Recovery::kStepsLeft && bInstall)) {
        if (!g_bSilent) {
            StartupBox(recoveryMessage, szCaption, MB_OK | MB_ICONERROR);
        }
        // Steps that wait for their cause to go (a held file, a drive) have
        // a code of their own, which a deployment tool can retry; a journal
        // that cannot be read needs a person.
        m_exitCode = recovery == Recovery::kStepsLeft ? kUndoPendingCode : kInstallFailedCode;
        return FALSE;
    }

    // An uninstall that held the lock while this uninstaller started may
    // have removed the product, and this uninstaller's file with it.
    if (!bInstall && NothingLeftToUninstall(recovered.OwnImageMovedTo())) {
        ReleaseSetupLock();
        if (!g_bSilent) {
            CString message;
            message.LoadString(IDS_UNINSTALLED);
            StartupBox(message, szCaption, MB_OK | MB_ICONINFORMATION);
        }
        return FALSE;
    }
    if (!bInstall && !g_bSilent) {
        CString message;
        message.LoadString(IDS_CONFIRM_UNINSTALL);
        Diag("asking whether to uninstall");
        if (StartupBox(message, szCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
            Diag("answer: No (nothing done)");
            return FALSE;
        }
        Diag("answer: Yes");
    }

    // Install mode asks unless "-s" or "/s" follows argument 1; uninstall
    // mode unless the run is silent. A passive run never asks: it closes
    // the running copies as a silent one does.
    bool bAsk = !g_bSilent;
    if (bInstall && !g_bPassive) {
        bAsk = true;
        for (int i = 2; i < __argc; ++i) {
            if (IsArg(i, Option::SilentSlash) || IsArg(i, Option::Silent))
                bAsk = false;
        }
    }
    if (!CloseRunningCopies(bInstall, bAsk))
        return bInstall ? TRUE : FALSE;

    if (bInstall) {
        const SetupEnd end = RunSetup();
        if (end.declined)
            return TRUE;
        m_exitCode = end.code;
        return FALSE;
    }
    AllowLockInheritance();
    CString failedItem;
    DWORD error = ERROR_SUCCESS;
    LaunchCleanupCopy(recovered.OwnImageMovedTo(), failedItem, error);
    // Nothing has been removed: the uninstall runs only in the copy.
    Diag("the clean-up copy could not be started: nothing removed");
    ReleaseSetupLock();
    if (!g_bSilent) {
        CString format, message;
        format.LoadString(IDS_CLEANUP_COPY_FAILED);
        message.Format(format, failedItem.GetString(), SystemErrorText(error).GetString());
        StartupBox(message, szCaption, MB_OK | MB_ICONERROR);
    }
    m_exitCode = kInstallFailedCode;
    return FALSE;
}

int CSetupApp::ExitInstance()
{
    Diag("exit code %d", m_exitCode);
    return m_exitCode;
}
