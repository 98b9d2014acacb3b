/*
 * Reads what tests need to know about other processes: the running processes with their parents, a
 * child of a given process, a process's command line read out of its memory, its image path,
 * whether it still runs, and how a command line splits into arguments. Processes takes a toolhelp
 * snapshot, which WaitChildOf polls until a child appears. CommandLineOf retries ReadCommandLine,
 * which goes from the process's PEB to its parameters, until a complete line comes back. Handle
 * closes each opened handle when it leaves scope, so a thrown error leaves none open.
 */
#include "startup/ProcessInfo.h"

#include <tlhelp32.h>
#include <winternl.h>

#include "bench/Wait.h"

namespace startup_test {

namespace {

// The first call measures and the second fills. With n of -1 the count includes the terminating
// NUL, so the result ends in '\0'; SplitCommandLine drops it through c_str().
std::string Narrow(const wchar_t* w, int n)
{
    int size = WideCharToMultiByte(CP_ACP, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, w, n, &s[0], size, nullptr, nullptr);
    return s;
}

// Leaves both null (a failed OpenProcess) and INVALID_HANDLE_VALUE (a failed snapshot) unclosed.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ && h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    HANDLE Get() const { return h_; }

private:
    HANDLE h_;
};

}  // namespace

std::vector<ProcessEntry> Processes()
{
    std::vector<ProcessEntry> out;
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snap.Get() == INVALID_HANDLE_VALUE)
        bench::ThrowLastError("taking a process snapshot");
    PROCESSENTRY32 pe = {};
    // Process32First fails unless dwSize is set first.
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32First(snap.Get(), &pe); ok; ok = Process32Next(snap.Get(), &pe))
        out.push_back({pe.th32ProcessID, pe.th32ParentProcessID, pe.szExeFile});
    return out;
}

// If several processes name parentPid as their parent, the last one listed wins. A process that
// lists itself as its own parent is skipped.
DWORD WaitChildOf(DWORD parentPid, DWORD timeoutMs)
{
    DWORD child = 0;
    bench::WaitUntil(
        [&] {
            for (const ProcessEntry& p : Processes())
                if (p.parentPid == parentPid && p.pid != parentPid)
                    child = p.pid;
            return child != 0;
        },
        "a child process of " + std::to_string(parentPid), timeoutMs);
    return child;
}

namespace {

// One read of the command line from the process parameters; empty while a
// new process has not set them up yet.
std::string ReadCommandLine(DWORD pid)
{
    Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process.Get())
        bench::ThrowLastError("opening process " + std::to_string(pid));
    PROCESS_BASIC_INFORMATION pbi = {};
    ULONG len = 0;
    if (NtQueryInformationProcess(process.Get(), ProcessBasicInformation, &pbi, sizeof pbi, &len) != 0)
        throw bench::Error("NtQueryInformationProcess failed for " + std::to_string(pid));
    PEB peb = {};
    SIZE_T got = 0;
    if (!ReadProcessMemory(process.Get(), pbi.PebBaseAddress, &peb, sizeof peb, &got))
        bench::ThrowLastError("reading the PEB of " + std::to_string(pid));
    RTL_USER_PROCESS_PARAMETERS params = {};
    if (!ReadProcessMemory(process.Get(), peb.ProcessParameters, &params, sizeof params, &got))
        bench::ThrowLastError("reading the process parameters of " + std::to_string(pid));
    // Length is in bytes, so a length of 40 gives 20 characters; the read copies no terminating
    // NUL.
    std::wstring text(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!text.empty() &&
        !ReadProcessMemory(process.Get(), params.CommandLine.Buffer, &text[0], params.CommandLine.Length, &got))
        bench::ThrowLastError("reading the command line of " + std::to_string(pid));
    return Narrow(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

std::string CommandLineOf(DWORD pid)
{
    // A process that has just been created may not have its parameters
    // in place yet (they read as nothing, as zeros, or not at all): every
    // command line holds at least the program and no NUL, so such a read
    // is made again.
    std::string line;
    std::string lastError = "no command line set up yet";
    bench::PollUntil(
        [&] {
            try {
                line = ReadCommandLine(pid);
            } catch (const bench::Error& e) {
                lastError = e.what();
                return false;
            }
            // Its length may be in place before its characters are.
            return !line.empty() && line.find('\0') == std::string::npos;
        },
        bench::DefaultTimeout());
    // Also catches a poll that ended without a good read, and reports the last error seen.
    if (line.empty() || line.find('\0') != std::string::npos)
        throw bench::Error("reading the command line of " + std::to_string(pid) + ": " + lastError);
    return line;
}

std::string ImagePathOf(DWORD pid)
{
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.Get())
        bench::ThrowLastError("opening process " + std::to_string(pid));
    char path[MAX_PATH * 2] = "";
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process.Get(), 0, path, &size))
        bench::ThrowLastError("reading the image path of " + std::to_string(pid));
    // On success, size holds the characters written without the NUL, so the string is exactly the
    // path.
    return std::string(path, size);
}

bool IsRunning(DWORD pid)
{
    Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // A process that cannot be opened counts as not running. A zero wait returns WAIT_TIMEOUT only
    // while the process has not exited.
    return process.Get() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    // n includes the NUL. If CommandLineToArgvW fails, argv is null, the loop is skipped and the
    // result is empty.
    int n = MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, &w[0], n);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(w.c_str(), &argc);
    std::vector<std::string> out;
    for (int i = 0; argv && i < argc; ++i)
        out.push_back(Narrow(argv[i], -1).c_str());
    LocalFree(argv);
    return out;
}

}  // namespace startup_test
