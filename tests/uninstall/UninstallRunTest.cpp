// The uninstall run in the test process, against the prefix's real
// registry and files. The shell folders of all users, of the current user
// and of the default profile (HKEY_USERS\.Default) are pointed at folders
// of the test for its length; the product's keys are taken away first and
// put back afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Texts.h"
#include "common/Diagnostics.h"
#include "common/LogReplay.h"
#include "common/RestartOps.h"
#include "install/EngineTest.h"
#include "uninstall/UninstallRun.h"
#include "uninstall/RemovalFaults.h"
#include "win/Handle.h"

using bench::Exists;
using bench::Join;
using bench::MakeDirs;
using bench::RegKeyExists;
using bench::RegSetString;
using bench::ScopedRegKeyRemoved;
using bench::ScopedRegValue;
using bench::WriteFile;

using bench::ScopedReadOnlyKey;

namespace {

using bench::texts::kProductShortcut;
using bench::texts::kReadmeShortcut;
using bench::texts::kUninstallShortcut;

using Tree = std::vector<std::string>;

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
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
        // The machine's application data folder, which holds the setup's
        // journals' folder.
        commonAppData_ = root_ / "ProgramData";
        MakeDirs(commonAppData_);
        for (const char* key : {kShellFolders, kUserShellFolders})
            overrides_.push_back(
                std::make_unique<ScopedRegValue>(HKEY_LOCAL_MACHINE, key, "Common AppData", commonAppData_));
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
    std::string product_, commonAppData_;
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

// The folders that the list of placed files names above the product
// folder (those that the installation made) go after it when they are
// empty, or at the restart after it when it waits for the restart itself.
// A folder above it that the list does not name was there before and
// stays; a folder that the list names elsewhere is not the product's to
// take (the list lies where others may have been able to write).
TEST_F(UninstallRunTest, FoldersTheListNamesAboveTheProductFolderGoAfterIt)
{
    const std::string made = root_ / "Pictavo Apps", elsewhere = root_ / "Elsewhere";
    const struct {
        const char* what;
        bool held;
        UninstallResult result;
        std::vector<std::string> pending;
    } cases[] = {
        {"nothing in use", false, UninstallResult::Complete, {}},
        {"a file in use", true, UninstallResult::RestartNeeded,
         {Join(product_, "Pictavo6.exe"), product_, made}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDirs(product_);
        MakeDirs(elsewhere);
        WriteFile(InProduct("Pictavo6.exe"), "payload");
        WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
        WriteFile(InProduct("PtvUnInst.lst"), "Pictavo6.exe\r\n" + made + "\r\n" + elsewhere + "\r\n");
        win::ScopedFile held;
        if (c.held) {
            held.Reset(CreateFileA(InProduct("Pictavo6.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.IsValid());
        }
        CString left;
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), c.result) << left.GetString();
        held.Reset();

        std::vector<std::string> pending;
        for (const bench::PendingRename& r : bench::PendingRenames())
            if (_strnicmp(r.source.c_str(), made.c_str(), made.size()) == 0)
                pending.push_back(r.source);
        EXPECT_EQ(pending, c.pending) << "in this order: the product folder before the folder above it";
        bench::RestartPrefix();
        EXPECT_FALSE(Exists(made));
        EXPECT_TRUE(Exists(elsewhere));
        EXPECT_TRUE(Exists(root_.Path())) << "there before, and not on the list";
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
// needs (the install log, its list, the uninstaller, the product folder,
// the product's keys and the uninstall entry). The run says Incomplete and names what stays. Once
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
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6", "Path"), product_)
        << "the product's keys stay while something of it does: they name its folder";

    MakeDirs(InProduct("plugins"));
    WriteFile(InProduct("plugins\\a.dll"), "payload");
    left = "";
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), &handOver, &left), UninstallResult::Complete);
    EXPECT_EQ(std::string(left), "");
    EXPECT_FALSE(Exists(product_));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Pictavo 6"));
}

// The setup's journals' folder stays while the product is installed and
// goes with it. A journal left in it (a run that the next start must still
// finish) keeps it, and so does a file that is not a journal; someone
// else's folder in its place (others may write in it) is not the product's
// and stays. One held open by another program goes at the restart.
TEST_F(UninstallRunTest, JournalsFolderGoesWithTheProductUnlessAJournalIsLeftInIt)
{
    const std::string journals = Join(commonAppData_, "Pictavo 6 Setup");
    const std::string log = root_ / "diagnostics.log";
    const char kOwnFolder[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    struct Case {
        const char* what;
        const char* file;    // put into the folder, or null
        bool everyone;       // others may write in it
        bool held;           // open without delete sharing during the run
        UninstallResult result;
        bool stays;
        const char* told;    // in the diagnostics log
    } cases[] = {
        {"empty", nullptr, false, false, UninstallResult::Complete, false, "removed the journals' folder"},
        {"a journal left", "1-0.jnl", false, false, UninstallResult::Complete, true,
         "the journal 1-0.jnl is left in it"},
        {"a file that is no journal", "notes.txt", false, false, UninstallResult::Complete, true,
         "it holds what is not the product's"},
        {"someone else's", nullptr, true, false, UninstallResult::Complete, true, "not the setup's own"},
        {"held open", nullptr, false, true, UninstallResult::RestartNeeded, true, "goes at the restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDirs(product_);
        WriteFile(InProduct("Pictavo6.exe"), "payload");
        WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
        // Made as the setup makes it, or open to everyone (as a user who
        // made it first would leave it).
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnFolder, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
        ASSERT_TRUE(CreateDirectoryA(journals.c_str(), &sa));
        LocalFree(sd);
        if (c.everyone) {
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                             &sd, nullptr));
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
            ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(journals.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
                      static_cast<DWORD>(ERROR_SUCCESS));
            LocalFree(sd);
        }
        if (c.file)
            WriteFile(Join(journals, c.file), "PTVJOURNAL\t1\n");
        win::ScopedFile held;
        if (c.held)
            held.Reset(CreateFileA(journals.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_EQ(held.IsValid(), c.held);
        ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
        CString left;
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), c.result) << left.GetString();
        CloseDiagnosticsLog();
        held.Reset();
        EXPECT_FALSE(Exists(product_));
        EXPECT_EQ(Exists(journals), c.stays);
        if (c.file) {
            EXPECT_TRUE(Exists(Join(journals, c.file)));
        }
        const std::string told = bench::ReadFile(log).value_or("");
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        if (c.held) {
            bool pending = false;
            for (const bench::PendingRename& p : bench::PendingRenames())
                pending = pending || (_stricmp(p.source.c_str(), journals.c_str()) == 0 && p.target.empty());
            EXPECT_TRUE(pending) << "its deletion waits for the restart";
            CancelAtRestart(journals.c_str(), nullptr);
        }
        bench::RemoveTree(journals);
        DeleteFileA(log.c_str());
    }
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

// A file type of the product whose key may not be written (another
// user's rights): it still names the product, so the run ends incomplete,
// naming the key, and keeps the entry; the other types are given back.
// Once the key may be written, a second run gives it back too.
TEST_F(UninstallRunTest, FileTypeThatCannotBeGivenBackIsLeftAndNamed)
{
    const char kEntry[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6";
    WriteFile(InProduct("Pictavo6.exe"), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
    RegSetString(HKEY_LOCAL_MACHINE, kEntry, "UninstallString", InProduct("PtvUnInst.exe"));
    for (const char* type : {".png", ".jpg"}) {
        RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\" + type, "Application", InProduct("Pictavo6.exe"));
        RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\" + type, "PictavoOld", "viewer.exe");
    }
    const std::string jpg = std::string(kFileExts) + "\\.jpg";
    CString left;
    {
        ScopedReadOnlyKey denied(HKEY_CURRENT_USER, jpg);
        HKEY probe = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, jpg.c_str(), 0, KEY_SET_VALUE, &probe), ERROR_ACCESS_DENIED)
            << "the key must be closed to writing, or the test shows nothing";
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Incomplete);
    }
    EXPECT_NE(std::string(left).find("HKEY_CURRENT_USER\\" + jpg), std::string::npos) << left.GetString();
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, jpg, "Application"), InProduct("Pictavo6.exe"));
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.png", "Application"),
              "viewer.exe");
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kEntry)) << "the entry stays for a second run";

    left = "";
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Complete) << left.GetString();
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, jpg, "Application"), "viewer.exe");
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kEntry));
    EXPECT_FALSE(Exists(product_));
}

