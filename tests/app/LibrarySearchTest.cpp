// The library search of the real program: setup.exe of the test build runs
// as the uninstaller would, from a folder, with a current folder and a
// PATH, and a library of a name that no system has (qvplanted.dll, whose
// entry point writes down the process it runs in) is planted in one of
// those places. While the program waits at its first message box, a
// thread of its process loads that name as a plain LoadLibraryA call of
// the program would. The same is done to a program that leaves the search
// as it is (the bench's probe), to show that the plant is found there.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Robot.h"
#include "fixtures/ProductFixture.h"

namespace {

const char kPlanted[] = "qvplanted.dll";

// Runs LoadLibraryA(name) on a new thread of the process and waits for it.
// The system's libraries lie at the same address in every process of a
// session, so the address of LoadLibraryA here is the one there.
void LoadByNameIn(HANDLE process, const std::string& name)
{
    void* remote = VirtualAllocEx(process, nullptr, name.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote)
        bench::ThrowLastError("memory in the process");
    if (!WriteProcessMemory(process, remote, name.c_str(), name.size() + 1, nullptr))
        bench::ThrowLastError("writing the name into the process");
    auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, loadLibrary, remote, 0, nullptr);
    if (!thread)
        bench::ThrowLastError("a thread in the process");
    DWORD waited = WaitForSingleObject(thread, bench::ProcessTimeout());
    CloseHandle(thread);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    if (waited != WAIT_OBJECT_0)
        throw bench::Error("the load of " + name + " did not end");
}

// Whether the process has a module of that file name loaded.
bool HasModule(DWORD pid, const std::string& name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        bench::ThrowLastError("the modules of process " + std::to_string(pid));
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Module32First(snapshot, &entry); more && !found; more = Module32Next(snapshot, &entry))
        found = lstrcmpiA(entry.szModule, name.c_str()) == 0;
    CloseHandle(snapshot);
    return found;
}

enum class Place { BesideTheProgram, CurrentFolder, OnPath };

struct PlantCase {
    const char* name;
    Place place;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class LibrarySearch : public ::testing::TestWithParam<PlantCase> {
protected:
    void SetUp() override
    {
        for (const std::string& folder : {program_, current_, onPath_})
            bench::MakeDirs(folder);
        const std::string& plantFolder = GetParam().place == Place::BesideTheProgram ? program_
                                         : GetParam().place == Place::CurrentFolder  ? current_
                                                                                     : onPath_;
        planted_ = bench::Join(plantFolder, kPlanted);
        const std::string fixture = bench::Join(bench::Join(bench::ExeDir(), "marker-fixtures"), kPlanted);
        ASSERT_TRUE(CopyFileA(fixture.c_str(), planted_.c_str(), FALSE)) << fixture;
    }

    // Starts exe, copied into the program folder as name, in the current
    // folder with the folder on PATH in front.
    bench::Process Start(const std::string& exe, const std::string& name, const std::vector<std::string>& args)
    {
        char path[8192] = "";
        GetEnvironmentVariableA("PATH", path, sizeof path);
        bench::StartOptions o;
        o.copyTo = bench::Join(program_, name);
        o.commandLine = bench::CommandLine(o.copyTo, args);
        o.currentDir = current_;
        o.env = {{"PATH", onPath_ + ";" + path}};
        return bench::Process::Start(exe, o);
    }

    std::string Ran() const { return planted_ + ".ran"; }

    // The program enters the product's list while it waits for the answer.
    fixture::ScopedProductList productList_;
    bench::ScopedTempDir dir_{"library search"};
    const std::string program_ = dir_ / "Downloads", current_ = dir_ / "current", onPath_ = dir_ / "on path";
    std::string planted_;
};

TEST_P(LibrarySearch, PlantIsFoundElsewhereButNeverByTheProgram)
{
    {
        bench::Process probe = Start(bench::BesideExe("bench_probe.exe"), "probe.exe", {"msgbox", "waits", "probe", "0"});
        bench::Robot robot(probe.Pid());
        HWND box = robot.WaitMessageBox();
        LoadByNameIn(probe.Handle(), kPlanted);
        EXPECT_TRUE(HasModule(probe.Pid(), kPlanted)) << "the plant is not where a load by name looks";
        EXPECT_EQ(bench::ReadFile(Ran()), std::to_string(probe.Pid()));
        robot.Click(box, IDOK);
        probe.WaitExit();
        ASSERT_TRUE(DeleteFileA(Ran().c_str()));
    }

    // The uninstaller, waiting for the answer to its confirmation.
    bench::Process p = Start(bench::BesideExe("setup.exe"), "PtvUnInst.exe", {});
    bench::Robot robot(p.Pid());
    HWND box = robot.WaitMessageBox();
    LoadByNameIn(p.Handle(), kPlanted);
    EXPECT_FALSE(HasModule(p.Pid(), kPlanted));
    EXPECT_FALSE(bench::Exists(Ran())) << "the planted library ran in the program";
    // Libraries of the system folder are still found by name.
    LoadByNameIn(p.Handle(), "version.dll");
    EXPECT_TRUE(HasModule(p.Pid(), "version.dll"));
    robot.Click(box, IDNO);
    EXPECT_EQ(p.WaitExit(), 0u);
    EXPECT_FALSE(bench::Exists(Ran()));
}

INSTANTIATE_TEST_SUITE_P(Startup, LibrarySearch,
    ::testing::Values(PlantCase{"BesideTheProgram", Place::BesideTheProgram},
                      PlantCase{"InTheCurrentFolder", Place::CurrentFolder},
                      PlantCase{"OnPath", Place::OnPath}),
    [](const ::testing::TestParamInfo<PlantCase>& i) { return std::string(i.param.name); });

}  // namespace
