// A stand-in for setup.exe in a test package: it writes down what the
// package gave it and ends with a chosen exit code. The test names the
// report file and the exit code in the environment, which the package
// passes on:
//   PACKAGE_STANDIN_OUT   the report: "cmdline=" the raw command line,
//                         "module=", "cwd=", "sfxname=", "sfxarchive=" and "sfxdir=" (each
//                         line missing when the variable is not set), and
//                         one "file=" line per entry of the stand-in's own
//                         folder
//   PACKAGE_STANDIN_EXIT  the exit code (default 0)
// Built with STANDIN_READS_FOLDER_ALONE it does not hold the archive's
// variable's name, as a setup of before the package's archive was read,
// and reports every variable whose name starts with "sfx" instead.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name, bool* set = nullptr)
{
    char buf[32768];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    if (set)
        *set = n > 0 && n < sizeof buf;
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string out = std::string("cmdline=") + GetCommandLineA() + "\n";
    char buf[MAX_PATH * 2] = "";
    GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string module = buf;
    out += "module=" + module + "\n";
    GetCurrentDirectoryA(sizeof buf, buf);
    out += std::string("cwd=") + buf + "\n";
    bool set = false;
    std::string sfx = Env("sfxname", &set);
    if (set)
        out += "sfxname=" + sfx + "\n";
#ifndef STANDIN_READS_FOLDER_ALONE
    std::string archive = Env("sfxarchive", &set);
    if (set)
        out += "sfxarchive=" + archive + "\n";
#else
    // Every variable whose name starts with "sfx", as "env:NAME=VALUE",
    // without spelling the archive's.
    if (char* block = GetEnvironmentStringsA()) {
        for (const char* e = block; *e; e += lstrlenA(e) + 1)
            if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, e, 3, "sfx", 3) == CSTR_EQUAL)
                out += std::string("env:") + e + "\n";
        FreeEnvironmentStringsA(block);
    }
#endif
    std::string start = Env("sfxdir", &set);
    if (set)
        out += "sfxdir=" + start + "\n";
    std::string folder = module.substr(0, module.find_last_of('\\'));
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name != "." && name != "..")
                out += "file=" + name + "\n";
        } while (FindNextFileA(find, &fd));
        FindClose(find);
    }
    HANDLE h = CreateFileA(Env("PACKAGE_STANDIN_OUT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 100;
    DWORD written = 0;
    WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(h);
    return std::atoi(Env("PACKAGE_STANDIN_EXIT").c_str());
}
