#define _CRT_RAND_S
#include "uninstall/Launcher.h"
#include "common/Diagnostics.h"
#include "common/ExitCodes.h"
#include "common/FileErrors.h"
#include "common/InstallNames.h"
#include "common/Language.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "common/RestartOps.h"
#include "common/SetupLock.h"
#include "common/SetupState.h"
#include "common/TempFolder.h"
#include "uninstall/CleanupCommandLine.h"
#include "uninstall/UninstallRun.h"
#include "win/Handle.h"
#include "win/LocalMemory.h"
#include "win/MappedView.h"
#include "win/RegKey.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

namespace {

const char kCleanupFolderPrefix[] = "Pictavo 6 clean-up ";
// The environment variable with which the uninstaller tells its copy the
// values of two inherited handles: its own process's and the setup lock's,
// "<process>,<lock>" in hexadecimal.
const char kHandOverEnvVar[] = "PICTAVO6_CLEANUP_HANDOVER";

// How long a silent uninstaller's clean-up copy waits, once it has told the
// result, for the uninstaller's file that it moved to be free (its process,
// and any other uninstaller started from it, to end), and how often it
// tries to delete it meanwhile.
const DWORD kMovedUninstallerWaitMs = 10000;
const DWORD kMovedUninstallerRetryMs = 20;

// The names by which a silent uninstaller and its clean-up copy meet: an
// event that the copy sets when the product is removed, and the result
// beside it, both named by the copy's process id.
struct ResultNames {
    CString event, result;
};

ResultNames ResultNamesOf(DWORD dwCopyId)
{
    const unsigned long id = dwCopyId;
    ResultNames names;
    names.event.Format("Global\\Quorvane.Pictavo6.CleanupDone.%lu", id);
    names.result.Format("Global\\Quorvane.Pictavo6.CleanupResult.%lu", id);
    return names;
}

// A silent uninstall: waits until the clean-up copy has removed the product
// (or has ended) and ends with its result.
[[noreturn]] void WaitForCleanupCopy(const win::ScopedProcessInfo& pi)
{
    const ResultNames names = ResultNamesOf(pi.ProcessId());
    win::ScopedHandle done(CreateEventA(nullptr, TRUE, FALSE, names.event));
    win::ScopedHandle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), names.result));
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
// copy's path in it. False when none could be made: dwError says why.
bool MakeCleanupFolder(const char* pszTempDir, CString& folder, CString& copy, DWORD& dwError)
{
    const win::ScopedSecurityDescriptor sd = win::SecurityDescriptorFromText(kSetupFolderSecurity);
    if (!sd) {
        dwError = GetLastError();
        return false;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.Get(), FALSE};
    bool made = false;
    dwError = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        unsigned int random = 0;
        if (rand_s(&random) != 0) {
            dwError = ERROR_GEN_FAILURE;
            break;
        }
        folder.Format("%s%s%08x", pszTempDir, kCleanupFolderPrefix, random);
        made = CreateDirectoryA(folder, &sa) != FALSE;
        if (!made) {
            dwError = GetLastError();
            if (dwError != ERROR_ALREADY_EXISTS)
                break;
        }
        copy.Format("%s\\uni%04x.tmp", folder.GetString(), random & 0xffff);
    }
    if (!made) {
        folder.Empty();
        copy.Empty();
    }
    return made;
}

