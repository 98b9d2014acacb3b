// The uninstall run in the test process, against the prefix's real
// registry and files. The shell folders of all users, of the current user
// and of the default profile (HKEY_USERS\.Default) are pointed at folders
// of the test for its length; the product's keys are taken away first and
// put back afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Texts.h"
#include "app/Diagnostics.h"
#include "install/EngineTest.h"
#include "uninstall/RestartOps.h"
#include "uninstall/UninstallRun.h"

using bench::Exists;
using bench::Join;
using bench::MakeDirs;
using bench::RegKeyExists;
using bench::RegSetString;
using bench::ScopedRegKeyRemoved;
using bench::ScopedRegValue;
using bench::WriteFile;

namespace {

using bench::texts::kProductShortcut;
using bench::texts::kReadmeShortcut;
using bench::texts::kUninstallShortcut;

using Tree = std::vector<std::string>;

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kDefaultProfile[] = ".Default\\";
const char kFileExts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";

// One set of shell folders: start-up, desktop and Programs.
struct ShellFolders {
    std::string startup, desktop, programs;
};

class UninstallRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        product_ = root_ / "Pictavo Apps\\Pictavo 6";
        MakeDirs(product_);
        common_ = MakeFolders("common");
        user_ = MakeFolders("user");
        default_ = MakeFolders("default");
        Point(HKEY_LOCAL_MACHINE, kShellFolders, {"Common Startup", "Common Desktop", "Common Programs"}, common_);
        Point(HKEY_CURRENT_USER, kShellFolders, {"Startup", "Desktop", "Programs"}, user_);
        Point(HKEY_USERS, std::string(kDefaultProfile) + kShellFolders, {"Startup", "Desktop", "Programs"},
              default_);
    }

    // The product folder as clean-up mode passes it: with a separator.
    std::string ProductArg() const { return product_ + "\\"; }
    std::string InProduct(const std::string& name) const { return Join(product_, name); }

    void Run() { RunUninstall(ProductArg().c_str()); }

    bench::ScopedPrefixLock lock_;
    // The product's keys and the keys the uninstall also deletes from.
    ScopedRegKeyRemoved hklmMaker_{HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane"};
    ScopedRegKeyRemoved hkcuMaker_{HKEY_CURRENT_USER, "SOFTWARE\\Quorvane"};
    ScopedRegKeyRemoved uninstall_{HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
    ScopedRegKeyRemoved appPath_{HKEY_LOCAL_MACHINE,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe"};
    ScopedRegKeyRemoved fileExts_{HKEY_CURRENT_USER, kFileExts};
    bench::ScopedTempDir root_{"uninstall run "};
    std::string product_;
    ShellFolders common_, user_, default_;

private:
    ShellFolders MakeFolders(const std::string& who)
    {
        ShellFolders f{root_ / (who + "\\Startup"), root_ / (who + "\\Desktop"), root_ / (who + "\\Programs")};
        for (const std::string& p : {f.startup, f.desktop, f.programs})
            MakeDirs(p);
        // Something of another program in each, so that removing a folder
        // and climbing upward stops at the shell folder.
        for (const std::string& p : {f.startup, f.desktop, f.programs})
            WriteFile(Join(p, "Other.lnk"), "other");
        return f;
    }
    void Point(HKEY root, const std::string& key, const std::vector<std::string>& names, const ShellFolders& f)
    {
        overrides_.push_back(std::make_unique<ScopedRegValue>(root, key, names[0], f.startup));
        overrides_.push_back(std::make_unique<ScopedRegValue>(root, key, names[1], f.desktop));
        overrides_.push_back(std::make_unique<ScopedRegValue>(root, key, names[2], f.programs));
    }
    std::vector<std::unique_ptr<ScopedRegValue>> overrides_;
};

// The default-named items of one set of shell folders.
void PlantDefaultItems(const ShellFolders& f)
{
    WriteFile(Join(f.startup, kProductShortcut), "lnk");
    WriteFile(Join(f.desktop, kProductShortcut), "lnk");
    MakeDirs(Join(f.programs, "Pictavo 6"));
    WriteFile(Join(Join(f.programs, "Pictavo 6"), kProductShortcut), "lnk");
    WriteFile(Join(Join(f.programs, "Pictavo 6"), kUninstallShortcut), "lnk");
}

void ExpectDefaultItemsGone(const ShellFolders& f, const char* who)
{
    EXPECT_FALSE(Exists(Join(f.startup, kProductShortcut))) << who;
    EXPECT_FALSE(Exists(Join(f.desktop, kProductShortcut))) << who;
    EXPECT_FALSE(Exists(Join(f.programs, "Pictavo 6"))) << who;
    for (const std::string& p : {f.startup, f.desktop, f.programs})
        EXPECT_TRUE(Exists(Join(p, "Other.lnk"))) << who << ": another program's shortcut must stay in " << p;
}

}  // namespace

TEST_F(UninstallRunTest, RemovesWhatTheLogsRecordTheKeysAndDefaultItemsOfEveryProfile)
{
    // The installation: payload with a subfolder, the uninstaller, a group
    // of another name (nested) with its links, a desktop shortcut.
    MakeDirs(InProduct("plugins"));
    for (const char* f : {"Pictavo6.exe", "Pictavo6Man.chm", "readme.txt", "PtvUnInst.exe", "plugins\\a.dll",
                          "plugins\\b.dll"})
        WriteFile(InProduct(f), "payload");
    const std::string group = Join(user_.programs, "Tools\\Pictavo Custom");
    MakeDirs(group);
    WriteFile(Join(group, kProductShortcut), "lnk");
    WriteFile(Join(group, kReadmeShortcut), "lnk");
    WriteFile(InProduct("PtvUnInst.log"),
              "Make Dir: plugins\n"
              "File Copy: Pictavo6.exe\n"
              "File Copy: setup.exe > PtvUnInst.exe\n"
              "File Copy: plugins\\*.dll\n"
              "File Copy: Pictavo6Man.chm\n"
              "File Copy: readme.txt\n"
              "\n"
              "Made Dir: " + group + "\n"
              "Shell Link: " + Join(group, kProductShortcut) + "\n"
              "Shell Link: " + Join(group, kReadmeShortcut) + "\n");
    // Default-named items everywhere, whoever they were made for, and a
    // group of another name that no log records.
    PlantDefaultItems(common_);
    PlantDefaultItems(user_);
    PlantDefaultItems(default_);
    MakeDirs(Join(common_.programs, "Pictavo Other"));
    WriteFile(Join(Join(common_.programs, "Pictavo Other"), kProductShortcut), "lnk");
    // The registry of the installation and a file type it took over.
    RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6", "Path", product_);
    RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6",
                 "UninstallString", InProduct("PtvUnInst.exe"));
    RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe", "",
                 InProduct("Pictavo6.exe"));
    RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.png", "Application", InProduct("Pictavo6.exe"));
    RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.png", "PictavoOld", "viewer.exe");

    Run();

    EXPECT_FALSE(Exists(product_)) << "the product folder must go once it is empty";
    EXPECT_TRUE(Exists(root_ / "Pictavo Apps")) << "only the product folder itself is removed";
    EXPECT_FALSE(Exists(Join(user_.programs, "Tools"))) << "the logged group and its empty parent must go";
    ExpectDefaultItemsGone(common_, "all users");
    ExpectDefaultItemsGone(user_, "current user");
    ExpectDefaultItemsGone(default_, "default profile");
    EXPECT_TRUE(Exists(Join(Join(common_.programs, "Pictavo Other"), kProductShortcut)))
        << "a group of another name is removed only through the logs";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe"));
    EXPECT_EQ("viewer.exe",
              bench::RegReadString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.png", "Application").value_or(""));

    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, cwd);
    EXPECT_EQ(3u, strlen(cwd)) << "the current directory must be the drive's root, not " << cwd;
}

