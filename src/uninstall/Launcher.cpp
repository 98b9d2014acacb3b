#define _CRT_RAND_S
#include "uninstall/Launcher.h"
#include "common/Diagnostics.h"
#include "common/ExitCodes.h"
#include "common/Paths.h"
#include "common/RestartOps.h"
#include "common/SetupLock.h"
#include "common/SetupState.h"
#include "uninstall/CleanupCommandLine.h"
#include "win/Handle.h"
#include "win/MappedView.h"

#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// The clean-up copy's folder: only administrators and the system may write
// in it, and it does not inherit the looser rights of the temporary folder.
const char kCleanupFolderSecurity[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
const char kCleanupFolderPrefix[] = "Pictavo 6 clean-up ";
// The environment variable with which the uninstaller tells its copy the
// values of two inherited handles: its own process's and the setup lock's,
// "<process>,<lock>" in hexadecimal.
const char kHandOverEnvVar[] = "PICTAVO6_CLEANUP_HANDOVER";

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
    // A result that cannot be read is no proof that anything was removed.
    DWORD result = kInstallFailedCode;
    HANDLE both[2] = {done.Get(), pi.Process()};
    if (done && mapping && WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) {
        win::MappedView view;
        if (view.Map(mapping.Get(), FILE_MAP_READ, sizeof(DWORD)))
            result = *static_cast<const DWORD*>(view.Get());
    } else {
        // Ended without a word: what it removed is unknown, and some of the
        // product may well be left.
        Diag("the clean-up copy ended without reporting a result");
        result = kInstallFailedCode;
    }
    Diag("the clean-up copy has finished: result %lu", static_cast<unsigned long>(result));
    Diag("exit code %lu", static_cast<unsigned long>(result));
    _exit(static_cast<int>(result));
}

// A folder for the clean-up copy in the temporary folder: a fresh name
// (a name that exists is never used, so nobody can have made or filled it
// in advance), writable by administrators and the system only, and the
// copy's path in it. False when none could be made.
bool MakeCleanupFolder(const char* pszTempDir, CString& folder, CString& copy)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kCleanupFolderSecurity, SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        unsigned int random = 0;
        if (rand_s(&random) != 0)
            break;
        folder.Format("%s%s%08x", pszTempDir, kCleanupFolderPrefix, random);
        made = CreateDirectoryA(folder, &sa) != FALSE;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
        copy.Format("%s\\uni%04x.tmp", folder.GetString(), random & 0xffff);
    }
    LocalFree(sd);
    if (!made)
        folder.Empty();
    return made;
}

