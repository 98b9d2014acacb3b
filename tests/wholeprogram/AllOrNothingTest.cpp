// All or nothing, as a user meets it: an installation that fails ends with
// exit code 1603 and leaves the machine as it was, and says why in the
// wizard; an installation that is killed half-way is undone by the next
// start of the setup or of the uninstaller, before anything else.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/UrlRecorder.h"
#include "bench/Wait.h"
#include "install/EngineTest.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

std::string ErrorText(DWORD error)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = text ? text : "";
    LocalFree(text);
    while (!result.empty() && strchr(" \t\r\n.", result.back()))
        result.pop_back();
    return result;
}

std::string Format(const char* format, const std::string& a, const std::string& b)
{
    char buffer[4096];
    snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str());
    return buffer;
}

// The number of files in a folder whose names end in ".old" or ".oldN":
// files an upgrade keeps aside until it commits.
int KeptFiles(const std::string& folder)
{
    int n = 0;
    for (const std::string& name : bench::ListDir(folder))
        if (name.find(".old") != std::string::npos)
            ++n;
    return n;
}

class AllOrNothing : public ::testing::Test {
protected:
    void SetUp() override
    {
        whole::PackageOptions older;
        older.variant = "6053";
        whole::MakePackage(v1_, older);
        whole::MakePackage(v2_);
        // Enough samples that an upgrade takes a while to put them in
        // place, so that it can be killed half-way.
        for (const std::string& package : {v1_, v2_})
            for (int i = 0; i < kSamples; ++i)
                bench::WriteFile(Join(package, "Samples\\sample" + std::to_string(i) + ".txt"),
                                 package + " sample " + std::to_string(i) + std::string(2000, 's'));
    }

    // Everything the setup may change: the files of the test's machine
    // (program files, shell folders, application data; not the packages),
    // with attributes, times and content; the product's registry values;
    // the restart operations on its files.
    std::vector<std::string> MachineState() const
    {
        std::vector<std::string> state;
        for (const std::string& line : enginetest::SnapshotTree(m_.Root()))
            if (line.rfind("package", 0) != 0)
                state.push_back(line);
        for (const char* key : {whole::kMakerKey, whole::kVendorKey, whole::kAppPathKey, whole::kUninstallKey}) {
            if (!bench::RegKeyExists(HKEY_LOCAL_MACHINE, key))
                continue;
            state.push_back(std::string("key ") + key);
            for (const std::string& name : bench::RegValueNames(HKEY_LOCAL_MACHINE, key))
                state.push_back(std::string(key) + " [" + name + "] " +
                                bench::RegReadString(HKEY_LOCAL_MACHINE, key, name).value_or("<not text>"));
        }
        for (const bench::PendingRename& p : bench::PendingRenames())
            if (_strnicmp(p.source.c_str(), m_.Root().c_str(), m_.Root().size()) == 0)
                state.push_back("pending " + p.source + " -> " + p.target);
        return state;
    }

    void ExpectState(const std::vector<std::string>& expected, const std::string& when) const
    {
        EXPECT_EQ(enginetest::SnapshotDifferences(expected, MachineState()), std::vector<std::string>{}) << when;
    }

    void Install(const std::string& package)
    {
        ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-instdir", dir_}));
    }

    static const int kSamples = 600;
    whole::TestMachine m_;
    const std::string v1_ = m_ / "package 1";
    const std::string v2_ = m_ / "package 2";
    // The install folder; a test may put it elsewhere before it installs.
    std::string dir_ = m_ / "Apps\\Pictavo";
};

