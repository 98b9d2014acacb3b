// What the setup opens for the person at its end, started as the signed-in
// user: through the desktop's shell that the test prefix runs (Wine's
// explorer.exe, whose token is the person's), an address and a program
// start as children of the shell's process; on a desktop for which no shell
// runs (a window station of its own, as a service's), nothing starts and
// the diagnostics log says why. Under Wine every process runs elevated, so
// the shell's road is the one taken.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "app/ShellStart.h"
#include "bench/DesktopShell.h"
#include "bench/Files.h"
#include "bench/UrlRecorder.h"
#include "bench/Wait.h"
#include "common/Diagnostics.h"
#include "fixtures/ProcessInfo.h"

namespace {

const char kPage[] = "http://www.example.invalid/ptvq/installed.asp";

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The diagnostics log, open for the length of a test.
class ScopedLog {
public:
    ScopedLog() { EXPECT_TRUE(OpenDiagnosticsLog(path_.c_str())); }
    ~ScopedLog() { CloseDiagnosticsLog(); }
    std::string Text() const { return bench::ReadFile(path_).value_or("<no log>"); }

private:
    bench::ScopedTempDir dir_{"shellstart"};
    const std::string path_ = dir_ / "setup.log";
};

TEST(ShellStart, AnAddressAndAProgramStartAsChildrenOfTheDesktopShell)
{
    const DWORD shell = bench::WaitForDesktopShell();
    ASSERT_NE(shell, 0u);
    const std::string image = Lower(startup_test::ImagePathOf(shell));
    ASSERT_NE(image.find("explorer.exe"), std::string::npos) << "the prefix's desktop shell is " << image;

    bench::UrlRecorder urls;
    ScopedLog log;
    EXPECT_TRUE(StartForSignedInUser(kPage, nullptr, "the vendor's web page"));
    // The recorder as a program, started in a folder of its own.
    bench::ScopedTempDir folder("started in");
    EXPECT_TRUE(StartForSignedInUser(urls.Program().c_str(), folder.Path().c_str(), "the product"));

    EXPECT_EQ(urls.WaitForAddresses(2), (std::vector<std::string>{kPage, ""}));
    EXPECT_EQ(urls.Parents(), (std::vector<DWORD>{shell, shell})) << "not started by the shell";
    const std::string text = log.Text();
    EXPECT_NE(text.find(std::string("started the vendor's web page as the signed-in user, through the desktop's shell: ") +
                        kPage),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("started the product as the signed-in user, through the desktop's shell: " + urls.Program()),
              std::string::npos)
        << text;
}

// A window station of this process's own, with a desktop, for which no
// shell runs (a service's is such a one); the test process moves there.
class ScopedOwnWindowStation {
public:
    ScopedOwnWindowStation()
    {
        const std::string name = "PtvNoShell" + std::to_string(GetCurrentProcessId());
        station_ = CreateWindowStationA(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
        if (!station_)
            throw bench::Error("cannot create the window station " + name);
        old_ = GetProcessWindowStation();
        SetProcessWindowStation(station_);
        desktop_ = CreateDesktopA("Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        if (!desktop_)
            throw bench::Error("cannot create a desktop on " + name);
    }
    ~ScopedOwnWindowStation()
    {
        SetProcessWindowStation(old_);
        CloseDesktop(desktop_);
        CloseWindowStation(station_);
    }
    HDESK Desktop() const { return desktop_; }

private:
    HWINSTA station_ = nullptr, old_ = nullptr;
    HDESK desktop_ = nullptr;
};

TEST(ShellStart, OnADesktopWithoutAShellNothingStartsAndTheLogSaysWhy)
{
    // A shell is there to be found, on another desktop than the test's.
    bench::WaitForDesktopShell();
    bench::UrlRecorder urls;
    ScopedLog log;
    ScopedOwnWindowStation station;
    bool page = true, program = true;
    // A thread that has no window yet may move to the new desktop.
    std::thread onThatDesktop([&] {
        ASSERT_TRUE(SetThreadDesktop(station.Desktop())) << GetLastError();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        page = StartForSignedInUser(kPage, nullptr, "the vendor's web page");
        program = StartForSignedInUser(urls.Program().c_str(), nullptr, "the product");
        CoUninitialize();
    });
    onThatDesktop.join();
    EXPECT_FALSE(page);
    EXPECT_FALSE(program);
    EXPECT_EQ(urls.AddressesWhenIdle(), std::vector<std::string>{}) << "something was started";

    const std::string text = log.Text();
    for (const std::string& what : {std::string("not starting the vendor's web page (") + kPage + ")",
                                    "not starting the product (" + urls.Program() + ")"}) {
        const size_t at = text.find(what);
        ASSERT_NE(at, std::string::npos) << what << " missing from:\n" << text;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("runs with administrator rights, and no desktop shell runs for its desktop"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("the shell's desktop is another one than the setup's"), std::string::npos) << line;
    }
}

}  // namespace
