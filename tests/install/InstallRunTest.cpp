// The whole installation run, from a package folder into an install
// folder, with the shell folders of the prefix pointed at the test's own
// folders: files, install log, registry, shortcuts, and a second run over
// the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Texts.h"
#include "bench/Wait.h"
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/LogReplay.h"
#include "common/RestartOps.h"
#include "common/SetupState.h"
#include "common/SystemError.h"
#include "install/EngineTest.h"
#include "install/DiskSpace.h"
#include "install/FileSet.h"
#include "install/InstallRun.h"
#include "install/JournalFaults.h"
#include "install/Manifest.h"
#include "install/Progress.h"
#include "install/Transaction.h"
#include "uninstall/UninstallRun.h"

using enginetest::ListTree;
using enginetest::PutFile;
using enginetest::ScopedAssign;
using enginetest::ScopedEnv;

namespace {

using bench::texts::kHelpShortcut;
using bench::texts::kProductShortcut;
using bench::texts::kReadmeShortcut;
using bench::texts::kUninstallShortcut;

using Tree = std::vector<std::string>;

const char kUserShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A manifest with every kind and shape of record, and the package files it
// names (and some it does not).
const char kManifest[] =
    "Pictavo 6 package manifest; lines that are no record are inert\r\n"
    "File Copy: Pictavo6.exe\r\n"
    "Make Dir: Help\r\n"
    "Make Dir: Plugins\r\n"
    "Make Dir: Plugins\\Filters\r\n"
    "File Copy: PtvUnInst.exe\r\n"
    "File Copy: readme.txt  \t\r\n"
    "File Copy: Pictavo6Man.chm\r\n"
    "File Copy: Plugins\\*.dll\r\n"
    "File Copy: Plugins\\Filters\\*.flt\r\n"
    "File Copy: Help\\*.htm\r\n"
    "File Copy: lang\\de.txt>Deutsch.txt\r\n"
    "File Copy: license.txt  >  License Agreement.txt\r\n"
    "File Copy: notes.txt | no file has this whole name\r\n"
    "File Copy: *.xyz\r\n"
    "file copy: lowercase.txt\r\n"
    "File Copy x64: x64\\Pictavo6.exe > Pictavo6.exe\r\n"
    "File Copy x64: x64\\shell64.dll > shell64.dll\r\n"
    "File Copy ind: version.dll\r\n"
    "File Copy ind: ptvrt.dll\r\n"
    "File Overwrite: settings.dat\r\n"
    "File Del: obsolete.dll\r\n";

void WritePackage(const std::string& source, const std::string& manifest)
{
    for (const char* name : {"Pictavo6.exe", "PtvUnInst.exe", "readme.txt", "Pictavo6Man.chm", "Plugins\\a.dll",
                             "Plugins\\b.dll", "Plugins\\c.txt", "Plugins\\Filters\\sharpen.flt", "Help\\index.htm",
                             "Orphan\\Child\\k.txt", "lang\\de.txt", "license.txt", "notes.txt", "lowercase.txt",
                             "x64\\shell64.dll", "version.dll", "ptvrt.dll", "settings.dat", "obsolete.dll"})
        PutFile(bench::Join(source, name), name);
    PutFile(bench::Join(source, "x64\\Pictavo6.exe"), "64-bit program");
    bench::WriteFile(bench::Join(source, "PtvUnInst.log"), manifest);
}

class RunTest : public ::testing::Test, public enginetest::InstallRuns {
protected:
    void SetUp() override
    {
        // Laid out as on Windows: the start-up folder lies in the Programs
        // folder, so removing an empty group never empties Programs.
        const struct {
            const char* value;
            const char* folder;
            std::string* path;
        } folders[] = {{"Programs", "Programs", &programs},
                       {"Common Programs", "Common Programs", &commonPrograms},
                       {"Desktop", "Desktop", &desktop},
                       {"Common Desktop", "Common Desktop", &commonDesktop},
                       {"Startup", "Programs\\Startup", &startup},
                       {"Common Startup", "Common Programs\\Startup", &commonStartup},
                       {"Common AppData", "Common AppData", &commonAppData}};
        for (const auto& f : folders) {
            *f.path = shell / f.folder;
            bench::MakeDirs(*f.path);
            const bool common = std::string(f.value).rfind("Common", 0) == 0;
            // The shell writes "Shell Folders" again from "User Shell
            // Folders" whenever it looks a folder up: point both at ours.
            for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
                overrides.push_back(std::make_unique<bench::ScopedRegValue>(
                    common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, f.value, *f.path));
        }
        install = bench::Join(programFiles.Path(), "Pictavo 6");
        UseRunSettings(install, package.Path());
    }

public:
    // The settings of the tests' runs: from the package folder given into
    // the install folder given, a first installation of version 6.1.2.33.
    static void UseRunSettings(const std::string& installDir, const std::string& sourceDir)
    {
        g_strInstallDir = installDir.c_str();
        g_strSourceDir = sourceDir.c_str();
        g_strGroupName = "Pictavo 6";
        g_bAllUsers = 0;
        g_bDesktopIcon = 1;
        g_bAutoStart = 1;
        g_bFreshInstall = 1;
        g_nVerMajor = 6;
        g_nVerMinor = 1;
        g_nVerRelease = 2;
        g_nVerBuild = 33;
        g_pfnIsWow64Process = enginetest::ReportNoWow64;
    }

protected:

    // The install log that a run writes after the manifest, in order.
    static std::string Records(const std::string& group, const std::vector<std::string>& links)
    {
        std::string text = "\r\nMade Dir: " + group + "\r\n";
        for (const std::string& link : links)
            text += "Shell Link: " + link + "\r\n";
        return text;
    }
    std::vector<std::string> GroupLinks(const std::string& group) const
    {
        return {group + "\\" + kProductShortcut, group + "\\" + kHelpShortcut, group + "\\" + kReadmeShortcut,
                group + "\\" + kUninstallShortcut};
    }
    std::string Log() const { return bench::ReadFile(bench::Join(install, "PtvUnInst.log")).value_or(""); }

    void ExpectShortcut(const std::string& link, const char* file, const char* workDir) const
    {
        SCOPED_TRACE(link);
        bench::ShortcutInfo info = bench::ReadShortcut(link);
        EXPECT_EQ(_stricmp(info.target.c_str(), bench::Join(install, file).c_str()), 0) << info.target;
        EXPECT_EQ(info.workingDir, workDir);
        EXPECT_EQ(info.arguments, "");
    }
    static std::optional<std::string> Reg(const char* key, const char* name)
    {
        return bench::RegReadString(HKEY_LOCAL_MACHINE, key, name);
    }

    // The shell folder values and the product's keys are prefix-wide: no
    // other test program meets ours in them.
    bench::ScopedPrefixLock lock;
    bench::ScopedTempDir package{"package "};
    bench::ScopedTempDir programFiles{"Program Files "};
    bench::ScopedTempDir shell{"shell "};
    std::string install, programs, commonPrograms, desktop, commonDesktop, startup, commonStartup, commonAppData;
    std::vector<std::unique_ptr<bench::ScopedRegValue>> overrides;
    // The maker's key as a whole: a run makes it, and it must not stay.
    bench::ScopedRegKeyRemoved makerKey{HKEY_LOCAL_MACHINE, kMakerKey};
    bench::ScopedRegKeyRemoved vendorKey{HKEY_LOCAL_MACHINE, kVendorKey};
    bench::ScopedRegKeyRemoved appPathKey{HKEY_LOCAL_MACHINE, kAppPathKey};
    bench::ScopedRegKeyRemoved uninstallKey{HKEY_LOCAL_MACHINE, kUninstallKey};
    ScopedEnv noPackage{"sfxname", std::nullopt};
    ScopedAssign<CString> keep1{g_strInstallDir, g_strInstallDir}, keep2{g_strSourceDir, g_strSourceDir},
        keep3{g_strGroupName, g_strGroupName};
    ScopedAssign<int> keep4{g_bAllUsers, g_bAllUsers}, keep5{g_bDesktopIcon, g_bDesktopIcon},
        keep6{g_bAutoStart, g_bAutoStart}, keep7{g_bFreshInstall, g_bFreshInstall};
    ScopedAssign<PFN_ISWOW64PROCESS> keep8{g_pfnIsWow64Process, g_pfnIsWow64Process};
};

class RunRoadTest : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunRoadTest, InstallsFilesLogRegistryAndShortcuts)
{
    const bool is64 = GetParam();
    g_pfnIsWow64Process = is64 ? enginetest::ReportWow64 : enginetest::ReportNoWow64;
    WritePackage(package.Path(), kManifest);

    EXPECT_EQ(Install(), 0);

