// recorder.exe: the bench's stand-in for a web browser. The shell starts it
// with the address as its first argument; it appends that argument as one
// line to the file beside itself that has its own name with the extension
// ".log", and the id of the process that started it as one line to the
// file of the extension ".parents", and ends. Nothing is shown.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <string>

namespace {

// Appends the line with one write, so that recorders running at the same
// time do not mix their lines.
bool AppendLine(const std::string& path, std::string line)
{
    line += "\r\n";
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == line.size();
}

DWORD ParentProcessId()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e = {};
    e.dwSize = sizeof e;
    DWORD parent = 0;
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e))
        if (e.th32ProcessID == GetCurrentProcessId())
            parent = e.th32ParentProcessID;
    CloseHandle(snap);
    return parent;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char self[MAX_PATH * 2] = "";
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string base(self, n);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > base.find_last_of("\\/"))
        base.erase(dot);

    // The parent first: a test that has read the address may look for it.
    if (!AppendLine(base + ".parents", std::to_string(ParentProcessId())))
        return 2;
    return AppendLine(base + ".log", __argc > 1 ? __argv[1] : "") ? 0 : 3;
}
