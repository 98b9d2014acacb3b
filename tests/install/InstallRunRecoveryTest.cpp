// What the next start does with the journal of a run that did not end:
// the run's process ended at every point, a recovery that fails, and a
// journals' folder that a user made first.
#include "install/RunFailureFixture.h"
#include "wizard/OutcomeMessages.h"

// ---------------------------------------------------------------------------
// A run whose process dies (killed, or the power lost): the next start of
// the setup or the uninstaller finishes its journal.

// The installation of RunEndedTest in a process of its own: what the test
// prepared, and where the process is to end.
const char kEndedRunVar[] = "PTV_TEST_ENDED_RUN";
// The exit code of a child that ended where it was told.
const DWORD kEndedCode = 0x0E7D;

class RunEndedTest : public RunFailureTest {
protected:
    // Runs the installation that the test prepared in a child process of
    // this test program, which ends at once (no undo) before the n-th of
    // the installation's own changes ("change"), half-way through the n-th
    // write of the journal ("write"), once that write is on disk
    // ("written"), or before the n-th step of the commit ("commit"); its
    // exit code.
    DWORD RunInChild(const char* where, int n) const
    {
        char exe[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        bench::StartOptions options;
        options.commandLine = bench::CommandLine(
            exe, {"--gtest_filter=RunEnded.DISABLED_InstallationEndsWhereItIsTold", "--gtest_also_run_disabled_tests"});
        std::ostringstream run;
        run << where << '|' << n << '|' << GetParam() << '|' << g_bFreshInstall << '|' << g_nVerMinor << '|'
            << install << '|' << package.Path();
        options.env.push_back({kEndedRunVar, run.str()});
        return bench::Process::Start(exe, options).WaitExit(120000);
    }

    // The machine's state with what differs from run to run left out: the
    // times of the files that the run writes itself (the install log, the
    // list of placed files, the shortcuts), and a shortcut's bytes, which
    // hold its target's times: a shortcut by what it opens.
    Tree StateOfRun() const
    {
        Tree state = MachineState({programFiles.Path()});
        for (std::string& line : state) {
            const size_t name = line.find(": "), attributes = line.find(" attributes ");
            if (name == std::string::npos || attributes == std::string::npos)
                continue;
            const std::string rel = line.substr(name + 2, attributes - name - 2);
            const auto endsWith = [&rel](const std::string& end) {
                return rel.size() >= end.size() && _stricmp(rel.c_str() + rel.size() - end.size(), end.c_str()) == 0;
            };
            const bool link = endsWith(".lnk");
            if (!link && !endsWith("\\PtvUnInst.log") && !endsWith("\\PtvUnInst.lst"))
                continue;
            const size_t from = line.find(" written "), to = line.find(" bytes ");
            if (from == std::string::npos || to == std::string::npos)
                continue;
            if (link) {
                const bench::ShortcutInfo info = bench::ReadShortcut(line.substr(0, name) + "\\" + rel);
                line = line.substr(0, from) + " opens " + info.target + " in " + info.workingDir;
            } else {
                line.erase(from, to - from);
            }
        }
        return state;
    }

    // Takes away what a committed run installed, and carries out the
    // restart operations it left, so that the run can be prepared again.
    void TakeAwayInstallation()
    {
        if (!bench::PendingRenames().empty() || !bench::WininitRenames().empty())
            bench::RestartPrefix();
        for (const char* key : {kMakerKey, kVendorKey, kAppPathKey, kUninstallKey})
            for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
                HKEY h;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS | view, &h) != ERROR_SUCCESS)
                    continue;
                RegDeleteTreeA(h, nullptr);
                RegCloseKey(h);
                RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, view, 0);
            }
        bench::RemoveTree(install);
        bench::RemoveTree(bench::Join(programs, g_strGroupName.GetString()));
        DeleteFileA(bench::Join(desktop, kProductShortcut).c_str());
        bench::RemoveTree(commonAppData + "\\Pictavo 6 Setup");
    }

    // Ends the run's process at each point of the kind given in turn
    // (RunInChild), from the first until the run completes, for a fresh
    // installation or an upgrade with a file in use (the restart's road):
    // the next start leaves the machine exactly as before the run, or,
    // when the run had committed (its last write, the commit record, on
    // disk), exactly as a run that completes leaves it; no journal stays,
    // and the next installation and an uninstall work.
    void ExpectEveryEndFinishedByTheNextStart(const char* where, bool upgrade)
    {
        SCOPED_TRACE(upgrade ? "upgrade with a file in use" : "fresh installation");
        CUndoOutcome recovered;
        const std::string uninstaller = bench::Join(install, "PtvUnInst.exe");
        std::optional<enginetest::HeldOpen> inUse;
        Tree before;
        const auto prepare = [&] {
            inUse.reset();
            ASSERT_NO_FATAL_FAILURE(PrepareRun(upgrade, 100, 2));
            if (upgrade)
                inUse.emplace(uninstaller);
            before = StateOfRun();
        };
        ASSERT_NO_FATAL_FAILURE(prepare());
        // The points after which the next start found the run committed,
        // and the states it left, which must be that of a run that
        // completes.
        std::vector<int> committed;
        std::vector<Tree> committedStates;
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE(std::string(where) + " " + std::to_string(n));
            const DWORD code = RunInChild(where, n);
            if (code == 0)
                break;
            ASSERT_EQ(code, kEndedCode) << "the run neither ended where it was told nor completed (its output is above)";
            ASSERT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
            ExpectNoJournalLeft();
            const Tree now = StateOfRun();
            if (now != before) {
                // Only a run that had written its commit record is finished
                // forward: all of it is on disk after the last write, which
                // is that record's (and half of it is no commit).
                committed.push_back(n);
                ASSERT_TRUE(where == std::string("written") || where == std::string("commit"))
                    << "a run that had not committed was not undone:\n"
                    << testing::PrintToString(enginetest::SnapshotDifferences(before, now));
                committedStates.push_back(now);
                inUse.reset();
                TakeAwayInstallation();
                ASSERT_NO_FATAL_FAILURE(prepare());
            }
            ASSERT_LT(n, 400);
        }
        const std::string kind = where;
        EXPECT_GT(n, kind == "change" ? 10 : kind == "commit" ? 1 : 4) << "too few points for a sweep";
        std::vector<int> expected;
        if (kind == "written")
            expected.push_back(n - 1);  // the commit record's write
        for (int i = 1; kind == "commit" && i < n; ++i)
            expected.push_back(i);
        EXPECT_EQ(committed, expected) << "committed exactly when the commit record was on disk";
        const Tree completed = StateOfRun();
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
        ExpectNoJournalLeft();
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete);
        for (const Tree& state : committedStates)
            EXPECT_EQ(enginetest::SnapshotDifferences(completed, state), Tree{})
                << "committed, and finished by the next start";

        // The next installation over it, and an uninstall.
        inUse.reset();
        if (!bench::PendingRenames().empty() || !bench::WininitRenames().empty())
            bench::RestartPrefix();
        g_bFreshInstall = 0;
        EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
        ExpectNoJournalLeft();
        UninstallerHandOver handOver;
        handOver.pszName = "PtvUnInst.exe";
        EXPECT_EQ(RunUninstall((install + "\\").c_str(), &handOver), UninstallResult::Complete);
        EXPECT_FALSE(bench::Exists(install));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_FALSE(bench::Exists(commonAppData + "\\Pictavo 6 Setup"));
    }
};