    Tree files = {"Deutsch.txt", "Help\\", "Help\\index.htm", "License Agreement.txt",
                  "Pictavo6.exe", "Pictavo6Man.chm", "Plugins\\", "Plugins\\a.dll", "Plugins\\b.dll",
                  "Plugins\\Filters\\", "Plugins\\Filters\\sharpen.flt", "ptvrt.dll", "PtvUnInst.exe",
                  "PtvUnInst.log", "PtvUnInst.lst", "readme.txt"};
    if (is64)
        files.push_back("shell64.dll");
    EXPECT_EQ(ListTree(install), files);
    // The list of placed files names every file of the folder that the run
    // copied (each once, though an x64 record placed Pictavo6.exe again),
    // and nothing that a record only overwrites or deletes.
    Tree placed;
    for (const std::string& name : files)
        if (name.back() != '\\' && name != "PtvUnInst.lst")
            placed.push_back(name);
    Tree listed;
    std::istringstream list(bench::ReadFile(bench::Join(install, "PtvUnInst.lst")).value_or(""));
    for (std::string line; std::getline(list, line);) {
        ASSERT_FALSE(line.empty() || line.back() != '\r') << "each name ends its line with CR LF";
        listed.push_back(line.substr(0, line.size() - 1));
    }
    auto byName = [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; };
    std::sort(placed.begin(), placed.end(), byName);
    std::sort(listed.begin(), listed.end(), byName);
    EXPECT_EQ(listed, placed);
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), is64 ? "64-bit program" : "Pictavo6.exe");

    const std::string group = programs + "\\Pictavo 6";
    std::vector<std::string> links = GroupLinks(group);
    links.push_back(desktop + "\\" + kProductShortcut);
    links.push_back(startup + "\\" + kProductShortcut);
    EXPECT_EQ(Log(), kManifest + Records(group, links)) << "the install log, byte for byte";

    EXPECT_EQ(bench::ListDir(group), (Tree{kHelpShortcut, kProductShortcut, kReadmeShortcut,
                                    kUninstallShortcut}));
    ExpectShortcut(group + "\\" + kProductShortcut, "Pictavo6.exe", "%APPDATA%");
    ExpectShortcut(group + "\\" + kHelpShortcut, "Pictavo6Man.chm", "");
    ExpectShortcut(group + "\\" + kReadmeShortcut, "readme.txt", "");
    ExpectShortcut(group + "\\" + kUninstallShortcut, "PtvUnInst.exe", "");
    ExpectShortcut(desktop + "\\" + kProductShortcut, "Pictavo6.exe", "%APPDATA%");
    ExpectShortcut(startup + "\\" + kProductShortcut, "Pictavo6.exe", "%APPDATA%");
    EXPECT_EQ(ListTree(commonPrograms), Tree{"Startup\\"});
    EXPECT_EQ(ListTree(commonDesktop), Tree{});

    EXPECT_EQ(Reg(kVendorKey, "AllUsers"), "A");
    EXPECT_EQ(Reg(kVendorKey, "Path"), install);
    EXPECT_EQ(Reg(kAppPathKey, ""), install + "\\Pictavo6.exe");
    EXPECT_EQ(Reg(kUninstallKey, "Contact"), "Support");
    EXPECT_EQ(Reg(kUninstallKey, "DisplayName"), "Pictavo 6");
    EXPECT_EQ(Reg(kUninstallKey, "DisplayVersion"), "6.01.02");
    EXPECT_EQ(Reg(kUninstallKey, "Publisher"), "Quorvane Technology LLC");
    EXPECT_EQ(Reg(kUninstallKey, "UninstallString"), "\"" + install + "\\PtvUnInst.exe\"")
        << "quoted: the path has blanks";
    EXPECT_EQ(Reg(kUninstallKey, "URLInfoAbout"), "http://www.quorvane.com");

    // What Windows' list of installed programs and deployment tools read.
    EXPECT_EQ(Reg(kUninstallKey, "DisplayIcon"), install + "\\Pictavo6.exe,0");
    EXPECT_EQ(Reg(kUninstallKey, "InstallLocation"), install);
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(Reg(kUninstallKey, "InstallDate"), date);
    EXPECT_EQ(Reg(kUninstallKey, "QuietUninstallString"), "\"" + install + "\\PtvUnInst.exe\" -s");
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "NoModify"), 1u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "NoRepair"), 1u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMajor"), 6u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMinor"), 1u);
    ULONGLONG bytes = 0;
    for (const std::string& rel : ListTree(install)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (rel.back() != '\\' && GetFileAttributesExA(bench::Join(install, rel).c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    const double kb = static_cast<double>(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize").value_or(0));
    EXPECT_NEAR(kb, bytes / 1024.0, bytes / 1024.0 * 0.05 + 1) << "the installed files in KB";
}

INSTANTIATE_TEST_SUITE_P(Windows, RunRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Wow64" : "Win32");
                         });

// An install folder so deep that a file the manifest places would lie past
// 259 characters is refused before anything changes (Windows' calls fail
// there; Wine would place it, and no uninstall could remove it). One level
// less deep installs.
TEST_F(RunTest, FolderWhereAPlacedPathWouldPassTheLimitIsRefused)
{
    WritePackage(package.Path(), kManifest);
    // The deepest placed file: "Plugins\Filters\sharpen.flt".
    const size_t deepest = strlen("\\Plugins\\Filters\\sharpen.flt");
    const std::string base = programFiles / "P";
    for (size_t extra : {size_t{1}, size_t{0}}) {
        SCOPED_TRACE(extra ? "one character too deep" : "just fits");
        const std::string dir = base + std::string(MAX_PATH - 1 - deepest - base.size() + extra, 'x');
        ASSERT_EQ(dir.size() + deepest, MAX_PATH - 1 + extra);
        install = dir;
        g_strInstallDir = dir.c_str();
        if (extra) {
            EXPECT_EQ(Install(), kInstallFailedCode);
            EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
            EXPECT_EQ(std::string(LastRun().FailedItem()), dir + "\\Plugins\\Filters\\sharpen.flt");
            EXPECT_FALSE(bench::Exists(dir));
            EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        } else {
            EXPECT_EQ(Install(), 0);
            EXPECT_TRUE(bench::IsFile(dir + "\\Plugins\\Filters\\sharpen.flt"));
            bench::RemoveTree(dir);
        }
    }
}

// A file that two records copy (its own record and a pattern that finds it
// too) is installed once and counts once in the uninstall entry's size.
TEST_F(RunTest, EstimatedSizeCountsAFileThatTwoRecordsCopyOnce)
{
    WritePackage(package.Path(), std::string(kManifest) + "File Copy: big.bin\r\nFile Copy: *.bin\r\n");
    bench::WriteFile(bench::Join(package.Path(), "big.bin"), std::string(400 * 1024, 'b'));

    ASSERT_EQ(Install(), 0);

    ULONGLONG bytes = 0;
    for (const std::string& rel : ListTree(install)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (rel.back() != '\\' && rel.rfind("PtvUnInst.l", 0) != 0 &&
            GetFileAttributesExA(bench::Join(install, rel).c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    const double kb = static_cast<double>(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize").value_or(0));
    EXPECT_NEAR(kb, bytes / 1024.0, 2.0) << "the installed files in KB, each once";
}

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

TEST_F(RunTest, FileDelRecordsOfTheNewManifestRemoveWhatTheyName)
{
    // An earlier installation left files that the new package no longer has.
    PutFile(bench::Join(install, "Plugins\\old.dll"), "old");
    PutFile(bench::Join(install, "Plugins\\keep.dat"), "user data");
    PutFile(bench::Join(install, "retired.exe"), "old");
    bench::MakeDirs(bench::Join(install, "Cache"));
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\nMake Dir: Plugins\r\nMake Dir: Cache\r\n"
                                 "File Del: Plugins\\*.dll\r\nFile Del: new.exe > retired.exe | renamed\r\n");
    for (int fresh : {1, 0}) {
        g_bFreshInstall = fresh;
        Install();
        SCOPED_TRACE(fresh ? "fresh installation" : "over an earlier one");
        EXPECT_EQ(bench::Exists(bench::Join(install, "Plugins\\old.dll")), fresh == 1);
        EXPECT_EQ(bench::Exists(bench::Join(install, "retired.exe")), fresh == 1);
        EXPECT_TRUE(bench::Exists(bench::Join(install, "Plugins\\keep.dat")));
        EXPECT_TRUE(bench::IsDirectory(bench::Join(install, "Cache"))) << "emptied, made again";
    }
}

TEST_F(RunTest, FreshInstallationLeavesTheOldLogsAlone)
{
    const std::string oldGroup = programs + "\\Old Group";
    PutFile(oldGroup + "\\Old.lnk", "x");
    PutFile(bench::Join(install, "install.log"), "Shell Link: " + oldGroup + "\\Old.lnk\r\nMade Dir: " + oldGroup + "\r\n");
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    Install();
    EXPECT_TRUE(bench::IsFile(oldGroup + "\\Old.lnk"));

    g_bFreshInstall = 0;
    Install();
    EXPECT_FALSE(bench::Exists(oldGroup));
    EXPECT_TRUE(bench::IsFile(bench::Join(install, "install.log"))) << "read, never written or deleted";
}

TEST_F(RunTest, GroupWithASlashMakesBothFoldersAndLogsTheLowerOne)
{
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    g_strGroupName = " \\Tools/Pictavo 6\\\t";
    Install();

    EXPECT_STREQ(g_strGroupName, "Tools\\Pictavo 6") << "normalised in place";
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
        EXPECT_EQ(g_bAllUsers, c.allUsers ? 1 : 0);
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

// One product, one installation: a run into another folder removes the
// earlier one at its commit, with its nested "Make Dir: " folders and the
// folder that it made above its own; the folder that was there before
// stays.
TEST_F(RunTest, RunIntoAnotherFolderRemovesTheEarlierOneWithTheFoldersItMade)
{
    WritePackage(package.Path(), kManifest);
    const std::string first = programFiles / "First\\Pictavo 6";
    g_strInstallDir = first.c_str();
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    ASSERT_TRUE(bench::IsDirectory(bench::Join(first, "Plugins\\Filters")));

    install = programFiles / "Second\\Pictavo 6";
    g_strInstallDir = install.c_str();
    g_bFreshInstall = 0;
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    EXPECT_EQ(bench::ListDir(programFiles.Path()), Tree{"Second"})
        << "the earlier folder holds " << testing::PrintToString(ListTree(programFiles / "First"));
}

TEST_F(RunTest, InstallingFromTheInstallFolderTurnsTheManifestIntoTheLog)
{
    WritePackage(install, "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt");
    g_strSourceDir = install.c_str();
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    Install();
    const std::string group = programs + "\\Pictavo 6";
    EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt" + Records(group, GroupLinks(group)))
        << "the line end ends the manifest's last line";
}

TEST_F(RunTest, SettingsFilesBesideThePackageAreTakenOver)
{
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    bench::ScopedTempDir downloads("downloads ");
    PutFile(downloads / "Pictavo6.ini", "[settings]");
    Install();
    EXPECT_FALSE(bench::Exists(bench::Join(install, "Pictavo6.ini"))) << "no package named";

    ScopedEnv sfx("sfxname", downloads / "pictavo6-setup.exe");
    Install();
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.ini")), "[settings]");
    EXPECT_FALSE(bench::Exists(bench::Join(install, "Pictavo6.reg")));
}

TEST_F(RunTest, ManifestBeginningWithFoldersInstallsIntoAFolderNotThereYet)
{
    // The default folder of a fresh installation below a parent that does
    // not exist yet either; the manifest makes its folders first.
    install = programFiles / "Quorvane\\Pictavo 6";
    g_strInstallDir = install.c_str();
    const std::string manifest = "Make Dir: Plugins\r\nMake Dir: Plugins\\Filters\r\nMake Dir: Help\r\n"
                                 "File Copy: Plugins\\*.dll\r\nFile Copy: Plugins\\Filters\\*.flt\r\n"
                                 "File Copy: Help\\*.htm\r\nFile Copy: Pictavo6.exe\r\n";
    WritePackage(package.Path(), manifest);
    Install();
    EXPECT_EQ(ListTree(install), (Tree{"Help\\", "Help\\index.htm", "Pictavo6.exe", "Plugins\\", "Plugins\\a.dll",
                                       "Plugins\\b.dll", "Plugins\\Filters\\", "Plugins\\Filters\\sharpen.flt",
                                       "PtvUnInst.log", "PtvUnInst.lst"}));
}

TEST_F(RunTest, PackageOfReadOnlyFilesLeavesAWritableInstallLog)
{
    // As unpacked from a CD or an archive of read-only files. Windows
    // refuses to append to a read-only log (Wine as root does not, so the
    // attribute itself is checked here; the scenario of the whole program
    // also runs as a user without rights over such files).
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt\r\n");
    for (const std::string& name : bench::ListDir(package.Path()))
        SetFileAttributesA((package / name).c_str(), FILE_ATTRIBUTE_READONLY);
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    Install();

    const std::string log = bench::Join(install, "PtvUnInst.log");
    EXPECT_EQ(GetFileAttributesA(log.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributesA(bench::Join(install, "readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
        << "the payload keeps the package's attributes";
    const std::string group = programs + "\\Pictavo 6";
    EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt\r\n" + Records(group, GroupLinks(group)));
    for (const std::string& name : bench::ListDir(package.Path()))
        SetFileAttributesA((package / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    for (const std::string& name : bench::ListDir(install))
        SetFileAttributesA(bench::Join(install, name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(RunTest, CopyWorkersLeaveWhatTheCopyFileByFileLeaves)
{
    // On 64-bit Windows: an x64 record replaces the target of an earlier
    // record; "Make Dir: " records stand between the sets.
    g_pfnIsWow64Process = enginetest::ReportWow64;
    WritePackage(package.Path(), kManifest);
    for (int i = 0; i < 40; ++i) {
        const std::string path = package / ("Plugins\\extra" + std::to_string(i) + ".dll");
        PutFile(path, "plug-in " + std::to_string(i));
        enginetest::SetWriteTime(path, i);
        if (i % 9 == 4)
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    struct Result {
        std::vector<std::string> tree;
        std::string log, list;
        std::vector<std::string> registry;
    };
    auto runWith = [&](int workers, const char* folder) {
        install = programFiles / folder;
        g_strInstallDir = install.c_str();
        SetCopyWorkers(workers);
        Install();
        SetCopyWorkers(-1);
        Result r{enginetest::SnapshotTree(install), Log(),
                 bench::ReadFile(bench::Join(install, "PtvUnInst.lst")).value_or("<missing>"), {}};
        // The log and the list of placed files are written after the
        // copies, so their times are the run's own; their contents are
        // compared on their own.
        r.tree.erase(std::remove_if(r.tree.begin(), r.tree.end(),
                                    [](const std::string& line) {
                                        return line.rfind("PtvUnInst.log ", 0) == 0 ||
                                               line.rfind("PtvUnInst.lst ", 0) == 0;
                                    }),
                     r.tree.end());
        const std::pair<const char*, const char*> values[] = {
            {kVendorKey, "AllUsers"}, {kVendorKey, "Path"}, {kAppPathKey, ""}, {kUninstallKey, "DisplayVersion"},
            {kUninstallKey, "UninstallString"}};
        for (const auto& v : values) {
            std::string text = Reg(v.first, v.second).value_or("<missing>");
            size_t at = text.find(install);
            if (at != std::string::npos)
                text.replace(at, install.size(), "<dir>");
            r.registry.push_back(text);
        }
        for (const std::string& name : bench::ListDir(bench::Join(install, "Plugins")))
            SetFileAttributesA(bench::Join(install, "Plugins\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        return r;
    };
    const Result one = runWith(0, "one thread"), several = runWith(4, "workers");
    EXPECT_EQ(enginetest::SnapshotDifferences(one.tree, several.tree), std::vector<std::string>{});
    EXPECT_EQ(several.log, one.log);
    EXPECT_EQ(several.list, one.list);
    EXPECT_EQ(several.registry, one.registry);
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), "64-bit program");
    for (const std::string& name : bench::ListDir(bench::Join(package.Path(), "Plugins")))
        SetFileAttributesA(bench::Join(package.Path(), "Plugins\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

// ---------------------------------------------------------------------------
// All or nothing: a run that fails puts the machine back as it was.

// A package of a few folders: the uninstaller, a set of data files of the
// given size each, a read-me; made again for each version.
const char kDataManifest[] = "File Copy: PtvUnInst.exe\r\nMake Dir: Data\r\nFile Copy: Data\\*.dat\r\n"
                             "File Copy: readme.txt\r\nFile Copy: Pictavo6.exe\r\n";
const int kDataFiles = 12;

void WriteDataPackage(const std::string& source, size_t fileSize, char fill, int dataFiles = kDataFiles)
{
    PutFile(bench::Join(source, "PtvUnInst.exe"), std::string(1000, fill));
    PutFile(bench::Join(source, "Pictavo6.exe"), std::string(2000, fill));
    PutFile(bench::Join(source, "readme.txt"), std::string("read me ") + fill);
    // The times of a package's files are its own, the same each time it is
    // made again.
    for (const char* name : {"PtvUnInst.exe", "Pictavo6.exe", "readme.txt"})
        enginetest::SetWriteTime(bench::Join(source, name), 1000 + fill + static_cast<int>(strlen(name)));
    for (int i = 0; i < dataFiles; ++i) {
        const std::string path = bench::Join(source, "Data\\file" + std::to_string(i) + ".dat");
        PutFile(path, std::string(fileSize, fill));
        enginetest::SetWriteTime(path, i + fill);
    }
    bench::WriteFile(bench::Join(source, "PtvUnInst.log"), kDataManifest);
}

// A registry value as text, whatever its type.
std::string RegValueText(HKEY root, const std::string& key, const std::string& name, REGSAM view = 0)
{
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS)
        return "<no key>";
    DWORD type = 0, size = 0;
    std::string text = "<missing>";
    if (RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&data[0]), &size);
        text = "type " + std::to_string(type) + ": " + data;
    }
    RegCloseKey(h);
    return text;
}

class RunFailureTest : public RunTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        g_bAutoStart = 0;
        SetCopyWorkers(GetParam());
    }
    void TearDown() override { SetCopyWorkers(-1); }

    // Everything an installation may change: the files below the folders
    // given and the test's shell folders (attributes, times, content), the
    // product's registry keys and values, the restart operations on files
    // of those folders.
    std::vector<std::string> MachineState(const std::vector<std::string>& folders) const
    {
        std::vector<std::string> state;
        std::vector<std::string> roots = folders;
        roots.push_back(shell.Path());
        for (const std::string& root : roots)
            for (const std::string& line : enginetest::SnapshotTree(root))
                state.push_back(root + ": " + line);
        // Both views of the registry: a run must write into neither the
        // other's keys nor leave anything there.
        for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            const std::string prefix = view == KEY_WOW64_64KEY ? "64-bit " : "32-bit ";
            for (const char* key : {kMakerKey, kVendorKey, kAppPathKey, kUninstallKey}) {
                HKEY h;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS)
                    continue;
                state.push_back(prefix + "key " + key);
                char name[256];
                for (DWORD i = 0, size = sizeof name; RegEnumValueA(h, i, name, &size, nullptr, nullptr, nullptr,
                                                                     nullptr) == ERROR_SUCCESS;
                     ++i, size = sizeof name)
                    state.push_back(prefix + key + " [" + name + "] " +
                                    RegValueText(HKEY_LOCAL_MACHINE, key, name, view));
                RegCloseKey(h);
            }
        }
        for (const bench::PendingRename& p : bench::PendingRenames())
            for (const std::string& root : roots)
                if (_strnicmp(p.source.c_str(), root.c_str(), root.size()) == 0)
                    state.push_back("pending " + p.source + " -> " + p.target);
        return state;
    }

    // The product folder gone, then for an upgrade an earlier version
    // ('o') installed; the package holds the new version ('n'), files of
    // the size given.
    void PrepareRun(bool upgrade, size_t fileSize = 100, int dataFiles = kDataFiles)
    {
        bench::RemoveTree(install);
        g_bFreshInstall = 1;
        g_nVerMinor = 1;
        if (upgrade) {
            WriteDataPackage(package.Path(), fileSize, 'o', dataFiles);
            ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
            g_bFreshInstall = 0;
            g_nVerMinor = 2;
        }
        WriteDataPackage(package.Path(), fileSize, 'n', dataFiles);
    }

    // Runs an installation that must fail on the item (or, for an item
    // that ends in a backslash, on something in that folder) with the error
    // given, and expects the machine as it was before.
    // observer: the run's observer (null: a silent run); afterRun: what the
    // test does before it looks (takes away what another program wrote).
    void ExpectFailedRunChangesNothing(const std::vector<std::string>& folders, const std::string& item, DWORD error,
                                       CProgressObserver* observer = nullptr,
                                       const std::function<void()>& afterRun = {})
    {
        const std::vector<std::string> before = MachineState(folders);
        EXPECT_EQ(Install(observer), kInstallFailedCode);
        if (afterRun)
            afterRun();
        EXPECT_TRUE(LastRun().Failed());
        const std::string failed = LastRun().FailedItem();
        if (!item.empty() && item.back() == '\\')
            EXPECT_EQ(_strnicmp(failed.c_str(), item.c_str(), item.size()), 0) << failed;
        else
            EXPECT_EQ(_stricmp(failed.c_str(), item.c_str()), 0) << failed;
        EXPECT_EQ(LastRun().FailedError(), error) << SystemErrorText(LastRun().FailedError()).GetString();
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState(folders)), std::vector<std::string>{});
        ExpectNoJournalLeft();
    }

    // No journal is left: the journals' folder stays empty while an
    // installation of the product is registered, and is gone otherwise.
    void ExpectNoJournalLeft() const
    {
        const std::string journals = commonAppData + "\\Pictavo 6 Setup";
        if (Reg(kVendorKey, kPathValue))
            EXPECT_EQ(bench::ListDir(journals), std::vector<std::string>{}) << "no journal left";
        else
            EXPECT_FALSE(bench::Exists(journals)) << "no journal left, and no installation";
    }

    // The next start finds nothing to do: no journal is left for it, and
    // its recovery leaves the machine as it is (before).
    void ExpectNothingForTheNextStart(const std::vector<std::string>& before)
    {
        ExpectNoJournalLeft();
        CUndoOutcome recovered;
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                  std::vector<std::string>{});
    }

    // Takes a completed installation away again: the product folder, what
    // the run made in the shell folders (which stay), the journals' folder
    // and the product's keys.
    void RemoveInstallation()
    {
        bench::RemoveTree(install);
        for (const std::string& folder :
             {programs, commonPrograms, desktop, commonDesktop, startup, commonStartup, commonAppData})
            for (const std::string& name : bench::ListDir(folder)) {
                const std::string path = bench::Join(folder, name);
                if (_stricmp(path.c_str(), startup.c_str()) != 0 && _stricmp(path.c_str(), commonStartup.c_str()) != 0)
                    bench::RemoveTree(path);
            }
        for (const char* key : {kUninstallKey, kAppPathKey, kVendorKey, kMakerKey})
            bench::RegDeleteTree(HKEY_LOCAL_MACHINE, key);
    }
};

INSTANTIATE_TEST_SUITE_P(Workers, RunFailureTest, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("Several") : std::string("None");
                         });

// Another program that fills the drive while the run goes on, after the
// run found room before it changed anything: it leaves the drive only this
// much free when the run starts its copies, and takes its file away again
// with itself.
class FillsTheDriveAtTheStart : public CProgressObserver {
public:
    FillsTheDriveAtTheStart(const bench::ScopedSmallDrive& drive, ULONGLONG leaveFree)
        : drive_(drive), leave_(leaveFree) {}
    ~FillsTheDriveAtTheStart() { drive_.Unfill(); }
    // The first progress shown is the work to come, before any copy.
    void OnProgress(const ProgressState&) override
    {
        if (!filled_)
            drive_.LeaveFree(leave_);
        filled_ = true;
    }
    void KeepAlive() override {}

private:
    const bench::ScopedSmallDrive& drive_;
    ULONGLONG leave_;
    bool filled_ = false;
};

// The run's own handling of a full drive stays: the room it found before
// it began is no promise that nothing else writes to the drive meanwhile.
TEST_P(RunFailureTest, DriveThatRunsOutOfSpaceLeavesNothingOfAFreshInstallation)
{
    bench::ScopedSmallDrive drive(2048);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    install = drive / "Pictavo 6";
    g_strInstallDir = install.c_str();
    WriteDataPackage(package.Path(), 40 * 1024, 'n');
    auto filler = std::make_unique<FillsTheDriveAtTheStart>(drive, 128 * 1024);
    ExpectFailedRunChangesNothing({drive.Root()}, install + "\\", ERROR_DISK_FULL, filler.get(),
                                  [&] { filler.reset(); });
}

TEST_P(RunFailureTest, DriveThatRunsOutOfSpaceDuringAnUpgradeKeepsTheEarlierProduct)
{
    bench::ScopedSmallDrive drive(2048);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    install = drive / "Pictavo 6";
    g_strInstallDir = install.c_str();
    WriteDataPackage(package.Path(), 8 * 1024, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    SetFileAttributesA(bench::Join(install, "Data\\file3.dat").c_str(), FILE_ATTRIBUTE_READONLY);

    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 40 * 1024, 'n');
    auto filler = std::make_unique<FillsTheDriveAtTheStart>(drive, 128 * 1024);
    ExpectFailedRunChangesNothing({drive.Root()}, install + "\\", ERROR_DISK_FULL, filler.get(),
                                  [&] { filler.reset(); });
    SetFileAttributesA(bench::Join(install, "Data\\file3.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A drive without room for what the run writes there refuses it before
// anything changes: exit code 112, the drive as the failed item, nothing
// made (no folder, no journal), for a first installation and an upgrade
// whose files have grown.
TEST_P(RunFailureTest, DriveWithoutRoomRefusesTheRunBeforeAnythingChanges)
{
    for (const bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "an upgrade" : "a first installation");
        bench::ScopedSmallDrive drive(512);
        ASSERT_TRUE(drive.Available()) << drive.Reason();
        install = drive / "Pictavo 6";
        g_strInstallDir = install.c_str();
        g_bFreshInstall = 1;
        g_nVerMinor = 1;
        if (upgrade) {
            WriteDataPackage(package.Path(), 4 * 1024, 'o');
            ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
            g_bFreshInstall = 0;
            g_nVerMinor = 2;
        }
        WriteDataPackage(package.Path(), 60 * 1024, 'n');
        const std::vector<std::string> before = MachineState({drive.Root()});
        EXPECT_EQ(Install(), kDiskFullCode);
        EXPECT_EQ(std::string(LastRun().FailedItem()), drive.Root());
        EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_TRUE(LastRun().Undone()) << "nothing to undo";
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({drive.Root()})), std::vector<std::string>{});
        ExpectNoJournalLeft();
    }
}

// The count is enough: with every place that the run writes to on one
// small drive (the install folder, the journals' folder, the Start menu,
// the desktop and the start-up folder) and exactly the room free that the
// count asks for, a first installation and an upgrade that replaces every
// file (each kept aside until the commit) go through; one allocation unit
// less refuses them before anything changes.
TEST_P(RunFailureTest, DriveWithExactlyTheRoomTheCountAsksForTakesTheInstallation)
{
    bench::ScopedSmallDrive drive(4096);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    const struct {
        HKEY root;
        const char* value;
        const char* folder;
    } places[] = {{HKEY_CURRENT_USER, "Programs", "Start Menu\\Programs"},
                  {HKEY_CURRENT_USER, "Desktop", "Desktop"},
                  {HKEY_CURRENT_USER, "Startup", "Start Menu\\Programs\\Startup"},
                  {HKEY_LOCAL_MACHINE, "Common AppData", "ProgramData"}};
    std::vector<std::unique_ptr<bench::ScopedRegValue>> onDrive;
    for (const auto& p : places) {
        bench::MakeDirs(drive / p.folder);
        for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
            onDrive.push_back(std::make_unique<bench::ScopedRegValue>(p.root, key, p.value, drive / p.folder));
    }
    commonAppData = drive / "ProgramData";
    install = drive / "Apps\\Pictavo 6";
    g_strInstallDir = install.c_str();
    g_bAutoStart = 1;
    for (const bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "an upgrade" : "a first installation");
        g_bFreshInstall = upgrade ? 0 : 1;
        g_nVerMinor = upgrade ? 2 : 1;
        WriteDataPackage(package.Path(), upgrade ? 21 * 1024 : 20 * 1024, upgrade ? 'n' : 'o');
        CSpaceCount space;
        ASSERT_TRUE(CountInstallSpace(space, false));
        ASSERT_EQ(space.VolumeCount(), 1) << "every place on the drive";
        const ULONGLONG needed = space.Volume(0).needed;
        std::cout << (upgrade ? "an upgrade" : "a first installation") << " counts " << needed << " bytes, "
                  << space.Volume(0).files << " of them the payload\n";

        drive.LeaveFree(needed - space.Volume(0).unit);
        const std::vector<std::string> before = MachineState({drive.Root()});
        EXPECT_EQ(Install(), kDiskFullCode);
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({drive.Root()})), std::vector<std::string>{});

        drive.LeaveFree(needed);
        EXPECT_EQ(Install(), 0) << LastRun().FailedItem() << ": "
                                << SystemErrorText(LastRun().FailedError()).GetString();
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), std::string("read me ") + (upgrade ? 'n' : 'o'));
        ExpectNoJournalLeft();
        drive.Unfill();
    }
}

TEST_P(RunFailureTest, FolderWhereAFileGoesFailsTheUpgradeBeforeAnythingChanges)
{
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    // Someone made a folder of a product file's name.
    const std::string blocked = bench::Join(install, "Data\\file5.dat");
    ASSERT_TRUE(DeleteFileA(blocked.c_str()));
    bench::MakeDirs(blocked);
    PutFile(bench::Join(blocked, "inside.txt"), "a file of someone's");

    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 100, 'n');
    ExpectFailedRunChangesNothing({programFiles.Path()}, blocked, ERROR_ACCESS_DENIED);
}

// A folder that the run makes and cannot: the run fails on that folder,
// with the system's cause, before a file that would go into it fails for
// want of it, and leaves the machine as it was. (As root Wine lets a
// program make a folder anywhere: a file bearing the folder's name is the
// cause here; the whole-program tests meet a folder that the user may not
// write in, as that user.)
TEST_P(RunFailureTest, FolderThatCannotBeMadeFailsTheRunOnItWithItsCause)
{
    const struct {
        const char* what;
        const char* install;   // below the program-files folder
        const char* file;      // the file in the way, there too
        const char* failed;    // the folder that the run names
    } cases[] = {
        {"a folder above the install folder", "Blocked\\Sub\\Pictavo 6", "Blocked", "Blocked"},
        {"a \"Make Dir: \" folder", "Pictavo 6", "Pictavo 6\\Data", "Pictavo 6\\Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareRun(false);
        install = programFiles / c.install;
        g_strInstallDir = install.c_str();
        PutFile(programFiles / c.file, "a file of someone's");
        ExpectFailedRunChangesNothing({programFiles.Path()}, programFiles / c.failed, ERROR_ALREADY_EXISTS);
        bench::RemoveTree(programFiles / "Blocked");
        bench::RemoveTree(programFiles / "Pictavo 6");
    }
}

TEST_P(RunFailureTest, SourceThatCannotBeReadHalfwayUndoesEverything)
{
    struct Case {
        const char* what;
        bool upgrade;
    } cases[] = {{"fresh installation", false}, {"upgrade", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade, 3000));
        // The seventh file of the set: others before it are in place when
        // its read fails.
        const std::string locked = package / "Data\\file6.dat";
        {
            enginetest::HeldOpen unreadable(locked);
            ExpectFailedRunChangesNothing({programFiles.Path()}, locked, ERROR_SHARING_VIOLATION);
        }
        g_nVerMinor = 1;
    }
}

// Cancels the run when its first file, the uninstaller (a batch of its
// own, before the others), is in place, and holds that file open without
// sharing (a virus scanner that looks at a new file): the undo cannot
// remove it.
class CancelHoldingTheFirstFile : public CProgressObserver {
public:
    CancelHoldingTheFirstFile(enginetest::InstallRuns& runs, const std::string& first) : path(first), runs_(runs) {}
    void OnProgress(const ProgressState&) override
    {
        if (held || runs_.LastRun().PlacedBytes() == 0)
            return;
        held = std::make_unique<enginetest::HeldOpen>(path);
        runs_.LastRun().RequestCancel();
    }
    void KeepAlive() override {}

    const std::string path;
    std::unique_ptr<enginetest::HeldOpen> held;

private:
    enginetest::InstallRuns& runs_;
};

TEST_P(RunFailureTest, CancelWhoseUndoIsIncompleteFailsAndSaysWhatRemains)
{
    CUndoOutcome recovered;
    const std::vector<std::string> before = MachineState({programFiles.Path()});
    WriteDataPackage(package.Path(), 100, 'n');
    CancelHoldingTheFirstFile observer(*this, bench::Join(install, "PtvUnInst.exe"));
    const int result = Install(&observer);
    ASSERT_TRUE(observer.held);
    EXPECT_EQ(result, kInstallFailedCode) << "1602 would say that every change was undone";
    EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_FALSE(LastRun().Undone());
    EXPECT_EQ(_stricmp(LastRun().UndoOutcome().FailedItem(), observer.path.c_str()), 0)
        << LastRun().UndoOutcome().FailedItem();
    const std::string message = InstallFailureMessage(LastRun()).GetString();
    EXPECT_EQ(message.rfind(bench::texts::kCancelledNotUndone, 0), 0u) << message;
    EXPECT_NE(message.find(observer.path), std::string::npos) << message;
    EXPECT_TRUE(bench::IsFile(observer.path));

    // Once it is let go, the next start finishes the undo.
    observer.held.reset();
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
              std::vector<std::string>{});
    ExpectNoJournalLeft();
}

// Cancels the run once it has staged a file for the restart (its target in
// use): a run that dies with a restart flag, counted bytes and a cancel.
class CancelAfterTheRestartFlag : public CProgressObserver {
public:
    explicit CancelAfterTheRestartFlag(enginetest::InstallRuns& runs) : runs_(runs) {}
    void OnProgress(const ProgressState&) override
    {
        if (runs_.LastRun().RestartNeeded() && !runs_.LastRun().CancelRequested()) {
            bytesAtCancel = runs_.LastRun().PlacedBytes();
            runs_.LastRun().RequestCancel();
        }
    }
    void KeepAlive() override {}

    ULONGLONG bytesAtCancel = 0;

private:
    enginetest::InstallRuns& runs_;
};

// Runs one after the other in one process (the wizard's run after a
// cancelled one, the tests' runs): each starts clean. Nothing of a
// cancelled run that had staged a file for the restart and counted its
// bytes (the cancel, the failure, the restart flag, the bytes) reaches
// the next run.
TEST_P(RunFailureTest, RunAfterACancelledOneStartsClean)
{
    PrepareRun(true);
    const std::string inUse = bench::Join(install, "Pictavo6.exe");
    {
        enginetest::HeldOpen held(inUse);
        CancelAfterTheRestartFlag observer(*this);
        EXPECT_EQ(Install(&observer), kInstallCancelledCode) << LastRun().FailedItem();
        EXPECT_TRUE(LastRun().Cancelled());
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
        EXPECT_GT(observer.bytesAtCancel, 0u) << "the run was cancelled after it had placed files";
    }
    EXPECT_EQ(bench::ReadFile(inUse), std::string(2000, 'o')) << "the cancelled run was undone";

    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    EXPECT_FALSE(LastRun().Failed());
    EXPECT_FALSE(LastRun().CancelRequested());
    EXPECT_FALSE(LastRun().RestartNeeded()) << "nothing of this run waits for the restart";
    EXPECT_EQ(bench::ReadFile(inUse), std::string(2000, 'n'));
    // The payload as it lies in the folder, and the manifest that became
    // the install log (which has grown by its records since).
    ULONGLONG bytes = bench::ReadFile(package / "PtvUnInst.log").value_or("").size();
    for (const std::string& rel : ListTree(install)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (rel.back() != '\\' && rel.rfind("PtvUnInst.l", 0) != 0 &&
            GetFileAttributesExA(bench::Join(install, rel).c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    EXPECT_EQ(LastRun().PlacedBytes(), bytes) << "the files of this run, each once";
}

TEST_P(RunFailureTest, GroupNameThatNoFolderCanHaveIsUndoneAsNeverMade)
{
    // The group folder is recorded, then cannot be made; a settings file
    // beside the package that another program holds fails the run later.
    g_strGroupName = "Pic<>|\"*?tavo";
    WriteDataPackage(package.Path(), 100, 'n');
    bench::WriteFile(package / "Pictavo6.ini", "settings");
    ScopedEnv sfx{"sfxname", package / "Pictavo6Setup.exe"};
    enginetest::HeldOpen unreadable(package / "Pictavo6.ini");
    ExpectFailedRunChangesNothing({programFiles.Path()}, package / "Pictavo6.ini", ERROR_SHARING_VIOLATION);
}

TEST_P(RunFailureTest, JournalWriteThatFailsAtAnyPointLeavesTheMachineAsBefore)
{
    // Every write of the journal in turn fails (half of its records
    // written: a full drive), from the first until the run completes; the
    // last of them is the commit record's. The upgrade adds a file, so that
    // its list of placed files differs from the earlier one and replaces it
    // (the run's last change before the commit).
    struct Case {
        const char* what;
        bool upgrade;
    } cases[] = {{"fresh installation", false}, {"upgrade that adds a file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade));
        if (c.upgrade)
            PutFile(bench::Join(package.Path(), "Data\\file" + std::to_string(kDataFiles) + ".dat"), "added");
        const std::vector<std::string> before = MachineState({programFiles.Path()});
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE("journal write " + std::to_string(n));
            FailJournalWrite(n, ERROR_DISK_FULL);
            const int result = Install();
            const int writes = JournalWritesSoFar();
            FailJournalWrite(0, 0);
            if (result == 0) {
                EXPECT_LT(writes, n) << "success only when no write failed";
                break;
            }
            ASSERT_EQ(result, kInstallFailedCode);
            EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_DISK_FULL));
            EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
            ASSERT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                      std::vector<std::string>{});
            ExpectNothingForTheNextStart(before);
            ASSERT_LT(n, 200);
        }
        EXPECT_GT(n, 5) << "every batch of the run was tried";
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
    }
}

TEST_P(RunFailureTest, UndoThatFailsAtAnyStepIsFinishedByTheNextStart)
{
    CUndoOutcome recovered;
    // Each journal write fails in turn, as above; then the undo of that
    // failure fails too, at its first, middle and last step (a file held
    // open): the run says so (1603), and the next start finishes the undo.
    struct Case {
        const char* what;
        bool upgrade;
    } cases[] = {{"fresh installation", false}, {"upgrade", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade));
        const std::vector<std::string> before = MachineState({programFiles.Path()});
        for (int n = 1;; ++n) {
            SCOPED_TRACE("journal write " + std::to_string(n));
            int steps = 0;
            bool completed = false;
            for (int pass = 0; pass < 3 && !completed && (pass == 0 || steps > 0); ++pass) {
                const int step = pass == 0 ? 1 : pass == 1 ? (steps + 1) / 2 : steps;
                SCOPED_TRACE("undo step " + std::to_string(step) + " of " + std::to_string(steps));
                FailJournalWrite(n, ERROR_DISK_FULL);
                FailUndoStep(step, ERROR_SHARING_VIOLATION);
                const int result = Install();
                const int undoSteps = UndoStepsSoFar();
                FailJournalWrite(0, 0);
                FailUndoStep(0, 0);
                if (result == 0) {
                    completed = true;
                    break;
                }
                if (pass == 0)
                    steps = undoSteps;
                ASSERT_EQ(result, kInstallFailedCode);
                if (undoSteps >= step) {
                    EXPECT_FALSE(LastRun().Undone());
                    EXPECT_EQ(LastRun().UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
                    EXPECT_NE(InstallFailureMessage(LastRun()).Find(LastRun().UndoOutcome().FailedItem()), -1)
                        << "the message names what remains";
                }
                EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
                ASSERT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                          std::vector<std::string>{});
            }
            if (completed)
                break;
            ASSERT_LT(n, 200);
        }
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
    }
}

