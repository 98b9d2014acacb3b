#include "uninstall/Launcher.h"
#include "app/Diagnostics.h"
#include "app/SetupState.h"
#include "install/Transaction.h"
#include "uninstall/CleanupCommandLine.h"
#include "win/Handle.h"
#include "win/MappedView.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// The names by which a silent uninstaller and its clean-up copy meet: an
// event that the copy sets when the product is removed, and the result
// beside it, both named by the copy's process id.
void ResultNames(DWORD dwCopyId, char (&eventName)[96], char (&resultName)[96])
{
    snprintf(eventName, sizeof eventName, "Global\\Quorvane.Pictavo6.CleanupDone.%lu",
             static_cast<unsigned long>(dwCopyId));
    snprintf(resultName, sizeof resultName, "Global\\Quorvane.Pictavo6.CleanupResult.%lu",
             static_cast<unsigned long>(dwCopyId));
}

// A silent uninstall: waits until the clean-up copy has removed the product
// (or has ended) and ends with its result.
[[noreturn]] void WaitForCleanupCopy(const win::ScopedProcessInfo& pi)
{
    char eventName[96], resultName[96];
    ResultNames(pi.ProcessId(), eventName, resultName);
    win::ScopedHandle done(CreateEventA(nullptr, TRUE, FALSE, eventName));
    win::ScopedHandle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), resultName));
    ResumeThread(pi.Thread());
    DWORD result = 1;
    HANDLE both[2] = {done.Get(), pi.Process()};
    if (done && mapping && WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) {
        win::MappedView view;
        if (view.Map(mapping.Get(), FILE_MAP_READ, sizeof(DWORD)))
            result = *static_cast<const DWORD*>(view.Get());
    } else {
        WaitForSingleObject(pi.Process(), INFINITE);
        GetExitCodeProcess(pi.Process(), &result);
    }
    Diag("the clean-up copy has removed the product: result %lu", static_cast<unsigned long>(result));
    Diag("exit code %lu", static_cast<unsigned long>(result));
    _exit(static_cast<int>(result));
}

}  // namespace

void LaunchCleanupCopy()
{
    char szTempDir[MAX_PATH] = "";
    char szCopy[MAX_PATH] = "";
    char szSelf[MAX_PATH] = "";
    if (!GetTempPathA(MAX_PATH, szTempDir))
        return;
    if (!GetTempFileNameA(szTempDir, "uni", 0, szCopy))
        return;
    GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    // The finished undo of a killed installation may have moved this
    // program's own file aside: the copy is made of it, and it is the
    // uninstaller that the copy deletes.
    if (const char* moved = OwnImageMovedTo())
        lstrcpynA(szSelf, moved, MAX_PATH);
    // The copy is started although its extension is not that of a
    // program; a failed copy leaves the empty file behind, which could not
    // start either.
    if (!CopyFileA(szSelf, szCopy, FALSE))
        return;

    CString strCommandLine = BuildCleanupCommandLine(szCopy, szSelf, g_bSilent, DiagnosticsLogPath());
    Diag("starting the clean-up copy: %s", strCommandLine.GetString());
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    win::ScopedProcessInfo pi;
    // Handles are inherited: the copy holds the setup lock from here on.
    if (!CreateProcessA(szCopy, strCommandLine.GetBuffer(), nullptr, nullptr, TRUE,
                        g_bSilent ? CREATE_SUSPENDED : 0, nullptr, nullptr, &si, pi.Receive()))
        return;
    if (g_bSilent)
        WaitForCleanupCopy(pi);
    pi.Close();
    // The process is replaced by its copy: it ends at once, without the
    // exit-time clean-up, so the uninstaller's executable is released as
    // soon as possible. Its entry in the product's instance list stays.
    _exit(0);
}

bool ReportCleanupResult(DWORD dwResult)
{
    char eventName[96], resultName[96];
    ResultNames(GetCurrentProcessId(), eventName, resultName);
    win::ScopedHandle done(OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName));
    win::ScopedHandle mapping(OpenFileMappingA(FILE_MAP_WRITE, FALSE, resultName));
    if (!done || !mapping)
        return false;
    {
        win::MappedView view;
        if (!view.Map(mapping.Get(), FILE_MAP_WRITE, sizeof(DWORD)))
            return false;
        *static_cast<DWORD*>(view.Get()) = dwResult;
    }
    return SetEvent(done.Get()) != FALSE;
}

bool UninstallerWaitsForResult()
{
    char eventName[96], resultName[96];
    ResultNames(GetCurrentProcessId(), eventName, resultName);
    win::ScopedHandle done(OpenEventA(SYNCHRONIZE, FALSE, eventName));
    return done.IsValid();
}