// Writes the program's own file into the copy (created new), then opens
// the copy for reading alone, sharing reading alone: nobody may write,
// rename or delete it while the handle is open. The handle is inheritable,
// for the copy to hold.
bool WriteCleanupCopy(const char* pszSelf, const char* pszCopy, win::ScopedFile& held)
{
    {
        win::ScopedFile source(CreateFileA(pszSelf, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        win::ScopedFile target(CreateFileA(pszCopy, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                           nullptr));
        if (!source || !target)
            return false;
        char buffer[64 * 1024];
        for (;;) {
            DWORD read = 0, written = 0;
            if (!ReadFile(source.Get(), buffer, sizeof buffer, &read, nullptr))
                return false;
            if (read == 0)
                break;
            if (!WriteFile(target.Get(), buffer, read, &written, nullptr) || written != read)
                return false;
        }
        if (!CloseHandle(target.Release()))
            return false;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    held.Reset(CreateFileA(pszCopy, GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr));
    return held.IsValid();
}

// Removes the folder made for a copy that is not started, and what is in
// it; what stays is told in the diagnostics log.
void RemoveCleanupFolder(const char* pszFolder, const char* pszCopy)
{
    if (*pszCopy && !DeleteFileA(pszCopy) && GetLastError() != ERROR_FILE_NOT_FOUND)
        DiagFailure("deleting the clean-up copy that was not started (it stays)", pszCopy, GetLastError());
    if (!RemoveDirectoryA(pszFolder))
        DiagFailure("removing the clean-up copy's folder (it stays)", pszFolder, GetLastError());
}

}  // namespace

void LaunchCleanupCopy(const char* pszSelfMovedTo, CString& failedItem, DWORD& dwError)
{
    char szTempDir[MAX_PATH] = "";
    char szSelf[MAX_PATH] = "";
    failedItem = "%TEMP%";
    if (!GetTempPathA(MAX_PATH, szTempDir)) {
        dwError = GetLastError();
        return;
    }
    GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    // The finished undo of a killed installation may have moved this
    // program's own file aside: the copy is made of it, and it is the
    // uninstaller that the copy deletes.
    if (pszSelfMovedTo)
        lstrcpynA(szSelf, pszSelfMovedTo, MAX_PATH);

    // The copy runs with this program's rights: it lies in a folder of its
    // own that nobody can have made or filled in advance and that only
    // administrators and the system may write, and it is held open against
    // writers and deleters until the copy holds its own file.
    CString folder, copy;
    win::ScopedFile held;
    if (!MakeCleanupFolder(szTempDir, folder, copy) || !WriteCleanupCopy(szSelf, copy, held)) {
        dwError = GetLastError();
        failedItem = copy.IsEmpty() ? (folder.IsEmpty() ? CString(szTempDir) : folder) : copy;
        DiagFailure("making the clean-up copy", failedItem, dwError);
        if (!folder.IsEmpty())
            RemoveCleanupFolder(folder, copy);
        SetLastError(dwError);
        return;
    }

    // The copy waits for this process before it deletes its file, and holds
    // the setup lock after it: both handles are inherited, and their values
    // travel in the environment.
    win::ScopedHandle self;
    HANDLE selfHandle = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &selfHandle,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        self.Reset(selfHandle);
    char handOver[64];
    snprintf(handOver, sizeof handOver, "%lx,%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(self.Get())),
             static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(SetupLockHandle())));
    SetEnvironmentVariableA(kHandOverEnvVar, handOver);

    CString strCommandLine = BuildCleanupCommandLine(copy, szSelf, g_bSilent, DiagnosticsLogPath(), g_bPassive);
    Diag("starting the clean-up copy: %s", strCommandLine.GetString());
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    win::ScopedProcessInfo pi;
    // Handles are inherited: the copy holds the setup lock, and the handle
    // that keeps its file from being changed, from its first instruction.
    if (!CreateProcessA(copy, strCommandLine.GetBuffer(), nullptr, nullptr, TRUE,
                        g_bSilent ? CREATE_SUSPENDED : 0, nullptr, nullptr, &si, pi.Receive())) {
        dwError = GetLastError();
        failedItem = copy;
        DiagFailure("starting the clean-up copy", copy, dwError);
        SetEnvironmentVariableA(kHandOverEnvVar, nullptr);
        held.Reset();
        RemoveCleanupFolder(folder, copy);
        return;
    }
    if (g_bSilent)
        WaitForCleanupCopy(pi);
    pi.Close();
    Diag("the clean-up copy goes on; exit code %d", kSucceededCode);
    // The process is replaced by its copy: it ends at once, without the
    // exit-time clean-up, so the uninstaller's executable is released as
    // soon as possible. Its entry in the product's instance list stays.
    _exit(kSucceededCode);
}

HANDLE TakeUninstallerHandOver()
{
    char value[64] = "";
    DWORD n = GetEnvironmentVariableA(kHandOverEnvVar, value, sizeof value);
    // Not for the programs that this one may start.
    SetEnvironmentVariableA(kHandOverEnvVar, nullptr);
    if (n == 0 || n >= sizeof value)
        return nullptr;
    char* end = nullptr;
    const ULONG_PTR process = strtoul(value, &end, 16);
    const ULONG_PTR lock = *end == ',' ? strtoul(end + 1, nullptr, 16) : 0;
    DWORD flags = 0;
    HANDLE hLock = reinterpret_cast<HANDLE>(lock);
    if (hLock && GetHandleInformation(hLock, &flags))
        AdoptSetupLock(hLock);
    HANDLE hProcess = reinterpret_cast<HANDLE>(process);
    // Only a handle of a process is taken (GetProcessId fails on others).
    return hProcess && GetProcessId(hProcess) != 0 ? hProcess : nullptr;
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

bool IsCleanupFolder(const char* pszFolder)
{
    const CString folder(pszFolder);
    return CString(folder.Mid(FindLastSeparator(folder) + 1)).Find(kCleanupFolderPrefix) == 0;
}

bool ScheduleCleanupCopyRemoval(const char* pszCopy)
{
    if (!ScheduleDeleteAtRestart(pszCopy)) {
        DiagFailure("scheduling the clean-up copy's deletion at the restart (it stays)", pszCopy, GetLastError());
        return false;
    }
    // Its folder after it (the requests run in order), when it is the
    // folder that the uninstaller made for it.
    CString folder = GetParentFolder(pszCopy);
    if (IsCleanupFolder(folder) && !ScheduleDeleteAtRestart(folder)) {
        DiagFailure("scheduling the removal of the clean-up copy's folder at the restart (it stays)", folder,
                    GetLastError());
        return false;
    }
    return true;
}