// The installation's own changes fail in turn (the test build's fault: a
// file or folder created, a file stamped, a rename, an append to the install
// log, the list of placed files, a shortcut, a registry key or value, a
// request to the restart list, operations taken off it; with an error that
// is neither "in use" nor "exists", which have roads of their own), from the
// first until the run completes, for a fresh installation and an upgrade
// with a file in use (the restart's road) and another program's deletion of
// one of its files waiting for the restart: each failed run ends with 1603
// naming that error, the machine as before, no journal and nothing for the
// next start to do. A change whose failure the run gets past (a shortcut or
// the group folder left out, a folder that a later step makes again) lets
// it complete; the machine is then prepared again for the next change.
// Every kind of change is failed.
TEST_P(RunFailureTest, InstallOperationThatFailsAtAnyPointLeavesTheMachineAsBefore)
{
    const std::set<std::string> everyKind = {
        "file creation",  "file stamp",    "rename aside", "rename into place", "restart request",
        "registry key",   "registry value", "folder creation", "install log",   "placed list",
        "shortcut",       "shortcut rename", "set-aside rename", "restart operations taken"};
    const std::set<std::string> gotPast = {"folder creation", "shortcut", "shortcut rename", "set-aside rename"};
    std::set<std::string> failedKinds;
    struct Case {
        const char* what;
        bool upgrade;
    } cases[] = {{"fresh installation", false}, {"upgrade with a file in use", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<enginetest::HeldOpen> inUse;
        const std::string readme = bench::Join(install, "readme.txt");
        auto prepare = [&] {
            inUse.reset();
            RemoveInstallation();
            ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade));
            if (!c.upgrade)
                return;
            ASSERT_TRUE(MoveFileExA(readme.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            inUse.emplace(bench::Join(install, "PtvUnInst.exe"));
        };
        ASSERT_NO_FATAL_FAILURE(prepare());
        std::vector<std::string> before = MachineState({programFiles.Path()});
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE("installation change " + std::to_string(n));
            FailInstallOperation(n, ERROR_WRITE_FAULT);
            const int result = Install();
            const int operations = InstallOperationsSoFar();
            const std::string kind = FailedInstallOperationKind();
            FailInstallOperation(0, 0);
            if (operations < n) {
                ASSERT_EQ(result, 0) << LastRun().FailedItem();
                break;
            }
            SCOPED_TRACE(kind);
            failedKinds.insert(kind);
            if (result == 0) {
                EXPECT_EQ(gotPast.count(kind), 1u) << "the run got past a change that must fail it";
                ExpectNoJournalLeft();
                // (An upgrade's earlier version is installed again: its
                // files and shortcuts get times of their own.)
                ASSERT_NO_FATAL_FAILURE(prepare());
                before = MachineState({programFiles.Path()});
                continue;
            }
            ASSERT_EQ(result, kInstallFailedCode);
            if (!gotPast.count(kind)) {
                EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_WRITE_FAULT)) << LastRun().FailedItem();
            }
            EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
            ASSERT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                      std::vector<std::string>{});
            ExpectNothingForTheNextStart(before);
            ASSERT_LT(n, 600);
        }
        EXPECT_EQ(bench::ReadFile(readme), "read me n");
        ExpectNoJournalLeft();
        if (c.upgrade) {
            // The file in use is replaced at the restart; the deletion that
            // another program left is taken.
            inUse.reset();
            bench::RestartPrefix();
            EXPECT_EQ(bench::ReadFile(bench::Join(install, "PtvUnInst.exe")), std::string(1000, 'n'));
            EXPECT_EQ(bench::ReadFile(readme), "read me n");
        }
    }
    EXPECT_EQ(failedKinds, everyKind);
}

