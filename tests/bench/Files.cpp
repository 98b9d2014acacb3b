/*
 * Implements the bench's file helpers on the Win32 API: narrow versions take texts of the system
 * code page, wide versions take UTF-16 paths, and the narrow RemoveTree converts with Wide and
 * hands over to the wide one. Creating and writing throw through ThrowLastError or Error, while
 * ReadFile, ListDir and FileIdentity answer nullopt or empty instead. ScopedTempDir makes a folder
 * with a fresh name and removes it again with RemoveTree, retrying for a while. ReadShortcut loads
 * a .lnk through COM, holding each interface in a ComPtr that releases it when its block ends.
 */
#include "bench/Files.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "bench/Wait.h"

namespace bench {

namespace {

// Index of the last backslash or slash, or npos. Steps over whole
// characters of the system code page: a trail byte 0x5C is no separator.
size_t LastSeparator(const std::string& path)
{
    size_t last = std::string::npos;
    // CharNextA steps over a whole double-byte character, so a trail byte equal to '\\' is never
    // taken as a separator. For "a\b/c" the result is 3.
    for (const char* p = path.c_str(); *p; p = CharNextA(p))
        if (*p == '\\' || *p == '/')
            last = p - path.c_str();
    return last;
}

}  // namespace

std::string Join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    size_t last = LastSeparator(a);
    // A separator at the end is kept as is: Join("C:\", "x") is "C:\x", Join("C:\t", "x") is
    // "C:\t\x". With no separator, npos never equals size() - 1 for a non-empty a.
    return last == a.size() - 1 ? a + b : a + "\\" + b;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFile(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteFile(const std::string& path, const std::string& content)
{
    // Share mode 0 keeps other openers out while the file is written.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowLastError("creating " + path);
    DWORD written = 0;
    BOOL ok = ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    // Read before CloseHandle, which may overwrite the last error.
    DWORD err = GetLastError();
    CloseHandle(h);
    // A short write fails as well, not only a failed call.
    if (!ok || written != content.size())
        throw Error("writing " + path + ": " + ErrorText(err));
}

std::optional<std::string> ReadFile(const std::string& path)
{
    // Full sharing lets a file that another program still holds open be read.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string out;
    char buf[65536];
    DWORD got = 0;
    // Ends at end of file (got is 0) or at a read error, and what was read up to then is returned.
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(Join(path, "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        std::string n = fd.cFileName;
        if (n != "." && n != "..")
            out.push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        // lstrcmpiA compares without case, so "b" sorts before "C".
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
    return out;
}

void MakeDirs(const std::string& path)
{
    // An existing folder ends the recursion. For "C:\a\b", MakeDirs("C:\a") is called first; its
    // separator follows ':', so "C:" is never created. Then C:\a and C:\a\b are made in order.
    if (path.empty() || IsDirectory(path))
        return;
    size_t slash = LastSeparator(path);
    if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':')
        MakeDirs(path.substr(0, slash));
    // A folder that appeared meanwhile, perhaps made by a parallel test, is accepted.
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        ThrowLastError("creating folder " + path);
}

bool RemoveTree(const std::string& path) { return RemoveTree(Wide(path)); }

std::wstring Wide(const std::string& ansi)
{
    // With length -1 the count includes the terminator: "abc" gives 4, and the resize below drops
    // the terminator again. A failing conversion gives 0, leaving one L'\0' that the resize turns
    // into an empty text.
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

void MakeDirs(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    if (path.empty() || (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)))
        return;
    // UTF-16 has no lead bytes that could equal a separator, so a plain search suffices here.
    const size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':')
        MakeDirs(path.substr(0, slash));
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        ThrowLastError("creating a folder");
}

void WriteFile(const std::wstring& path, const std::string& content)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowLastError("creating a file");
    DWORD written = 0;
    BOOL ok = ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok || written != content.size())
        throw Error("writing a file: " + ErrorText(err));
}

std::vector<std::wstring> ListDir(const std::wstring& path)
{
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..")
            out.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // Sorted by code unit, with case, unlike the narrow ListDir.
    std::sort(out.begin(), out.end());
    return out;
}