INSTANTIATE_TEST_SUITE_P(Workers, RunEndedTest, ::testing::Values(0, -1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("Default") : std::string("None");
                         });

// The run's process ends at once before each of the installation's own
// changes in turn, from the first until the run completes.
TEST_P(RunEndedTest, InstallationEndedBeforeAnyChangeIsUndoneByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("change", upgrade));
}

// Half of a write of records on disk (a power loss in the middle of it):
// no record of a change that was not made, and no commit, is read back.
TEST_P(RunEndedTest, InstallationEndedInAJournalWriteIsUndoneByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("write", upgrade));
}

// After the last write, the commit record's, the run is finished forward.
TEST_P(RunEndedTest, InstallationEndedAfterAJournalWriteIsFinishedByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("written", upgrade));
}

// Ended in the middle of its commit (kept files deleted or not, the journal
// left), the run is finished forward.
TEST_P(RunEndedTest, InstallationEndedInItsCommitIsFinishedByTheNextStart)
{
    for (const bool upgrade : {false, true})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryEndFinishedByTheNextStart("commit", upgrade));
}

// The run of RunEndedTest's sweeps, in a process of its own: it ends
// where it is told, or completes only when it met fewer points than that.
TEST(RunEnded, DISABLED_InstallationEndsWhereItIsTold)
{
    const char* run = getenv(kEndedRunVar);
    ASSERT_TRUE(run) << "run by RunEndedTest only";
    std::vector<std::string> fields;
    std::istringstream in(run);
    for (std::string field; std::getline(in, field, '|');)
        fields.push_back(field);
    ASSERT_EQ(fields.size(), 7u) << run;
    RunTest::UseRunSettings(fields[5], fields[6]);
    g_bAutoStart = 0;
    g_bFreshInstall = atoi(fields[3].c_str());
    g_nVerMinor = atoi(fields[4].c_str());
    SetCopyWorkers(atoi(fields[2].c_str()));
    const int n = atoi(fields[1].c_str());
    if (fields[0] == "change")
        EndBeforeInstallOperation(n, kEndedCode);
    else if (fields[0] == "write")
        EndAtJournalWrite(n, kEndedCode);
    else if (fields[0] == "written")
        EndAfterJournalWrite(n, kEndedCode);
    else
        EndBeforeCommitStep(n, kEndedCode);
    CInstallContext context;
    EXPECT_EQ(InstallSetupState(context).code, kSucceededCode) << context.FailedItem();
    const int met = fields[0] == "change"   ? InstallOperationsSoFar()
                    : fields[0] == "commit" ? CommitStepsSoFar()
                                            : JournalWritesSoFar();
    EXPECT_LT(met, n) << "the run met the point where it was to end, and went on";
}