// Every write of records to the journal reaches the disk (its flush
// follows it) before the changes that it protects, the commit record's
// before the commit's steps. Wine cannot lose power, and it carries out the
// writes and flushes in the program and the renames and creations in its
// server, which the suite's tests share; so the test build keeps the order
// of the journal's writes, their flushes and the changes as the program
// makes them. On the copy workers' road the workers' changes are protected
// by the batch's write before they start; those of the interface thread by
// the last write before each.
TEST_P(RunFailureTest, EveryJournalWriteIsOnTheDiskBeforeTheChangesItProtects)
{
    struct Case {
        const char* what;
        bool upgrade;
    } cases[] = {{"fresh installation", false}, {"upgrade with a file in use", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade));
        std::optional<enginetest::HeldOpen> inUse;
        if (c.upgrade) {
            const std::string readme = bench::Join(install, "readme.txt");
            ASSERT_TRUE(MoveFileExA(readme.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            inUse.emplace(bench::Join(install, "PtvUnInst.exe"));
        }
        TraceJournalOrder(true);
        const int result = Install();
        const std::string order = JournalOrderTrace().GetString();
        TraceJournalOrder(false);
        ASSERT_EQ(result, 0) << LastRun().FailedItem();
        SCOPED_TRACE(order);
        bool unflushed = false;
        int writes = 0, changes = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            switch (order[i]) {
            case 'W':
                unflushed = true;
                ++writes;
                break;
            case 'F':
                EXPECT_TRUE(unflushed) << "a flush without its write at " << i;
                unflushed = false;
                break;
            case 'C':
                EXPECT_FALSE(unflushed) << "a change before the last write's flush at " << i;
                ++changes;
                break;
            case 'c':
                EXPECT_GT(writes, 0) << "a worker's change before any write at " << i;
                ++changes;
                break;
            default:
                ADD_FAILURE() << "unknown event " << order[i];
            }
        }
        EXPECT_FALSE(unflushed) << "the last write is flushed";
        EXPECT_GT(writes, 5);
        EXPECT_GT(changes, 20);
        EXPECT_EQ(order.back(), 'C') << "the commit's steps follow the commit record";
        inUse.reset();
        bench::RestartPrefix();
    }
}

