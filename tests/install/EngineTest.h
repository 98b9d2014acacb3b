// Helpers of the engine's tests: a folder's whole content, files in new
// folders, and settings that a test changes for its own length.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Wait.h"
#include "common/SetupState.h"
#include "install/CopyPool.h"
#include "install/FileSet.h"
#include "install/InstallContext.h"
#include "install/InstallRun.h"
#include "wizard/SetupStateRun.h"

namespace enginetest {

// Every entry below the folder as a relative path, folders with a
// trailing backslash, sorted case-insensitively (parents before children).
inline void ListTreeInto(const std::string& root, const std::string& rel, std::vector<std::string>& out)
{
    for (const std::string& name : bench::ListDir(rel.empty() ? root : bench::Join(root, rel))) {
        std::string path = rel.empty() ? name : rel + "\\" + name;
        if (bench::IsDirectory(bench::Join(root, path))) {
            out.push_back(path + "\\");
            ListTreeInto(root, path, out);
        } else {
            out.push_back(path);
        }
    }
}

inline std::vector<std::string> ListTree(const std::string& root)
{
    std::vector<std::string> out;
    ListTreeInto(root, "", out);
    return out;
}

// Everything that an installation decides about the files below a folder,
// one line per entry: the relative path, and for a file its attributes
// (the archive bit is the file system's), its last-write time and its
// content (its size and hash, short ones whole). Two installations that give the same snapshot left the same
// files.
inline std::vector<std::string> SnapshotTree(const std::string& root)
{
    std::vector<std::string> out;
    for (const std::string& rel : ListTree(root)) {
        const std::string path = bench::Join(root, rel);
        if (rel.back() == '\\') {
            out.push_back(rel);
            continue;
        }
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
        const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        std::string content = bench::ReadFile(path).value_or("<unreadable>");
        unsigned hash = 2166136261u;  // FNV-1a
        for (unsigned char c : content)
            hash = (hash ^ c) * 16777619u;
        out.push_back(rel + " attributes " + std::to_string(data.dwFileAttributes & kept) + " written " +
                      std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                      std::to_string(data.ftLastWriteTime.dwLowDateTime) + " bytes " +
                      std::to_string(content.size()) + " hash " + std::to_string(hash) +
                      (content.size() <= 16 ? " \"" + content + "\"" : std::string()));
    }
    return out;
}

// The lines of two snapshots that differ, each marked with the side that
// has it ("-" only in a, "+" only in b); empty when they are equal.
inline std::vector<std::string> SnapshotDifferences(const std::vector<std::string>& a,
                                                    const std::vector<std::string>& b)
{
    std::vector<std::string> out;
    for (const std::string& line : a)
        if (std::find(b.begin(), b.end(), line) == b.end())
            out.push_back("- " + line);
    for (const std::string& line : b)
        if (std::find(a.begin(), a.end(), line) == a.end())
            out.push_back("+ " + line);
    return out;
}

// Gives the file a last-write time of its own (a day in 2001 and the
// seconds given), as the files of a package have.
inline void SetWriteTime(const std::string& path, int seconds)
{
    SYSTEMTIME t = {2001, 3, 4, 1, 12, static_cast<WORD>(seconds / 60 % 60), static_cast<WORD>(seconds % 60), 0};
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
    }
}

// A run's context and as many copy workers as an installation run starts
// (SetCopyWorkers decides), for the engine's steps that a test calls
// outside a run; each such step is a transaction of its own, and notes its
// failure in the context:
//     RunWorkers w;
//     InstallFileSet(w.Run(), "*.dll", target, source, w.Pool())
class RunWorkers {
public:
    // observer: the window that the steps report to (null: none).
    explicit RunWorkers(CProgressObserver* observer = nullptr) : run_(observer) {}
    CInstallContext& Run() { return run_; }
    // Null when the setting starts no workers, as the run passes it.
    CCopyPool* Pool() { return workers_ > 0 ? &pool_ : nullptr; }

private:
    CInstallContext run_;
    int workers_ = ConfiguredCopyWorkers();
    CCopyPool pool_{workers_, &run_};
};

// A context of its own for one engine step that a test calls outside a
// run, as if it were the step of a run of its own; it lives to the end of
// the statement:
//     EXPECT_TRUE(InstallFile(enginetest::OwnRun(), "a.txt", source, target, nullptr));
// (A test that reads the step's failure keeps a context of its own.)
inline CInstallContext& OwnRun(CInstallContext&& run = CInstallContext())
{
    return run;
}

