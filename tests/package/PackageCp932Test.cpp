// The release package on a Japanese system (code page 932), run by a user
// whose name is Korean: Hangul, which that code page lacks, names the
// user's temporary folder and the folder the package was downloaded to.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/CodePage.h"
#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

const auto* const s_codePage = ::testing::AddGlobalTestEnvironment(new bench::RequireCodePage932);

// The packages of this build (see CMakeLists.txt).
const std::string kBuilt = bench::HostPathInPrefix(PACKAGE_DIR);

std::string ParentOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

}  // namespace

// The package unpacks where the setup can open its files (the temporary
// folder by its short name), the setup takes the settings file from beside
// the package, the uninstaller makes its copy there too and removes
// everything; then an ordinary installation and uninstall work as ever.
TEST(PackageCp932, KoreanUserFolders)
{
    whole::TestMachine m;
    const std::wstring home = bench::Wide(m.Root()) + L"\\\uae40\ubbfc\uc900";   // 김민준
    const std::wstring temp = home + L"\\Temp", downloads = home + L"\\Downloads";
    bench::MakeDirs(temp);
    bench::MakeDirs(downloads);
    const std::wstring package = downloads + L"\\Pictavo6Setup.exe";
    ASSERT_TRUE(CopyFileW(bench::Wide(Join(kBuilt, "package_demo.exe")).c_str(), package.c_str(), FALSE));
    bench::WriteFile(downloads + L"\\Pictavo6.ini", "[Pictavo]\r\nLanguage=ko\r\n");
    const std::string dir = m / "Apps\\Pictavo 6";

    bench::Process run = bench::Process::StartWide(
        package, L"\"" + package + L"\" -s -instdir \"" + bench::Wide(dir) + L"\"", whole::WithTemp(temp));
    EXPECT_EQ(0u, run.WaitExit());
    EXPECT_TRUE(bench::IsFile(Join(dir, "Pictavo6.exe")));
    EXPECT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe")));
    EXPECT_EQ("[Pictavo]\r\nLanguage=ko\r\n", bench::ReadFile(Join(dir, "Pictavo6.ini")).value_or("<missing>"));
    EXPECT_EQ(std::vector<std::wstring>{}, bench::ListDir(temp)) << "the unpack folder is gone";

    whole::RunSilentUninstall(0, whole::WithTemp(temp));
    // The settings file stays, as the user's, and the product folder with
    // it; the clean-up copy's folder lies in the user's temporary folder.
    EXPECT_EQ(std::vector<std::string>{"Pictavo6.ini"}, bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    const std::vector<std::wstring> left = bench::ListDir(temp);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(0u, left[0].rfind(L"Pictavo 6 clean-up ", 0));
    ASSERT_TRUE(bench::RemoveTree(dir));

    const std::string ordinary = m / "Downloads\\Pictavo6Setup.exe";
    bench::MakeDirs(ParentOf(ordinary));
    ASSERT_TRUE(CopyFileA(Join(kBuilt, "package_demo.exe").c_str(), ordinary.c_str(), FALSE));
    bench::StartOptions so;
    so.commandLine = bench::CommandLine(ordinary, {"-s", "-instdir", dir});
    EXPECT_EQ(0u, bench::Process::Start(ordinary, so).WaitExit());
    EXPECT_TRUE(bench::IsFile(Join(dir, "Pictavo6.exe")));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir));
    bench::RestartPrefix();   // the clean-up copies go
}