// ---------------------------------------------------------------------------
// A run whose process dies (killed, or the power lost): the next start of
// the setup or the uninstaller finishes its journal.

// The installation of RunEndedTest in a process of its own: what the test
// prepared, and where the process is to end.
const char kEndedRunVar[] = "PTV_TEST_ENDED_RUN";
// The exit code of a child that ended where it was told.
const DWORD kEndedCode = 0x0E7D;

class RunEndedTest : public RunFailureTest {
protected:
    // Runs the installation that the test prepared in a child process of
    // this test program, which ends at once (no undo) before the n-th of
    // the installation's own changes ("change"), half-way through the n-th
    // write of the journal ("write"), once that write is on disk
    // ("written"), or before the n-th step of the commit ("commit"); its
    // exit code.
    DWORD RunInChild(const char* where, int n) const
    {
        char exe[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        bench::StartOptions options;
        options.commandLine = bench::CommandLine(
            exe, {"--gtest_filter=RunEnded.DISABLED_InstallationEndsWhereItIsTold", "--gtest_also_run_disabled_tests"});
        std::ostringstream run;
        run << where << '|' << n << '|' << GetParam() << '|' << g_bFreshInstall << '|' << g_nVerMinor << '|'
            << install << '|' << package.Path();
        options.env.push_back({kEndedRunVar, run.str()});
        return bench::Process::Start(exe, options).WaitExit(120000);
    }

    // The machine's state with what differs from run to run left out: the
    // times of the files that the run writes itself (the install log, the
    // list of placed files, the shortcuts), and a shortcut's bytes, which
    // hold its target's times: a shortcut by what it opens.
    Tree StateOfRun() const
    {
        Tree state = MachineState({programFiles.Path()});
        for (std::string& line : state) {
            const size_t name = line.find(": "), attributes = line.find(" attributes ");
            if (name == std::string::npos || attributes == std::string::npos)
                continue;
            const std::string rel = line.substr(name + 2, attributes - name - 2);
            const auto endsWith = [&rel](const std::string& end) {
                return rel.size() >= end.size() && _stricmp(rel.c_str() + rel.size() - end.size(), end.c_str()) == 0;
            };
            const bool link = endsWith(".lnk");
            if (!link && !endsWith("\\PtvUnInst.log") && !endsWith("\\PtvUnInst.lst"))
                continue;
            const size_t from = line.find(" written "), to = line.find(" bytes ");
            if (from == std::string::npos || to == std::string::npos)
                continue;
            if (link) {
                const bench::ShortcutInfo info = bench::ReadShortcut(line.substr(0, name) + "\\" + rel);
                line = line.substr(0, from) + " opens " + info.target + " in " + info.workingDir;
            } else {
                line.erase(from, to - from);
            }
        }
        return state;
    }

    // Takes away what a committed run installed, and carries out the
    // restart operations it left, so that the run can be prepared again.
    void TakeAwayInstallation()
    {
        if (!bench::PendingRenames().empty() || !bench::WininitRenames().empty())
            bench::RestartPrefix();
        for (const char* key : {kMakerKey, kVendorKey, kAppPathKey, kUninstallKey})
            for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
                HKEY h;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS | view, &h) != ERROR_SUCCESS)
                    continue;
                RegDeleteTreeA(h, nullptr);
                RegCloseKey(h);
                RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, view, 0);
            }
        bench::RemoveTree(install);
        bench::RemoveTree(bench::Join(programs, g_strGroupName.GetString()));
        DeleteFileA(bench::Join(desktop, kProductShortcut).c_str());
        bench::RemoveTree(commonAppData + "\\Pictavo 6 Setup");
    }

    // Ends the run's process at each point of the kind given in turn
    // (RunInChild), from the first until the run completes, for a fresh
    // installation or an upgrade with a file in use (the restart's road):
    // the next start leaves the machine exactly as before the run, or,
    // when the run had committed (its last write, the commit record, on
    // disk), exactly as a run that completes leaves it; no journal stays,
    // and the next installation and an uninstall work.
    void ExpectEveryEndFinishedByTheNextStart(const char* where, bool upgrade)
    {
        SCOPED_TRACE(upgrade ? "upgrade with a file in use" : "fresh installation");
        CUndoOutcome recovered;
        const std::string uninstaller = bench::Join(install, "PtvUnInst.exe");
        std::optional<enginetest::HeldOpen> inUse;
        Tree before;
        const auto prepare = [&] {
            inUse.reset();
            ASSERT_NO_FATAL_FAILURE(PrepareRun(upgrade, 100, 2));
            if (upgrade)
                inUse.emplace(uninstaller);
            before = StateOfRun();
        };
        ASSERT_NO_FATAL_FAILURE(prepare());
        // The points after which the next start found the run committed,
        // and the states it left, which must be that of a run that
        // completes.
        std::vector<int> committed;
        std::vector<Tree> committedStates;
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE(std::string(where) + " " + std::to_string(n));
            const DWORD code = RunInChild(where, n);
            if (code == 0)
                break;
            ASSERT_EQ(code, kEndedCode) << "the run neither ended where it was told nor completed (its output is above)";
            ASSERT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
            ExpectNoJournalLeft();
            const Tree now = StateOfRun();
            if (now != before) {
                // Only a run that had written its commit record is finished
                // forward: all of it is on disk after the last write, which
                // is that record's (and half of it is no commit).
                committed.push_back(n);
                ASSERT_TRUE(where == std::string("written") || where == std::string("commit"))
                    << "a run that had not committed was not undone:\n"
                    << testing::PrintToString(enginetest::SnapshotDifferences(before, now));
                committedStates.push_back(now);
                inUse.reset();
                TakeAwayInstallation();
                ASSERT_NO_FATAL_FAILURE(prepare());
            }
            ASSERT_LT(n, 400);
        }
        const std::string kind = where;
        EXPECT_GT(n, kind == "change" ? 10 : kind == "commit" ? 1 : 4) << "too few points for a sweep";
        std::vector<int> expected;
        if (kind == "written")
            expected.push_back(n - 1);  // the commit record's write
        for (int i = 1; kind == "commit" && i < n; ++i)
            expected.push_back(i);
        EXPECT_EQ(committed, expected) << "committed exactly when the commit record was on disk";
        const Tree completed = StateOfRun();
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
        ExpectNoJournalLeft();
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete);
        for (const Tree& state : committedStates)
            EXPECT_EQ(enginetest::SnapshotDifferences(completed, state), Tree{})
                << "committed, and finished by the next start";

        // The next installation over it, and an uninstall.
        inUse.reset();
        if (!bench::PendingRenames().empty() || !bench::WininitRenames().empty())
            bench::RestartPrefix();
        g_bFreshInstall = 0;
        EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
        ExpectNoJournalLeft();
        UninstallerHandOver handOver;
        handOver.pszName = "PtvUnInst.exe";
        EXPECT_EQ(RunUninstall((install + "\\").c_str(), &handOver), UninstallResult::Complete);
        EXPECT_FALSE(bench::Exists(install));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_FALSE(bench::Exists(commonAppData + "\\Pictavo 6 Setup"));
    }
};

