// The whole program on a Japanese system (code page 932), in folders and
// with names whose characters have a 0x5C trail byte (ソ, 表, 予, 能): a
// silent installation from a package in "ダウンロード\ソフト" into a folder
// "ソフト\表示 6\表" with a group "ソフト\表", a second setup that finds the
// folder again byte for byte, and the uninstall, all as with ASCII names;
// then the "-instdir" rule and the group taken from an old install log, as
// tables, with such names.
// The setups run with "-lang en": on this Japanese system the program would
// speak Japanese and name its shortcuts so (tests/wholeprogram/LanguageTest.cpp
// has that); here the names are the English ones that the tests spell.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/CodePage.h"
#include "bench/Files.h"
#include "bench/Registry.h"
#include "bench/Texts.h"
#include "fixtures/ProductFixture.h"
#include "wholeprogram/Machine.h"

using bench::Ansi;
using bench::InByteOrder;
using bench::ListDirInByteOrder;
using bench::Exists;
using bench::Join;

namespace {

const auto* const s_codePage = ::testing::AddGlobalTestEnvironment(new bench::RequireCodePage932);

// The package's manifest: folder and copy records with such names, a file
// set in a subfolder, a copy under a new name.
const wchar_t kManifest932[] =
    L"Pictavo 6 test package\r\n"
    L"File Copy: Pictavo6.exe\r\n"
    L"Make Dir: 表\r\n"
    L"Make Dir: ソ能\r\n"
    L"File Copy: Pictavo6Man.chm\r\n"
    L"File Copy: readme.txt\r\n"
    L"File Copy: HomePage.url\r\n"
    L"File Copy: 表\\*.txt\r\n"
    L"File Copy: ソ能\\予.dat\r\n"
    L"File Copy: ソ.txt > 予.txt\r\n"
    L"File Copy: setup.exe > PtvUnInst.exe\r\n";

using bench::texts::kGroupShortcuts;
using bench::texts::kProductShortcut;

std::string Value(HKEY root, const std::string& key, const std::string& name)
{
    return bench::RegReadString(root, key, name).value_or("<missing>");
}

void ExpectInstalled(const std::string& dir, const std::string& group, const std::string& desktop)
{
    EXPECT_EQ(InByteOrder({"HomePage.url", "Pictavo6.exe", "Pictavo6Man.chm", "PtvUnInst.exe", "PtvUnInst.log",
                           "PtvUnInst.lst", "readme.txt", Ansi(L"予.txt"), Ansi(L"表"), Ansi(L"ソ能")}),
              ListDirInByteOrder(dir));
    // The list of placed files names them as installed, byte for byte.
    const std::string list = bench::ReadFile(Join(dir, "PtvUnInst.lst")).value_or("<missing>");
    for (const std::string& name : {Ansi(L"表\\予定表.txt"), Ansi(L"ソ能\\予.dat"), Ansi(L"予.txt")})
        EXPECT_NE(list.find(name + "\r\n"), std::string::npos) << name;
    EXPECT_EQ(InByteOrder({Ansi(L"予定表.txt")}), ListDirInByteOrder(Join(dir, Ansi(L"表"))));
    EXPECT_EQ("data", bench::ReadFile(Join(dir, Ansi(L"ソ能\\予.dat"))).value_or("<missing>"));
    EXPECT_EQ(InByteOrder({Ansi(L"表")}), ListDirInByteOrder(Join(dir, "..")))
        << "nothing beside the product folder: no folder with a byte lost or added";

    std::string log = bench::InCodePage(kManifest932, 932) + "\r\nMade Dir: " + group + "\r\n";
    for (const auto& l : kGroupShortcuts)
        log += "Shell Link: " + Join(group, l.name) + "\r\n";
    log += "Shell Link: " + Join(desktop, kProductShortcut) + "\r\n";
    EXPECT_EQ(log, bench::ReadFile(Join(dir, "PtvUnInst.log")).value_or("<missing>"));
    for (const auto& l : kGroupShortcuts)
        EXPECT_EQ(Join(dir, l.target), bench::ReadShortcut(Join(group, l.name)).target) << l.name;
    EXPECT_EQ(Join(dir, "Pictavo6.exe"), bench::ReadShortcut(Join(desktop, kProductShortcut)).target);

    EXPECT_EQ(dir, Value(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path")) << "the folder byte for byte";
    EXPECT_EQ(Join(dir, "Pictavo6.exe"), Value(HKEY_LOCAL_MACHINE, whole::kAppPathKey, ""));
    EXPECT_EQ(std::vector<std::string>{Join(dir, "PtvUnInst.exe")},
              whole::SplitCommandLine(Value(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "UninstallString")));
}

}  // namespace

TEST(WholeProgramCp932, InstallReinstallAndUninstallWithDoubleByteNames)
{
    whole::TestMachine m;
    whole::PackageOptions po;
    po.manifest = false;
    const std::string package = whole::MakePackage(m / Ansi(L"ダウンロード\\ソフト"), po);
    bench::MakeDirs(Join(package, Ansi(L"表")));
    bench::MakeDirs(Join(package, Ansi(L"ソ能")));
    bench::WriteFile(Join(package, Ansi(L"表\\予定表.txt")), "plan");
    bench::WriteFile(Join(package, Ansi(L"ソ能\\予.dat")), "data");
    bench::WriteFile(Join(package, Ansi(L"ソ.txt")), "renamed");
    bench::WriteFile(Join(package, "PtvUnInst.log"), bench::InCodePage(kManifest932, 932));

    // An earlier installation in the folder, whose install log names the
    // group "ソフト\表": the setup takes the group from there.
    const std::string dir = m / Ansi(L"ソフト\\表示 6\\表");
    const std::string group = Join(m.Common().programs, Ansi(L"ソフト\\表"));
    m.PreviousInstallation(dir, "6053", "B");
    bench::MakeDirs(group);
    bench::WriteFile(Join(group, kProductShortcut), "old link");
    bench::WriteFile(Join(dir, "PtvUnInst.log"),
                     "Made Dir: " + group + "\r\nShell Link: " + Join(group, kProductShortcut) + "\r\n");

    // The folder given with a trailing backslash, which the setup drops.
    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-lang", "en", "-instdir", dir + "\\"}));
    ExpectInstalled(dir, group, m.Common().desktop);

    // The second setup finds the folder again from the registry.
    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-lang", "en"}));
    ExpectInstalled(dir, group, m.Common().desktop);

    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir)) << "the product folder must be gone; it holds: "
                              << testing::PrintToString(bench::ListDir(dir));
    EXPECT_TRUE(Exists(m / Ansi(L"ソフト\\表示 6"))) << "its parent stays";
    EXPECT_FALSE(Exists(Join(m.Common().programs, Ansi(L"ソフト")))) << "the group and its emptied parent go";
    EXPECT_FALSE(Exists(Join(m.Common().desktop, kProductShortcut)));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kMakerKey));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kAppPathKey));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