TEST_F(AllOrNothing, FailedSilentInstallationEndsWith1603AndChangesNothing)
{
    struct Case {
        const char* what;
        bool upgrade;
    } cases[] = {{"a fresh installation", false}, {"an upgrade", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::MakeDirs(dir_);
        if (c.upgrade)
            Install(v1_);
        const std::vector<std::string> before = MachineState();
        {
            // A package file that cannot be read, half-way through.
            enginetest::HeldOpen unreadable(Join(v2_, "Samples\\sample300.txt"));
            EXPECT_EQ(1603u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", dir_}));
        }
        ExpectState(before, "after the failed run");
        if (c.upgrade) {
            whole::RunSilentUninstall();
            ASSERT_FALSE(bench::Exists(dir_));
        }
    }
}

// A silent installation onto a drive without room for it is refused
// before anything changes, with exit code 112 (the system's "disk full",
// which deployment tools map) and the drive and both figures in the log.
TEST_F(AllOrNothing, SilentInstallationOntoADriveWithoutRoomEndsWith112AndChangesNothing)
{
    bench::ScopedSmallDrive drive(512);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    const std::string dir = drive / "Pictavo 6";
    bench::ScopedTempDir logs("log");
    const std::string log = logs / "install log.txt";
    const std::vector<std::string> before = MachineState();
    EXPECT_EQ(112u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", dir, "-log", log}))
        << bench::ReadFile(log).value_or("no log");
    ExpectState(before, "after the refused run");
    EXPECT_EQ(bench::ListDir(drive.Root()), std::vector<std::string>{}) << "nothing made on the drive";
    const std::vector<std::string> lines = whole::LogLines(log);
    const std::string said = "not enough space on the drive " + drive.Root() + ": the installation needs ";
    const auto refusal = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::string& line) { return line.find(said) != std::string::npos; });
    ASSERT_NE(refusal, lines.end()) << "the log must say: " << said;
    EXPECT_NE(refusal->find(" is free"), std::string::npos) << *refusal;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("exit code 112") != std::string::npos; }));
}

TEST_F(AllOrNothing, FailedWizardInstallationSaysWhatFailedAndWhyAndEndsWith1603)
{
    bench::MakeDirs(dir_);
    Install(v1_);
    const std::vector<std::string> before = MachineState();
    const std::string unreadablePath = Join(v2_, "Samples\\sample300.txt");
    enginetest::HeldOpen unreadable(unreadablePath);
    bench::UrlRecorder urls;
    bench::Process setup = whole::StartSetup(v2_, {});
    bench::Robot r(setup.Pid());
    HWND page = nullptr;
    HWND frame = whole::WizardThroughReady(r, &page);
    HWND box = r.WaitNewDialog({frame}, bench::ProcessTimeout());
    EXPECT_EQ(r.MessageText(box), Format(bench::texts::kInstallFailed, unreadablePath, ErrorText(ERROR_SHARING_VIOLATION)));
    r.ClickAndWaitClosed(box, IDOK);

    r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
    EXPECT_EQ(r.Text(page, IDC_READY_TEXT), bench::texts::kNotInstalled);
    EXPECT_EQ(r.Text(page, IDC_READY_HINT), bench::texts::kNothingChanged);
    EXPECT_FALSE(r.IsVisible(page, IDC_RUN_AFTER)) << "nothing to run";
    r.Click(frame, IDOK);
    EXPECT_EQ(1603u, setup.WaitExit());
    ExpectState(before, "after the failed run");
    EXPECT_TRUE(urls.AddressesWhenIdle().empty()) << "a failed run opens no web page";
}

// One product, one installation: a setup into another folder than the
// earlier installation's removes the earlier copy (by its install log and
// list) within its run. A run that fails puts it all back; one that
// succeeds leaves nothing of it.
TEST_F(AllOrNothing, InstallingIntoAnotherFolderRemovesTheEarlierCopyOrPutsItBack)
{
    bench::MakeDirs(dir_);
    Install(v1_);
    const std::string other = m_ / "Apps\\Other Place";
    bench::MakeDirs(other);
    const std::vector<std::string> before = MachineState();
    {
        enginetest::HeldOpen unreadable(Join(v2_, "Samples\\sample300.txt"));
        EXPECT_EQ(1603u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", other}));
    }
    ExpectState(before, "after the failed run into the other folder");

    ASSERT_EQ(0u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", other}));
    EXPECT_FALSE(bench::Exists(dir_)) << testing::PrintToString(enginetest::ListTree(dir_));
    EXPECT_TRUE(bench::IsDirectory(m_ / "Apps")) << "only the product folder goes";
    EXPECT_EQ(bench::ListDir(Join(other, "Samples")).size(), static_cast<size_t>(kSamples + 1));
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path"), other);
    EXPECT_EQ(bench::ReadShortcut(Join(Join(m_.Common().programs, "Pictavo 6"), bench::texts::kProductShortcut)).target,
              Join(other, "Pictavo6.exe"));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(other));
}

// Kills an upgrade from v1 to v2 when the condition first holds, then lets
// the next start run; returns what the machine was before the upgrade.
class KilledUpgrade : public AllOrNothing {
protected:
    std::vector<std::string> KillUpgradeWhen(const std::function<bool()>& condition, const std::string& what)
    {
        bench::MakeDirs(dir_);
        Install(v1_);
        std::vector<std::string> before = MachineState();
        bench::Process setup = whole::StartSetup(v2_, {"-install", "-s", "-instdir", dir_});
        bench::WaitUntil(condition, what, bench::ProcessTimeout());
        setup.Terminate(99);
        return before;
    }
    std::string Journals() const { return Join(m_.CommonAppData(), "Pictavo 6 Setup"); }
    // A third of the samples replaced (kept aside), the registry not yet.
    bool Halfway() const
    {
        return KeptFiles(Join(dir_, "Samples")) >= kSamples / 3 &&
               bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayVersion") == "6.00.05";
    }
    bool JournalThere() const
    {
        for (const std::string& name : bench::ListDir(Journals()))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".jnl")
                return true;
        return false;
    }
};