INSTANTIATE_TEST_SUITE_P(Workers, RunEndedTest, ::testing::Values(0, -1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("Default") : std::string("None");
                         });

// The run's process ends at once before each of the installation's own
// changes in turn, from the first until the run completes.
TEST_P(RunEndedTest, InstallationEndedBeforeAnyChangeIsUndoneByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("change", upgrade));
}

// Half of a write of records on disk (a power loss in the middle of it):
// no record of a change that was not made, and no commit, is read back.
TEST_P(RunEndedTest, InstallationEndedInAJournalWriteIsUndoneByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("write", upgrade));
}

// After the last write, the commit record's, the run is finished forward.
TEST_P(RunEndedTest, InstallationEndedAfterAJournalWriteIsFinishedByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("written", upgrade));
}

// Ended in the middle of its commit (kept files deleted or not, the journal
// left), the run is finished forward.
TEST_P(RunEndedTest, InstallationEndedInItsCommitIsFinishedByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("commit", upgrade));
}

// The run of RunEndedTest's sweeps, in a process of its own: it ends
// where it is told, or completes only when it met fewer points than that.
TEST(RunEnded, DISABLED_InstallationEndsWhereItIsTold)
{
    const char* run = getenv(kEndedRunVar);
    ASSERT_TRUE(run) << "run by RunEndedTest only";
    std::vector<std::string> fields;
    std::istringstream in(run);
    for (std::string field; std::getline(in, field, '|');)
        fields.push_back(field);
    ASSERT_EQ(fields.size(), 7u) << run;
    RunTest::UseRunSettings(fields[5], fields[6]);
    g_bAutoStart = 0;
    g_bFreshInstall = atoi(fields[3].c_str());
    g_nVerMinor = atoi(fields[4].c_str());
    SetCopyWorkers(atoi(fields[2].c_str()));
    const int n = atoi(fields[1].c_str());
    if (fields[0] == "change")
        EndBeforeInstallOperation(n, kEndedCode);
    else if (fields[0] == "write")
        EndAtJournalWrite(n, kEndedCode);
    else if (fields[0] == "written")
        EndAfterJournalWrite(n, kEndedCode);
    else
        EndBeforeCommitStep(n, kEndedCode);
    CInstallContext context;
    EXPECT_EQ(RunInstallation(context), 0) << context.FailedItem();
    const int met = fields[0] == "change"   ? InstallOperationsSoFar()
                    : fields[0] == "commit" ? CommitStepsSoFar()
                                            : JournalWritesSoFar();
    EXPECT_LT(met, n) << "the run met the point where it was to end, and went on";
}

