// The installation run's program group and shortcuts: the group's name as
// the run makes it, the common folders of an installation for all users,
// and shortcuts that cannot be made.
#include "install/RunFixture.h"

namespace {

TEST_F(RunTest, SecondRunWithAnotherGroupLeavesNothingOfTheFirstBehind)
{
    WritePackage(package.Path(), std::string(kManifest) + "File Copy: obsolete.dll\r\n");
    g_bAutoStart = 0;
    Install();
    ASSERT_TRUE(bench::IsDirectory(programs + "\\Pictavo 6"));
    ASSERT_TRUE(bench::IsFile(bench::Join(install, "obsolete.dll")));

    // The next package no longer has the library (its manifest deletes it)
    // and names another group.
    const std::string second = kManifest;
    WritePackage(package.Path(), second);
    g_bFreshInstall = 0;
    g_strGroupName = "Quorvane\\Pictavo";
    Install();

    const std::string group = programs + "\\Quorvane\\Pictavo";
    const std::string q = "Quorvane\\Pictavo\\";
    EXPECT_EQ(ListTree(programs), (Tree{"Quorvane\\", q, q + kHelpShortcut, q + kProductShortcut, q + kReadmeShortcut,
                                        q + kUninstallShortcut, "Startup\\"}));
    EXPECT_EQ(bench::ListDir(desktop), Tree{kProductShortcut});
    EXPECT_FALSE(bench::Exists(bench::Join(install, "obsolete.dll")));
    std::vector<std::string> links = GroupLinks(group);
    links.push_back(desktop + "\\" + kProductShortcut);
    EXPECT_EQ(Log(), second + Records(group, links));
}

TEST_F(RunTest, GroupWithASlashMakesBothFoldersAndLogsTheLowerOne)
{
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    g_strGroupName = " \\Tools/Pictavo 6\\\t";
    Install();

    EXPECT_TRUE(LastOutcome().groupMade);
    EXPECT_STREQ(LastOutcome().groupName, "Tools\\Pictavo 6") << "the run returns the group it made";
    EXPECT_STREQ(g_strGroupName, "Tools\\Pictavo 6") << "and the setup state keeps it";
    const std::string group = programs + "\\Tools\\Pictavo 6";
    EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\n" + Records(group, GroupLinks(group)));
    EXPECT_TRUE(bench::IsDirectory(group));

    ReplayLinksAndFolders(bench::Join(install, "PtvUnInst.log").c_str());
    EXPECT_EQ(ListTree(programs), Tree{"Startup\\"}) << "the empty upper folder goes too";
}

// A group name that the installation would read as the Startup folder, as
// the Programs folder itself or as a folder outside it, or one that names a
// device: a silent run takes the group from an earlier install log, which
// no page has checked. The group is made under the default name instead,
// and the log says why.
TEST_F(RunTest, MisplacedGroupNameBecomesTheDefaultGroup)
{
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    const std::string group = programs + "\\Pictavo 6";
    const Tree shellFolders = bench::ListDir(shell.Path());
    const std::string diag = programFiles / "setup log.txt";
    const char kNoFolder[] = "names no folder of its own";
    const char kDevice[] = "names a device";
    const struct {
        const char* name;
        const char* why;
    } cases[] = {{"\\\\\\", kNoFolder},          {" / ", kNoFolder},        {"StartUp\\", kNoFolder},
                 {"/startup", kNoFolder},          {"Tools\\..\\StartUp", kNoFolder}, {"StartUp. .", kNoFolder},
                 {"Tools\\..", kNoFolder},         {".", kNoFolder},          {"..\\Programs", kNoFolder},
                 {"Tools\\..\\..\\Elsewhere", kNoFolder}, {"StartUp:stream", kNoFolder}, {"NUL", kDevice},
                 {"Tools\\con", kDevice},         {"COM1.txt\\Tools", kDevice}, {"LPT1 .", kDevice}};
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        g_strGroupName = name;
        ASSERT_TRUE(OpenDiagnosticsLog(diag.c_str()));
        Install();
        CloseDiagnosticsLog();
        const std::string said = bench::ReadFile(diag).value_or("<no log>");
        EXPECT_NE(said.find(std::string("the program group \"") + name + "\" is refused (it " + c.why), std::string::npos)
            << said;
        DeleteFileA(diag.c_str());
        EXPECT_STREQ(g_strGroupName, "Pictavo 6");
        EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\n" + Records(group, GroupLinks(group)));
        const std::string g = "Pictavo 6\\";
        EXPECT_EQ(ListTree(programs), (Tree{g, g + kHelpShortcut, g + kProductShortcut, g + kReadmeShortcut,
                                            g + kUninstallShortcut, "Startup\\"}));
        EXPECT_EQ(bench::ListDir(shell.Path()), shellFolders);
        ASSERT_TRUE(bench::RemoveTree(group));
    }
}

