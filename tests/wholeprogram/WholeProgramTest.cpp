// The whole program, end to end: the real setup.exe of the test build
// started as the package starts it or as a person does, the installed
// PtvUnInst.exe started through the uninstall entry, and what is on disk,
// in the registry and in the shortcuts afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Texts.h"
#include "bench/Robot.h"
#include "bench/UrlRecorder.h"
#include "fixtures/ProductFixture.h"
#include "install/EngineTest.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Exists;
using bench::Join;
using bench::RegKeyExists;
using bench::RegReadString;
using whole::kAppPathKey;
using whole::kFileExts;
using whole::kMakerKey;
using whole::kUninstallKey;
using whole::kVendorKey;

namespace {

using bench::texts::GroupShortcut;
using bench::texts::kGroupShortcuts;
using bench::texts::kProductShortcut;

std::string Value(HKEY root, const std::string& key, const std::string& name)
{
    return RegReadString(root, key, name).value_or("<missing>");
}

// What an installation into dir with the group in programs (and the
// desktop shortcut in desktop) must have made.
void ExpectInstalled(const std::string& dir, const std::string& group, const std::string& desktop,
                     const std::string& allUsers)
{
    for (const char* f : {"Pictavo6.exe", "Pictavo6Man.chm", "readme.txt", "HomePage.url", "Samples\\one.txt",
                          "PtvUnInst.exe", "PtvUnInst.log"})
        EXPECT_TRUE(bench::IsFile(Join(dir, f))) << f << " must be installed in " << dir;
    EXPECT_EQ(bench::ReadFile(bench::BesideExe("setup.exe")), bench::ReadFile(Join(dir, "PtvUnInst.exe")))
        << "the uninstaller is the setup program";

    // The install log: the manifest, a line end, the group, the shortcuts
    // in the order of their creation.
    std::string log = whole::kManifest;
    log += "\r\nMade Dir: " + group + "\r\n";
    for (const GroupShortcut& l : kGroupShortcuts)
        log += "Shell Link: " + Join(group, l.name) + "\r\n";
    log += "Shell Link: " + Join(desktop, kProductShortcut) + "\r\n";
    EXPECT_EQ(log, bench::ReadFile(Join(dir, "PtvUnInst.log")).value_or("<missing>"));

    for (const GroupShortcut& l : kGroupShortcuts) {
        SCOPED_TRACE(l.name);
        bench::ShortcutInfo s = bench::ReadShortcut(Join(group, l.name));
        EXPECT_EQ(Join(dir, l.target), s.target);
        EXPECT_EQ(l.workDir, s.workingDir);
    }
    bench::ShortcutInfo d = bench::ReadShortcut(Join(desktop, kProductShortcut));
    EXPECT_EQ(Join(dir, "Pictavo6.exe"), d.target);
    EXPECT_EQ("%APPDATA%", d.workingDir);

    EXPECT_EQ(allUsers, Value(HKEY_LOCAL_MACHINE, kVendorKey, "AllUsers"));
    EXPECT_EQ(dir, Value(HKEY_LOCAL_MACHINE, kVendorKey, "Path"));
    EXPECT_EQ(Join(dir, "Pictavo6.exe"), Value(HKEY_LOCAL_MACHINE, kAppPathKey, ""));
    EXPECT_EQ("Support", Value(HKEY_LOCAL_MACHINE, kUninstallKey, "Contact"));
    EXPECT_EQ("Pictavo 6", Value(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"));
    EXPECT_EQ("6.01.02", Value(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion"));
    EXPECT_EQ("Quorvane Technology LLC", Value(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher"));
    // The command may quote the path; it must name the uninstaller alone.
    EXPECT_EQ(std::vector<std::string>{Join(dir, "PtvUnInst.exe")},
              whole::SplitCommandLine(Value(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString")));
    EXPECT_EQ(whole::kVendorUrl, Value(HKEY_LOCAL_MACHINE, kUninstallKey, "URLInfoAbout"));
}

void ExpectRegistryClean()
{
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kMakerKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPathKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

bool PendingDeletion(const std::string& path)
{
    for (const bench::PendingRename& p : bench::PendingRenames())
        if (p.target.empty() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p.source.c_str(), -1,
                                               path.c_str(), -1) == CSTR_EQUAL)
            return true;
    return false;
}

// A whole-program scenario: the test machine and a package.
class WholeProgram : public ::testing::Test {
protected:
    void SetUp() override { whole::MakePackage(package_); }

    // A silent installation into dir (which must exist), as the package
    // starts it.
    void InstallSilently(const std::string& dir)
    {
        bench::MakeDirs(dir);
        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir}));
        ASSERT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe")));
    }

    // The clean-up copy's file goes at the restart; a restart also carries
    // out what else the scenario left pending.
    void RestartAndExpectCopyGone(const std::string& copy)
    {
        EXPECT_TRUE(bench::IsFile(copy)) << "the clean-up copy stays until the restart";
        EXPECT_TRUE(PendingDeletion(copy)) << "its deletion must be pending";
        bench::RestartPrefix();
        EXPECT_FALSE(Exists(copy));
    }

    whole::TestMachine m_;
    const std::string package_ = m_ / "package";
};

}  // namespace

// The silent installation as the package runs it, from start to end, and its
// silent removal through the uninstall entry.
TEST_F(WholeProgram, SilentInstallAsThePackageStartsItThenSilentUninstallThroughTheEntry)
{
    // A running copy of the product that ignores the close request: only
    // the termination can end it.
    fixture::ProductOptions po;
    po.stay = true;
    fixture::RunningProduct running(m_ / "running", po);
    // The archive that unpacked the package lies elsewhere.
    const std::string sfx = m_ / "Downloads\\Pictavo6Setup.exe";
    bench::MakeDirs(m_ / "Downloads");
    bench::WriteFile(sfx, "archive");
    const std::string dir = m_ / "Apps\\Pictavo";
    bench::MakeDirs(dir);
    bench::UrlRecorder urls;

    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir}, sfx));

    EXPECT_TRUE(bench::WaitProcessGone(running.Pid())) << "the running copy must be ended";
    EXPECT_EQ(0u, running.Process().WaitExit()) << "terminated with exit code 0";
    const std::string group = Join(m_.Common().programs, "Pictavo 6");
    ExpectInstalled(dir, group, m_.Common().desktop, "B");
    EXPECT_TRUE(urls.AddressesWhenIdle().empty()) << "a silent run opens no web page";
    EXPECT_TRUE(whole::ProcessesOf(Join(dir, "Pictavo6.exe")).empty()) << "nothing is started without -runafter";

    // The product has taken over a file type meanwhile; another type is
    // someone else's.
    bench::RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.jpg", "Application", Join(dir, "Pictavo6.exe"));
    bench::RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.jpg", "PictavoOld", "C:\\Viewer\\view.exe");
    bench::RegSetString(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.bmp", "Application", "paint.exe");

    const std::string copy = whole::RunSilentUninstall();

    ExpectRegistryClean();
    EXPECT_EQ("C:\\Viewer\\view.exe", Value(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.jpg", "Application"));
    EXPECT_FALSE(bench::RegValueExists(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.jpg", "PictavoOld"));
    EXPECT_EQ("paint.exe", Value(HKEY_CURRENT_USER, std::string(kFileExts) + "\\.bmp", "Application"));
    EXPECT_FALSE(Exists(dir)) << "the product folder must be gone; it holds: " << testing::PrintToString(bench::ListDir(dir));
    EXPECT_TRUE(Exists(m_ / "Apps")) << "its parent stays";
    EXPECT_FALSE(Exists(group));
    EXPECT_FALSE(Exists(Join(m_.Common().desktop, kProductShortcut)));
    EXPECT_TRUE(urls.AddressesWhenIdle().empty()) << "a silent uninstall opens no web page";
    RestartAndExpectCopyGone(copy);
}

// A person runs setup.exe, goes through every page with the robot and
// leaves with Finish and "Run Pictavo" checked.
TEST_F(WholeProgram, WizardThroughEveryPageThenFinishWithRunPictavoStartsTheProduct)
{
    // The default folder lies below "Program Files": a command line that
    // is not quoted would start this program instead of the product.
    const std::string impostor = fixture::PlaceProduct(m_.Root(), "612", "Program.exe");
    const std::string dir = m_.DefaultInstallDir();
    bench::UrlRecorder urls;
    bench::Process setup = whole::StartSetup(package_, {});
    bench::Robot r(setup.Pid());

    HWND frame = whole::WaitWizard(r);
    HWND page = r.WaitPage(frame);
    EXPECT_FALSE(r.IsVisible(frame, IDC_BACK));
    r.Click(frame, IDOK);
    page = r.WaitPage(frame, page);
    r.WaitCaption(frame, bench::texts::kAgreementCaption);
    EXPECT_EQ("Yes", r.Text(frame, IDOK));
    r.Click(frame, IDOK);
    page = r.WaitPage(frame, page);   // destination
    r.WaitCaption(frame, bench::texts::kSetupCaption);
    r.Click(frame, IDOK);
    page = r.WaitPage(frame, page);   // program group
    r.Click(frame, IDOK);
    page = r.WaitPage(frame, page);   // ready
    r.Click(frame, IDOK);
    r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
    r.WaitVisible(page, IDC_RUN_AFTER, true);
    EXPECT_EQ(BST_UNCHECKED, r.CheckState(page, IDC_RUN_AFTER));
    r.Click(page, IDC_RUN_AFTER);
    r.WaitCheck(page, IDC_RUN_AFTER, BST_CHECKED);
    r.Click(frame, IDOK);
    ASSERT_EQ(0u, setup.WaitExit());

    ExpectInstalled(dir, Join(m_.User().programs, "Pictavo 6"), m_.User().desktop, "A");
    std::vector<DWORD> started;
    bench::WaitUntil([&] { return !(started = whole::ProcessesOf(Join(dir, "Pictavo6.exe"))).empty(); },
                     "the product started from " + dir);
    EXPECT_TRUE(whole::ProcessesOf(impostor).empty()) << "only the product may be started";
    EXPECT_EQ(std::vector<std::string>{std::string(whole::kVendorUrl) + "/ptvq/InstScript.asp?ref=pkg"},
              urls.WaitForAddresses(1));
    EXPECT_EQ(1u, urls.AddressesWhenIdle().size());
    whole::EndProcessesOf(Join(dir, "Pictavo6.exe"));
}

// The uninstaller's confirmation, declined and then accepted, and the
// clean-up copy's completion message.
TEST_F(WholeProgram, UninstallAsksFirstAndReportsTheEnd)
{
    const std::string dir = m_ / "Apps\\Pictavo Confirm";
    InstallSilently(dir);

    {
        bench::Process declined = whole::StartUninstallEntry();
        bench::Robot r(declined.Pid());
        HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
        EXPECT_EQ(bench::texts::kConfirmUninstall, r.MessageText(box));
        r.Click(box, IDNO);
        EXPECT_EQ(0u, declined.WaitExit());
    }
    EXPECT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe"))) << "No leaves the installation alone";
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));

    bench::Process accepted = whole::StartUninstallEntry();
    bench::Robot r(accepted.Pid());
    r.Click(r.WaitMessageBox(bench::texts::kSetupCaption), IDYES);
    whole::CleanupCopy copy = whole::WaitCleanupCopy(accepted.Pid());
    EXPECT_EQ(0u, accepted.WaitExit());
    bench::Robot rc(copy.pid);
    HWND done = rc.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
    EXPECT_EQ(bench::texts::kUninstalled, rc.MessageText(done));
    // The message comes after the work.
    EXPECT_FALSE(Exists(dir));
    ExpectRegistryClean();
    rc.Click(done, IDOK);
    whole::WaitGone(copy.pid, "the clean-up copy");
    RestartAndExpectCopyGone(copy.path);
}

// A product file held open by a program during the uninstall is scheduled
// for deletion at the restart, and the product folder after it; the end
// says that a restart completes the removal (a silent run ends with 3010),
// and after the restart nothing is left.
TEST_F(WholeProgram, UninstallLeavesAFileInUseToTheRestartAndSaysSo)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "with the messages");
        const std::string dir = m_ / "Apps\\Pictavo";
        InstallSilently(dir);
        HANDLE held = CreateFileA(Join(dir, "readme.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);

        std::string copy;
        if (silent) {
            copy = whole::RunSilentUninstall(3010);
        } else {
            bench::Process uninstaller = whole::StartUninstallEntry();
            bench::Robot r(uninstaller.Pid());
            r.Click(r.WaitMessageBox(bench::texts::kSetupCaption), IDYES);
            whole::CleanupCopy cleanup = whole::WaitCleanupCopy(uninstaller.Pid());
            EXPECT_EQ(0u, uninstaller.WaitExit());
            bench::Robot rc(cleanup.pid);
            HWND done = rc.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
            EXPECT_EQ(bench::texts::kUninstalledButRestart, rc.MessageText(done));
            rc.Click(done, IDOK);
            whole::WaitGone(cleanup.pid, "the clean-up copy");
            copy = cleanup.path;
        }
        CloseHandle(held);

        EXPECT_EQ(std::vector<std::string>{"readme.txt"}, bench::ListDir(dir));
        ExpectRegistryClean();
        EXPECT_FALSE(Exists(Join(m_.Common().programs, "Pictavo 6")));
        EXPECT_TRUE(PendingDeletion(Join(dir, "readme.txt")));
        EXPECT_TRUE(PendingDeletion(dir));
        RestartAndExpectCopyGone(copy);
        EXPECT_FALSE(Exists(dir)) << "the restart completes the removal";
    }
}

// The product is installed again before the restart that completes its
// uninstall: the uninstall left a file in use, and with it the folder, to
// that restart. The installation takes those deletions off the restart list
// and says so in its log, and the restart leaves every file of the new
// installation in place. A deletion queued for a file outside the product
// folder is none of the installation's business: it stays, and the
// restart carries it out.
TEST_F(WholeProgram, ReinstallationBeforeTheRestartKeepsEveryFileThroughIt)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    InstallSilently(dir);
    const std::vector<std::string> installed = enginetest::ListTree(dir);
    const std::string readme = Join(dir, "readme.txt");
    HANDLE held = CreateFileA(readme.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const std::string copy = whole::RunSilentUninstall(3010);
    CloseHandle(held);
    ASSERT_TRUE(PendingDeletion(readme));
    ASSERT_TRUE(PendingDeletion(dir));
    const std::string elsewhere = m_ / "elsewhere\\stale.tmp";
    bench::MakeDirs(m_ / "elsewhere");
    bench::WriteFile(elsewhere, "someone else's");
    ASSERT_TRUE(MoveFileExA(elsewhere.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));

    const std::string log = m_ / "reinstall.txt";
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir, "-log", log}));

    EXPECT_FALSE(PendingDeletion(readme));
    EXPECT_FALSE(PendingDeletion(dir));
    EXPECT_TRUE(PendingDeletion(elsewhere)) << "not the installation's";
    const std::vector<std::string> lines = whole::LogLines(log);
    const std::string said = "taken off the restart list (it would delete " + readme + ")";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(said) != std::string::npos; }))
        << "the log must say: " << said;
    RestartAndExpectCopyGone(copy);
    EXPECT_EQ(installed, enginetest::ListTree(dir)) << "every file of the new installation is there";
    EXPECT_EQ(bench::ReadFile(Join(package_, "readme.txt")), bench::ReadFile(readme));
    EXPECT_FALSE(Exists(elsewhere)) << "the restart carried out the deletion that was not the installation's";
}