TEST_F(UninstallRunTest, LegacyInstallLogIsReplayedButKeptAndSoIsTheFolder)
{
    const std::string oldGroup = Join(user_.programs, "Pictavo 5");
    MakeDirs(oldGroup);
    WriteFile(Join(oldGroup, "Pictavo 5.lnk"), "lnk");
    WriteFile(InProduct("old.dll"), "x");
    WriteFile(InProduct("Pictavo6.exe"), "x");
    WriteFile(InProduct("install.log"), "File Copy: old.dll\nMade Dir: " + oldGroup + "\nShell Link: " +
                                            Join(oldGroup, "Pictavo 5.lnk") + "\n");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");

    Run();

    EXPECT_EQ(std::vector<std::string>{"install.log"}, bench::ListDir(product_));
    EXPECT_FALSE(Exists(oldGroup)) << "the legacy log's group must go";
}

// A file that cannot be deleted (held open by a program) is scheduled for
// deletion at the restart, and each folder after it that is left with
// nothing else; a file the user made keeps its folder and the folders
// above it, which are not scheduled. The restart completes the removal.
TEST_F(UninstallRunTest, FilesInUseAreLeftToTheRestartAndTheirFoldersAfterThem)
{
    struct Case {
        const char* what;
        bool held;
        bool userFile;
        UninstallResult result;
        std::vector<std::string> pending;   // relative to the product folder; "" is the folder itself
        Tree afterRestart;
    };
    const Case cases[] = {
        {"nothing in use", false, false, UninstallResult::Complete, {}, {}},
        {"a file in use", true, false, UninstallResult::RestartNeeded, {"Help\\Pictavo6Man.chm", "Help", ""}, {}},
        {"a file in use beside one of the user's", true, true, UninstallResult::RestartNeeded,
         {"Help\\Pictavo6Man.chm"}, {"Help\\", "Help\\notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDirs(InProduct("Help"));
        for (const char* f : {"Pictavo6.exe", "readme.txt", "Help\\Pictavo6Man.chm"})
            WriteFile(InProduct(f), "payload");
        if (c.userFile)
            WriteFile(InProduct("Help\\notes.txt"), "the user's");
        WriteFile(InProduct("PtvUnInst.log"),
                  "Make Dir: Help\nFile Copy: Pictavo6.exe\nFile Copy: Help\\*.chm\nFile Copy: readme.txt\n");
        RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6", "Path", product_);

        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.held) {
            held = CreateFileA(InProduct("Help\\Pictavo6Man.chm").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        EXPECT_EQ(RunUninstall(ProductArg().c_str()), c.result);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);

        std::vector<std::string> pending;
        for (const bench::PendingRename& r : bench::PendingRenames()) {
            if (_strnicmp(r.source.c_str(), product_.c_str(), product_.size()) != 0)
                continue;
            EXPECT_EQ(r.target, "") << r.source << " is to be deleted";
            pending.push_back(r.source.size() > product_.size() ? r.source.substr(product_.size() + 1) : "");
        }
        EXPECT_EQ(pending, c.pending) << "in this order: files before their folders";
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6")) << "the keys go all the same";

        bench::RestartPrefix();
        EXPECT_EQ(Exists(product_) ? enginetest::ListTree(product_) : Tree{}, c.afterRestart);
        bench::RemoveTree(product_);
        MakeDirs(product_);
    }
}

// The default group loses the shortcuts that an installation makes there
// (a hidden, read-only one too); what the user put into it (a pinned
// shortcut, a note, a subfolder) stays, and the group with it.
TEST_F(UninstallRunTest, DefaultGroupLosesOnlyTheInstallationsShortcuts)
{
    const std::string group = Join(common_.programs, "Pictavo 6");
    MakeDirs(Join(group, "Extras"));
    WriteFile(Join(group, "Extras\\Tool.lnk"), "lnk");
    for (const char* name : {kProductShortcut, kReadmeShortcut, kUninstallShortcut, "Pinned.lnk", "notes.txt"})
        WriteFile(Join(group, name), "lnk");
    SetFileAttributesA(Join(group, kUninstallShortcut).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    const std::string userGroup = Join(user_.programs, "Pictavo 6");
    MakeDirs(userGroup);
    WriteFile(Join(userGroup, kProductShortcut), "lnk");

    Run();

    EXPECT_EQ(enginetest::ListTree(group), (Tree{"Extras\\", "Extras\\Tool.lnk", "notes.txt", "Pinned.lnk"}));
    EXPECT_FALSE(Exists(userGroup)) << "a group with nothing else goes";
}

// A "Made Dir: " record (edited by hand) that names an empty folder outside
// every Start-menu and desktop folder removes neither it nor its empty
// parents; a group below a loaded profile's Programs folder goes.
TEST_F(UninstallRunTest, MadeDirRecordsRemoveOnlyGroupsBelowShellFolders)
{
    const std::string elsewhere = root_ / "data\\empty";
    MakeDirs(elsewhere);
    const std::string group = Join(default_.programs, "Tools\\Pictavo Custom");
    MakeDirs(group);
    WriteFile(InProduct("PtvUnInst.log"), "Made Dir: " + elsewhere + "\nMade Dir: " + group + "\n");

    EXPECT_EQ(RunUninstall(ProductArg().c_str()), UninstallResult::Complete);
    EXPECT_TRUE(Exists(elsewhere));
    EXPECT_FALSE(Exists(Join(default_.programs, "Tools")));
}

TEST_F(UninstallRunTest, ShellFolderTooLongForTheNameIsSkippedAndTheRunGoesOn)
{
    // 500 characters: with "\Pictavo 6.lnk" or "\Pictavo 6\" appended the
    // path no longer fits the 512-byte buffers.
    const std::string tooLong = "C:\\" + std::string(497, 'x');
    ScopedRegValue commonStartup(HKEY_LOCAL_MACHINE, kShellFolders, "Common Startup", tooLong);
    ScopedRegValue commonPrograms(HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs", tooLong);
    ScopedRegValue defaultStartup(HKEY_USERS, std::string(kDefaultProfile) + kShellFolders, "Startup", tooLong);
    PlantDefaultItems(common_);
    PlantDefaultItems(default_);
    PlantDefaultItems(user_);

    Run();

    EXPECT_FALSE(Exists(Join(common_.desktop, kProductShortcut)));
    EXPECT_FALSE(Exists(Join(default_.desktop, kProductShortcut)));
    EXPECT_FALSE(Exists(Join(default_.programs, "Pictavo 6")));
    ExpectDefaultItemsGone(user_, "current user, after the profiles with long values");
    // What the skipped values would have named is elsewhere, and stays.
    EXPECT_TRUE(Exists(Join(common_.startup, kProductShortcut)));
    EXPECT_TRUE(Exists(Join(common_.programs, "Pictavo 6")));
}

// A user has made the default group a link to a folder of theirs, in the
// all-users folders, in the current profile and in the default profile.
// The uninstall costs that folder no file and no attribute; the links
// stay too, and the other default-named items still go.
TEST_F(UninstallRunTest, LinkedDefaultGroupCostsNoFileOutsideIt)
{
    const DWORD kGuarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    const std::vector<std::string> kTargetFiles = {"notes.txt", kProductShortcut, "protected.txt"};
    struct Profile {
        const char* who;
        const ShellFolders& folders;
    };
    const Profile profiles[] = {{"all users", common_}, {"current user", user_}, {"default profile", default_}};
    std::vector<std::unique_ptr<bench::FolderLink>> links;
    for (const Profile& p : profiles) {
        const std::string target = root_ / (std::string("elsewhere ") + p.who);
        MakeDirs(target);
        WriteFile(Join(target, "notes.txt"), "notes");
        WriteFile(Join(target, kProductShortcut), "named like the group's shortcut");
        WriteFile(Join(target, "protected.txt"), "read-only and hidden");
        ASSERT_TRUE(SetFileAttributesA(Join(target, "protected.txt").c_str(), kGuarded));
        ASSERT_EQ(GetFileAttributesA(Join(target, "protected.txt").c_str()) & kGuarded, kGuarded);
        WriteFile(Join(p.folders.startup, kProductShortcut), "lnk");
        WriteFile(Join(p.folders.desktop, kProductShortcut), "lnk");
        links.push_back(std::make_unique<bench::FolderLink>(Join(p.folders.programs, "Pictavo 6"), target));
    }

    Run();

    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.who);
        const std::string target = root_ / (std::string("elsewhere ") + p.who);
        EXPECT_EQ(bench::ListDir(target), kTargetFiles);
        EXPECT_EQ(GetFileAttributesA(Join(target, "protected.txt").c_str()) & kGuarded, kGuarded);
        const DWORD link = GetFileAttributesA(Join(p.folders.programs, "Pictavo 6").c_str());
        EXPECT_TRUE(link != INVALID_FILE_ATTRIBUTES && (link & FILE_ATTRIBUTE_REPARSE_POINT)) << "the link stays";
        EXPECT_FALSE(Exists(Join(p.folders.startup, kProductShortcut)));
        EXPECT_FALSE(Exists(Join(p.folders.desktop, kProductShortcut)));
    }
}

// A product subfolder that has become a link to another folder cannot be
// reached for removal: its files stay, and so does everything a second run
// needs (the install log, its list, the uninstaller, the product folder and
// the uninstall entry). The run says Incomplete and names what stays. Once
// the folder is the product's again, a second run finishes.
TEST_F(UninstallRunTest, WhatIsLeftKeepsTheEntryAndTheUninstallerAndASecondRunFinishes)
{
    const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6";
    for (const char* f : {"Pictavo6.exe", "PtvUnInst.exe"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"),
              "Make Dir: plugins\nFile Copy: Pictavo6.exe\nFile Copy: setup.exe > PtvUnInst.exe\n"
              "File Copy: plugins\\*.dll\n");
    RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6", "Path", product_);
    RegSetString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", InProduct("PtvUnInst.exe"));
    const std::string elsewhere = root_ / "elsewhere";
    MakeDirs(elsewhere);
    WriteFile(Join(elsewhere, "a.dll"), "someone else's");

    UninstallerHandOver handOver;
    handOver.pszName = "PtvUnInst.exe";
    CString left;
    {
        bench::FolderLink link(InProduct("plugins"), elsewhere);
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), &handOver, &left), UninstallResult::Incomplete);
    }
    EXPECT_EQ(bench::ListDir(elsewhere), std::vector<std::string>{"a.dll"}) << "nothing is taken through the link";
    EXPECT_NE(std::string(left).find(InProduct("plugins")), std::string::npos) << left.GetString();
    EXPECT_EQ(bench::ListDir(product_), (std::vector<std::string>{"PtvUnInst.exe", "PtvUnInst.log"}));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) << "the entry stays for a second run";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6"));

    MakeDirs(InProduct("plugins"));
    WriteFile(InProduct("plugins\\a.dll"), "payload");
    left = "";
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), &handOver, &left), UninstallResult::Complete);
    EXPECT_EQ(std::string(left), "");
    EXPECT_FALSE(Exists(product_));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// "Make Dir: " records of a folder before its subfolders ("lib" before
