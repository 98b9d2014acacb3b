// A folder that the installation must make where the user may not write:
// the root of the host's file system (Wine's drive Z:), which only root may
// write. The program runs as a user without that right, as on Windows a
// user without an administrator's rights meets Program Files; Wine running
// as root would make the folder all the same.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/Wait.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kProtected[] = "Z:\\";

// A name of this test's own directly in the protected folder.
std::string OwnName(const char* what)
{
    return std::string(kProtected) + "ptv-" + what + "-" + std::to_string(GetCurrentProcessId());
}

// Without the protection this test proves nothing: the user must be
// refused a folder there, for want of the right.
void ExpectProtected()
{
    const std::string probe = OwnName("probe");
    const bool made = CreateDirectoryA(probe.c_str(), nullptr) != FALSE;
    const DWORD error = GetLastError();
    if (made)
        RemoveDirectoryA(probe.c_str());
    ASSERT_FALSE(made) << kProtected << " is writable here: run this test as an unprivileged user";
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

struct Case {
    const char* what;
    std::string instdir;   // empty: the default folder
    std::string failed;    // the folder that the run must name
};

// An "-instdir" whose first missing folder lies in the protected folder,
// and the default folder of a Program Files that is the protected folder.
std::vector<Case> Cases()
{
    const std::string made = OwnName("new");
    return {{"-instdir below folders to make", Join(made, "Sub\\Pictavo 6"), made},
            {"the default folder in Program Files", "", std::string(kProtected) + "Pictavo 6"}};
}

// The first folder that cannot be made is what the run names, with the
// system's cause, in its log; the run ends with 1603 and makes nothing.
TEST(UnwritableFolder, SilentRunFailsOnTheFolderWithItsCause)
{
    whole::TestMachine m;
    const std::string package = whole::MakePackage(m / "package");
    ExpectProtected();
    m.Override(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", std::string(kProtected));
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string log = m / "setup.txt";
        std::vector<std::string> args = {"-install", "-s", "-log", log};
        if (!c.instdir.empty())
            args.insert(args.end(), {"-instdir", c.instdir});
        EXPECT_EQ(1603u, whole::RunSetupToEnd(package, args));
        const std::string text = bench::ReadFile(log).value_or("<no log>");
        EXPECT_NE(text.find("FAILED: installing: " + c.failed + ": Access denied (error 5)"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("Path not found"), std::string::npos) << text;
        EXPECT_FALSE(bench::Exists(c.failed));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        DeleteFileA(log.c_str());
    }
}

// The wizard's box names the folder and the cause; its last page says that
// nothing was changed.
TEST(UnwritableFolder, WizardSaysWhichFolderCannotBeMadeAndWhy)
{
    whole::TestMachine m;
    const std::string package = whole::MakePackage(m / "package");
    ExpectProtected();
    const Case c = Cases()[0];
    bench::Process setup = whole::StartSetup(package, {"-instdir", c.instdir});
    bench::Robot r(setup.Pid());
    HWND frame = whole::WizardThroughReady(r);
    HWND box = r.WaitNewDialog({frame}, bench::ProcessTimeout());
    char text[1024];
    snprintf(text, sizeof text, bench::texts::kInstallFailed, c.failed.c_str(), "Access denied");
    EXPECT_EQ(r.MessageText(box), text);
    r.ClickAndWaitClosed(box, IDOK);
    r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
    EXPECT_EQ(r.Text(r.Page(frame), IDC_READY_HINT), bench::texts::kNothingChanged);
    r.Click(frame, IDOK);
    EXPECT_EQ(1603u, setup.WaitExit());
    EXPECT_FALSE(bench::Exists(c.failed));
}

}  // namespace