TEST_F(WholeProgram, UninstallReplaysALegacyInstallLogAndKeepsIt)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    InstallSilently(dir);
    bench::WriteFile(Join(dir, "legacy.dat"), "from Pictavo 5");
    bench::WriteFile(Join(dir, "install.log"), "File Copy: legacy.dat\r\n");

    const std::string copy = whole::RunSilentUninstall();

    EXPECT_EQ(std::vector<std::string>{"install.log"}, bench::ListDir(dir))
        << "the legacy install log stays, and with it the folder";
    ExpectRegistryClean();
    RestartAndExpectCopyGone(copy);
}

TEST_F(WholeProgram, UninstallRemovesDefaultNamedShortcutsOfEveryProfile)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    InstallSilently(dir);
    // Items of the default names that this installation did not record:
    // made for the current user and for the default profile; and a note of
    // the user's in each of those groups.
    for (const whole::ShellFolders* f : {&m_.User(), &m_.DefaultProfile()}) {
        bench::WriteFile(Join(f->desktop, kProductShortcut), "lnk");
        bench::WriteFile(Join(f->startup, kProductShortcut), "lnk");
        bench::MakeDirs(Join(f->programs, "Pictavo 6"));
        bench::WriteFile(Join(Join(f->programs, "Pictavo 6"), kProductShortcut), "lnk");
        bench::WriteFile(Join(f->programs, "Pictavo 6\\Tips.txt"), "tips");
        bench::WriteFile(Join(f->desktop, "Pictavo 5.lnk"), "another product");
    }

    const std::string copy = whole::RunSilentUninstall();

    for (const whole::ShellFolders* f : {&m_.Common(), &m_.User(), &m_.DefaultProfile()}) {
        SCOPED_TRACE(f->programs);
        EXPECT_FALSE(Exists(Join(f->desktop, kProductShortcut)));
        EXPECT_FALSE(Exists(Join(f->startup, kProductShortcut)));
        // The user's note stays in the group, and the group with it.
        const std::string group = Join(f->programs, "Pictavo 6");
        EXPECT_EQ(Exists(group) ? bench::ListDir(group) : std::vector<std::string>{},
                  f == &m_.Common() ? std::vector<std::string>{} : std::vector<std::string>{"Tips.txt"});
        EXPECT_TRUE(bench::IsDirectory(f->startup)) << "the start-up folder itself stays";
    }
    EXPECT_TRUE(Exists(Join(m_.User().desktop, "Pictavo 5.lnk")));
    EXPECT_FALSE(Exists(dir));
    RestartAndExpectCopyGone(copy);
}