// An installation that a dead process left, which the next start cannot
// undo: the message names the item and the cause, asks to close the
// programs that use it only when it is in use, names the drive or folder
// that is not there when that is the cause, and otherwise names the journal
// that an administrator can delete as the way out.
TEST_F(RunTest, RecoveryThatFailsNamesTheItemItsCauseAndTheWayOut)
{
    CUndoOutcome recovered;
    const std::string journals = commonAppData + "\\Pictavo 6 Setup";
    const std::string journal = journals + "\\1-0.jnl";
    const std::string added = programFiles / "added.dll";
    enum Cause { kHeld, kTooLarge, kDriveAway };
    struct Case {
        const char* what;
        Cause cause;
        DWORD error;
    } cases[] = {
        {"a file of the run held open", kHeld, ERROR_SHARING_VIOLATION},
        {"a journal too large to read", kTooLarge, ERROR_FILE_TOO_LARGE},
        {"a file of the run on a drive that has gone away", kDriveAway, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<bench::ScopedDriveLink> drive;
        if (c.cause == kDriveAway)
            drive = std::make_unique<bench::ScopedDriveLink>();
        const std::string file = drive ? *drive / "added.dll" : added;
        bench::MakeDirs(journals);
        bench::WriteFile(journal, "PTVJOURNAL\t1\nF\t" + file + "\n");
        bench::WriteFile(file, "the dead run's");
        std::unique_ptr<enginetest::HeldOpen> holder;
        char expected[2048];
        if (c.cause == kHeld) {
            holder = std::make_unique<enginetest::HeldOpen>(file);
            snprintf(expected, sizeof expected, bench::texts::kRecoveryFailed, file.c_str(),
                     SystemErrorText(c.error).GetString());
        } else if (c.cause == kTooLarge) {
            HANDLE h = CreateFileA(journal.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            LARGE_INTEGER end;
            end.QuadPart = 0x10000001;
            EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
            CloseHandle(h);
            snprintf(expected, sizeof expected, bench::texts::kRecoveryFailedCause, journal.c_str(),
                     SystemErrorText(c.error).GetString(), journal.c_str());
        } else {
            drive->TakeAway();
            snprintf(expected, sizeof expected, bench::texts::kRecoveryMissing, file.c_str(), drive->Root().c_str(),
                     journal.c_str());
        }
        const std::string item = c.cause == kTooLarge ? journal : file;
        EXPECT_NE(FinishInterruptedInstallations(recovered, 0), Recovery::kComplete);
        EXPECT_EQ(recovered.FailedError(), c.error) << SystemErrorText(recovered.FailedError()).GetString();
        EXPECT_EQ(_stricmp(recovered.FailedItem(), item.c_str()), 0) << recovered.FailedItem();
        EXPECT_EQ(_stricmp(recovered.Journal(), journal.c_str()), 0) << recovered.Journal();
        EXPECT_EQ(std::string(RecoveryFailureMessage(recovered)), expected);
        EXPECT_TRUE(bench::IsFile(journal)) << "the journal stays for the next start";
        if (drive)
            drive->BringBack();
        EXPECT_TRUE(bench::IsFile(file)) << "nothing is passed over";
        holder.reset();
        DeleteFileA(journal.c_str());
        DeleteFileA(file.c_str());
        RemoveDirectoryA(journals.c_str());
    }
}

// A journals' folder that a real unprivileged user made before the first
// installation, in the machine's application data folder (which every user
// may add to). Two steps of one scenario, which planted_as_user.sh runs:
// the user's in that user's own prefix, the administrator's in the suite's,
// both given the folder as "--planted-appdata=PATH".
namespace {

std::string PlantedAppData()
{
    const char kOption[] = "--planted-appdata=";
    for (int i = 1; i < __argc; ++i)
        if (strncmp(__argv[i], kOption, sizeof kOption - 1) == 0)
            return __argv[i] + sizeof kOption - 1;
    return std::string();
}

}  // namespace

// The user's step: the folder, and a journal in it that would have an
// administrator's process delete a file of the administrator's.
TEST(PlantedJournalFolder, DISABLED_UserMakesTheFolderFirst)
{
    const std::string appData = PlantedAppData();
    ASSERT_FALSE(appData.empty()) << "no --planted-appdata=PATH";
    const std::string folder = appData + "\\" + kJournalFolderName;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << bench::ErrorText(GetLastError());
    bench::WriteFile(folder + "\\planted.jnl", "PTVJOURNAL\t1\nF\t" + appData + "\\victim.txt\n");
}

// The administrator's step: the next start does not read the user's folder,
// and the installation renames it aside, makes its own and installs.
TEST_F(RunTest, DISABLED_AdministratorRenamesAUsersFolderAsideAndInstalls)
{
    CUndoOutcome recovered;
    const std::string appData = PlantedAppData();
    ASSERT_FALSE(appData.empty()) << "no --planted-appdata=PATH";
    const std::string folder = appData + "\\" + kJournalFolderName, victim = appData + "\\victim.txt";
    ASSERT_TRUE(bench::IsFile(folder + "\\planted.jnl")) << "the user's step planted it";
    bench::WriteFile(victim, "the administrator's");
    std::vector<std::unique_ptr<bench::ScopedRegValue>> planted;
    for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
        planted.push_back(std::make_unique<bench::ScopedRegValue>(HKEY_LOCAL_MACHINE, key, kCommonAppDataValue, appData));

    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ReadFile(victim), "the administrator's") << "a journal of the user's folder is never read";
    WriteDataPackage(package.Path(), 100, 'o');
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem() << ": " << SystemErrorText(LastRun().FailedError()).GetString();
    EXPECT_TRUE(bench::IsFile(folder + ".foreign\\planted.jnl")) << "renamed aside as it was";
    EXPECT_EQ(bench::ListDir(folder), std::vector<std::string>{}) << "the setup's own folder, kept empty";
    EXPECT_EQ(bench::ReadFile(victim), "the administrator's");
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me o");
    // The next run uses the folder as its own.
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete);
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
    EXPECT_EQ(bench::ListDir(appData),
              (std::vector<std::string>{kJournalFolderName, std::string(kJournalFolderName) + ".foreign", "victim.txt"}));
}
