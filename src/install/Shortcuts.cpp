#include "install/Shortcuts.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <string.h>
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/LogFormat.h"
#include "common/Paths.h"
#include "install/Transaction.h"
#include "win/ComInit.h"
#include "win/ComPtr.h"

namespace {

// Logs the trouble (by the name of the call that failed) and tells the
// handler, when there is one.
void Trouble(ShortcutTroubleHandler pfnTrouble, ShortcutTrouble trouble, const char* pszLinkPath)
{
    Diag("%s failed! (%s)", trouble == ShortcutTrouble::kTarget ? "SetPath" : "SetDescription", pszLinkPath);
    if (pfnTrouble)
        pfnTrouble(trouble, pszLinkPath);
}

}  // namespace

HRESULT WriteShellLink(const char* pszTarget, const char* pszLinkPath, const char* pszWorkDir,
                       ShortcutTroubleHandler pfnTrouble)
{
    win::EnsureComInitialized();

    // The target without one leading and one trailing double quote.
    if (*pszTarget == '"')
        ++pszTarget;
    size_t targetLength = strlen(pszTarget);
    if (targetLength > 0 && pszTarget[targetLength - 1] == '"')
        --targetLength;
    if (targetLength > static_cast<size_t>(kMaxLinkTarget) ||
        strlen(pszLinkPath) > static_cast<size_t>(kMaxLinkPath))
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    char target[kMaxLinkTarget + 1];
    memcpy(target, pszTarget, targetLength);
    target[targetLength] = 0;
    WCHAR linkPath[kMaxLinkPath + 1];
    if (!MultiByteToWideChar(CP_ACP, 0, pszLinkPath, -1, linkPath, kMaxLinkPath + 1))
        return HRESULT_FROM_WIN32(GetLastError());

    win::ComPtr<IShellLinkA> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    win::ComPtr<IPersistStream> persist;
    hr = link->QueryInterface(IID_IPersistStream, persist.ReceiveVoid());
    if (FAILED(hr))
        return hr;

    // A link that does not take its target or its description is still
    // saved; the caller's handler may tell someone at once.
    if (FAILED(link->SetPath(target)))
        Trouble(pfnTrouble, ShortcutTrouble::kTarget, pszLinkPath);
    if (FAILED(link->SetDescription("")))
        Trouble(pfnTrouble, ShortcutTrouble::kDescription, pszLinkPath);
    if (pszWorkDir)
        link->SetWorkingDirectory(pszWorkDir);

    // The link's own stream written into the file: the bytes that
    // IPersistFile::Save writes, without the shell's menu hook that Wine
    // starts and waits for after every saved link (a process each, about
    // 10 ms); the shell hears of the new file as it would after a save.
    {
        win::ComPtr<IStream> file;
        hr = SHCreateStreamOnFileW(linkPath, STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE, file.Receive());
        if (FAILED(hr))
            return hr;
        hr = persist->Save(file.Get(), TRUE);
        if (SUCCEEDED(hr))
            hr = file->Commit(STGC_DEFAULT);
    }
    // A link written in part is no link.
    if (FAILED(hr))
        DeleteFileW(linkPath);
    return hr;
}

bool AnnounceShellLink(const char* pszLinkPath, const char* pszInstallFolder)
{
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, pszLinkPath, nullptr);
    return AppendLogLine(JoinPath(pszInstallFolder, kInstallLogName), CString(kRecShellLink) + pszLinkPath);
}

HRESULT CreateShellLink(const char* pszTarget, const char* pszLinkPath, const char* pszWorkDir,
                        const char* pszInstallFolder, ShortcutTroubleHandler pfnTrouble)
{
    HRESULT hr = WriteShellLink(pszTarget, pszLinkPath, pszWorkDir, pfnTrouble);
    if (SUCCEEDED(hr) && !AnnounceShellLink(pszLinkPath, pszInstallFolder))
        hr = HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
    return hr;
}