TEST_F(RunTest, AllUsersInstallationUsesTheCommonFoldersOrFallsBack)
{
    struct Case {
        const char* what;
        std::optional<std::string> commonPrograms;  // nullopt: the value is missing
        bool allUsers;
    } cases[] = {
        {"a usable Common Programs", commonPrograms, true},
        {"Common Programs too short", std::string("C:\\"), false},
        {"Common Programs missing", std::nullopt, false},
    };
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::ScopedRegValue value(HKEY_LOCAL_MACHINE, kShellFoldersKey, "Common Programs", c.commonPrograms);
        bench::ScopedRegValue userValue(HKEY_LOCAL_MACHINE, kUserShellFoldersKey, "Common Programs", c.commonPrograms);
        g_bAllUsers = 1;
        g_bFreshInstall = 0;
        Install();
        EXPECT_EQ(LastOutcome().allUsersFellBack, !c.allUsers) << "the run returns the install type it fell back to";
        EXPECT_EQ(g_bAllUsers, c.allUsers ? 1 : 0) << "and the setup state keeps it";
        const std::string& menu = c.allUsers ? commonPrograms : programs;
        const std::string& desk = c.allUsers ? commonDesktop : desktop;
        const std::string& start = c.allUsers ? commonStartup : startup;
        std::vector<std::string> links = GroupLinks(menu + "\\Pictavo 6");
        links.push_back(desk + "\\" + kProductShortcut);
        links.push_back(start + "\\" + kProductShortcut);
        EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\n" + Records(menu + "\\Pictavo 6", links));
        for (const std::string& link : links)
            EXPECT_TRUE(bench::IsFile(link)) << link;
        EXPECT_EQ(Reg(kVendorKey, "AllUsers"), c.allUsers ? "B" : "A");
    }
}

// A group folder that cannot be made, and a shell folder that the
// registry does not name, leave their shortcuts out: the run goes on, and
// the diagnostics log names each shortcut and why.
TEST_F(RunTest, GroupFolderThatCannotBeMadeIsStillLogged)
{
    const std::string missing = shell / "No Such Menu\\Programs";
    bench::ScopedRegValue missingMenu(HKEY_CURRENT_USER, kShellFoldersKey, "Programs", missing);
    bench::ScopedRegValue missingUserMenu(HKEY_CURRENT_USER, kUserShellFoldersKey, "Programs", missing);
    bench::ScopedRegValue noStartup(HKEY_CURRENT_USER, kShellFoldersKey, "Startup", std::nullopt);
    bench::ScopedRegValue noUserStartup(HKEY_CURRENT_USER, kUserShellFoldersKey, "Startup", std::nullopt);
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    g_bAutoStart = 1;
    const std::string diag = programFiles / "setup log.txt";
    ASSERT_TRUE(OpenDiagnosticsLog(diag.c_str()));
    EXPECT_EQ(Install(), 0);
    CloseDiagnosticsLog();
    EXPECT_FALSE(bench::Exists(shell / "No Such Menu"));
    EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\n" +
                         Records(shell / "No Such Menu\\Programs\\Pictavo 6", {desktop + "\\" + kProductShortcut}));
    // Without a start-up folder the shortcut would land in the root of the
    // current drive.
    EXPECT_FALSE(bench::Exists(std::string("\\") + kProductShortcut));
    const std::string said = bench::ReadFile(diag).value_or("");
    for (const std::string& link : GroupLinks(missing + "\\Pictavo 6"))
        EXPECT_NE(said.find("shortcut " + link + " not made: its program group folder is not there"), std::string::npos)
            << link << "\n" << said;
    EXPECT_NE(said.find(std::string("shortcut ") + kProductShortcut +
                        " not made: the shell folder value \"Startup\" is missing or empty"),
              std::string::npos)
        << said;
}

}  // namespace