struct KillPoint {
    const char* name;
    // Half-way into the samples (before the registry, which comes before
    // the commit), or as soon as the journal is there.
    bool halfway;
};
const KillPoint kKillPoints[] = {{"as soon as its journal is there", false}, {"half-way through the payload", true}};

TEST_F(KilledUpgrade, NextSetupUndoesItBeforeAnythingElseAndThenInstalls)
{
    bench::MakeDirs(m_ / "Elsewhere");
    for (const KillPoint& k : kKillPoints) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> before =
            KillUpgradeWhen([&] { return k.halfway ? Halfway() : JournalThere(); },
                            k.name);
        EXPECT_TRUE(JournalThere()) << "the killed run's journal is left";

        // Another folder given: the undo comes first.
        bench::Process wizard = whole::StartSetup(v2_, {"-instdir", m_ / "Elsewhere"});
        bench::Robot r(wizard.Pid());
        whole::WaitWizard(r);
        ExpectState(before, "when the next setup shows its first page");
        whole::CancelWizard(r);
        EXPECT_EQ(0u, wizard.WaitExit());

        // The setup runs as usual afterwards: the upgrade completes.
        Install(v2_);
        EXPECT_EQ(KeptFiles(Join(dir_, "Samples")), 0);
        EXPECT_EQ(bench::ReadFile(Join(dir_, "Samples\\sample0.txt")), bench::ReadFile(Join(v2_, "Samples\\sample0.txt")));
        EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayVersion"), "6.01.02");
        EXPECT_EQ(bench::ListDir(Journals()), std::vector<std::string>{}) << "kept, empty, while installed";
        whole::RunSilentUninstall();
        ASSERT_FALSE(bench::Exists(dir_));
        EXPECT_FALSE(bench::Exists(Journals())) << "it goes with the product";
    }
}

TEST_F(KilledUpgrade, StepThatCannotBeUndoneYetStopsTheNextSetupUntilItCan)
{
    KillUpgradeWhen([&] { return Halfway(); }, "half-way");
    // A program holds one of the new samples open (no sharing): its undo
    // waits, and a new installation would be undone with it later.
    // (One replaced already: the kill may have come between its two
    // renames.)
    std::string held;
    for (const std::string& name : bench::ListDir(Join(dir_, "Samples"))) {
        const std::string target = Join(dir_, "Samples\\" + name.substr(0, name.size() - 4));
        if (name.size() > 4 && name.substr(name.size() - 4) == ".old" && bench::IsFile(target))
            held = target;
    }
    ASSERT_FALSE(held.empty());
    {
        enginetest::HeldOpen holder(held);
        EXPECT_EQ(1604u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", dir_}));
        EXPECT_TRUE(JournalThere()) << "what is left stays for the next start";
        EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayVersion"), "6.00.05");
    }
    // Let go: the next setup finishes the undo, then installs.
    Install(v2_);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(KeptFiles(Join(dir_, "Samples")), 0);
    EXPECT_EQ(bench::ReadFile(held), bench::ReadFile(Join(v2_, "Samples\\" + held.substr(held.rfind('\\') + 1))));
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayVersion"), "6.01.02");
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir_));
}

