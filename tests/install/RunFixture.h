// The fixture of the installation run's tests: the run from a package
// folder into an install folder, with the shell folders of the prefix
// pointed at the test's own folders, and a package with every kind and
// shape of manifest record.
#pragma once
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

inline void WritePackage(const std::string& source, const std::string& manifest)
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
