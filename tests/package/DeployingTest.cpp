// docs/deploying.md as an administrator uses it: its scripts, taken from
// the page as they stand, run by cmd.exe from a folder that holds the
// download file beside them, against the prefix's real registry.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The settings of a tool as the page gives them: the "| Setting | Value |"
// tables below the heading, up to the next heading, each value as its code
// span where it has one ("Equals `6.01.02`" gives 6.01.02).
std::map<std::string, std::string> Settings(const std::string& heading)
{
    std::ifstream page(bench::HostPathInPrefix(DEPLOYING_MD));
    std::map<std::string, std::string> settings;
    std::string line;
    bool below = false;
    while (std::getline(page, line)) {
        if (line.rfind("#", 0) == 0) {
            below = line == heading;
            continue;
        }
        if (!below || line.rfind("| ", 0) != 0)
            continue;
        const size_t bar = line.find(" | ", 2);
        if (bar == std::string::npos)
            continue;
        std::string value = line.substr(bar + 3, line.rfind(" |") - bar - 3);
        const size_t open = value.find('`'), close = value.rfind('`');
        if (open != std::string::npos && close > open)
            value = value.substr(open + 1, close - open - 1);
        settings[line.substr(2, bar - 2)] = value;
    }
    return settings;
}

// Runs a command line as a tool runs it, in the folder of the app's
// content: the program that its first word names (there when it is no
// full path), the line as written.
DWORD RunCommand(const std::string& command, const std::string& folder)
{
    const std::vector<std::string> words = whole::SplitCommandLine(command);
    if (words.empty())
        throw bench::Error("an empty command");
    const std::string exe = words[0].find(':') == std::string::npos ? Join(folder, words[0]) : words[0];
    bench::StartOptions so;
    so.commandLine = command;
    so.currentDir = folder;
    return bench::Process::Start(exe, so).WaitExit();
}

// The page's names of one tool's settings.
struct Tool {
    const char* heading;
    const char* install;     // the install command
    const char* uninstall;   // the uninstall command, followed by ", 64-bit Windows" or ", 32-bit Windows"
    const char* key;         // the detection rule's key
    const char* value;       // its value name
    const char* expected;    // what the value must equal
};

TEST(Deploying, IntuneAndConfigurationManagerInstallDetectAndRemoveByThePagesSettings)
{
    const Tool tools[] = {
        {"## Intune", "Install command", "Uninstall command", "Key path", "Value name", "Value"},
        {"## Configuration Manager", "Installation program", "Uninstall program", "Key", "Value",
         "This registry setting must satisfy the following rule"},
    };
    // The page's uninstall command names the default folder as Windows
    // has it: Program Files (x86) for a 32-bit program on 64-bit Windows,
    // else Program Files (also for the x86_64 test build, a 64-bit
    // program). The test machine's own Program Files is given back to
    // this prefix's for the test.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const char* windows = wow64 ? ", 64-bit Windows" : ", 32-bit Windows";
    // Windows' own folder, which the page's command names as it stands; not
    // read from the registry, where another test's machine may have pointed
    // the value at its own folder meanwhile.
    const std::string programFiles = wow64 ? "C:\\Program Files (x86)" : "C:\\Program Files";
    const std::string installed = Join(programFiles, "Pictavo 6");

    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.heading);
        const std::map<std::string, std::string> settings = Settings(tool.heading);
        for (const std::string& name : {std::string(tool.install), tool.uninstall + std::string(windows),
                                        std::string(tool.key), std::string(tool.value), std::string(tool.expected)})
            ASSERT_EQ(settings.count(name), 1u) << "the page names no " << name;
        std::string key = settings.at(tool.key);
        const std::string hive = "HKEY_LOCAL_MACHINE\\";
        if (key.rfind(hive, 0) == 0)
            key = key.substr(hive.size());
        if (settings.count("Hive")) {
            EXPECT_EQ(settings.at("Hive"), "HKEY_LOCAL_MACHINE");
        }
        const auto detected = [&] {
            return bench::RegReadString(HKEY_LOCAL_MACHINE, key, settings.at(tool.value)) == settings.at(tool.expected);
        };

        whole::TestMachine m;
        m.Override(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", programFiles);
        struct RemoveAtEnd {
            std::string folder;
            ~RemoveAtEnd() { bench::RemoveTree(folder); }
        } removeAtEnd{installed};
        const std::string content = m / "content";
        bench::MakeDirs(content);
        ASSERT_TRUE(CopyFileA(bench::HostPathInPrefix(PACKAGE_DIR "/package_demo.exe").c_str(),
                              Join(content, "Pictavo6Setup.exe").c_str(), FALSE));

        EXPECT_FALSE(detected()) << "nothing installed yet";
        EXPECT_EQ(RunCommand(settings.at(tool.install), content), 0u);
        EXPECT_TRUE(bench::IsFile(Join(installed, "Pictavo6.exe"))) << installed;
        EXPECT_TRUE(detected()) << "the detection rule finds the installed version";
        EXPECT_EQ(RunCommand(settings.at(tool.uninstall + std::string(windows)), content), 0u);
        EXPECT_FALSE(detected()) << "the detection rule finds nothing after the uninstall";
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        bench::WaitUntil([&] { return !bench::Exists(installed); }, "the product folder gone", bench::ProcessTimeout());
    }
}

}  // namespace