// A deletion at the restart in the product folder (an upgrade's file moved
// aside) that the run took off the list and could not put back: the file is
// not forgotten but deleted now, and the failure is told.
TEST_F(UninstallRunTest, DeletionThatCannotBePutBackOnTheRestartListIsDoneNow)
{
    for (const char* f : {"Pictavo6.exe", "Pictavo6.exe.new", "PtvUnInst.exe.del1"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
    ScheduleRenameAtRestart(InProduct("Pictavo6.exe.new").c_str(), InProduct("Pictavo6.exe").c_str());
    ScheduleDeleteAtRestart(InProduct("PtvUnInst.exe.del1").c_str());
    const std::string log = root_ / "diagnostics.log";
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    // The removal operations: the staged file's deletion, then the put-back
    // of the deletion at the restart, which fails as a denied list would.
    FailRemovalOperation(2, ERROR_ACCESS_DENIED);
    CString left;
    const UninstallResult result = RunUninstall(ProductArg().c_str(), nullptr, &left);
    FailRemovalOperation(0, 0);
    CloseDiagnosticsLog();
    const std::string told = bench::ReadFile(log).value_or("");
    EXPECT_NE(told.find("putting back on the restart list the deletion of: " + InProduct("PtvUnInst.exe.del1")),
              std::string::npos)
        << told;
    EXPECT_EQ(result, UninstallResult::Complete) << left.GetString() << "\n" << told;
    EXPECT_FALSE(Exists(product_));
    for (const bench::PendingRename& r : bench::PendingRenames())
        EXPECT_NE(_strnicmp(r.source.c_str(), product_.c_str(), product_.size()), 0) << r.source << " is pending";
}

namespace {

const char kUninstallEntry[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6";
const char kAppPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe";
const char kSettingsKey[] = "SOFTWARE\\Quorvane\\Pictavo 6";

// The uninstall run as a child process (UninstallRunEnded.DISABLED_...) is
// told where the product lies and before which removal operation it ends.
const char kEndBeforeVar[] = "PTV_TEST_END_BEFORE";
const char kEndedProductVar[] = "PTV_TEST_ENDED_PRODUCT";
const DWORD kEndedCode = 77;

// The uninstall's removal operations made to fail one at a time: a small
// installation (files in the product folder and a subfolder, the
// uninstaller, the list of placed files, a group with two shortcuts, a
// desktop shortcut, settings in both hives, the uninstall entry and the
// application path) is uninstalled with its n-th removal operation failing,
// for n = 1, 2, ... until a run meets no fault.
class UninstallFaultTest : public UninstallRunTest {
protected:
    std::string Group() const { return Join(user_.programs, "Pictavo 6"); }
    std::string Desktop() const { return Join(common_.desktop, kProductShortcut); }

    void Install()
    {
        MakeDirs(InProduct("plugins"));
        for (const char* f : {"Pictavo6.exe", "plugins\\a.dll", "PtvUnInst.exe"})
            WriteFile(InProduct(f), "payload");
        MakeDirs(Group());
        WriteFile(Join(Group(), kProductShortcut), "lnk");
        WriteFile(Join(Group(), kUninstallShortcut), "lnk");
        WriteFile(Desktop(), "lnk");
        WriteFile(InProduct("PtvUnInst.log"),
                  "Make Dir: plugins\nFile Copy: Pictavo6.exe\nFile Copy: setup.exe > PtvUnInst.exe\n"
                  "File Copy: plugins\\*.dll\n\nMade Dir: " + Group() + "\n"
                  "Shell Link: " + Join(Group(), kProductShortcut) + "\n"
                  "Shell Link: " + Join(Group(), kUninstallShortcut) + "\n");
        WriteFile(InProduct("PtvUnInst.lst"), "Pictavo6.exe\r\nplugins/a.dll\r\nPtvUnInst.exe\r\nPtvUnInst.log\r\n");
        RegSetString(HKEY_LOCAL_MACHINE, kSettingsKey, "Path", product_);
        RegSetString(HKEY_CURRENT_USER, std::string(kSettingsKey) + "\\Recent", "File1", "a.png");
        RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
        RegSetString(HKEY_LOCAL_MACHINE, kAppPath, "", InProduct("Pictavo6.exe"));
    }

    // What of the installation is still there: files and folders by their
    // paths, keys by their names.
    Tree Remains() const
    {
        Tree remains;
        if (Exists(product_)) {
            remains.push_back(product_);
            for (const std::string& p : enginetest::ListTree(product_))
                remains.push_back(InProduct(p));
        }
        for (const std::string& p : {Group(), Join(Group(), kProductShortcut), Join(Group(), kUninstallShortcut), Desktop()})
            if (Exists(p))
                remains.push_back(p);
        const std::pair<HKEY, const char*> keys[] = {{HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane"},
                                                     {HKEY_CURRENT_USER, "SOFTWARE\\Quorvane"},
                                                     {HKEY_LOCAL_MACHINE, kUninstallEntry},
                                                     {HKEY_LOCAL_MACHINE, kAppPath}};
        for (const auto& key : keys)
            if (RegKeyExists(key.first, key.second))
                remains.push_back(std::string(key.first == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") + key.second);
        for (const std::string& p : {user_.programs, common_.desktop})
            EXPECT_TRUE(Exists(Join(p, "Other.lnk"))) << "another program's shortcut must stay in " << p;
        return remains;
    }

    // The deletions at the restart of what lies in the test's folder.
    std::vector<std::string> PendingDeletions() const
    {
        std::vector<std::string> pending;
        for (const bench::PendingRename& r : bench::PendingRenames())
            if (_strnicmp(r.source.c_str(), root_.Path().c_str(), root_.Path().size()) == 0 && r.target.empty())
                pending.push_back(r.source);
        return pending;
    }

    // One uninstall with the n-th removal operation failing with the error
    // (0: a deletion reported done and not carried out): what it tells
    // must be what became of the installation, and what it leaves a second
    // run, or the restart, removes. A file held all along is held without
    // sharing, or with every sharing (its deletion then waits for its
    // holder). False once the run met no fault.
    bool UninstallWithFault(int n, DWORD error, const char* pszHeld, bool bHeldSharing)
    {
        Install();
        const DWORD sharing = bHeldSharing ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
        HANDLE held = pszHeld ? CreateFileA(InProduct(pszHeld).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr)
                              : INVALID_HANDLE_VALUE;
        EXPECT_EQ(pszHeld != nullptr, held != INVALID_HANDLE_VALUE);
        UninstallerHandOver handOver;
        handOver.pszName = "PtvUnInst.exe";
        CString left;
        if (error)
            FailRemovalOperation(n, error);
        else
            AcceptRemovalDeletionOnly(n);
        const UninstallResult result = RunUninstall(ProductArg().c_str(), &handOver, &left);
        const bool faulted = RemovalOperationsSoFar() >= n;
        FailRemovalOperation(0, 0);
        // What the message names as left is there, looked at before the
        // holder closes (a file whose deletion waits for it goes then).
        const std::string names(left);
        std::vector<std::string> namedAndGone;
        for (size_t start = 0; start < names.size();) {
            size_t end = names.find('\n', start);
            if (end == std::string::npos)
                end = names.size();
            const std::string name = names.substr(start, end - start);
            if (name.compare(0, root_.Path().size(), root_.Path()) == 0 && !Exists(name))
                namedAndGone.push_back(name);
            start = end + 1;
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        const Tree remains = Remains();
        const std::vector<std::string> pending = PendingDeletions();
        SCOPED_TRACE(testing::Message() << "fault at removal operation " << n << "; left: " << left.GetString()
                                        << "\nremains: " << testing::PrintToString(remains));

        switch (result) {
        case UninstallResult::Complete:
            EXPECT_EQ(remains, Tree{});
            EXPECT_EQ(std::string(left), "");
            break;
        case UninstallResult::RestartNeeded:
            // Everything that stays goes at the restart; no key stays.
            for (const std::string& item : remains) {
                const std::string path = item.back() == '\\' ? item.substr(0, item.size() - 1) : item;
                bool scheduled = false;
                for (const std::string& p : pending)
                    scheduled = scheduled || _stricmp(p.c_str(), path.c_str()) == 0;
                EXPECT_TRUE(scheduled) << item << " stays after 3010 and is not to be deleted at the restart";
            }
            EXPECT_EQ(std::string(left), "");
            bench::RestartPrefix();
            EXPECT_EQ(Remains(), Tree{}) << "after the restart";
            break;
        case UninstallResult::Incomplete: {
            EXPECT_EQ(UninstallExitCode(result), 1603);
            EXPECT_NE(std::string(left), "") << "1603 must name what remains";
            EXPECT_NE(remains, Tree{}) << "1603, and nothing remains";
            // What the message names is there. Only the product folder and
            // the entry go after the uninstaller: when nothing else is
            // named, it may be gone.
            EXPECT_EQ(namedAndGone, std::vector<std::string>{}) << "named as left, and gone";
            bool onlyAfterUninstaller = true;
            for (size_t start = 0; start < names.size();) {
                size_t end = names.find('\n', start);
                if (end == std::string::npos)
                    end = names.size();
                const std::string name = names.substr(start, end - start);
                onlyAfterUninstaller = onlyAfterUninstaller &&
                                       (name == product_ || name == std::string("HKEY_LOCAL_MACHINE\\") + kUninstallEntry);
                start = end + 1;
            }
            EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry)) << "the entry stays for a second run";
            if (!onlyAfterUninstaller) {
                EXPECT_TRUE(Exists(InProduct("PtvUnInst.exe"))) << "the uninstaller stays for a second run";
            }
            SecondRun();
            break;
        }
        }
        // What a check above found wrong must not reach the next run.
        bench::RemoveTree(product_);
        bench::RemoveTree(Group());
        bench::RemoveTree(Desktop());
        CRestartOpList stale;
        TakePendingAtRestart(root_.Path().c_str(), &stale);
        return faulted;
    }

    // The uninstall run again, with no fault: it finishes the job, or
    // leaves the rest to the restart, which does.
    void SecondRun()
    {
        UninstallerHandOver handOver;
        handOver.pszName = "PtvUnInst.exe";
        CString left;
        const UninstallResult again = RunUninstall(ProductArg().c_str(), &handOver, &left);
        EXPECT_NE(again, UninstallResult::Incomplete) << "the second run: " << left.GetString();
        if (again == UninstallResult::RestartNeeded)
            bench::RestartPrefix();
        EXPECT_EQ(Remains(), Tree{}) << "after the second run";
    }
};

}  // namespace

// Each removal operation fails in turn: for an error that leaves the item
// (1603, a second run finishes), for one that the restart takes (3010, the
// restart finishes), with a file held open all along, so that the
// scheduling at the restart is among the operations that fail, with a file
// held open with delete sharing all along (its deletion waits for the
// holder: 3010 at best), and as a deletion that the system accepts and does
// not carry out (each in turn: 1603, a second run finishes).
TEST_F(UninstallFaultTest, EveryRemovalOperationThatFailsIsToldAndFinishedLater)
{
    struct Case {
        const char* what;
        DWORD error;   // 0: the deletion is accepted and not carried out
        const char* held;
        bool heldSharing;
    };
    const Case cases[] = {
        {"an item that cannot be reached", ERROR_CANT_RESOLVE_FILENAME, nullptr, false},
        {"access denied", ERROR_ACCESS_DENIED, nullptr, false},
        {"an item that cannot be reached, a file in use", ERROR_CANT_RESOLVE_FILENAME, "plugins\\a.dll", false},
        {"an item that cannot be reached, a file held with delete sharing", ERROR_CANT_RESOLVE_FILENAME,
         "plugins\\a.dll", true},
        {"a deletion accepted and not carried out", 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int n = 1;
        while (UninstallWithFault(n, c.error, c.held, c.heldSharing) && !HasFatalFailure()) {
            ++n;
            ASSERT_LT(n, 200) << "the uninstall never ends without meeting the fault";
        }
        EXPECT_GT(n, 10) << "the sweep met too few removal operations to be one";
    }
}

// The uninstall's process ends at once before its first, a middle and its
// last removal operation (a killed uninstall): the entry stays while
// anything does, and the next run removes everything.
TEST_F(UninstallFaultTest, UninstallEndedBeforeAnOperationIsFinishedByTheNextRun)
{
    // How many operations an uninstall without fault makes.
    Install();
    UninstallerHandOver handOver;
    handOver.pszName = "PtvUnInst.exe";
    FailRemovalOperation(0, 0);
    ASSERT_EQ(RunUninstall(ProductArg().c_str(), &handOver), UninstallResult::Complete);
    const int operations = RemovalOperationsSoFar();
    ASSERT_GT(operations, 10);

    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    for (int n : {1, operations / 2, operations}) {
        SCOPED_TRACE(testing::Message() << "ended before removal operation " << n << " of " << operations);
        Install();
        bench::StartOptions options;
        options.commandLine = bench::CommandLine(
            exe, {"--gtest_filter=UninstallRunEnded.DISABLED_UninstallEndsBeforeTheOperation",
                  "--gtest_also_run_disabled_tests"});
        options.env.push_back({kEndBeforeVar, std::to_string(n)});
        options.env.push_back({kEndedProductVar, ProductArg()});
        EXPECT_EQ(bench::Process::Start(exe, options).WaitExit(120000), kEndedCode)
            << "the uninstall did not end where it was told (its output is above)";
        const Tree remains = Remains();
        EXPECT_NE(remains, Tree{}) << "ended before an operation, and nothing remains";
        EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry)) << "the entry must stay while anything does";
        if (n < operations) {
            EXPECT_TRUE(Exists(InProduct("PtvUnInst.exe"))) << "the uninstaller goes after all the rest";
        }
        SecondRun();
        bench::RemoveTree(product_);
    }
}

// The uninstall of the test above, run in a process of its own.
TEST(UninstallRunEnded, DISABLED_UninstallEndsBeforeTheOperation)
{
    const char* n = getenv(kEndBeforeVar);
    const char* product = getenv(kEndedProductVar);
    ASSERT_TRUE(n && product) << "run by UninstallFaultTest only";
    UninstallerHandOver handOver;
    handOver.pszName = "PtvUnInst.exe";
    EndBeforeRemovalOperation(atoi(n), kEndedCode);
    RunUninstall(product, &handOver);
}

namespace {

// The diagnostics log of a run, read once it is closed.
class ToldLog {
public:
    explicit ToldLog(const std::string& path) : path_(path) { EXPECT_TRUE(OpenDiagnosticsLog(path_.c_str())); }
    ~ToldLog() { CloseDiagnosticsLog(); }
    std::string Read()
    {
        CloseDiagnosticsLog();
        return bench::ReadFile(path_).value_or("");
    }

private:
    std::string path_;
};

}  // namespace

// An installation made before device names were refused, whose groups and
// folder records name devices (a group NUL, a group CON, "Make Dir: COM1",
// a file record "nul.txt"): nothing was ever made there, so nothing is
// removed there, each is logged, and with everything else gone the run is
// complete and the entry goes.
TEST_F(UninstallRunTest, RecordsThatNameADeviceHaveNothingToRemove)
{
    const std::string nulGroup = Join(user_.programs, "NUL"), conGroup = Join(common_.programs, "CON");
    MakeDirs(InProduct("lib"));
    WriteFile(InProduct("Pictavo6.exe"), "payload");
    WriteFile(InProduct("PtvUnInst.log"),
              "Make Dir: lib\nMake Dir: COM1\nMake Dir: lib\\AUX.dir\nFile Copy: Pictavo6.exe\nFile Copy: nul.txt\n\n"
              "Made Dir: " + nulGroup + "\nShell Link: " + Join(nulGroup, kProductShortcut) + "\n"
              "Made Dir: " + conGroup + "\nShell Link: " + Join(conGroup, kUninstallShortcut) + "\n");
    RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
    ToldLog log(root_ / "diagnostics.log");
    CString left;
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Complete) << left.GetString();
    const std::string told = log.Read();
    EXPECT_FALSE(Exists(product_)) << told;
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    for (const std::string& item : {nulGroup, Join(nulGroup, kProductShortcut), conGroup,
                                    Join(conGroup, kUninstallShortcut), InProduct("COM1"), InProduct("lib\\AUX.dir"),
                                    InProduct("nul.txt")})
        EXPECT_NE(told.find("nothing to remove: " + item + " can never name"), std::string::npos) << item << "\n"
                                                                                                 << told;
}

// A product file that another program (a virus scanner, a viewer) holds
// open with read, write and delete sharing: its deletion is accepted, but
// its name stays until that program closes it. It is not counted as
// removed: it and the product folder go at the restart (3010), and the
// folder is not taken for one that holds what is not the product's. Once
// the program closes the file, the file is gone; after the restart, the
// folder too.
TEST_F(UninstallRunTest, FileHeldWithDeleteSharingGoesAtTheRestartWithTheFolder)
{
    for (const char* f : {"Pictavo6.exe", "readme.txt"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\nFile Copy: readme.txt\n");
    RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
    win::ScopedFile holder(CreateFileA(InProduct("readme.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    ASSERT_TRUE(holder.IsValid());
    ToldLog log(root_ / "diagnostics.log");
    CString left;
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::RestartNeeded)
        << left.GetString();
    const std::string told = log.Read();
    EXPECT_EQ(told.find("it holds what is not the product's"), std::string::npos) << told;
    EXPECT_NE(told.find(InProduct("readme.txt") + " goes when that program closes it"), std::string::npos) << told;
    EXPECT_EQ(bench::ListDir(product_), std::vector<std::string>{"readme.txt"});
    std::vector<std::string> pending;
    for (const bench::PendingRename& r : bench::PendingRenames())
        if (_strnicmp(r.source.c_str(), product_.c_str(), product_.size()) == 0 && r.target.empty())
            pending.push_back(r.source);
    EXPECT_EQ(pending, (std::vector<std::string>{InProduct("readme.txt"), product_}));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));

    holder.Reset();
    EXPECT_FALSE(Exists(InProduct("readme.txt"))) << "the file goes when its holder closes it";
    bench::RestartPrefix();
    EXPECT_FALSE(Exists(product_));
}

// A product on a drive that is read-only now: the system accepts each
// deletion and carries none out. Nothing counts as removed: the run is
// incomplete, names the files, and keeps the uninstaller, the product's
// keys and the uninstall entry; the log says what happened. Once the drive
// is writable again, a second run removes everything.
TEST_F(UninstallRunTest, DeletionsThatTheSystemAcceptsAndDoesNotCarryOutLeaveTheProduct)
{
    bench::ScopedSmallDrive drive(1024);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    product_ = drive / "Pictavo 6";
    MakeDirs(product_);
    for (const char* f : {"Pictavo6.exe", "readme.txt", "PtvUnInst.exe"})
        WriteFile(InProduct(f), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\nFile Copy: readme.txt\n");
    RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
    RegSetString(HKEY_LOCAL_MACHINE, kSettingsKey, "Path", product_);
    drive.SetReadOnly(true);
    UninstallerHandOver handOver;
    handOver.pszName = "PtvUnInst.exe";
    CString left;
    {
        ToldLog log(root_ / "diagnostics.log");
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), &handOver, &left), UninstallResult::Incomplete);
        const std::string told = log.Read();
        EXPECT_NE(told.find("the system accepted the deletion of " + InProduct("Pictavo6.exe") +
                            ", and it is still there"),
                  std::string::npos)
            << told;
    }
    EXPECT_NE(std::string(left).find(InProduct("Pictavo6.exe")), std::string::npos) << left.GetString();
    EXPECT_NE(std::string(left).find(InProduct("readme.txt")), std::string::npos) << left.GetString();
    EXPECT_TRUE(bench::IsFile(InProduct("PtvUnInst.exe")));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "Path"), product_);

    drive.SetReadOnly(false);
    left = "";
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), &handOver, &left), UninstallResult::Complete) << left.GetString();
    EXPECT_EQ(bench::ListDir(drive.Root()), std::vector<std::string>{});
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));
}

// A product on a drive that has gone away (a drive link whose folder is
// gone: a removed disk, a lost share): "not found" there is no proof that
// anything is gone. The run is incomplete, says which drive is missing, and
// keeps the product's keys and the entry; once the drive is back, a second
// run removes everything.
TEST_F(UninstallRunTest, ProductOnADriveThatIsNotThereIsLeftUntilItComesBack)
{
    bench::ScopedDriveLink drive;
    product_ = drive / "Pictavo 6";
    MakeDirs(product_);
    WriteFile(InProduct("Pictavo6.exe"), "payload");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
    RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
    RegSetString(HKEY_LOCAL_MACHINE, kSettingsKey, "Path", product_);
    drive.TakeAway();
    CString left;
    {
        ToldLog log(root_ / "diagnostics.log");
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Incomplete);
        const std::string told = log.Read();
        EXPECT_NE(told.find("the drive or folder " + drive.Root() + " is not there"), std::string::npos) << told;
    }
    EXPECT_NE(std::string(left).find(product_), std::string::npos) << left.GetString();
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));

    drive.BringBack();
    left = "";
    EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, &left), UninstallResult::Complete) << left.GetString();
    EXPECT_EQ(bench::ListDir(drive.Root()), std::vector<std::string>{});
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
}

namespace {

// What the uninstall told its progress window.
class RecordedProgress : public CRemovalObserver {
public:
    std::vector<ULONGLONG> begins;   // the counts given
    std::vector<std::string> done;   // the items done, in order ("" for a step without a path)
    int ends = 0;
    bool doneBeforeBegin = false;

    void OnRemovalBegins(ULONGLONG ullItems) override { begins.push_back(ullItems); }
    void OnItemDone(const char* pszItem) override
    {
        doneBeforeBegin = doneBeforeBegin || begins.empty();
        done.push_back(pszItem ? pszItem : "");
    }
    void OnLongStep(const char*) override {}
    void WhileWaiting() override {}
    void OnRemovalEnds() override { ++ends; }

    bool Named(const std::string& item) const
    {
        for (const std::string& d : done)
            if (_stricmp(d.c_str(), item.c_str()) == 0)
                return true;
        return false;
    }
};

}  // namespace

// The window's bar stands for the share of the items done, so the count
// made before the removal must be the number of items that the removal
// then reports, whatever the logs hold: a fresh installation, an upgraded
// one with a legacy log and a list of placed files that names files no
// record does (one in another letter case, one with slashes), records that
// delete, overwrite, name the same file twice or nothing that is there, a
// folder record whose folder is gone, a file in use (left to the restart),
// a folder reached through a link (left), another installation registered
// elsewhere. Each run also ends as before.
TEST_F(UninstallRunTest, CountBeforehandIsTheNumberOfItemsTheRemovalReports)
{
    const std::string group = Join(user_.programs, "Tools\\Pictavo Custom");
    const std::string elsewhere = root_ / "elsewhere";
    const std::string other = root_ / "Other Pictavo";
    const struct Case {
        const char* what;
        std::function<void()> plant;
        UninstallResult result;
        std::vector<std::string> named;   // items among those reported
    } cases[] = {
        {"a fresh installation with groups, shortcuts and default items",
         [&] {
             MakeDirs(InProduct("plugins"));
             for (const char* f : {"Pictavo6.exe", "readme.txt", "PtvUnInst.exe", "plugins\\a.dll", "plugins\\b.dll"})
                 WriteFile(InProduct(f), "payload");
             MakeDirs(group);
             WriteFile(Join(group, kProductShortcut), "lnk");
             WriteFile(InProduct("PtvUnInst.log"),
                       "Make Dir: plugins\nFile Copy: Pictavo6.exe\nFile Copy: setup.exe > PtvUnInst.exe\n"
                       "File Copy: plugins\\*.dll\nFile Copy: readme.txt\n\nMade Dir: " + group + "\nShell Link: " +
                           Join(group, kProductShortcut) + "\n");
             PlantDefaultItems(common_);
             PlantDefaultItems(user_);
             RegSetString(HKEY_LOCAL_MACHINE, kSettingsKey, "Path", product_);
             RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
         },
         UninstallResult::Complete,
         {InProduct("plugins\\b.dll"), InProduct("plugins"), Join(group, kProductShortcut), group,
          Join(user_.programs, "Pictavo 6"), InProduct("PtvUnInst.exe"), product_}},
        {"an upgraded installation: a legacy log and a list of placed files",
         [&] {
             MakeDirs(InProduct("old\\deeper"));
             for (const char* f : {"Pictavo6.exe", "old\\deeper\\gone.dll", "old.dll", "Pictavo6.ini", "legacy.dll",
                                   "notes.txt", "PtvUnInst.exe"})
                 WriteFile(InProduct(f), "payload");
             WriteFile(InProduct("install.log"), "File Copy: legacy.dll\nFile Copy: Pictavo6.exe\n");
             WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\nFile Copy: setup.exe > PtvUnInst.exe\n"
                                                   "File Copy: notes.txt\n");
             WriteFile(InProduct("PtvUnInst.lst"), "Pictavo6.exe\r\nold/deeper/gone.dll\r\nOLD.DLL\r\nPictavo6.ini\r\n"
                                                   "PICTAVO6.EXE\r\nPtvUnInst.exe\r\n");
         },
         UninstallResult::Complete,
         {InProduct("legacy.dll"), InProduct("old.dll")}},
        {"records that delete, overwrite, repeat and name what is gone",
         [&] {
             MakeDirs(InProduct("cache"));
             for (const char* f : {"Pictavo6.exe", "a.tmp", "b.tmp", "settings.dat", "cache\\x.bin"})
                 WriteFile(InProduct(f), "payload");
             WriteFile(InProduct("PtvUnInst.log"),
                       "Make Dir: cache\nMake Dir: gone\nMake Dir: gone\\deeper\nFile Copy: Pictavo6.exe\n"
                       "File Copy: Pictavo6.exe\nFile Copy: missing.dll\nFile Del: *.tmp\nFile Del: a.tmp\n"
                       "File Overwrite: settings.dat\nFile Copy: cache\\*.*\nFile Copy: gone\\*.*\n"
                       "Shell Link: " + Join(user_.desktop, "Gone.lnk") + "\n");
         },
         UninstallResult::Complete,
         {InProduct("b.tmp"), InProduct("settings.dat"), InProduct("cache\\x.bin")}},
        {"a file in use, left to the restart",
         [&] {
             for (const char* f : {"Pictavo6.exe", "Pictavo6.dll"})
                 WriteFile(InProduct(f), "payload");
             WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\nFile Copy: Pictavo6.dll\n");
         },
         UninstallResult::RestartNeeded,
         {InProduct("Pictavo6.dll")}},
        {"a folder reached through a link, left",
         [&] {
             MakeDirs(elsewhere);
             WriteFile(Join(elsewhere, "a.dll"), "someone else's");
             WriteFile(InProduct("Pictavo6.exe"), "payload");
             WriteFile(InProduct("PtvUnInst.log"), "Make Dir: plugins\nFile Copy: Pictavo6.exe\n"
                                                   "File Copy: plugins\\*.dll\n");
         },
         UninstallResult::Incomplete,
         {InProduct("Pictavo6.exe")}},
        {"another installation registered elsewhere",
         [&] {
             MakeDirs(other);
             WriteFile(Join(other, "PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
             RegSetString(HKEY_LOCAL_MACHINE, kSettingsKey, "Path", other);
             WriteFile(InProduct("Pictavo6.exe"), "payload");
             WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
             PlantDefaultItems(user_);
         },
         UninstallResult::Complete,
         {InProduct("Pictavo6.exe")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDirs(product_);
        c.plant();
        win::ScopedFile held;
        if (c.result == UninstallResult::RestartNeeded) {
            held.Reset(CreateFileA(InProduct("Pictavo6.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.IsValid());
        }
        std::unique_ptr<bench::FolderLink> link;
        if (c.result == UninstallResult::Incomplete)
            link = std::make_unique<bench::FolderLink>(InProduct("plugins"), elsewhere);
        UninstallerHandOver handOver;
        handOver.pszName = "PtvUnInst.exe";
        RecordedProgress progress;
        CString left;
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), &handOver, &left, &progress), c.result) << left.GetString();

        ASSERT_EQ(progress.begins.size(), 1u);
        EXPECT_FALSE(progress.doneBeforeBegin);
        EXPECT_EQ(progress.ends, 1);
        EXPECT_GT(progress.begins[0], 0u) << "counted";
        EXPECT_EQ(progress.done.size(), progress.begins[0]) << "reported as many items as were counted";
        for (const std::string& item : c.named)
            EXPECT_TRUE(progress.Named(item)) << item << " is named as it is done";

        // Whatever stays goes before the next case.
        link.reset();
        held.Reset();
        bench::RemoveTree(product_);
        bench::RemoveTree(other);
        bench::RemoveTree(elsewhere);
        bench::RegDeleteTree(HKEY_LOCAL_MACHINE, kSettingsKey);
        bench::RegDeleteTree(HKEY_LOCAL_MACHINE, kUninstallEntry);
        if (c.result == UninstallResult::RestartNeeded)
            bench::RestartPrefix();
    }
}

// An install log that is there and cannot be read: the items cannot be
// counted, so the window is told none (it shows a bar that runs, not a
// share), the diagnostics log says why, and the items are still named.
TEST_F(UninstallRunTest, UnreadableLogLeavesTheItemsUncountedAndSaysWhy)
{
    WriteFile(InProduct("Pictavo6.exe"), "payload");
    WriteFile(InProduct("install.log"), "File Copy: Pictavo6.exe\n");
    WriteFile(InProduct("PtvUnInst.log"), "File Copy: Pictavo6.exe\n");
    win::ScopedFile held(CreateFileA(InProduct("install.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    RecordedProgress progress;
    std::string told;
    {
        ToldLog log(root_ / "diagnostics.log");
        RunUninstall(ProductArg().c_str(), nullptr, nullptr, &progress);
        told = log.Read();
    }
    EXPECT_EQ(progress.begins, std::vector<ULONGLONG>{0});
    EXPECT_TRUE(progress.Named(InProduct("Pictavo6.exe")));
    EXPECT_EQ(progress.ends, 1);
    EXPECT_NE(told.find("reading the install log to count what the uninstall removes"), std::string::npos) << told;
    EXPECT_NE(told.find(InProduct("install.log")), std::string::npos) << told;
}

namespace {

// The lines of a diagnostics log without their time and process, but for
// those that hold the text given.
std::vector<std::string> LinesWithout(const std::string& log, const std::string& dropped)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 2;
        const size_t text = line.find("] ");
        if (text != std::string::npos)
            line = line.substr(text + 2);
        if (line.find(dropped) == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

// The count before the removal goes over the same records and so meets
// what the removal logs (records that name a device, a group that a user
// made a link): it logs none of it, so that the log of an uninstall with
// its window is that of one without, but for the line with the count.
TEST_F(UninstallRunTest, CountingBeforehandLogsNothingTwice)
{
    const std::string nulGroup = Join(user_.programs, "NUL"), linked = Join(user_.programs, "Linked");
    const std::string target = root_ / "someone's folder";
    MakeDirs(target);
    WriteFile(Join(target, "keep.txt"), "someone else's");
    bench::FolderLink link(linked, target);
    std::vector<std::string> logs[2];
    for (int withWindow = 0; withWindow < 2; ++withWindow) {
        SCOPED_TRACE(withWindow ? "with the window" : "without");
        MakeDirs(InProduct("lib"));
        WriteFile(InProduct("Pictavo6.exe"), "payload");
        WriteFile(InProduct("PtvUnInst.log"),
                  "Make Dir: lib\nMake Dir: COM1\nFile Copy: Pictavo6.exe\nFile Copy: nul.txt\nFile Copy: gone.dll\n\n"
                  "Made Dir: " + nulGroup + "\nShell Link: " + Join(nulGroup, kProductShortcut) + "\n"
                  "Made Dir: " + linked + "\n");
        RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", InProduct("PtvUnInst.exe"));
        RecordedProgress progress;
        ToldLog log(root_ / ("diagnostics" + std::to_string(withWindow) + ".log"));
        EXPECT_EQ(RunUninstall(ProductArg().c_str(), nullptr, nullptr, withWindow ? &progress : nullptr),
                  UninstallResult::Complete);
        const std::string told = log.Read();
        EXPECT_EQ(told.find("the uninstall goes through ") != std::string::npos, withWindow == 1) << told;
        logs[withWindow] = LinesWithout(told, "the uninstall goes through ");
    }
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_NE(logs[0], std::vector<std::string>{});
    EXPECT_EQ(bench::ListDir(target), std::vector<std::string>{"keep.txt"});
}
