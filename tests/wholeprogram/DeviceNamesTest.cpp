// Names of devices (NUL, CON, COM1, ...) as an install folder or a program
// group, as a deployment or a person gives them: each is refused before
// anything changes, says why, and leaves a machine on which the next
// ordinary installation and uninstall succeed.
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
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

// A message of the string table with its one "%s" filled in.
std::string Formatted(const char* format, const std::string& text)
{
    char buffer[2048];
    snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

class DeviceNames : public ::testing::Test {
protected:
    // Nothing of the product on the machine: no folder, no key, no journal
    // of an installation that the next start would have to undo.
    void ExpectNothingInstalled()
    {
        EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));
        EXPECT_EQ(bench::ListDir(apps_), std::vector<std::string>{});
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kVendorKey));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        const std::string journals = Join(m_.CommonAppData(), "Pictavo 6 Setup");
        if (bench::Exists(journals)) {
            EXPECT_EQ(bench::ListDir(journals), std::vector<std::string>{}) << "a journal is left in " << journals;
        }
    }

    // An ordinary silent installation and its uninstall, both complete.
    void ExpectOrdinaryInstallAndUninstall()
    {
        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s"}));
        EXPECT_TRUE(bench::IsFile(Join(m_.DefaultInstallDir(), "Pictavo6.exe")));
        whole::RunSilentUninstall();
        EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    }

    whole::TestMachine m_;
    const std::string package_ = whole::MakePackage(m_ / "package");
    // An existing parent: the system reads C:\...\Apps\NUL as the device
    // whether Apps is there or not, and with Apps there it even reports a
    // file of that name.
    const std::string apps_ = [this] {
        bench::MakeDirs(m_ / "Apps");
        return m_ / "Apps";
    }();
};

// "-instdir" with a device's name in any component of its path: 1603, the
// log quotes the value, nothing changed (no journal either, which would
// stop every later installation); a wizard run says why in a message.
TEST_F(DeviceNames, InstallFolderThatNamesADeviceChangesNothing)
{
    const std::string log = m_ / "setup.txt";
    for (const std::string& folder : {Join(apps_, "NUL"), Join(apps_, "nul.txt"), Join(apps_, "COM1 ."),
                                      Join(apps_, "CON\\Pictavo 6"), std::string("NUL")}) {
        SCOPED_TRACE(folder);
        DeleteFileA(log.c_str());
        EXPECT_EQ(1603u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", folder, "-log", log}));
        const std::string said = bench::ReadFile(log).value_or("<no log>");
        EXPECT_NE(said.find("refusing -instdir \"" + folder + "\": its path names a device"), std::string::npos)
            << said;
        EXPECT_NE(said.find("exit code 1603"), std::string::npos) << said;
        ExpectNothingInstalled();
    }

    const std::string folder = Join(apps_, "NUL");
    bench::Process setup = whole::StartSetup(package_, {"-instdir", folder});
    bench::Robot r(setup.Pid());
    HWND box = r.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
    EXPECT_EQ(r.MessageText(box), Formatted(bench::texts::kDeviceFolder, folder));
    r.Click(box, IDOK);
    EXPECT_EQ(1603u, setup.WaitExit());
    ExpectNothingInstalled();

    ExpectOrdinaryInstallAndUninstall();
}

// The program group page refuses a device's name, saying why; a name that
// merely begins with one is an ordinary group, whose shortcuts the
// installation makes and the uninstall removes.
TEST_F(DeviceNames, GroupPageRefusesADevicesNameAndTakesConsole)
{
    bench::Process setup = whole::StartSetup(package_, {});
    bench::Robot r(setup.Pid());
    HWND frame = whole::WaitWizard(r);
    HWND page = r.WaitPage(frame);
    // Welcome, agreement ("Yes"), destination: then the program group page.
    for (int i = 0; i < 3; ++i) {
        r.WaitEnabled(frame, IDOK, true);
        r.Click(frame, IDOK);
        page = r.WaitPage(frame, page);
    }
    for (const char* name : {"NUL", "CON", "COM1", "Tools\\aux.txt"}) {
        SCOPED_TRACE(name);
        r.Type(page, IDC_GROUP, name);
        r.WaitText(page, IDC_GROUP, name);
        r.Click(frame, IDOK);
        HWND box = r.WaitNewDialog({frame});
        EXPECT_EQ(r.MessageText(box), Formatted(bench::texts::kGroupIsDevice, name));
        r.Click(box, IDOK);
        r.WaitClosed(box);
        EXPECT_EQ(r.Page(frame), page) << "the program group page stays";
    }
    r.Type(page, IDC_GROUP, "Console");
    r.WaitText(page, IDC_GROUP, "Console");
    r.Click(frame, IDOK);
    page = r.WaitPage(frame, page);
    r.Click(frame, IDOK);   // the ready page: install
    r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
    r.Click(frame, IDOK);
    EXPECT_EQ(0u, setup.WaitExit());

    const std::string group = Join(m_.User().programs, "Console");
    for (const bench::texts::GroupShortcut& link : bench::texts::kGroupShortcuts)
        EXPECT_TRUE(bench::IsFile(Join(group, link.name))) << link.name;
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(group));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

// An earlier installation registered in a folder whose path names a device
// (which no installation can have made), or whose install log names a
// group that is a device: neither is taken over, the log says so, and the
// silent run installs into the default folder and group; the uninstall
// then removes everything.
TEST_F(DeviceNames, RegisteredFolderOrGroupThatNamesADeviceIsNotTakenOver)
{
    const std::string registered = Join(apps_, "NUL");
    bench::RegSetString(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path", registered);
    bench::RegSetString(HKEY_LOCAL_MACHINE, whole::kVendorKey, "AllUsers", "A");
    const std::string log = m_ / "setup.txt";
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-log", log}));
    std::string said = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(said.find("the registered installation's folder \"" + registered +
                        "\" is not taken over: its path names a device"),
              std::string::npos)
        << said;
    const std::string dir = m_.DefaultInstallDir();
    EXPECT_EQ(dir, bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path").value_or(""));
    EXPECT_TRUE(bench::IsFile(Join(dir, "Pictavo6.exe")));
    EXPECT_TRUE(bench::IsFile(Join(m_.Common().programs, "Pictavo 6\\Pictavo 6.lnk"))) << "a fresh installation";

    // The installation's log names a group "NUL" (as an earlier setup
    // that accepted it could leave): the silent upgrade keeps the default.
    const std::string installLog = Join(dir, "PtvUnInst.log");
    std::string text = bench::ReadFile(installLog).value_or("");
    text += "Shell Link: " + Join(m_.Common().programs, "NUL\\Pictavo 6.lnk") + "\r\n";
    bench::WriteFile(installLog, text);
    DeleteFileA(log.c_str());
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-log", log}));
    said = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(said.find("the earlier installation's program group \"NUL\" is not taken over: it names a device"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("group \"Pictavo 6\""), std::string::npos) << said;
    EXPECT_TRUE(bench::IsFile(Join(m_.Common().programs, "Pictavo 6\\Pictavo 6.lnk")));

    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir));
    EXPECT_FALSE(bench::Exists(Join(m_.Common().programs, "Pictavo 6")));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

}  // namespace
