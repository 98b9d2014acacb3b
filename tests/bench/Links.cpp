#include "bench/Links.h"

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Wait.h"

namespace bench {

std::string UnixPath(const std::string& path)
{
    typedef char*(CDECL * UnixName)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!unixName)
        throw Error("wine_get_unix_file_name is missing: not under Wine");
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixName(wide);
    if (!name)
        throw Error("no Unix path for " + path);
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

void RunUnix(const char* program, std::string commandLine)
{
    // Wine 8's road for a Unix program resumes and closes a handle value
    // left over on its stack, a handle of the process that starts it (in
    // the 32-bit prefix it was the cached HKEY_USERS key of the test, and
    // the uninstall then found no profile). The probe starts the Unix
    // program instead and ends; this process's handles stay untouched.
    const std::string probe = BesideExe("bench_probe.exe");
    StartOptions options;
    options.commandLine = CommandLine(probe, {"unix", std::string("Z:") + program, commandLine});
    if (Process::Start(probe, options).WaitExit() != 0)
        throw Error(std::string("the Unix program ") + program + " did not start");
}

void ChangeMode(const std::string& path, const std::string& mode)
{
    // chmod runs from a script that writes its exit status to a marker in
    // this process's temporary folder: the end of a Unix program started
    // through Wine cannot be waited for otherwise.
    char temp[MAX_PATH] = "", script[MAX_PATH] = "", marker[MAX_PATH] = "";
    if (!GetTempPathA(MAX_PATH, temp) || !GetTempFileNameA(temp, "chm", 0, script) ||
        !GetTempFileNameA(temp, "chm", 0, marker))
        throw Error("no temporary file for chmod");
    WriteFile(script, "chmod " + mode + " '" + UnixPath(path) + "'\necho $? > '" + UnixPath(marker) + "'\n");
    RunUnix("/bin/sh", "sh \"" + UnixPath(script) + "\"");
    std::string status;
    WaitUntil(
        [&] {
            status = ReadFile(marker).value_or("");
            return status.find('\n') != std::string::npos;
        },
        "chmod " + mode + " " + path, 4 * DefaultTimeout());
    DeleteFileA(script);
    DeleteFileA(marker);
    if (status != "0\n")
        throw Error("chmod " + mode + " " + path + " ended with " + status.substr(0, status.find('\n')));
}

SymbolicLink::SymbolicLink(const std::string& link, const std::string& target) : link_(link)
{
    const size_t slash = link.find_last_of('\\');
    unix_ = UnixPath(link.substr(0, slash)) + "/" + link.substr(slash + 1);
    RunUnix("/bin/ln", "ln -s \"" + UnixPath(target) + "\" \"" + unix_ + "\"");
    WaitUntil([&] { return Exists(link_); }, "the link " + link_);
}

SymbolicLink::~SymbolicLink()
{
    RunUnix("/bin/rm", "rm \"" + unix_ + "\"");
    PollUntil([&] { return !Exists(link_); }, DefaultTimeout());
}

FolderLink::FolderLink(const std::string& link, const std::string& target) : SymbolicLink(link, target)
{
    if (!(GetFileAttributesA(link_.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        throw Error(link_ + " is no reparse point");
}

}  // namespace bench
