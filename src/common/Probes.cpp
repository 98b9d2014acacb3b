#include "common/Probes.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/SetupState.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/Proc.h"
#include "win/RegKey.h"

namespace {

// Searched case-sensitively in the application path.
const char kProductExeTail[] = "\\" PTV_PRODUCT_EXE;

void DropOneTrailingBackslash(CString& str)
{
    if (EndsWithSeparator(str, kBackslash))
        str.Truncate(str.GetLength() - 1);
}

typedef DWORD(WINAPI* PFN_GETFILEVERSIONINFOSIZEA)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* PFN_GETFILEVERSIONINFOA)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* PFN_VERQUERYVALUEA)(LPCVOID, LPCSTR, LPVOID*, PUINT);

}  // namespace

CString ReadRegString(HKEY hRoot, const char* pszKey, const char* pszValue)
{
    win::RegKey key;
    if (key.Open(hRoot, pszKey, KEY_READ) != ERROR_SUCCESS)
        return CString();
    // The query may fill 260 bytes; the 261st stays the terminator.
    char buffer[261];
    key.QueryString(pszValue, buffer);
    return CString(buffer);
}

CString FindPreviousInstallDir()
{
    CString strDir = ReadRegString(HKEY_LOCAL_MACHINE, kVendorKey, kPathValue);
    if (strDir.IsEmpty()) {
        CString strExe = ReadRegString(HKEY_LOCAL_MACHINE, kAppPathKey, "");
        int nPos = strExe.Find(kProductExeTail);
        if (nPos >= 0)
            strDir = strExe.Left(nPos);
    }
    DropOneTrailingBackslash(strDir);
    // A relative path names no folder of its own: the product is installed
    // in no place that it could be found again.
    if (!IsFullPath(strDir))
        strDir.Empty();
    return strDir;
}

CString GetProgramFilesDir()
{
    CString strDir = ReadRegString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, kProgramFilesDirValue);
    if (strDir.IsEmpty()) {
        char szWindows[MAX_PATH] = "";
        GetWindowsDirectoryA(szWindows, MAX_PATH);
        strDir = szWindows;
        int nPos = FindNextSeparator(strDir, 0, kBackslash);
        if (nPos >= 0)
            strDir.Truncate(nPos + 1);
        strDir += "Program Files";
    }
    DropOneTrailingBackslash(strDir);
    return strDir;
}

CString GetModulePath()
{
    // In wide characters: the ANSI text of a path that the code page cannot
    // spell holds question marks, and opens nothing.
    WCHAR szPath[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    CString strPath;
    if (n > 0 && n < MAX_PATH)
        AnsiNameToOpen(szPath, strPath);
    return strPath;
}

CString GetModuleDir()
{
    CString strPath = GetModulePath();
    int nPos = FindLastSeparator(strPath, kBackslash);
    return nPos >= 0 ? strPath.Left(nPos) : CString();
}

bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return g_pfnIsWow64Process && g_pfnIsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void ReadFileVersion(const char* pszPath)
{
    g_nVerMajor = g_nVerMinor = g_nVerRelease = g_nVerBuild = 0;

    // The version library is loaded from the System folder by its full
    // path, never through the search path: setup.exe runs from a download
    // folder, where a planted version.dll would otherwise be loaded.
    char szLibrary[MAX_PATH + 16] = "";
    UINT n = GetSystemDirectoryA(szLibrary, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    lstrcatA(szLibrary, "\\version.dll");
    win::ScopedLibrary library(LoadLibraryA(szLibrary));
    if (!library)
        return;
    auto pfnSize = win::GetProc<PFN_GETFILEVERSIONINFOSIZEA>(library.Get(), "GetFileVersionInfoSizeA");
    auto pfnInfo = win::GetProc<PFN_GETFILEVERSIONINFOA>(library.Get(), "GetFileVersionInfoA");
    auto pfnQuery = win::GetProc<PFN_VERQUERYVALUEA>(library.Get(), "VerQueryValueA");
    if (!pfnSize || !pfnInfo || !pfnQuery)
        return;

    DWORD dwHandle = 0;
    DWORD dwSize = pfnSize(pszPath, &dwHandle);
    if (dwSize == 0)
        return;
    win::HeapBuffer<BYTE> data(dwSize);
    if (!data)
        return;
    if (pfnInfo(pszPath, 0, dwSize, data.Get())) {
        VS_FIXEDFILEINFO* pInfo = nullptr;
        UINT uLen = 0;
        if (pfnQuery(data.Get(), "\\", reinterpret_cast<void**>(&pInfo), &uLen) && pInfo &&
            uLen >= sizeof(VS_FIXEDFILEINFO)) {
            g_nVerMajor = HIWORD(pInfo->dwFileVersionMS);
            g_nVerMinor = LOWORD(pInfo->dwFileVersionMS);
            g_nVerRelease = HIWORD(pInfo->dwFileVersionLS);
            g_nVerBuild = LOWORD(pInfo->dwFileVersionLS);
        }
    }
}