namespace {

// The installed files' size in KB, as the uninstall entry states it.
double InstalledKilobytes(const std::string& dir)
{
    double bytes = 0;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(Join(dir, "*").c_str(), &d);
    for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &d)) {
        std::string name = d.cFileName;
        if (name == "." || name == "..")
            continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            bytes += InstalledKilobytes(Join(dir, name)) * 1024;
        else
            bytes += static_cast<double>(d.nFileSizeLow);
    }
    FindClose(h);
    return bytes / 1024;
}

}  // namespace

// Windows' list of installed programs and deployment tools read the whole
// uninstall entry; an upgrade writes it again, and its quiet command, run
// as a tool runs it, removes the product without a question.
TEST_F(WholeProgram, UninstallEntryIsWholeAndItsQuietCommandRemovesTheProduct)
{
    const std::string dir = m_ / "Apps\\Pictavo";
    for (int i = 0; i < 40; ++i)
        bench::WriteFile(Join(package_, "Samples\\big" + std::to_string(i) + ".txt"), std::string(20000 + i, 'b'));
    whole::PackageOptions older;
    older.variant = "6053";
    const std::string oldPackage = m_ / "old package";
    whole::MakePackage(oldPackage, older);
    bench::MakeDirs(dir);
    ASSERT_EQ(0u, whole::RunSetupToEnd(oldPackage, {"-install", "-s", "-instdir", dir}));
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMinor"), 0u);
    InstallSilently(dir);

    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(Join(dir, "Pictavo6.exe") + ",0", Value(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayIcon"));
    EXPECT_EQ(dir, Value(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation"));
    EXPECT_EQ(date, Value(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallDate"));
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "NoModify"), 1u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "NoRepair"), 1u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMajor"), 6u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMinor"), 1u) << "the upgrade's";
    const double kb = InstalledKilobytes(dir);
    EXPECT_NEAR(static_cast<double>(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize").value_or(0)),
                kb, kb * 0.05);

    const std::vector<std::string> quiet =
        whole::SplitCommandLine(Value(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString"));
    ASSERT_EQ(quiet, (std::vector<std::string>{Join(dir, "PtvUnInst.exe"), "-s"}));
    bench::StartOptions so;
    so.commandLine = Value(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString");
    bench::Process uninstaller = bench::Process::Start(quiet[0], so);
    whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
    EXPECT_EQ(0u, uninstaller.WaitExit());
    whole::WaitGone(copy.pid, "the clean-up copy, which asks nothing when quiet");
    EXPECT_FALSE(Exists(dir));
    ExpectRegistryClean();
    RestartAndExpectCopyGone(copy.path);
}