// An installation that a dead process left, which the next start cannot
// undo: the message names the item and the cause, asks to close the
// programs that use it only when it is in use, names the drive or folder
// that is not there when that is the cause, and otherwise names the journal
// that an administrator can delete as the way out.
TEST_F(RunTest, RecoveryThatFailsNamesTheItemItsCauseAndTheWayOut)
{
    CUndoOutcome recovered;
    const std::string journals = commonAppData + "\\Pictavo 6 Setup";
    const std::string journal = journals + "\\1-0.jnl";
    const std::string added = programFiles / "added.dll";
    enum Cause { kHeld, kTooLarge, kDriveAway };
    struct Case {
        const char* what;
        Cause cause;
        DWORD error;
    } cases[] = {
        {"a file of the run held open", kHeld, ERROR_SHARING_VIOLATION},
        {"a journal too large to read", kTooLarge, ERROR_FILE_TOO_LARGE},
        {"a file of the run on a drive that has gone away", kDriveAway, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<bench::ScopedDriveLink> drive;
        if (c.cause == kDriveAway)
            drive = std::make_unique<bench::ScopedDriveLink>();
        const std::string file = drive ? *drive / "added.dll" : added;
        bench::MakeDirs(journals);
        bench::WriteFile(journal, "PTVJOURNAL\t1\nF\t" + file + "\n");
        bench::WriteFile(file, "the dead run's");
        std::unique_ptr<enginetest::HeldOpen> holder;
        char expected[2048];
        if (c.cause == kHeld) {
            holder = std::make_unique<enginetest::HeldOpen>(file);
            snprintf(expected, sizeof expected, bench::texts::kRecoveryFailed, file.c_str(),
                     SystemErrorText(c.error).GetString());
        } else if (c.cause == kTooLarge) {
            HANDLE h = CreateFileA(journal.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            LARGE_INTEGER end;
            end.QuadPart = 0x10000001;
            EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
            CloseHandle(h);
            snprintf(expected, sizeof expected, bench::texts::kRecoveryFailedCause, journal.c_str(),
                     SystemErrorText(c.error).GetString(), journal.c_str());
        } else {
            drive->TakeAway();
            snprintf(expected, sizeof expected, bench::texts::kRecoveryMissing, file.c_str(), drive->Root().c_str(),
                     journal.c_str());
        }
        const std::string item = c.cause == kTooLarge ? journal : file;
        EXPECT_NE(FinishInterruptedInstallations(recovered, 0), Recovery::kComplete);
        EXPECT_EQ(recovered.FailedError(), c.error) << SystemErrorText(recovered.FailedError()).GetString();
        EXPECT_EQ(_stricmp(recovered.FailedItem(), item.c_str()), 0) << recovered.FailedItem();
        EXPECT_EQ(_stricmp(recovered.Journal(), journal.c_str()), 0) << recovered.Journal();
        EXPECT_EQ(std::string(RecoveryFailureMessage(recovered)), expected);
        EXPECT_TRUE(bench::IsFile(journal)) << "the journal stays for the next start";
        if (drive)
            drive->BringBack();
        EXPECT_TRUE(bench::IsFile(file)) << "nothing is passed over";
        holder.reset();
        DeleteFileA(journal.c_str());
        DeleteFileA(file.c_str());
        RemoveDirectoryA(journals.c_str());
    }
}

TEST_F(RunTest, RestartOperationsOfAFailedRunAreTakenBack)
{
    // A file in use is staged for the restart; a later file fails the run.
    g_bAutoStart = 0;
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0);
    g_bFreshInstall = 0;
    WriteDataPackage(package.Path(), 100, 'n');
    const std::string held = bench::Join(install, "PtvUnInst.exe");
    enginetest::HeldOpen inUse(held);
    enginetest::HeldOpen unreadable(package / "readme.txt");
    EXPECT_EQ(Install(), kInstallFailedCode);
    EXPECT_EQ(_stricmp(LastRun().FailedItem(), (package / "readme.txt").c_str()), 0) << LastRun().FailedItem();
    for (const bench::PendingRename& p : bench::PendingRenames())
        EXPECT_NE(_strnicmp(p.source.c_str(), install.c_str(), install.size()), 0) << p.source << " is pending";
    EXPECT_EQ(bench::ListDir(install),
              (Tree{"Data", "Pictavo6.exe", "PtvUnInst.exe", "PtvUnInst.log", "PtvUnInst.lst", "readme.txt"}));
    inUse.Release();
    EXPECT_EQ(bench::ReadFile(held), std::string(1000, 'o'));
}

// The restart list as text, on both roads, in the order of each.
std::vector<std::string> RestartList()
{
    std::vector<std::string> list;
    for (const bench::PendingRename& p : bench::PendingRenames())
        list.push_back(p.source +
                       (p.target.empty() ? " deleted" : (p.replaceExisting ? " onto! " : " onto ") + p.target));
    for (const auto& line : bench::WininitRenames())
        list.push_back("WININIT.INI " + line.first + "=" + line.second);
    return list;
}

// A dead run's new file that is a running program cannot be deleted: its
// undo renames it aside for the restart to delete. When the restart list
// takes no request (the system's list denied, WININIT.INI held open by
// another program), the file would stay aside for good: it goes back under
// its name, the step stays in the journal, and the next start finishes it.
TEST_F(RunTest, RunsFileThatOnlyTheRestartCanDeleteWaitsUnderItsNameWhenTheListTakesNothing)
{
    CUndoOutcome recovered;
    const std::string journals = commonAppData + "\\Pictavo 6 Setup", journal = journals + "\\1-0.jnl";
    const std::string app = programFiles / "app.exe";
    bench::StartOptions options;
    options.copyTo = app;
    options.commandLine = bench::CommandLine(app, {std::to_string(GetCurrentProcessId())});
    bench::Process running = bench::Process::Start(bench::BesideExe("engine_waiter.exe"), options);
    ASSERT_TRUE(running.Running());
    ASSERT_FALSE(DeleteFileA(app.c_str())) << "a running program's file cannot be deleted";
    bench::MakeDirs(journals);
    bench::WriteFile(journal, "PTVJOURNAL\t1\nF\t" + app + "\n");
    const std::string wininit = bench::WininitPath();
    const std::optional<std::string> wininitBefore = bench::ReadFile(wininit);
    if (!wininitBefore)
        bench::WriteFile(wininit, "[rename]\r\n");
    {
        bench::ScopedDenyDelayedOps denied;
        enginetest::HeldOpen held(wininit);
        EXPECT_EQ(FinishInterruptedInstallations(recovered, 0), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), app.c_str()), 0) << recovered.FailedItem();
    }
    if (wininitBefore)
        bench::WriteFile(wininit, *wininitBefore);
    else
        DeleteFileA(wininit.c_str());
    EXPECT_EQ(bench::ListDir(programFiles.Path()), std::vector<std::string>{"app.exe"}) << "nothing left aside";
    EXPECT_TRUE(bench::IsFile(journal)) << "the step waits for the next start";

    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ListDir(programFiles.Path()), std::vector<std::string>{"app.exe.del1"});
    const std::vector<std::string> pending = RestartList();
    EXPECT_NE(std::find(pending.begin(), pending.end(), app + ".del1 deleted"), pending.end())
        << testing::PrintToString(pending);
    running.Terminate();
    ASSERT_TRUE(CancelAtRestart((app + ".del1").c_str(), nullptr));
    bench::WaitUntil([&] { return DeleteFileA((app + ".del1").c_str()) != FALSE; }, "the program's file let go");
}

// A file in use that the restart would replace, when neither road of the
// restart list takes the requests (the system's list denied, WININIT.INI
// held open by another program): the file would never be replaced, so the
// run fails naming it, and everything is undone.
TEST_F(RunTest, FileInUseThatTheRestartListDoesNotTakeFailsTheRun)
{
    g_bAutoStart = 0;
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0);
    g_bFreshInstall = 0;
    WriteDataPackage(package.Path(), 100, 'n');
    const std::string held = bench::Join(install, "PtvUnInst.exe");
    const std::string wininit = bench::WininitPath();
    const std::optional<std::string> wininitBefore = bench::ReadFile(wininit);
    if (!wininitBefore)
        bench::WriteFile(wininit, "[rename]\r\n");
    const std::vector<std::string> before = RestartList();
    {
        enginetest::HeldOpen inUse(held);
        bench::ScopedDenyDelayedOps denied;
        enginetest::HeldOpen wininitHeld(wininit);
        EXPECT_EQ(Install(), kInstallFailedCode);
        EXPECT_EQ(_stricmp(LastRun().FailedItem(), held.c_str()), 0) << LastRun().FailedItem();
        EXPECT_NE(LastRun().FailedError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
    }
    EXPECT_EQ(RestartList(), before);
    if (wininitBefore)
        bench::WriteFile(wininit, *wininitBefore);
    else
        DeleteFileA(wininit.c_str());
    EXPECT_EQ(bench::ReadFile(held), std::string(1000, 'o'));
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me o");
}

// What an uninstall with files in use, or an earlier setup that staged a
// file, leaves on the restart list for the product folder: deletions of
// files that the run places, of a folder of them and of the product folder
// itself (on the system's list, and in WININIT.INI where the system's list
// is denied), and a staged file's rename over a placed file. A run that
// fails after it took them puts them back exactly; one that succeeds
// leaves none of them, nor the staged file, and keeps the operations on
// files it does not place (a user's file in its folder, a file beside the
// folder whose name begins like it); after the restart every file it placed
// is there.
TEST_P(RunFailureTest, PendingOperationsOnItsFilesAreTakenAndPutBackWhenTheRunFails)
{
    // With a library that the run places unless the system has it.
    auto writePackage = [this](char fill) {
        WriteDataPackage(package.Path(), 100, fill);
        PutFile(package / "ptvrt.dll", std::string("runtime ") + fill);
        bench::WriteFile(package / "PtvUnInst.log", std::string(kDataManifest) + "File Copy ind: ptvrt.dll\r\n");
    };
    writePackage('o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    const std::vector<std::string> placed = ListTree(install);
    ASSERT_NE(std::find(placed.begin(), placed.end(), "ptvrt.dll"), placed.end());
    writePackage('n');
    const std::string mine = bench::Join(install, "Data\\mine.txt"), staged = bench::Join(install, "Pictavo6.exe.new");
    const std::string beside = install + ".bak", besideToo = install + " old.txt";
    PutFile(mine, "the user's");
    PutFile(staged, "an earlier setup's");
    PutFile(beside, "not the product's");
    PutFile(besideToo, "not the product's either");
    const std::vector<std::string> baseline = RestartList();
    // Those that stay first: the taken ones are put back after them.
    for (const std::string& path : {mine, beside})
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    for (const char* name : {"readme.txt", "Data\\file3.dat", "ptvrt.dll", "Data", ""}) {
        const std::string path = *name ? bench::Join(install, name) : install;
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    }
    ASSERT_TRUE(MoveFileExA(staged.c_str(), bench::Join(install, "Pictavo6.exe").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    {
        bench::ScopedDenyDelayedOps denied;
        ScheduleDeleteAtRestart(besideToo.c_str());
        ScheduleDeleteAtRestart(bench::Join(install, "PtvUnInst.exe").c_str());
    }
    const std::vector<std::string> pending = RestartList();
    ASSERT_EQ(pending.size(), baseline.size() + 10) << testing::PrintToString(pending);

    {
        enginetest::HeldOpen unreadable(package / "readme.txt");
        ExpectFailedRunChangesNothing({install}, package / "readme.txt", ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(RestartList(), pending) << "put back in their order, each on its road";

    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    std::vector<std::string> left;
    for (const std::string& entry : pending)
        if (std::find(baseline.begin(), baseline.end(), entry) != baseline.end() || entry == mine + " deleted" ||
            entry == beside + " deleted" || entry == "WININIT.INI NUL=" + besideToo)
            left.push_back(entry);
    ASSERT_EQ(left.size(), baseline.size() + 3) << testing::PrintToString(pending);
    EXPECT_EQ(RestartList(), left) << "only the operations on the run's files are taken";
    EXPECT_FALSE(bench::Exists(staged)) << "the staged file that was to replace a new one goes with the commit";
    bench::RestartPrefix();
    EXPECT_EQ(ListTree(install), placed) << "every file of the run is there after the restart";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), std::string(2000, 'n'));
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "ptvrt.dll")), "runtime n");
    EXPECT_FALSE(bench::Exists(beside));
    EXPECT_FALSE(bench::Exists(besideToo));
}

