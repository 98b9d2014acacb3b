/*
 * Starts and controls the test's child processes through the wide Windows calls. Start settles the
 * executable, copied first when asked, and a command line built with QuoteArg, then hands both as
 * wide text to StartWide, which also builds an environment block when variables change. A Process
 * owns the process handle, and a suspended child's first-thread handle until Resume. Moves hand
 * both handles over and blank the source, and the destructor kills a child that still runs.
 */
#include "bench/Process.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "bench/Files.h"
#include "bench/Wait.h"

namespace bench {

std::string ExeDir()
{
    char buf[MAX_PATH * 2] = "";
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string path(buf, n);
    // Without a separator, npos as the length keeps the whole path.
    return path.substr(0, path.find_last_of("\\/"));
}

std::string BesideExe(const std::string& name) { return ExeDir() + "\\" + name; }

std::string QuoteArg(const std::string& arg)
{
    // Kept bare when nothing in it needs quoting; an empty argument becomes "" so that it is not
    // lost.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    // By whole characters of the system code page: the trail byte of a
    // double-byte character may be 0x5C and is no backslash.
    for (const char* p = arg.c_str(); *p;) {
        const char* next = CharNextA(p);
        if (*p == '\\') {
            ++backslashes;
            p = next;
            continue;
        }
        if (*p == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out.append(p, next);
        p = next;
    }
    // A trailing run is doubled because the closing quote follows it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::string s = QuoteArg(program);
    for (const std::string& a : args)
        s += " " + QuoteArg(a);
    return s;
}

namespace {

// Windows matches variable names without regard to case, so names are compared in upper case.
std::wstring UpperW(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(towupper(c));
    return s;
}

// The text in the system code page, for messages: characters that it
// lacks become question marks.
std::string Shown(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the closing zero, which the resize drops; on failure n is
    // 0 and the result is empty.
    std::string ansi(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &ansi[0], n, nullptr, nullptr);
    ansi.resize(ansi.size() - 1);
    return ansi;
}

// The test's environment with the changes, as a sorted block of wide
// characters: values that the system code page cannot spell pass as they
// are.
std::vector<wchar_t> EnvironmentBlock(const StartOptions& options)
{
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    for (const auto& ch : options.env)
        changes.push_back({Wide(ch.first), Wide(ch.second)});
    for (const auto& ch : options.wideEnv)
        changes.push_back({Wide(ch.first), ch.second});
    std::vector<std::wstring> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            vars.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    auto nameOf = [](const std::wstring& v) {
        size_t eq = v.find(L'=', 1);  // "=C:=C:\x" names start with '='
        return UpperW(v.substr(0, eq));
    };
    // Changes apply in order, env before wideEnv, so the last one for a name wins. Every entry of
    // that name, in any case, is removed first, and an empty value leaves it removed.
    for (const auto& ch : changes) {
        const std::wstring name = UpperW(ch.first);
        vars.erase(std::remove_if(vars.begin(), vars.end(), [&](const std::wstring& v) { return nameOf(v) == name; }),
                   vars.end());
        if (!ch.second.empty())
            vars.push_back(ch.first + L"=" + ch.second);
    }
    std::sort(vars.begin(), vars.end(),
              [&](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
    std::vector<wchar_t> out;
    for (const std::wstring& v : vars)
        out.insert(out.end(), v.c_str(), v.c_str() + v.size() + 1);
    // Each entry keeps its zero, and one more zero ends the block; an empty block needs two, so
    // {A=1} gives A=1\0\0 and no variables give \0\0.
    out.push_back(L'\0');
    if (vars.empty())
        out.push_back(L'\0');
    return out;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : process_(other.process_), thread_(other.thread_), pid_(other.pid_), path_(std::move(other.path_))
{
    // Blanking the source keeps its destructor from closing or killing what this object now owns.
    other.process_ = nullptr;
    other.thread_ = nullptr;
    other.pid_ = 0;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        this->~Process();
        process_ = other.process_;
        thread_ = other.thread_;
        pid_ = other.pid_;
        path_ = std::move(other.path_);
        other.process_ = nullptr;
        other.thread_ = nullptr;
        other.pid_ = 0;
    }
    return *this;
}

Process::~Process()
{
    if (thread_) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (process_) {
        // A child still running, including a suspended one never resumed, is killed with code 1
        // and waited for up to ProcessTimeout() before its handle closes.
        if (Running()) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, ProcessTimeout());
        }
        CloseHandle(process_);
        process_ = nullptr;
    }
}

Process Process::Start(const std::string& exe, const StartOptions& options)
{
    std::string path = exe;
    if (!options.copyTo.empty()) {
        size_t slash = options.copyTo.find_last_of("\\/");
        if (slash != std::string::npos)
            MakeDirs(options.copyTo.substr(0, slash));
        if (!CopyFileA(exe.c_str(), options.copyTo.c_str(), FALSE))
            ThrowLastError("copying " + exe + " to " + options.copyTo);
        path = options.copyTo;
    }
    const std::string cmd = options.commandLine.empty() ? QuoteArg(path) : options.commandLine;
    return StartWide(Wide(path), Wide(cmd), options);
}

Process Process::StartWide(const std::wstring& exe, const std::wstring& commandLine, const StartOptions& options)
{
    // CreateProcessW may write into the command line, so it gets a writable, zero-terminated copy.
    std::vector<wchar_t> cmdBuf(commandLine.begin(), commandLine.end());
    cmdBuf.push_back(L'\0');
    std::vector<wchar_t> env;
    // Without changes the block stays empty, and the null passed below makes the child inherit the
    // test's environment.
    if (!options.env.empty() || !options.wideEnv.empty())
        env = EnvironmentBlock(options);
    const std::wstring currentDir = Wide(options.currentDir);

    STARTUPINFOW si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.suspended ? CREATE_SUSPENDED : 0);
    // Converted before CreateProcessW, so that no conversion runs between its failure and
    // ThrowLastError.
    const std::string shown = Shown(commandLine);
    if (!CreateProcessW(exe.c_str(), cmdBuf.data(), nullptr, nullptr, FALSE, flags, env.empty() ? nullptr : env.data(),
                        currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi))
        ThrowLastError("starting " + shown);
    Process p;
    // Only a suspended child's thread handle is kept, for Resume.
    if (options.suspended)
        p.thread_ = pi.hThread;
    else
        CloseHandle(pi.hThread);
    p.process_ = pi.hProcess;
    p.pid_ = pi.dwProcessId;
    p.path_ = Shown(exe);
    return p;
}

void Process::Resume()
{
    if (!thread_)
        throw Error("Resume on a process that was not started suspended");
    // ResumeThread reports failure as (DWORD)-1; the handle is closed after a success, so a second
    // Resume throws.
    if (ResumeThread(thread_) == static_cast<DWORD>(-1))
        ThrowLastError("resuming process " + std::to_string(pid_));
    CloseHandle(thread_);
    thread_ = nullptr;
}

// A zero wait times out only while the process runs; no handle, or a failed wait, reads as not
// running.
bool Process::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

DWORD Process::WaitExit(DWORD timeoutMs)
{
    if (!process_)
        throw Error("WaitExit on a process that was not started");
    if (timeoutMs == 0)
        timeoutMs = ProcessTimeout();
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        throw Error("process " + std::to_string(pid_) + " (" + path_ + ") still running after " +
                    std::to_string(timeoutMs) + " ms");
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code))
        ThrowLastError("reading the exit code of process " + std::to_string(pid_));
    return code;
}

void Process::Terminate(UINT exitCode)
{
    // The handle stays open, so a later WaitExit returns exitCode.
    if (Running()) {
        TerminateProcess(process_, exitCode);
        WaitForSingleObject(process_, ProcessTimeout());
    }
}

bool WaitProcessGone(DWORD pid, DWORD timeoutMs)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Any process that cannot be opened, including one already gone, counts as gone.
    if (!h)
        return true;
    DWORD r = WaitForSingleObject(h, timeoutMs ? timeoutMs : ProcessTimeout());
    CloseHandle(h);
    return r == WAIT_OBJECT_0;
}

}  // namespace bench
