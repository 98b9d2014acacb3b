// Folders whose names the system code page cannot spell and that have no
// short name either: below a folder that the user may pass through but not
// list, so that no short name can be read for them (as on Windows, where a
// volume may also make none). Unix permissions hold only for a user without
// root's rights: this program runs as the bench's unprivileged user in
// that user's own prefix (scripts/wine-user.sh), with the release package
// beside it, started by planted_in_system_temp.sh, which first puts a
// package's folder of another user (root) into that prefix's system
// temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

// The folder that planted_in_system_temp.sh puts there.
const char kForeignFolder[] = "ptv0F0F.tmp";

std::vector<std::string> Named(const std::vector<std::string>& names, const std::string& start)
{
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (name.rfind(start, 0) == 0)
            out.push_back(name);
    return out;
}

bool HasShortName(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH];
    return GetShortPathNameW(path.c_str(), shortPath, MAX_PATH) != 0;
}

// A folder that its user may pass through, not list, for a scope.
class ScopedUnlisted {
public:
    explicit ScopedUnlisted(const std::string& folder) : folder_(folder) { bench::ChangeMode(folder_, "0311"); }
    ~ScopedUnlisted()
    {
        try {
            bench::ChangeMode(folder_, "0755");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    ScopedUnlisted(const ScopedUnlisted&) = delete;
    ScopedUnlisted& operator=(const ScopedUnlisted&) = delete;

private:
    std::string folder_;
};

}  // namespace

// The package unpacks into the system's temporary folder and copies the
// settings files from beside it into a folder of its own there; the next
// start removes the folder of a run that was killed there, but not another
// user's folder with a marker whose process has ended. The uninstaller
// makes its copy there, and the setup started from such a folder says why
// it cannot read it (1603), not that the package is damaged. Afterwards an
// ordinary installation and uninstall work.
TEST(NoShortName, PackageUninstallerAndSetup)
{
    const std::string foreign = Join(whole::SystemTemp(), kForeignFolder);
    ASSERT_TRUE(bench::IsFile(Join(foreign, "theirs.txt"))) << "planted by planted_in_system_temp.sh";
    ASSERT_TRUE(bench::IsFile(foreign + ".owner"));

    whole::TestMachine m;
    const std::string locked = m / "locked";
    const std::wstring home = bench::Wide(locked) + L"\\\u0418\u0432\u0430\u043d";   // Иван
    const std::wstring temp = home + L"\\Temp", downloads = home + L"\\Downloads", unpacked = home + L"\\Pictavo 6";
    bench::MakeDirs(temp);
    bench::MakeDirs(downloads);
    const std::wstring package = downloads + L"\\Pictavo6Setup.exe";
    ASSERT_TRUE(CopyFileW(bench::Wide(bench::BesideExe("package_demo.exe")).c_str(), package.c_str(), FALSE));
    bench::WriteFile(downloads + L"\\Pictavo6.ini", "[Pictavo]\r\nLanguage=ru\r\n");
    const std::string folder = whole::MakePackage(m / "package");
    bench::CopyTree(bench::Wide(folder), unpacked);
    const std::string dir = m / "Apps\\Pictavo 6";
    const std::string systemTemp = whole::SystemTemp();
    const std::vector<std::string> before = bench::ListDir(systemTemp);
    {
        ScopedUnlisted unlisted(locked);
        bench::WaitUntil([&] { return !HasShortName(temp); }, "no short name below " + locked);
        // Without the protection this test proves nothing: it runs as a
        // user that the system refuses to let list the folder.
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(temp.c_str()));

        const std::wstring command = L"\"" + package + L"\" -s -instdir \"" + bench::Wide(dir) + L"\"";
        // A run killed while its setup runs leaves its folder there.
        bench::Process killed = bench::Process::StartWide(package, command, whole::WithTemp(temp));
        whole::KillPackageRun(killed);
        // The killed run's two: its unpack folder and the one with the
        // settings files; each with its marker. (What a run killed earlier
        // left there went at this one's start.)
        std::vector<std::string> added;
        for (const std::string& name : Named(bench::ListDir(systemTemp), "ptv"))
            if (std::find(before.begin(), before.end(), name) == before.end())
                added.push_back(name);
        ASSERT_EQ(4u, added.size()) << testing::PrintToString(added);
        ASSERT_TRUE(bench::IsFile(Join(foreign, "theirs.txt"))) << "another user's folder stays";

        bench::Process run = bench::Process::StartWide(package, command, whole::WithTemp(temp));
        EXPECT_EQ(0u, run.WaitExit());
        EXPECT_TRUE(bench::IsFile(Join(dir, "Pictavo6.exe")));
        EXPECT_EQ("[Pictavo]\r\nLanguage=ru\r\n", bench::ReadFile(Join(dir, "Pictavo6.ini")).value_or("<missing>"));
        EXPECT_EQ((std::vector<std::string>{kForeignFolder, std::string(kForeignFolder) + ".owner"}),
                  Named(bench::ListDir(systemTemp), "ptv"))
            << "the package's folders there are gone, the killed run's too; the other user's stays";
        EXPECT_EQ("another user's\r\n", bench::ReadFile(Join(foreign, "theirs.txt")).value_or("<missing>"));
        EXPECT_EQ(std::vector<std::wstring>{}, bench::ListDir(temp));

        const std::string copy = whole::RunSilentUninstall(0, whole::WithTemp(temp));
        EXPECT_EQ(bench::FileIdentity(bench::Wide(systemTemp)),
                  bench::FileIdentity(bench::Wide(copy.substr(0, copy.rfind('\\', copy.rfind('\\') - 1)))))
            << copy;
        EXPECT_EQ(std::vector<std::string>{"Pictavo6.ini"}, bench::ListDir(dir)) << "the settings file stays";
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        ASSERT_TRUE(bench::RemoveTree(dir));

        const std::wstring setup = unpacked + L"\\setup.exe";
        const std::string log = m / "direct.txt";
        bench::Process direct = bench::Process::StartWide(
            setup, L"\"" + setup + L"\" -install -s -instdir \"" + bench::Wide(dir) + L"\" -log \"" + bench::Wide(log) + L"\"",
            whole::WithTemp(temp));
        EXPECT_EQ(1603u, direct.WaitExit());
        const std::string text = bench::ReadFile(log).value_or("");
        EXPECT_NE(std::string::npos, text.find("the setup's own folder has no name in the system code page")) << text;
        EXPECT_EQ(std::string::npos, text.find("damaged")) << text;
        EXPECT_FALSE(bench::Exists(dir));
    }

    ASSERT_EQ(0u, whole::RunSetupToEnd(folder, {"-install", "-s", "-instdir", dir}));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir));
    bench::RestartPrefix();   // the clean-up copies go
    EXPECT_EQ(Named(before, "Pictavo 6 clean-up "), Named(bench::ListDir(systemTemp), "Pictavo 6 clean-up "));
}