// Installation runs of a test, one after the other, each in a new context
// as the program makes one for each run, of the setup state as the wizard
// and the silent run install it (wizard/SetupStateRun.h: what the run
// decides goes back into the setup state); the checks after a run read the
// context and the outcome of the last one.
class InstallRuns {
public:
    // One run, shown to the observer (null: a silent run).
    ExitCode Install(CProgressObserver* observer = nullptr)
    {
        run_ = std::make_unique<CInstallContext>(observer);
        outcome_ = InstallSetupState(*run_);
        return outcome_.code;
    }
    // The last run's outcome (before the first run, that of none).
    const InstallOutcome& LastOutcome() const { return outcome_; }
    // The last run's context (before the first run, an unused one).
    CInstallContext& LastRun()
    {
        if (!run_)
            run_ = std::make_unique<CInstallContext>();
        return *run_;
    }

private:
    std::unique_ptr<CInstallContext> run_;
    InstallOutcome outcome_;
};

// The number of threads of this process.
inline int ThreadCount()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 e = {};
    e.dwSize = sizeof e;
    int n = 0;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
        n += e.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snap);
    return n;
}

// A file opened without sharing: it can be neither deleted nor renamed
// while the handle is open.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path)
        : h_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        if (h_ == INVALID_HANDLE_VALUE)
            throw bench::Error("cannot hold " + path + " open: " + bench::ErrorText(GetLastError()));
    }
    ~HeldOpen() { Release(); }
    void Release()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
private:
    HANDLE h_;
};

// Creates the file's folder as needed, then writes it.
inline void PutFile(const std::string& path, const std::string& content)
{
    std::string folder = path.substr(0, path.find_last_of('\\'));
    if (!bench::Exists(folder))
        bench::MakeDirs(folder);
    bench::WriteFile(path, content);
}

// The current directory, put back at scope exit.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& path)
    {
        char buffer[MAX_PATH] = "";
        GetCurrentDirectoryA(MAX_PATH, buffer);
        old_ = buffer;
        SetCurrentDirectoryA(path.c_str());
    }
    ~ScopedCurrentDir() { SetCurrentDirectoryA(old_.c_str()); }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
private:
    std::string old_;
};

// The IsWow64Process seam of the setup state, answering as a 32-bit
// program on 64-bit Windows would (TRUE) or on 32-bit Windows (FALSE):
// the test programs are 64-bit, for which the real function says FALSE.
inline BOOL WINAPI ReportWow64(HANDLE, PBOOL result)
{
    *result = TRUE;
    return TRUE;
}
inline BOOL WINAPI ReportNoWow64(HANDLE, PBOOL result)
{
    *result = FALSE;
    return TRUE;
}

// A variable set for the length of a scope (a setting of the setup state).
template <typename T>
class ScopedAssign {
public:
    template <typename V>
    ScopedAssign(T& variable, const V& value) : variable_(variable), old_(variable) { variable_ = value; }
    ~ScopedAssign() { variable_ = old_; }
    ScopedAssign(const ScopedAssign&) = delete;
    ScopedAssign& operator=(const ScopedAssign&) = delete;
private:
    T& variable_;
    T old_;
};

// The package folder and, below a root folder of its own, the install
// folder of an engine test, set as the setup state's source and install
// folders by UseFolders; the state's folders and its 64-bit question are
// put back when the test ends.
struct EngineFolders {
    void UseFolders(const std::string& installBelowRoot)
    {
        install = root / installBelowRoot;
        g_strSourceDir = source.Path().c_str();
        g_strInstallDir = install.c_str();
    }

    bench::ScopedTempDir source{"source"};
    bench::ScopedTempDir root{"root"};
    std::string install;
    ScopedAssign<CString> keepSource{g_strSourceDir, g_strSourceDir};
    ScopedAssign<CString> keepInstall{g_strInstallDir, g_strInstallDir};
    ScopedAssign<PFN_ISWOW64PROCESS> keepSeam{g_pfnIsWow64Process, g_pfnIsWow64Process};
};

// An environment variable set or removed (nullopt) for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
        if (n > 0) {
            std::string buffer(n, '\0');
            n = GetEnvironmentVariableA(name, &buffer[0], n);
            old_ = buffer.substr(0, n);
        }
        SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
    }
    ~ScopedEnv() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace enginetest