// The restart operations that a failed run took off the list go back with
// its undo; when putting them back fails (the test build's fault, as a list
// that cannot be written), the undo says so, keeps their records, and the
// next start puts them back, in their order.
TEST_P(RunFailureTest, RestartOperationsThatTheUndoCannotPutBackWaitForTheNextStart)
{
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 100, 'n');
    for (const char* name : {"readme.txt", "Data\\file3.dat"}) {
        const std::string path = bench::Join(install, name);
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    }
    const std::vector<std::string> pending = RestartList();
    const std::vector<std::string> before = MachineState({programFiles.Path()});
    // The run fails on a file of the package that another program holds;
    // its undo's last change puts the operations back.
    enginetest::HeldOpen unreadable(package / "readme.txt");
    FailInstallOperation(0, 0);
    ASSERT_EQ(Install(), kInstallFailedCode);
    ASSERT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
    ASSERT_EQ(RestartList(), pending);
    const int last = InstallOperationsSoFar();

    FailInstallOperation(last, ERROR_WRITE_FAULT);
    EXPECT_EQ(Install(), kInstallFailedCode);
    const std::string kind = FailedInstallOperationKind();
    FailInstallOperation(0, 0);
    EXPECT_EQ(kind, "restart operations put back");
    EXPECT_FALSE(LastRun().Undone());
    EXPECT_EQ(LastRun().UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_NE(RestartList(), pending) << "taken, and not back yet";
    CUndoOutcome recovered;
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(RestartList(), pending) << "back in their order, each once";
    EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})), std::vector<std::string>{});
    ExpectNoJournalLeft();
}

// The records of the restart operations that an upgrade takes off the list
// (one journal write for each road, before that road's list is written
// back) fail like every other write: each journal write in turn fails with
// half of its records on disk, from the first until the run completes, and
// each failed run must leave the machine as before, the operations on their
// lists in their order, and no journal.
TEST_P(RunFailureTest, JournalWriteThatFailsAroundTheTakenRestartOperationsLeavesThemAsBefore)
{
    CUndoOutcome recovered;
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 100, 'n');
    const std::string staged = bench::Join(install, "Pictavo6.exe.new");
    PutFile(staged, "an earlier setup's");
    const std::vector<std::string> baseline = RestartList();
    for (const char* name : {"readme.txt", "Data\\file3.dat", "Data", ""}) {
        const std::string path = *name ? bench::Join(install, name) : install;
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    }
    ASSERT_TRUE(MoveFileExA(staged.c_str(), bench::Join(install, "Pictavo6.exe").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    {
        bench::ScopedDenyDelayedOps denied;
        ASSERT_TRUE(ScheduleDeleteAtRestart(bench::Join(install, "PtvUnInst.exe").c_str()));
    }
    const std::vector<std::string> pending = RestartList();
    ASSERT_EQ(pending.size(), baseline.size() + 6) << testing::PrintToString(pending);
    const std::vector<std::string> before = MachineState({programFiles.Path()});
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE("journal write " + std::to_string(n));
        FailJournalWrite(n, ERROR_DISK_FULL);
        const int result = Install();
        const int writes = JournalWritesSoFar();
        FailJournalWrite(0, 0);
        if (result == 0) {
            EXPECT_LT(writes, n) << "success only when no write failed";
            break;
        }
        ASSERT_EQ(result, kInstallFailedCode);
        EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
        ASSERT_EQ(RestartList(), pending) << "on their lists, in their order, each once";
        ASSERT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                  std::vector<std::string>{});
        ExpectNothingForTheNextStart(before);
        ASSERT_EQ(RestartList(), pending);
        ASSERT_LT(n, 200);
    }
    EXPECT_GT(n, 4) << "the writes of the taken operations were among those that failed";
    EXPECT_EQ(RestartList(), baseline) << "the operations on the run's files are taken";
    EXPECT_FALSE(bench::Exists(staged));
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
    ExpectNoJournalLeft();
}

TEST_F(RunTest, SameFolderByAnotherSpellingIsNotCopiedOntoItself)
{
    // The package lies in the install folder, and the setup reaches it by
    // another path (a mapped drive, a short name; here Wine's Z: drive).
    g_bAutoStart = 0;
    WriteDataPackage(install, 5000, 'o');
    const std::vector<std::string> files = enginetest::SnapshotTree(install);
    g_strSourceDir = bench::ZDrivePath(install).c_str();
    ASSERT_NE(_stricmp(g_strSourceDir, install.c_str()), 0);
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
    std::vector<std::string> after = enginetest::SnapshotTree(install);
    // Only the log (the manifest, which gets the records) differs, and the
    // list of placed files is new.
    auto notLog = [](const std::vector<std::string>& tree) {
        std::vector<std::string> out;
        for (const std::string& line : tree)
            if (line.rfind("PtvUnInst.log ", 0) != 0 && line.rfind("PtvUnInst.lst ", 0) != 0)
                out.push_back(line);
        return out;
    };
    EXPECT_EQ(notLog(after), notLog(files)) << "no file was copied onto itself";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Data\\file0.dat")), std::string(5000, 'o'));
}

TEST_P(RunFailureTest, NamesEqualButForCaseInstallTheLaterOne)
{
    // A case-sensitive source folder (a Samba share, a folder with case
    // sensitivity turned on; here the host's): two entries for one target.
    WriteDataPackage(package.Path(), 100, 'n');
    const std::string dir = package / "Data";
    bench::RunUnix("/bin/sh", "sh -c \"printf upper > '" + bench::UnixPath(dir) + "/DUP.dat'; printf lower > '" +
                                  bench::UnixPath(dir) + "/dup.dat'\"");
    std::vector<std::string> dups;
    bench::WaitUntil(
        [&] {
            dups.clear();
            WIN32_FIND_DATAA d;
            HANDLE h = FindFirstFileA((dir + "\\*.dat").c_str(), &d);
            for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &d))
                if (_stricmp(d.cFileName, "dup.dat") == 0)
                    dups.push_back(d.cFileName);
            FindClose(h);
            return dups.size() == 2;
        },
        "both entries");
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
    const std::string later = dups[1] == "DUP.dat" ? "upper" : "lower";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Data\\dup.dat")), later) << "the later entry, as file by file";
    EXPECT_EQ(bench::ListDir(bench::Join(install, "Data")).size(), static_cast<size_t>(kDataFiles + 1));
    // Windows calls cannot tell the two apart: the host removes them.
    bench::RunUnix("/bin/sh", "sh -c \"rm -f '" + bench::UnixPath(dir) + "/DUP.dat' '" + bench::UnixPath(dir) +
                                  "/dup.dat'\"");
    bench::WaitUntil([&] { return !bench::Exists(dir + "\\dup.dat"); }, "the entries removed");
}

// A journals' folder that a real unprivileged user made before the first
// installation, in the machine's application data folder (which every user
// may add to). Two steps of one scenario, which planted_as_user.sh runs:
// the user's in that user's own prefix, the administrator's in the suite's,
// both given the folder as "--planted-appdata=PATH".
namespace {

std::string PlantedAppData()
{
    const char kOption[] = "--planted-appdata=";
    for (int i = 1; i < __argc; ++i)
        if (strncmp(__argv[i], kOption, sizeof kOption - 1) == 0)
            return __argv[i] + sizeof kOption - 1;
    return std::string();
}

}  // namespace

// The user's step: the folder, and a journal in it that would have an
// administrator's process delete a file of the administrator's.
TEST(PlantedJournalFolder, DISABLED_UserMakesTheFolderFirst)
{
    const std::string appData = PlantedAppData();
    ASSERT_FALSE(appData.empty()) << "no --planted-appdata=PATH";
    const std::string folder = appData + "\\" + kJournalFolderName;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << bench::ErrorText(GetLastError());
    bench::WriteFile(folder + "\\planted.jnl", "PTVJOURNAL\t1\nF\t" + appData + "\\victim.txt\n");
}

// The administrator's step: the next start does not read the user's folder,
// and the installation renames it aside, makes its own and installs.
TEST_F(RunTest, DISABLED_AdministratorRenamesAUsersFolderAsideAndInstalls)
{
    CUndoOutcome recovered;
    const std::string appData = PlantedAppData();
    ASSERT_FALSE(appData.empty()) << "no --planted-appdata=PATH";
    const std::string folder = appData + "\\" + kJournalFolderName, victim = appData + "\\victim.txt";
    ASSERT_TRUE(bench::IsFile(folder + "\\planted.jnl")) << "the user's step planted it";
    bench::WriteFile(victim, "the administrator's");
    std::vector<std::unique_ptr<bench::ScopedRegValue>> planted;
    for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
        planted.push_back(std::make_unique<bench::ScopedRegValue>(HKEY_LOCAL_MACHINE, key, kCommonAppDataValue, appData));

    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ReadFile(victim), "the administrator's") << "a journal of the user's folder is never read";
    WriteDataPackage(package.Path(), 100, 'o');
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem() << ": " << SystemErrorText(LastRun().FailedError()).GetString();
    EXPECT_TRUE(bench::IsFile(folder + ".foreign\\planted.jnl")) << "renamed aside as it was";
    EXPECT_EQ(bench::ListDir(folder), std::vector<std::string>{}) << "the setup's own folder, kept empty";
    EXPECT_EQ(bench::ReadFile(victim), "the administrator's");
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me o");
    // The next run uses the folder as its own.
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete);
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
    EXPECT_EQ(bench::ListDir(appData),
              (std::vector<std::string>{kJournalFolderName, std::string(kJournalFolderName) + ".foreign", "victim.txt"}));
}