TEST_F(KilledUpgrade, UninstallerUndoesItAndThenRemovesTheEarlierProductCompletely)
{
    for (const KillPoint& k : kKillPoints) {
        SCOPED_TRACE(k.name);
        bench::MakeDirs(m_ / "Apps");
        const std::vector<std::string> empty = MachineState();
        KillUpgradeWhen([&] { return k.halfway ? Halfway() : JournalThere(); },
                        k.name);
        // The uninstaller that the killed run left in the folder (the new
        // one: it is put in place first), started as Windows starts it.
        whole::RunSilentUninstall();
        EXPECT_FALSE(bench::Exists(dir_)) << testing::PrintToString(enginetest::ListTree(dir_));
        std::vector<std::string> after = MachineState();
        // Only the parent of the product folder, which the test made, stays.
        EXPECT_EQ(enginetest::SnapshotDifferences(empty, after), std::vector<std::string>{});
    }
}

// An upgrade on a drive that goes away (a drive link whose folder is moved
// off, as a removed disk or a lost share) after the upgrade was killed
// half-way: its files there may come back with the drive, so the next
// setup does not take them for gone. It ends with 1604, its log names the
// item, the missing drive, the journal to delete if the drive never comes
// back, and keeps the journal. Once the drive is back, the next setup
// undoes the rest and installs; an uninstall then removes everything.
TEST_F(KilledUpgrade, StepsOnADriveThatWentAwayWaitForItToComeBack)
{
    bench::ScopedDriveLink drive;
    dir_ = drive / "Pictavo";
    KillUpgradeWhen([&] { return Halfway(); }, "half-way");
    ASSERT_TRUE(JournalThere());
    drive.TakeAway();
    const std::string log = m_ / "setup.log";
    EXPECT_EQ(1604u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", m_ / "Elsewhere", "-log", log}));
    const std::string told = bench::ReadFile(log).value_or("");
    EXPECT_NE(told.find("the drive or folder " + drive.Root() + " is not there"), std::string::npos) << told;
    EXPECT_NE(told.find("FAILED: undoing an interrupted installation: " + drive.Root()), std::string::npos) << told;
    EXPECT_NE(told.find("If it will never come back, an administrator can delete " + Journals() + "\\"),
              std::string::npos)
        << told;
    EXPECT_TRUE(JournalThere()) << "the steps on the drive wait for it";
    EXPECT_FALSE(bench::Exists(m_ / "Elsewhere")) << "nothing is installed while steps wait";

    drive.BringBack();
    Install(v2_);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(KeptFiles(Join(dir_, "Samples")), 0);
    EXPECT_EQ(bench::ReadFile(Join(dir_, "Samples\\sample0.txt")), bench::ReadFile(Join(v2_, "Samples\\sample0.txt")));
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayVersion"), "6.01.02");
    whole::RunSilentUninstall();
    EXPECT_EQ(bench::ListDir(drive.Root()), std::vector<std::string>{});
}

// A journal that an earlier setup left when it had accepted a device as its
// folder (the full-path call makes C:\Apps\NUL into \\.\NUL) and could
// not undo it: every step names what can never be a file. The next setup
// finishes those steps, says so in its log, and installs into an ordinary
// folder; an uninstall then removes everything.
TEST_F(AllOrNothing, JournalWhoseStepsNameADeviceDoesNotStopTheNextSetup)
{
    const std::string journals = Join(m_.CommonAppData(), "Pictavo 6 Setup"), log = m_ / "setup.log";
    bench::MakeDirs(journals);
    bench::WriteFile(Join(journals, "1-0.jnl"), "PTVJOURNAL\t1\nD\t\\\\.\\NUL\nD\t\\\\.\\NUL\\Samples\n"
                                                "F\t\\\\.\\NUL\\Pictavo6.exe\nF\t\\\\.\\NUL\\Samples\\a.txt\n");
    bench::MakeDirs(dir_);
    EXPECT_EQ(0u, whole::RunSetupToEnd(v2_, {"-install", "-s", "-instdir", dir_, "-log", log}));
    const std::string told = bench::ReadFile(log).value_or("");
    EXPECT_NE(told.find("finished, nothing to undo: no file or folder can have the name \\\\.\\NUL\\Samples\\a.txt"),
              std::string::npos)
        << told;
    EXPECT_EQ(bench::ListDir(journals), std::vector<std::string>{});
    EXPECT_TRUE(bench::IsFile(Join(dir_, "Pictavo6.exe")));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir_));
}

}  // namespace
