// The winget manifest that package.py wrote for the demo package, used as
// winget uses it: the switches of its installer file, with winget's tokens
// replaced by a folder and a log file, appended to the download file's
// path, and run; the uninstall entry that the installation writes against
// the manifest's AppsAndFeaturesEntries. (The schema's rules for the
// written files are tests/package/winget_manifest_test.py, on the host.)
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <string>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

const char kUninstallRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The fields of the installer file that hold one text, by their name
// ("InstallerSwitches" and "AppsAndFeaturesEntries" hold one set each, so
// a name stands once). package.py writes every text in single quotes, in
// which a doubled quote is one.
std::map<std::string, std::string> InstallerFields()
{
    std::ifstream file(bench::HostPathInPrefix(PACKAGE_DIR "/package_demo.winget/Quorvane.Pictavo6.installer.yaml"));
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(": '");
        if (colon == std::string::npos || line[0] == '#')
            continue;
        size_t name = line.find_first_not_of(" -");
        std::string value;
        for (size_t at = colon + 3; at < line.size(); ++at) {
            if (line[at] == '\'' && (at + 1 == line.size() || line[at + 1] != '\''))
                break;
            value += line[at];
            if (line[at] == '\'')
                ++at;
        }
        fields[line.substr(name, colon - name)] = value;
    }
    return fields;
}

std::string Replaced(std::string text, const std::string& token, const std::string& by)
{
    const size_t at = text.find(token);
    EXPECT_NE(at, std::string::npos) << text << " has no " << token;
    if (at != std::string::npos)
        text.replace(at, token.size(), by);
    return text;
}

TEST(Winget, TheManifestsSwitchesInstallWhereAndLogWhatWingetGivesAndNameTheEntry)
{
    const std::map<std::string, std::string> fields = InstallerFields();
    for (const char* key : {"Silent", "SilentWithProgress", "InstallLocation", "Log", "DisplayName", "Publisher",
                            "DisplayVersion", "ProductCode"})
        ASSERT_EQ(fields.count(key), 1u) << "the installer file has no " << key;

    // A folder with a blank, as a person types it with and without the
    // backslash at its end (which our command line's quoting rule would
    // otherwise turn into a quote); winget puts it in place as it stands.
    struct Case {
        const char* name;
        const char* mode;
        const char* folder;
    };
    const Case cases[] = {
        {"a folder ending in a backslash, silent", "Silent", "Apps\\My Folder\\"},
        {"a folder as typed, silent with progress", "SilentWithProgress", "Apps\\Other Folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whole::TestMachine m;
        const std::string folder = m / c.folder;
        const std::string installed = folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
        const std::string log = m / "winget logs\\Pictavo 6 install.log";
        bench::MakeDirs(m / "winget logs");
        const std::string download = Join(m / "download", "Pictavo6Setup.exe");
        bench::MakeDirs(m / "download");
        ASSERT_TRUE(CopyFileA(bench::HostPathInPrefix(PACKAGE_DIR "/package_demo.exe").c_str(), download.c_str(),
                              FALSE));

        // winget's command line: the installer, the mode's switch, the
        // log's and the location's with their tokens replaced.
        bench::StartOptions so;
        so.commandLine = "\"" + download + "\" " + fields.at(c.mode) + " " +
                         Replaced(fields.at("Log"), "<LOGPATH>", log) + " " +
                         Replaced(fields.at("InstallLocation"), "<INSTALLPATH>", folder);
        EXPECT_EQ(bench::Process::Start(download, so).WaitExit(), 0u) << so.commandLine;

        EXPECT_TRUE(bench::IsFile(Join(installed, "Pictavo6.exe"))) << installed;
        EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "InstallLocation").value_or(""),
                  installed);
        EXPECT_NE(bench::ReadFile(log).value_or("").find("exit code 0"), std::string::npos) << log;

        // The entry is the manifest's: its key name the product code, and
        // the values winget matches against the manifest.
        const std::string key = std::string(kUninstallRoot) + "\\" + fields.at("ProductCode");
        ASSERT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, key)) << key;
        for (const char* value : {"DisplayName", "Publisher", "DisplayVersion"})
            EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, key, value).value_or("<none>"), fields.at(value))
                << value;

        whole::RunSilentUninstall();
        EXPECT_FALSE(bench::Exists(Join(installed, "Pictavo6.exe")));
    }
}

}  // namespace