// "lib\deep"), as a manifest may list them: every folder goes, and with them
// the product folder.
TEST_F(UninstallRunTest, RecordFoldersGoDeepestFirstWhateverTheirOrder)
{
    MakeDirs(InProduct("lib\\deep\\deeper"));
    MakeDirs(InProduct("doc"));
    WriteFile(InProduct("lib\\deep\\deeper\\x.dll"), "payload");
    WriteFile(InProduct("PtvUnInst.log"),
              "Make Dir: lib\nMake Dir: doc\nMake Dir: lib\\deep\nMake Dir: lib\\deep\\deeper\n"
              "File Copy: lib\\deep\\deeper\\x.dll\n");
    EXPECT_EQ(RunUninstall(ProductArg().c_str()), UninstallResult::Complete);
    EXPECT_FALSE(Exists(product_)) << "it holds " << testing::PrintToString(enginetest::ListTree(product_));
}

// The product on a drive that appeared after the system started (a drive
// letter linked while the prefix's server runs, which Wine's mount manager
// does not know): everything goes.
TEST_F(UninstallRunTest, ProductOnADriveThatAppearedAfterStartUpIsRemoved)
{
    bench::ScopedDriveLink drive;
    product_ = drive / "Pictavo 6";
    MakeDirs(InProduct("plugins"));
    for (const char* f : {"Pictavo6.exe", "plugins\\a.dll"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "Make Dir: plugins\nFile Copy: Pictavo6.exe\nFile Copy: plugins\\*.dll\n");
    // The run's account of each item, shown when something stays.
    const std::string log = root_ / "diagnostics.log";
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    CString left;
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Complete)
        << left.GetString() << "\n" << bench::ReadFile(log).value_or("");
    EXPECT_EQ(bench::ListDir(drive.Root()), std::vector<std::string>{});
}