// --- the "-instdir" rule -----------------------------------------------------

namespace {

struct InstDirCase {
    const char* name;
    const char* suffix;     // after the folder "ソフト\表" on the command line
    const char* expected;   // after that folder in the "Path" value
};

const InstDirCase kInstDirCases[] = {
    {"AsItStands", "", ""},
    {"TrailingBackslashIsDropped", "\\", ""},
    {"TrailingSlashIsDropped", "/", ""},
    {"RepeatedSeparatorsGo", "\\\\", ""},
};

void PrintTo(const InstDirCase& c, std::ostream* os) { *os << c.name; }

class InstDirCp932 : public ::testing::TestWithParam<InstDirCase> {};

}  // namespace

// The folder's last character has the trail byte 0x5C: only a separator of
// its own may be dropped.
TEST_P(InstDirCp932, SilentInstallationGoesWhereTheRulesSay)
{
    const InstDirCase& c = GetParam();
    whole::TestMachine m;
    const std::string package = whole::MakePackage(m / Ansi(L"ダウンロード\\ソフト"));
    const std::string dir = m / Ansi(L"ソフト\\表");
    bench::MakeDirs(dir);

    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-lang", "en", "-instdir", dir + c.suffix}));

    EXPECT_EQ(dir + c.expected, Value(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path"));
    EXPECT_TRUE(bench::IsFile(Join(dir, "Pictavo6.exe")));
    EXPECT_EQ(InByteOrder({Ansi(L"表")}), ListDirInByteOrder(m / Ansi(L"ソフト")));
}

INSTANTIATE_TEST_SUITE_P(, InstDirCp932, ::testing::ValuesIn(kInstDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the group taken from the old install log and normalised ---------------

namespace {

struct GroupCase {
    const char* name;
    const wchar_t* logged;     // the group part of the old log's shortcut path
    const wchar_t* expected;   // the group the installation makes
};

const GroupCase kGroupCases[] = {
    {"TwoLevels", L"ソフト\\表", L"ソフト\\表"},
    {"ASlashBecomesABackslash", L"ソフト/表", L"ソフト\\表"},
    {"ATrailingBackslashIsTrimmed", L"ソフト\\表\\", L"ソフト\\表"},
    {"OneLevel", L"予", L"予"},
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupCp932 : public ::testing::TestWithParam<GroupCase> {};

}  // namespace

TEST_P(GroupCp932, IsTakenFromTheOldInstallLogAndMadeWithItsParents)
{
    const GroupCase& c = GetParam();
    whole::TestMachine m;
    const std::string package = whole::MakePackage(m / Ansi(L"ダウンロード\\ソフト"));
    const std::string dir = m / Ansi(L"ソフト\\表示 6");
    const std::string& programs = m.Common().programs;
    m.PreviousInstallation(dir, "6053", "B");
    bench::WriteFile(Join(dir, "PtvUnInst.log"),
                     "Shell Link: " + programs + "\\" + Ansi(c.logged) + "\\" + kProductShortcut + "\r\n");

    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-lang", "en"}));

    const std::string group = Join(programs, Ansi(c.expected));
    EXPECT_TRUE(bench::IsFile(Join(group, kProductShortcut)));
    const std::vector<std::string> log = whole::LogLines(Join(dir, "PtvUnInst.log"));
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "Made Dir: " + group));
    // No folder with half a character beside the group's first folder.
    const std::wstring first = std::wstring(c.expected).substr(0, std::wstring(c.expected).find(L'\\'));
    EXPECT_EQ(InByteOrder({"StartUp", Ansi(first)}), ListDirInByteOrder(programs));

    whole::RunSilentUninstall();
    EXPECT_EQ(std::vector<std::string>{"StartUp"}, ListDirInByteOrder(programs)) << "the group and its parents go";
}

INSTANTIATE_TEST_SUITE_P(, GroupCp932, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });
