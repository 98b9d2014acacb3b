// What an uninstall may remove, as users and administrators meet it: the
// real setup.exe installs from a package, the installed PtvUnInst.exe
// removes through the uninstall entry (or from a folder of its own), and
// the test looks at what is left: files the user made stay, a copy left in
// another folder touches only its own folder, and an uninstall that was
// killed half-way can be started again from its entry.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/Wait.h"
#include "install/EngineTest.h"
#include "wholeprogram/Machine.h"

using bench::Exists;
using bench::Join;

namespace {

using bench::texts::kProductShortcut;

using Tree = std::vector<std::string>;

std::string Value(HKEY root, const std::string& key, const std::string& name)
{
    return bench::RegReadString(root, key, name).value_or("<missing>");
}

// The folders above the product folder that the list of placed files
// names (its full paths), sorted.
std::vector<std::string> FoldersListedAbove(const std::string& dir)
{
    std::vector<std::string> folders;
    for (const std::string& line : whole::LogLines(Join(dir, "PtvUnInst.lst")))
        if (line.size() > 3 && line[1] == ':' && line[2] == '\\')
            folders.push_back(line);
    std::sort(folders.begin(), folders.end());
    return folders;
}

class Removal : public ::testing::Test {
protected:
    void SetUp() override { whole::MakePackage(package_); }
    // The clean-up copies' files go at the restart; so does whatever else a
    // scenario left pending.
    void TearDown() override { bench::RestartPrefix(); }

    // A silent installation into dir, as the package starts it.
    void Install(const std::string& dir)
    {
        bench::MakeDirs(dir);
        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir}));
        ASSERT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe")));
    }

    whole::TestMachine m_;
    const std::string package_ = m_ / "package";
};

// A shared folder that holds the user's files already, and a manifest whose
// wildcards find them ("File Copy: *.txt", "File Copy: Samples\*.txt"); the
// user saves more into the product's folders afterwards. The uninstall
// takes what the installation placed and leaves every file of the user's,
// and the folders that hold them. An installation without the list of
// placed files (an earlier version's) keeps the older rule: every match
// goes.
TEST_F(Removal, UninstallLeavesEveryFileTheUserMadeInTheProductsFolders)
{
    bench::WriteFile(Join(package_, "PtvUnInst.log"), std::string(whole::kManifest) + "File Copy: *.txt\r\n");
    const struct {
        const char* what;
        bool earlierVersion;
        Tree left;
    } cases[] = {
        {"with the list", false,
         {"mynotes.txt", "notes saved later.txt", "Samples\\", "Samples\\mine.txt", "Samples\\saved later.txt"}},
        {"an earlier version's installation, without the list", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = m_ / "Shared Tools";
        bench::MakeDirs(Join(dir, "Samples"));
        bench::WriteFile(Join(dir, "mynotes.txt"), "the user's");
        bench::WriteFile(Join(dir, "Samples\\mine.txt"), "the user's");
        Install(dir);
        bench::WriteFile(Join(dir, "notes saved later.txt"), "the user's");
        bench::WriteFile(Join(dir, "Samples\\saved later.txt"), "the user's");
        if (c.earlierVersion) {
            ASSERT_TRUE(DeleteFileA(Join(dir, "PtvUnInst.lst").c_str()));
        }

        whole::RunSilentUninstall();

        EXPECT_EQ(Exists(dir) ? enginetest::ListTree(dir) : Tree{}, c.left);
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        if (!c.left.empty()) {
            EXPECT_EQ(bench::ReadFile(Join(dir, "mynotes.txt")), "the user's");
            EXPECT_EQ(bench::ReadFile(Join(dir, "Samples\\saved later.txt")), "the user's");
        }
        bench::RemoveTree(dir);
    }
}

// After an installation into A and then into B, A is gone. An uninstaller
// left in another folder (here a copy of the installation's folder, as an
// earlier version left them) removes its own folder's files only: the
// registered installation keeps its files, registry entries and shortcuts.
TEST_F(Removal, SecondFolderReplacesTheFirstAndAStaleUninstallerTouchesOnlyItsOwnFolder)
{
    const std::string a = m_ / "Apps\\First", b = m_ / "Apps\\Second", stale = m_ / "Apps\\Stale";
    Install(a);
    Install(b);
    EXPECT_FALSE(Exists(a)) << "the earlier copy must be gone; it holds "
                            << testing::PrintToString(bench::ListDir(a));
    const std::string group = Join(m_.Common().programs, "Pictavo 6");
    EXPECT_EQ(b, Value(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path"));
    EXPECT_EQ(Join(b, "Pictavo6.exe"), bench::ReadShortcut(Join(group, kProductShortcut)).target);

    bench::MakeDirs(stale);
    for (const std::string& rel : enginetest::ListTree(b)) {
        if (rel.back() == '\\')
            bench::MakeDirs(Join(stale, rel));
        else
            ASSERT_TRUE(CopyFileA(Join(b, rel).c_str(), Join(stale, rel).c_str(), FALSE)) << rel;
    }
    const Tree installed = enginetest::ListTree(b);
    const Tree links = bench::ListDir(group);

    bench::StartOptions so;
    so.commandLine = bench::CommandLine(Join(stale, "PtvUnInst.exe"), {"-s"});
    bench::Process uninstaller = bench::Process::Start(Join(stale, "PtvUnInst.exe"), so);
    whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
    EXPECT_EQ(0u, uninstaller.WaitExit());
    whole::WaitGone(copy.pid, "the clean-up copy");

    EXPECT_FALSE(Exists(stale)) << "it holds " << testing::PrintToString(bench::ListDir(stale));
    EXPECT_EQ(enginetest::ListTree(b), installed);
    EXPECT_EQ(bench::ListDir(group), links);
    EXPECT_TRUE(Exists(Join(m_.Common().desktop, kProductShortcut)));
    EXPECT_EQ(b, Value(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path"));
    EXPECT_EQ(Join(b, "Pictavo6.exe"), Value(HKEY_LOCAL_MACHINE, whole::kAppPathKey, ""));
    EXPECT_EQ(std::vector<std::string>{Join(b, "PtvUnInst.exe")},
              whole::SplitCommandLine(Value(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "UninstallString")));
}

// The clean-up copy is killed after it removed the product's files, while
// the uninstaller itself is still held open by another program: the
// uninstall entry and the uninstaller are still there, and the entry's
// command starts the uninstall again, which finishes.
TEST_F(Removal, UninstallKilledHalfwayCanBeStartedAgainFromItsEntry)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    Install(dir);
    const std::string uninstallerPath = Join(dir, "PtvUnInst.exe");

    // The interactive uninstaller ends once the copy has started (a silent
    // one would wait for the copy's end, keeping its own file in use).
    bench::Process uninstaller = whole::StartUninstallEntry();
    bench::Robot r(uninstaller.Pid());
    r.Click(r.WaitMessageBox(bench::texts::kSetupCaption), IDYES);
    whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
    EXPECT_EQ(0u, uninstaller.WaitExit());
    // The copy waits a second before it starts; meanwhile a program opens
    // the uninstaller without letting anyone delete it.
    HANDLE held = CreateFileA(uninstallerPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    bench::WaitUntil([&] { return !Exists(Join(dir, "Pictavo6.exe")); }, "the product's files to go");
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, copy.pid);
    ASSERT_NE(nullptr, process);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, bench::ProcessTimeout());
    CloseHandle(process);
    CloseHandle(held);

    EXPECT_TRUE(bench::IsFile(uninstallerPath));
    EXPECT_EQ(std::vector<std::string>{uninstallerPath},
              whole::SplitCommandLine(Value(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "UninstallString")));

    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir)) << "it holds " << testing::PrintToString(bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kAppPathKey));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kMakerKey));
    EXPECT_FALSE(Exists(Join(m_.Common().programs, "Pictavo 6")));
}

// The uninstaller cannot make its clean-up copy (its temporary folder does
// not exist): nothing is removed, a silent uninstall ends with 1603, and an
// interactive one says why, naming the folder, and ends with 1603 too.
TEST_F(Removal, UninstallWithoutACleanupCopyRemovesNothingAndSaysSo)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    Install(dir);
    const Tree installed = enginetest::ListTree(dir);
    const std::string missingTemp = m_ / "no such temp";
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "interactive");
        const std::string command =
            bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "UninstallString").value_or("");
        bench::StartOptions so;
        so.commandLine = silent ? command + " -s" : command;
        so.env = {{"TMP", missingTemp}, {"TEMP", missingTemp}};
        bench::Process uninstaller = bench::Process::Start(Join(dir, "PtvUnInst.exe"), so);
        if (!silent) {
            bench::Robot r(uninstaller.Pid());
            r.ClickAndWaitClosed(r.WaitMessageBox(bench::texts::kSetupCaption), IDYES);
            HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
            const std::string text = r.MessageText(box);
            EXPECT_NE(text.find(missingTemp), std::string::npos) << text;
            EXPECT_NE(text.find("Nothing has been removed"), std::string::npos) << text;
            r.Click(box, IDOK);
        }
        EXPECT_EQ(1603u, uninstaller.WaitExit());
        EXPECT_EQ(enginetest::ListTree(dir), installed);
        EXPECT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    }
}

// A silent uninstall whose clean-up copy is ended before it reports (here
// while it waits for the product folder, which another program holds open
// without delete sharing) ends with 1603, not with the copy's exit code:
// the uninstall entry and the uninstaller are still there, and a second
// run from the entry finishes.
TEST_F(Removal, SilentUninstallWhoseCopyIsKilledEndsWith1603AndCanRunAgain)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    Install(dir);
    HANDLE held = CreateFileA(dir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    bench::Process uninstaller = whole::StartUninstallEntry("-s");
    whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
    bench::WaitUntil([&] { return !Exists(Join(dir, "Pictavo6.exe")); }, "the product's files to go");
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, copy.pid);
    ASSERT_NE(nullptr, process);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, bench::ProcessTimeout());
    CloseHandle(process);
    CloseHandle(held);

    EXPECT_EQ(1603u, uninstaller.WaitExit()) << "a copy that ended without its result is no success";
    EXPECT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe")));
    EXPECT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));

    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir)) << "it holds " << testing::PrintToString(bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

// The clean-up copy whose own deletion the restart list does not take (the
// system's list denied, WININIT.INI held open by another program) would
// stay behind unseen: the silent uninstall removes the product and ends
// with 1603, and its log names the copy, which is there still.
TEST_F(Removal, CleanupCopyThatTheRestartCannotDeleteIsToldAndFailsTheRun)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    Install(dir);
    const std::string log = m_ / "uninstall.log";
    const std::string wininit = bench::WininitPath();
    const std::optional<std::string> wininitBefore = bench::ReadFile(wininit);
    if (!wininitBefore)
        bench::WriteFile(wininit, "[rename]\r\n");
    std::string copyPath;
    {
        bench::ScopedDenyDelayedOps deny;
        enginetest::HeldOpen held(wininit);
        bench::Process uninstaller = whole::StartUninstallEntry("-s -log \"" + log + "\"");
        const whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
        copyPath = copy.path;
        EXPECT_EQ(1603u, uninstaller.WaitExit());
        whole::WaitGone(copy.pid, "the clean-up copy");
    }
    if (wininitBefore)
        bench::WriteFile(wininit, *wininitBefore);
    else
        DeleteFileA(wininit.c_str());
    EXPECT_FALSE(Exists(dir)) << "it holds " << testing::PrintToString(bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    const std::string told = bench::ReadFile(log).value_or("");
    EXPECT_NE(told.find("scheduling the clean-up copy's deletion at the restart (it stays): "), std::string::npos)
        << told;
    EXPECT_NE(told.find(copyPath.substr(copyPath.rfind('\\') + 1)), std::string::npos) << told;
    EXPECT_TRUE(bench::IsFile(copyPath)) << "it stays, as told";
    DeleteFileA(copyPath.c_str());
    bench::RemoveTree(copyPath.substr(0, copyPath.rfind('\\')));
}

// Someone has put a link in place of the product's "Samples" folder after
// the installation: the uninstall takes nothing through it, says what
// remains (interactive: in its last message; silent: exit code 1603), and
// keeps the uninstall entry and the uninstaller; once the folder is the
// product's again, the entry's command finishes the job.
TEST_F(Removal, WhatRemainsIsNamedAndTheEntryRunsAgain)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    Install(dir);
    const std::string samples = Join(dir, "Samples"), elsewhere = m_ / "elsewhere";
    const std::vector<std::string> files = bench::ListDir(samples);
    bench::MakeDirs(elsewhere);
    for (const std::string& f : files)
        ASSERT_TRUE(MoveFileA(Join(samples, f).c_str(), Join(elsewhere, f).c_str())) << f;
    ASSERT_TRUE(RemoveDirectoryA(samples.c_str()));
    {
        const bench::FolderLink link(samples, elsewhere);
        bench::Process uninstaller = whole::StartUninstallEntry();
        bench::Robot r(uninstaller.Pid());
        r.Click(r.WaitMessageBox(bench::texts::kSetupCaption), IDYES);
        whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
        bench::Robot copyRobot(copy.pid);
        HWND box = copyRobot.WaitMessageBox();
        const std::string text = copyRobot.MessageText(box);
        EXPECT_NE(text.find(samples), std::string::npos) << text;
        EXPECT_EQ(text.rfind("Pictavo 6 could not be removed completely.", 0), 0u) << text;
        copyRobot.Click(box, IDOK);
        whole::WaitGone(copy.pid, "the clean-up copy");
        EXPECT_EQ(bench::ListDir(elsewhere), files) << "nothing is taken through the link";
        EXPECT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe")));
        EXPECT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));

        bench::Process silent = whole::StartUninstallEntry("-s");
        EXPECT_EQ(1603u, silent.WaitExit());
        EXPECT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    }
    bench::MakeDirs(samples);
    for (const std::string& f : files)
        ASSERT_TRUE(MoveFileA(Join(elsewhere, f).c_str(), Join(samples, f).c_str())) << f;
    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir)) << "it holds " << testing::PrintToString(bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

// A product on a drive of its own (another file system than the temporary
// folder's, where the running uninstaller's file cannot be moved): the
// silent uninstall still ends with 0 with the product folder gone, the
// uninstaller's file having been moved beside the folder and deleted.
TEST_F(Removal, SilentUninstallFromAnotherDriveEndsWithZeroAndLeavesNothing)
{
    bench::ScopedSmallDrive drive(16 * 1024);
    SKIP_WITHOUT_SMALL_DRIVE(drive);
    const std::string dir = drive / "Pictavo 6";
    Install(dir);
    whole::RunSilentUninstall();
    EXPECT_EQ(bench::ListDir(drive.Root()), std::vector<std::string>{});
}

// "-instdir" below folders that are not there: the installation makes
// them and names them on its list of placed files (the install log keeps
// its form), an upgrade into the same folder keeps them there, and the
// uninstall removes them after the product folder when they are empty. The
// folder that was there before stays, even empty, and so does a folder
// that the installation made and that holds a file of the user's by then.
TEST_F(Removal, FoldersThatTheInstallationMadeAboveTheProductFolderGoWhenEmpty)
{
    const std::string before = m_ / "Apps";
    bench::MakeDirs(before);
    const std::string parent = Join(before, "New Parent"), sub = Join(parent, "Sub"), dir = Join(sub, "Pictavo 6");
    const struct {
        const char* what;
        const char* usersFile;   // below the folder that was there before
        Tree left;
    } cases[] = {
        {"empty afterwards", nullptr, {}},
        {"a file of the user's in the upper one", "New Parent\\notes.txt", {"New Parent\\", "New Parent\\notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir}));
        EXPECT_EQ(FoldersListedAbove(dir), (Tree{parent, sub}));
        for (const std::string& line : whole::LogLines(Join(dir, "PtvUnInst.log")))
            EXPECT_EQ(line.find(parent), std::string::npos) << "the install log keeps its form: " << line;

        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir}));
        EXPECT_EQ(FoldersListedAbove(dir), (Tree{parent, sub})) << "kept over an upgrade into the same folder";

        if (c.usersFile)
            bench::WriteFile(Join(before, c.usersFile), "the user's");
        whole::RunSilentUninstall();
        EXPECT_TRUE(bench::IsDirectory(before)) << "it was there before the installation";
        EXPECT_EQ(enginetest::ListTree(before), c.left);
        bench::RemoveTree(parent);
    }
}

// An installation into another folder replaces the earlier one: the
// folders that the earlier one made above its folder go at its commit,
// when they are empty, but for one that lies above the new folder too,
// which the new installation lists as its own; its uninstall removes it.
TEST_F(Removal, FoldersMadeAboveAnEarlierFolderGoWhenTheProductMoves)
{
    const std::string before = m_ / "Apps";
    bench::MakeDirs(before);
    const std::string vendor = Join(before, "Vendor");
    const std::string first = Join(vendor, "First\\Pictavo 6"), second = Join(vendor, "Second\\Pictavo 6");
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", first}));
    EXPECT_EQ(FoldersListedAbove(first), (Tree{vendor, Join(vendor, "First")}));

    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", second}));
    EXPECT_EQ(bench::ListDir(vendor), Tree{"Second"}) << "the earlier folder and the one made above it are gone";
    EXPECT_EQ(FoldersListedAbove(second), (Tree{vendor, Join(vendor, "Second")}));

    whole::RunSilentUninstall();
    EXPECT_EQ(enginetest::ListTree(before), Tree{});
}

// The clean-up copy lets go of the one-setup-at-a-time lock before its last
// message waits for the user: a setup started meanwhile installs.
TEST_F(Removal, SetupRunsWhileTheUninstallsLastMessageWaits)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    Install(dir);
    bench::Process uninstaller = whole::StartUninstallEntry();
    bench::Robot r(uninstaller.Pid());
    r.Click(r.WaitMessageBox(bench::texts::kSetupCaption), IDYES);
    whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
    bench::Robot copyRobot(copy.pid);
    HWND done = copyRobot.WaitMessageBox();
    EXPECT_FALSE(Exists(dir));

    const std::string again = m_ / "Apps\\Again";
    bench::MakeDirs(again);
    EXPECT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", again}));
    EXPECT_TRUE(bench::IsFile(Join(again, "PtvUnInst.exe")));
    copyRobot.Click(done, IDOK);
    whole::WaitGone(copy.pid, "the clean-up copy");
}

// A virus scanner or a viewer keeps readme.txt open with read, write and
// delete sharing while the product is uninstalled silently: the file's
// deletion waits for that program, so the uninstall ends with 3010, not 0,
// and the log says so; the product folder is not taken for one that holds
// the user's files. Once the program closes the file and the computer
// restarts, the file and the product folder are gone. A later installation
// and uninstall then succeed.
TEST_F(Removal, FileHeldWithDeleteSharingGoesWithTheProductFolderAtTheRestart)
{
    const std::string dir = m_ / "Apps\\Pictavo 6", log = m_ / "uninstall.log";
    Install(dir);
    const std::string readme = Join(dir, "readme.txt");
    HANDLE holder = CreateFileA(readme.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    whole::RunSilentUninstall(3010, {}, log);
    const std::string told = bench::ReadFile(log).value_or("");
    EXPECT_NE(told.find(readme + " goes when that program closes it"), std::string::npos) << told;
    EXPECT_EQ(told.find("it holds what is not the product's"), std::string::npos) << told;
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_EQ(bench::ListDir(dir), std::vector<std::string>{"readme.txt"});
    CloseHandle(holder);
    EXPECT_FALSE(Exists(readme)) << "it goes when its holder closes it";
    bench::RestartPrefix();
    EXPECT_FALSE(Exists(dir)) << "it holds " << testing::PrintToString(bench::ListDir(dir));

    Install(dir);
    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir));
}

// An installation made before device names were refused as groups: its
// install log names the group "NUL" and a shortcut in it, where nothing was
// ever made. The uninstall has nothing to remove there, removes everything
// else and ends with 0; the log says why for each. A later installation and
// uninstall then succeed.
TEST_F(Removal, GroupThatNamesADeviceHasNothingToRemove)
{
    const std::string dir = m_ / "Apps\\Pictavo 6", log = m_ / "uninstall.log";
    Install(dir);
    const std::string group = Join(m_.Common().programs, "NUL");
    bench::WriteFile(Join(dir, "PtvUnInst.log"), bench::ReadFile(Join(dir, "PtvUnInst.log")).value_or("") +
                                                     "Made Dir: " + group + "\r\nShell Link: " +
                                                     Join(group, kProductShortcut) + "\r\n");
    whole::RunSilentUninstall(0, {}, log);
    const std::string told = bench::ReadFile(log).value_or("");
    EXPECT_NE(told.find("nothing to remove: " + group + " can never name"), std::string::npos) << told;
    EXPECT_NE(told.find("nothing to remove: " + Join(group, kProductShortcut) + " can never name"),
              std::string::npos)
        << told;
    EXPECT_FALSE(Exists(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));

    Install(dir);
    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir));
}

}  // namespace