// Writes the program's own file into the copy (created new), then opens
// the copy for reading alone, sharing reading alone: nobody may write,
// rename or delete it while the handle is open. The handle is inheritable,
// for the copy to hold. Returns 0, or the system's error code of the first
// step that failed, with the item it failed on: a missing own file is told
// as such, not as a failure of the copy that was made after it.
DWORD WriteCleanupCopy(const char* pszSelf, const char* pszCopy, win::ScopedFile& held, CString& failedItem)
{
    {
        failedItem = pszSelf;
        win::ScopedFile source(CreateFileA(pszSelf, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!source)
            return GetLastError();
        failedItem = pszCopy;
        win::ScopedFile target(CreateFileA(pszCopy, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                           nullptr));
        if (!target)
            return GetLastError();
        char buffer[64 * 1024];
        for (;;) {
            DWORD read = 0, written = 0;
            if (!ReadFile(source.Get(), buffer, sizeof buffer, &read, nullptr)) {
                failedItem = pszSelf;
                return GetLastError();
            }
            if (read == 0)
                break;
            if (!WriteFile(target.Get(), buffer, read, &written, nullptr))
                return GetLastError();
            if (written != read)
                return ERROR_WRITE_FAULT;
        }
        if (!CloseHandle(target.Release()))
            return GetLastError();
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    held.Reset(CreateFileA(pszCopy, GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr));
    return held.IsValid() ? ERROR_SUCCESS : GetLastError();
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
    // The finished undo of a killed installation may have moved this
    // program's own file aside: the copy is made of it, and it is the
    // uninstaller that the copy deletes.
    char szSelf[MAX_PATH] = "";
    lstrcpynA(szSelf, pszSelfMovedTo ? pszSelfMovedTo : GetModulePath().GetString(), MAX_PATH);

    // The copy's folder goes where this program's ANSI calls can name it,
    // whatever characters the user's temporary folder holds.
    const CString tempDir = TemporaryFolderForAnsi();
    if (tempDir.IsEmpty()) {
        failedItem = "%TEMP%";
        dwError = ERROR_PATH_NOT_FOUND;
        DiagFailure("making the clean-up copy", failedItem, dwError);
        return;
    }

    // The copy runs with this program's rights: it lies in a folder of its
    // own that nobody can have made or filled in advance and that only
    // administrators and the system may write, and it is held open against
    // writers and deleters until the copy holds its own file.
    CString folder, copy;
    win::ScopedFile held;
    dwError = ERROR_SUCCESS;
    if (!MakeCleanupFolder(tempDir, folder, copy, dwError))
        failedItem = tempDir;
    else
        dwError = WriteCleanupCopy(szSelf, copy, held, failedItem);
    if (dwError != ERROR_SUCCESS) {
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
    CString handOver;
    handOver.Format("%lx,%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(self.Get())),
                    static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(SetupLockHandle())));
    SetEnvironmentVariableA(kHandOverEnvVar, handOver);

    CString strCommandLine =
        BuildCleanupCommandLine(copy, szSelf, g_bSilent, DiagnosticsLogPath(), RunLanguage().tag, g_bPassive);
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
    const ResultNames names = ResultNamesOf(GetCurrentProcessId());
    win::ScopedHandle done(OpenEventA(EVENT_MODIFY_STATE, FALSE, names.event));
    win::ScopedHandle mapping(OpenFileMappingA(FILE_MAP_WRITE, FALSE, names.result));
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
    const ResultNames names = ResultNamesOf(GetCurrentProcessId());
    win::ScopedHandle done(OpenEventA(SYNCHRONIZE, FALSE, names.event));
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

bool NothingLeftToUninstall(const char* pszSelfMovedTo)
{
    // In wide characters: whether a file is there is asked of its own name.
    WCHAR self[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    WCHAR* pName = n > 0 && n < MAX_PATH ? wcsrchr(self, L'\\') : nullptr;
    if (pszSelfMovedTo || !pName || GetFileAttributesW(self) != INVALID_FILE_ATTRIBUTES)
        return false;
    const char* const installationFiles[] = {kInstallLogName, kPlacedListName, kLegacyLogName};
    for (const char* name : installationFiles) {
        WCHAR path[MAX_PATH + 32] = L"";
        lstrcpynW(path, self, static_cast<int>(pName - self) + 2);
        MultiByteToWideChar(CP_ACP, 0, name, -1, path + (pName - self) + 1, 32);
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            return false;
    }
    *pName = 0;
    // The folder as the registry names it (the system code page spells an
    // install folder), or as the log shows it.
    CString folder;
    if (!AnsiNameToOpen(self, folder)) {
        char shown[MAX_PATH * 2] = "";
        WideCharToMultiByte(CP_ACP, 0, self, -1, shown, sizeof shown, nullptr, nullptr);
        folder = shown;
    }
    // The uninstall entry goes last of all: while it is there, an uninstall
    // has not finished here (unless it is another folder's installation).
    win::RegKey entry;
    if (entry.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        !IsAnotherInstallationRegistered(folder + "\\"))
        return false;
    Diag("nothing to remove: this uninstaller's own file is gone, and %s holds no installation (an uninstall that "
         "ran meanwhile removed the product)",
         folder.GetString());
    return true;
}

bool DeleteMovedUninstaller(HANDLE hUninstaller, const char* pszMovedTo, const char* pszOwnFolder)
{
    // The uninstaller ends once it has the result. Another uninstaller that
    // was started from the same file before it was moved runs from it too:
    // it finds the setup lock, which this copy holds until the file is
    // gone, taken, and ends at once.
    const DWORD start = GetTickCount();
    if (hUninstaller)
        WaitForSingleObject(hUninstaller, kMovedUninstallerWaitMs);
    DWORD error = ERROR_SUCCESS;
    bool deleted = false;
    for (;;) {
        deleted = DeleteFileA(pszMovedTo) != FALSE;
        error = deleted ? ERROR_SUCCESS : GetLastError();
        deleted = deleted || StateAfterFailure(pszMovedTo, error) == ItemState::Gone;
        if (deleted || !IsInUseError(error) || GetTickCount() - start >= kMovedUninstallerWaitMs)
            break;
        Sleep(kMovedUninstallerRetryMs);
    }
    if (deleted) {
        if (!CancelAtRestart(pszMovedTo, nullptr))
            DiagFailure("taking the moved uninstaller's deletion off the restart list (the restart finds "
                        "nothing to delete)",
                        pszMovedTo, GetLastError());
        return true;
    }
    DiagFailure("deleting the moved uninstaller (the restart deletes it)", pszMovedTo, error);
    // The restart deletes it after this copy's folder was to go: the
    // folder goes after it instead.
    const bool cancelled = CancelAtRestart(pszOwnFolder, nullptr);
    if (!cancelled || !ScheduleDeleteAtRestart(pszOwnFolder)) {
        DiagFailure("scheduling the removal of the clean-up copy's folder after the moved uninstaller (it stays)",
                    pszOwnFolder, GetLastError());
        return false;
    }
    return true;
}
