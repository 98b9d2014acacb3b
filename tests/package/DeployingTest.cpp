// docs/deploying.md as an administrator uses it: its scripts, taken from
// the page as they stand, run by cmd.exe from a folder that holds the
// download file beside them, against the prefix's real registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Wait.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

// The page's ```bat blocks by the name of their "rem deploy: NAME" line.
std::map<std::string, std::string> Scripts()
{
    std::ifstream page(bench::HostPathInPrefix(DEPLOYING_MD));
    std::map<std::string, std::string> scripts;
    std::string line, block, name;
    bool inside = false;
    while (std::getline(page, line)) {
        if (!inside && line == "```bat") {
            inside = true;
            block.clear();
            name.clear();
        } else if (inside && line == "```") {
            inside = false;
            scripts[name] = block;
        } else if (inside) {
            if (line.rfind("rem deploy: ", 0) == 0)
                name = line.substr(12);
            block += line + "\r\n";
        }
    }
    return scripts;
}

// The shipped setup is 32-bit and writes its entry in the 32-bit view of
// the registry, as the page says; so does the i686 test build. The x86_64
// test build (where 32-bit Wine cannot run) is a 64-bit program, which
// writes its entry in the 64-bit view: the same commands read the view of
// the program under test.
std::string ForThisBuild(std::string script)
{
#ifdef _WIN64
    for (size_t at; (at = script.find("/reg:32")) != std::string::npos;)
        script.replace(at, 7, "/reg:64");
#endif
    return script;
}

DWORD RunScript(const std::string& path)
{
    bench::StartOptions so;
    so.commandLine = "cmd.exe /c \"" + path + "\"";
    so.currentDir = path.substr(0, path.find_last_of('\\'));
    return bench::Process::Start("C:\\windows\\system32\\cmd.exe", so).WaitExit();
}

TEST(Deploying, TheScriptsOfThePageInstallDetectAndRemoveTheProduct)
{
    whole::TestMachine m;
    std::map<std::string, std::string> scripts = Scripts();
    for (const char* name : {"install", "detect", "uninstall"})
        ASSERT_EQ(scripts.count(name), 1u) << "the page has no script \"" << name << "\"";
    const std::string folder = m / "deploy";
    bench::MakeDirs(folder);
    ASSERT_TRUE(CopyFileA(bench::HostPathInPrefix(PACKAGE_DIR "/package_demo.exe").c_str(), Join(folder, "Pictavo6Setup.exe").c_str(),
                          FALSE));
    for (const auto& [name, text] : scripts)
        bench::WriteFile(Join(folder, name + ".bat"), ForThisBuild(text));

    EXPECT_EQ(RunScript(Join(folder, "detect.bat")), 1u) << "nothing installed yet";
    EXPECT_EQ(RunScript(Join(folder, "install.bat")), 0u);
    const std::string installed = bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "InstallLocation")
                                      .value_or("<none>");
    EXPECT_TRUE(bench::IsFile(Join(installed, "Pictavo6.exe"))) << installed;
    EXPECT_NE(bench::ReadFile(Join(folder, "pictavo6-install.log")).value_or("").find("exit code 0"),
              std::string::npos);
    EXPECT_EQ(RunScript(Join(folder, "detect.bat")), 0u) << "the installed version is found";

    EXPECT_EQ(RunScript(Join(folder, "uninstall.bat")), 0u);
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    bench::WaitUntil([&] { return !bench::Exists(installed); }, "the product folder gone", bench::ProcessTimeout());
    EXPECT_NE(bench::ReadFile(Join(folder, "pictavo6-uninstall.log")).value_or("").find("uninstall mode"),
              std::string::npos);
    EXPECT_EQ(RunScript(Join(folder, "detect.bat")), 1u) << "nothing found after the uninstall";
}

}  // namespace