// An earlier version placed files that the newer manifest no longer names;
// its list of placed files still does. They go, and so do the folders that
// this empties; the user's file, the settings file taken from beside the
// package and what is on no list stay.
TEST_F(UninstallRunTest, FilesOnTheListOfPlacedFilesGoAlsoWhenNoRecordNamesThem)
{
    MakeDirs(InProduct("old\\deeper"));
    for (const char* f : {"Pictavo6.exe", "old\\deeper\\gone.dll", "old.dll", "Pictavo6.ini", "notes.txt"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
    WriteFile(InProduct("PtvUnInst.lst"),
              "Pictavo6.exe\r\nold/deeper/gone.dll\r\nOLD.DLL\r\nPictavo6.ini\r\nPtvUnInst.log\r\n");

    CString left;
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Complete) << left.GetString();
    EXPECT_EQ(enginetest::ListTree(product_), (Tree{"notes.txt", "Pictavo6.ini"}));
}

// An uninstall before the restart that completes an upgrade: the upgrade
// staged the new product as "Pictavo6.exe.new" with a rename onto the file
// in use, and moved an old uninstaller aside for deletion. The rename is
// cancelled and the staged file goes; the folder goes at the restart after
// the file moved aside, and after the restart nothing of the product is
// back.
TEST_F(UninstallRunTest, RenamesThatWouldPutTheProductBackAreCancelled)
{
    for (const char* f : {"Pictavo6.exe", "Pictavo6.exe.new", "PtvUnInst.exe.del1"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
    ScheduleRenameAtRestart(InProduct("Pictavo6.exe.new").c_str(), InProduct("Pictavo6.exe").c_str());
    ScheduleDeleteAtRestart(InProduct("PtvUnInst.exe.del1").c_str());

    EXPECT_EQ(RunUninstall(ProductArg().c_str()), UninstallResult::RestartNeeded);

    std::vector<std::pair<std::string, std::string>> pending;
    for (const bench::PendingRename& r : bench::PendingRenames())
        if (_strnicmp(r.source.c_str(), product_.c_str(), product_.size()) == 0)
            pending.push_back({r.source, r.target});
    EXPECT_EQ(pending, (std::vector<std::pair<std::string, std::string>>{{InProduct("PtvUnInst.exe.del1"), ""},
                                                                         {product_, ""}}));
    EXPECT_EQ(bench::ListDir(product_), std::vector<std::string>{"PtvUnInst.exe.del1"});
    bench::RestartPrefix();
    EXPECT_FALSE(Exists(product_));
}