void CopyTree(const std::wstring& from, const std::wstring& to)
{
    MakeDirs(to);
    for (const std::wstring& name : ListDir(from)) {
        const std::wstring source = from + L"\\" + name, target = to + L"\\" + name;
        const DWORD a = GetFileAttributesW(source.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
            CopyTree(source, target);
        else if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
            ThrowLastError("copying a file");
    }
}

bool RemoveTree(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return true;
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    if (a & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str()) != FALSE;
    bool ok = true;
    // A linked folder is not entered, so the target's files stay; RemoveDirectoryW below removes
    // just the link.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT))
        for (const std::wstring& n : ListDir(path))
            ok = RemoveTree(path + L"\\" + n) && ok;
    return RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

std::string FileIdentity(const std::wstring& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open a folder as well as a file.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    CloseHandle(h);
    // The identity reads "serial:high:low", for example "1234:0:56", and is the same for two paths
    // of one item.
    return ok ? std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
                    std::to_string(info.nFileIndexLow)
              : std::string();
}

bool WaitForFile(const std::string& path, DWORD timeoutMs)
{
    // A timeout of 0 means DefaultTimeout().
    return PollUntil([&] { return Exists(path); }, timeoutMs ? timeoutMs : DefaultTimeout());
}

ScopedTempDir::ScopedTempDir(const std::string& prefix)
{
    char tmp[MAX_PATH] = "";
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    if (n == 0 || n >= sizeof tmp)
        ThrowLastError("reading the temporary folder");
    // A name of our own, tried until one is new: the process id and a
    // counter keep parallel test programs apart.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // With prefix "bench", process 42 and counter 1, the name is "bench42-1".
        std::string p = Join(tmp, prefix + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(InterlockedIncrement(&counter)));
        if (CreateDirectoryA(p.c_str(), nullptr)) {
            path_ = p;
            return;
        }
        // Only a name already taken leads to the next try; any other error throws at once.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            ThrowLastError("creating temporary folder " + p);
    }
    throw Error("no free temporary folder name");
}

ScopedTempDir::~ScopedTempDir()
{
    // A program that the test started may still be ending and hold a file:
    // try again for a moment, then leave what remains.
    PollUntil([&] { return RemoveTree(path_); }, DefaultTimeout());
}

namespace {

// Owns a reference it was handed: it releases p at scope end but never adds a reference.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr()
    {
        if (p)
            p->Release();
    }
};

void CheckHr(HRESULT hr, const std::string& what)
{
    if (FAILED(hr)) {
        char buf[16];
        // A buffer of 16 holds "0x", eight hex digits and the terminator.
        wsprintfA(buf, "0x%08lX", static_cast<unsigned long>(hr));
        throw Error(what + " failed with " + buf);
    }
}

}  // namespace

ShortcutInfo ReadShortcut(const std::string& path)
{
    // COM answers success also when the thread was already initialised, and that call too must be
    // balanced, so uninit follows SUCCEEDED. A thread in another apartment mode gets a failure
    // here and no CoUninitialize.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit {
        bool on;
        ~Uninit()
        {
            if (on)
                CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};

    ShortcutInfo info;
    {
        ComPtr<IShellLinkA> link;
        CheckHr(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link.p)),
                "creating a shell link object");
        ComPtr<IPersistFile> file;
        CheckHr(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)),
                "asking the shell link for IPersistFile");
        int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        std::wstring wpath(n > 0 ? n : 1, L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wpath[0], n);
        CheckHr(file.p->Load(wpath.c_str(), STGM_READ), "loading shortcut " + path);

        char buf[MAX_PATH * 4];
        WIN32_FIND_DATAA fd;
        // The buffer is cleared before each getter, so one that succeeds without writing gives an
        // empty field, not the previous field's text.
        buf[0] = '\0';
        // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
        if (SUCCEEDED(link.p->GetPath(buf, sizeof buf, &fd, SLGP_RAWPATH)))
            info.target = buf;
        buf[0] = '\0';
        if (SUCCEEDED(link.p->GetArguments(buf, sizeof buf)))
            info.arguments = buf;
        buf[0] = '\0';
        if (SUCCEEDED(link.p->GetWorkingDirectory(buf, sizeof buf)))
            info.workingDir = buf;
        buf[0] = '\0';
        if (SUCCEEDED(link.p->GetDescription(buf, sizeof buf)))
            info.description = buf;
        buf[0] = '\0';
        if (SUCCEEDED(link.p->GetIconLocation(buf, sizeof buf, &info.iconIndex)))
            info.iconPath = buf;
    }
    return info;
}

}  // namespace bench
