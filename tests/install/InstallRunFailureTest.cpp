// Installation runs that fail, each put back as the machine was: a file
// or folder in the way, a source that cannot be read, a cancel, and the
// sweeps that fail each journal write, undo step and change in turn.
#include <tuple>

#include "install/RunFailureFixture.h"
#include "wizard/OutcomeMessages.h"

INSTANTIATE_TEST_SUITE_P(Workers, RunFailureTest, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("Several") : std::string("None");
                         });

TEST_P(RunFailureTest, FolderWhereAFileGoesFailsTheUpgradeBeforeAnythingChanges)
{
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    // Someone made a folder of a product file's name.
    const std::string blocked = bench::Join(install, "Data\\file5.dat");
    ASSERT_TRUE(DeleteFileA(blocked.c_str()));
    bench::MakeDirs(blocked);
    PutFile(bench::Join(blocked, "inside.txt"), "a file of someone's");

    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 100, 'n');
    ExpectFailedRunChangesNothing({programFiles.Path()}, blocked, ERROR_ACCESS_DENIED);
}

// A folder that the run makes and cannot: the run fails on that folder,
// with the system's cause, before a file that would go into it fails for
// want of it, and leaves the machine as it was. (As root Wine lets a
// program make a folder anywhere: a file bearing the folder's name is the
// cause here; the whole-program tests meet a folder that the user may not
// write in, as that user.)
TEST_P(RunFailureTest, FolderThatCannotBeMadeFailsTheRunOnItWithItsCause)
{
    const struct {
        const char* what;
        const char* install;   // below the program-files folder
        const char* file;      // the file in the way, there too
        const char* failed;    // the folder that the run names
    } cases[] = {
        {"a folder above the install folder", "Blocked\\Sub\\Pictavo 6", "Blocked", "Blocked"},
        {"a \"Make Dir: \" folder", "Pictavo 6", "Pictavo 6\\Data", "Pictavo 6\\Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareRun(false);
        install = programFiles / c.install;
        g_strInstallDir = install.c_str();
        PutFile(programFiles / c.file, "a file of someone's");
        ExpectFailedRunChangesNothing({programFiles.Path()}, programFiles / c.failed, ERROR_ALREADY_EXISTS);
        bench::RemoveTree(programFiles / "Blocked");
        bench::RemoveTree(programFiles / "Pictavo 6");
    }
}

TEST_P(RunFailureTest, SourceThatCannotBeReadHalfwayUndoesEverything)
{
    for (const RunKind& c : kFreshAndUpgrade) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade, 3000));
        // The seventh file of the set: others before it are in place when
        // its read fails.
        const std::string locked = package / "Data\\file6.dat";
        {
            enginetest::HeldOpen unreadable(locked);
            ExpectFailedRunChangesNothing({programFiles.Path()}, locked, ERROR_SHARING_VIOLATION);
        }
        g_nVerMinor = 1;
    }
}

// Cancels the run when its first file, the uninstaller (a batch of its
// own, before the others), is in place, and holds that file open without
// sharing (a virus scanner that looks at a new file): the undo cannot
// remove it.
class CancelHoldingTheFirstFile : public CProgressObserver {
public:
    CancelHoldingTheFirstFile(enginetest::InstallRuns& runs, const std::string& first) : path(first), runs_(runs) {}
    void OnProgress(const ProgressState&) override
    {
        if (held || runs_.LastRun().PlacedBytes() == 0)
            return;
        held = std::make_unique<enginetest::HeldOpen>(path);
        runs_.LastRun().RequestCancel();
    }
    void KeepAlive() override {}

    const std::string path;
    std::unique_ptr<enginetest::HeldOpen> held;

private:
    enginetest::InstallRuns& runs_;
};

TEST_P(RunFailureTest, CancelWhoseUndoIsIncompleteFailsAndSaysWhatRemains)
{
    CUndoOutcome recovered;
    const std::vector<std::string> before = MachineState({programFiles.Path()});
    WriteDataPackage(package.Path(), 100, 'n');
    CancelHoldingTheFirstFile observer(*this, bench::Join(install, "PtvUnInst.exe"));
    const int result = Install(&observer);
    ASSERT_TRUE(observer.held);
    EXPECT_EQ(result, kInstallFailedCode) << "1602 would say that every change was undone";
    EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_FALSE(LastRun().Undone());
    EXPECT_EQ(_stricmp(LastRun().UndoOutcome().FailedItem(), observer.path.c_str()), 0)
        << LastRun().UndoOutcome().FailedItem();
    const std::string message = InstallFailureMessage(LastOutcome()).GetString();
    EXPECT_EQ(message.rfind(bench::texts::kCancelledNotUndone, 0), 0u) << message;
    EXPECT_NE(message.find(observer.path), std::string::npos) << message;
    EXPECT_TRUE(bench::IsFile(observer.path));

    // Once it is let go, the next start finishes the undo.
    observer.held.reset();
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
              std::vector<std::string>{});
    ExpectNoJournalLeft();
}

// Cancels the run once it has staged a file for the restart (its target in
// use): a run that dies with a restart flag, counted bytes and a cancel.
class CancelAfterTheRestartFlag : public CProgressObserver {
public:
    explicit CancelAfterTheRestartFlag(enginetest::InstallRuns& runs) : runs_(runs) {}
    void OnProgress(const ProgressState&) override
    {
        if (runs_.LastRun().RestartNeeded() && !runs_.LastRun().CancelRequested()) {
            bytesAtCancel = runs_.LastRun().PlacedBytes();
            runs_.LastRun().RequestCancel();
        }
    }
    void KeepAlive() override {}

    ULONGLONG bytesAtCancel = 0;

private:
    enginetest::InstallRuns& runs_;
};

// Runs one after the other in one process (the wizard's run after a
// cancelled one, the tests' runs): each starts clean. Nothing of a
// cancelled run that had staged a file for the restart and counted its
// bytes (the cancel, the failure, the restart flag, the bytes) reaches
// the next run.
TEST_P(RunFailureTest, RunAfterACancelledOneStartsClean)
{
    PrepareRun(true);
    const std::string inUse = bench::Join(install, "Pictavo6.exe");
    {
        enginetest::HeldOpen held(inUse);
        CancelAfterTheRestartFlag observer(*this);
        EXPECT_EQ(Install(&observer), kInstallCancelledCode) << LastRun().FailedItem();
        EXPECT_TRUE(LastRun().Cancelled());
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
        EXPECT_GT(observer.bytesAtCancel, 0u) << "the run was cancelled after it had placed files";
    }
    EXPECT_EQ(bench::ReadFile(inUse), std::string(2000, 'o')) << "the cancelled run was undone";

    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    EXPECT_FALSE(LastRun().Failed());
    EXPECT_FALSE(LastRun().CancelRequested());
    EXPECT_FALSE(LastRun().RestartNeeded()) << "nothing of this run waits for the restart";
    EXPECT_EQ(bench::ReadFile(inUse), std::string(2000, 'n'));
    // The payload as it lies in the folder, and the manifest that became
    // the install log (which has grown by its records since).
    ULONGLONG bytes = bench::ReadFile(package / "PtvUnInst.log").value_or("").size();
    for (const std::string& rel : ListTree(install)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (rel.back() != '\\' && rel.rfind("PtvUnInst.l", 0) != 0 &&
            GetFileAttributesExA(bench::Join(install, rel).c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    EXPECT_EQ(LastRun().PlacedBytes(), bytes) << "the files of this run, each once";
}

TEST_P(RunFailureTest, GroupNameThatNoFolderCanHaveIsUndoneAsNeverMade)
{
    // The group folder is recorded, then cannot be made; a settings file
    // beside the package that another program holds fails the run later.
    g_strGroupName = "Pic<>|\"*?tavo";
    WriteDataPackage(package.Path(), 100, 'n');
    bench::WriteFile(package / "Pictavo6.ini", "settings");
    ScopedEnv sfx{"sfxname", package / "Pictavo6Setup.exe"};
    enginetest::HeldOpen unreadable(package / "Pictavo6.ini");
    ExpectFailedRunChangesNothing({programFiles.Path()}, package / "Pictavo6.ini", ERROR_SHARING_VIOLATION);
}

TEST_P(RunFailureTest, UndoThatFailsAtAnyStepIsFinishedByTheNextStart)
{
    CUndoOutcome recovered;
    // Each journal write fails in turn, as in the sweeps below; then the
    // undo of that failure fails too, at its first, middle and last step (a
    // file held open): the run says so (1603), and the next start finishes
    // the undo.
    for (const RunKind& c : kFreshAndUpgrade) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade));
        const std::vector<std::string> before = MachineState({programFiles.Path()});
        for (int n = 1;; ++n) {
            SCOPED_TRACE("journal write " + std::to_string(n));
            int steps = 0;
            bool completed = false;
            for (int pass = 0; pass < 3 && !completed && (pass == 0 || steps > 0); ++pass) {
                const int step = pass == 0 ? 1 : pass == 1 ? (steps + 1) / 2 : steps;
                SCOPED_TRACE("undo step " + std::to_string(step) + " of " + std::to_string(steps));
                FailJournalWrite(n, ERROR_DISK_FULL);
                FailUndoStep(step, ERROR_SHARING_VIOLATION);
                const int result = Install();
                const int undoSteps = UndoStepsSoFar();
                FailJournalWrite(0, 0);
                FailUndoStep(0, 0);
                if (result == 0) {
                    completed = true;
                    break;
                }
                if (pass == 0)
                    steps = undoSteps;
                ASSERT_EQ(result, kInstallFailedCode);
                if (undoSteps >= step) {
                    EXPECT_FALSE(LastRun().Undone());
                    EXPECT_EQ(LastRun().UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
                    EXPECT_NE(InstallFailureMessage(LastOutcome()).Find(LastRun().UndoOutcome().FailedItem()), -1)
                        << "the message names what remains";
                }
                EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
                ASSERT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                          std::vector<std::string>{});
            }
            if (completed)
                break;
            ASSERT_LT(n, 200);
        }
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
    }
}

// Every write of records to the journal reaches the disk (its flush
// follows it) before the changes that it protects, the commit record's
// before the commit's steps. Wine cannot lose power, and it carries out the
// writes and flushes in the program and the renames and creations in its
// server, which the suite's tests share; so the test build keeps the order
// of the journal's writes, their flushes and the changes as the program
// makes them. On the copy workers' road the workers' changes are protected
// by the batch's write before they start; those of the interface thread by
// the last write before each.
TEST_P(RunFailureTest, EveryJournalWriteIsOnTheDiskBeforeTheChangesItProtects)
{
    const RunKind cases[] = {{"fresh installation", false}, {"upgrade with a file in use", true}};
    for (const RunKind& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PrepareRun(c.upgrade));
        std::optional<enginetest::HeldOpen> inUse;
        if (c.upgrade) {
            const std::string readme = bench::Join(install, "readme.txt");
            ASSERT_TRUE(MoveFileExA(readme.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            inUse.emplace(bench::Join(install, "PtvUnInst.exe"));
        }
        TraceJournalOrder(true);
        const int result = Install();
        const std::string order = JournalOrderTrace().GetString();
        TraceJournalOrder(false);
        ASSERT_EQ(result, 0) << LastRun().FailedItem();
        SCOPED_TRACE(order);
        bool unflushed = false;
        int writes = 0, changes = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            switch (order[i]) {
            case 'W':
                unflushed = true;
                ++writes;
                break;
            case 'F':
                EXPECT_TRUE(unflushed) << "a flush without its write at " << i;
                unflushed = false;
                break;
            case 'C':
                EXPECT_FALSE(unflushed) << "a change before the last write's flush at " << i;
                ++changes;
                break;
            case 'c':
                EXPECT_GT(writes, 0) << "a worker's change before any write at " << i;
                ++changes;
                break;
            default:
                ADD_FAILURE() << "unknown event " << order[i];
            }
        }
        EXPECT_FALSE(unflushed) << "the last write is flushed";
        EXPECT_GT(writes, 5);
        EXPECT_GT(changes, 20);
        EXPECT_EQ(order.back(), 'C') << "the commit's steps follow the commit record";
        inUse.reset();
        bench::RestartPrefix();
    }
}

// Takes away the drive of the install folder (a removed disk, a lost
// share) when the run's first file is in place there: the run fails on its
// next file, and its undo cannot reach what it put there.
class TakingTheDriveAway : public CProgressObserver {
public:
    TakingTheDriveAway(enginetest::InstallRuns& runs, bench::ScopedDriveLink& drive)
        : runs_(runs), drive_(drive)
    {
    }
    void OnProgress(const ProgressState&) override
    {
        if (taken || runs_.LastRun().PlacedBytes() == 0)
            return;
        drive_.TakeAway();
        taken = true;
    }
    void KeepAlive() override {}

    bool taken = false;

private:
    enginetest::InstallRuns& runs_;
    bench::ScopedDriveLink& drive_;
};

// The outcome names the drive that the undo could not reach, and so does
// the message (not the system's text for a path not found); once the drive
// is back, the next start finishes the undo.
TEST_P(RunFailureTest, UndoThatCannotReachTheDriveNamesItInTheOutcomeAndTheMessage)
{
    bench::ScopedDriveLink drive;
    install = drive / "Pictavo 6";
    g_strInstallDir = install.c_str();
    WriteDataPackage(package.Path(), 100, 'n');
    TakingTheDriveAway observer(*this, drive);
    EXPECT_EQ(Install(&observer), kInstallFailedCode);
    ASSERT_TRUE(observer.taken);
    const InstallOutcome& outcome = LastOutcome();
    EXPECT_EQ(outcome.failure, InstallFailure::kStep);
    EXPECT_FALSE(outcome.undone);
    EXPECT_EQ(_stricmp(outcome.undoMissing, drive.Root().c_str()), 0) << outcome.undoMissing;
    const std::string message = InstallFailureMessage(outcome).GetString();
    EXPECT_NE(message.find(std::string(outcome.undoItem) + " could not be put back, because the drive or folder " +
                           drive.Root() + " is not there"),
              std::string::npos)
        << message;

    drive.BringBack();
    CUndoOutcome recovered;
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_FALSE(bench::Exists(install));
    ExpectNoJournalLeft();
}

// ---------------------------------------------------------------------------
// The sweeps: a fault of the test build happens at each point of its kind in
// turn, from the first until the run completes, on each road of the table;
// each failed run ends with 1603 naming the fault's error, the machine as
// before, the operations on the restart lists in their order, no journal and
// nothing for the next start to do. A change whose failure the run gets past
// (a shortcut or the group folder left out, a folder that a later step
// makes again) lets it complete; the machine is then prepared again for the
// next point.

namespace {

// A fault that a sweep makes happen at its n-th point.
struct Fault {
    const char* name;
    void (*fail)(int n, DWORD error);  // from now on the n-th point fails (0: none)
    int (*pointsSoFar)();              // the points met since
    const char* (*failedKind)();       // the kind of the point that failed
    DWORD error;
};

// A write of records to the journal: half of them written, and a full drive.
const Fault kJournalWrite = {"JournalWrite", FailJournalWrite, JournalWritesSoFar,
                                 [] { return "journal write"; }, ERROR_DISK_FULL};
// One of the installation's own changes (a file or folder created, a file
// stamped, a rename, an append to the install log, the list of placed files,
// a shortcut, a registry key or value, a request to the restart list,
// operations taken off it), with an error that is neither "in use" nor
// "exists", which have roads of their own.
const Fault kInstallationChange = {"InstallationChange", FailInstallOperation, InstallOperationsSoFar,
                                       FailedInstallOperationKind, ERROR_WRITE_FAULT};

// Every kind of the installation's own changes: the table fails each on one
// road at least.
const std::set<std::string> kEveryChangeKind = {
    "file creation",  "file stamp",    "file close",   "rename aside", "rename into place", "restart request",
    "registry key",   "registry value", "folder creation", "install log",   "placed list",
    "shortcut",       "shortcut rename", "set-aside rename", "restart operations taken"};
// The changes whose failure the run gets past.
const std::set<std::string> kGotPast = {"folder creation", "shortcut", "shortcut rename", "set-aside rename"};

enum class Road {
    kFresh,                  // a first installation
    kUpgradeAddingAFile,     // its list of placed files differs from the earlier one and replaces it (the
                             // last change before the commit)
    kUpgradeWithAFileInUse,  // the restart's road, and another program's deletion of one of its files
                             // waiting for the restart
    kUpgradeTakingRestartOperations,  // an uninstall's deletions and an earlier setup's staged rename on its
                                      // files, on both roads of the restart list: one journal write for each
                                      // road, before that road's list is written back
};

struct FaultSweep {
    const char* name;
    const Fault* fault;
    Road road;
    int morePointsThan;           // the run has more points than this: every batch of it was tried
    std::set<std::string> kinds;  // the kinds of the points that failed
};

void PrintTo(const FaultSweep& sweep, std::ostream* out) { *out << sweep.name; }

const FaultSweep kSweeps[] = {
    {"JournalWriteFresh", &kJournalWrite, Road::kFresh, 5, {"journal write"}},
    {"JournalWriteUpgradeAddingAFile", &kJournalWrite, Road::kUpgradeAddingAFile, 5, {"journal write"}},
    {"JournalWriteUpgradeTakingRestartOperations", &kJournalWrite, Road::kUpgradeTakingRestartOperations, 4,
     {"journal write"}},
    {"InstallationChangeFresh", &kInstallationChange, Road::kFresh, 20,
     {"file creation", "file stamp", "file close", "folder creation", "install log", "placed list", "registry key",
      "registry value", "shortcut", "shortcut rename"}},
    // (Its list of placed files is the earlier one's, which stays.)
    {"InstallationChangeUpgradeWithAFileInUse", &kInstallationChange, Road::kUpgradeWithAFileInUse, 20,
     {"file creation", "file stamp", "file close", "folder creation", "install log", "registry key", "registry value",
      "rename aside", "rename into place", "restart operations taken", "restart request", "set-aside rename",
      "shortcut", "shortcut rename"}},
};

class RunFaultSweepTest : public RunFailures, public ::testing::WithParamInterface<std::tuple<int, FaultSweep>> {
protected:
    int CopyWorkers() const override { return std::get<0>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Faults, RunFaultSweepTest,
                         ::testing::Combine(::testing::Values(0, 4), ::testing::ValuesIn(kSweeps)),
                         [](const ::testing::TestParamInfo<std::tuple<int, FaultSweep>>& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    (std::get<0>(info.param) ? "_Several" : "_None");
                         });

TEST_P(RunFaultSweepTest, FaultAtAnyPointLeavesTheMachineAsBefore)
{
    const FaultSweep& sweep = std::get<1>(GetParam());
    const Fault& fault = *sweep.fault;
    const std::string readme = bench::Join(install, "readme.txt");
    const std::string staged = bench::Join(install, "Pictavo6.exe.new");
    std::optional<enginetest::HeldOpen> inUse;
    // The restart list without the operations on the run's files, with
    // them, and the machine, as the road was prepared.
    std::vector<std::string> baseline, pending, before;
    const auto prepare = [&] {
        inUse.reset();
        RemoveInstallation();
        ASSERT_NO_FATAL_FAILURE(PrepareRun(sweep.road != Road::kFresh));
        baseline = RestartList();
        switch (sweep.road) {
        case Road::kFresh:
            break;
        case Road::kUpgradeAddingAFile:
            PutFile(bench::Join(package.Path(), "Data\\file" + std::to_string(kDataFiles) + ".dat"), "added");
            break;
        case Road::kUpgradeWithAFileInUse:
            ASSERT_TRUE(MoveFileExA(readme.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            inUse.emplace(bench::Join(install, "PtvUnInst.exe"));
            break;
        case Road::kUpgradeTakingRestartOperations: {
            PutFile(staged, "an earlier setup's");
            for (const char* name : {"readme.txt", "Data\\file3.dat", "Data", ""}) {
                const std::string path = *name ? bench::Join(install, name) : install;
                ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
            }
            ASSERT_TRUE(MoveFileExA(staged.c_str(), bench::Join(install, "Pictavo6.exe").c_str(),
                                    MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
            bench::ScopedDenyDelayedOps denied;
            ASSERT_TRUE(ScheduleDeleteAtRestart(bench::Join(install, "PtvUnInst.exe").c_str()));
            break;
        }
        }
        pending = RestartList();
        if (sweep.road == Road::kUpgradeTakingRestartOperations) {
            ASSERT_EQ(pending.size(), baseline.size() + 6) << testing::PrintToString(pending);
        }
        before = MachineState({programFiles.Path()});
    };
    ASSERT_NO_FATAL_FAILURE(prepare());
    std::set<std::string> failedKinds;
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n));
        fault.fail(n, fault.error);
        const int result = Install();
        const int points = fault.pointsSoFar();
        const std::string kind = fault.failedKind();
        fault.fail(0, 0);
        if (points < n) {
            ASSERT_EQ(result, 0) << "a run that met no fault fails: " << LastRun().FailedItem();
            break;
        }
        SCOPED_TRACE(kind);
        failedKinds.insert(kind);
        if (result == 0) {
            ASSERT_EQ(kGotPast.count(kind), 1u) << "the run got past a point that must fail it";
            ExpectNoJournalLeft();
            // (An upgrade's earlier version is installed again: its files
            // and shortcuts get times of their own.)
            ASSERT_NO_FATAL_FAILURE(prepare());
            continue;
        }
        ASSERT_EQ(result, kInstallFailedCode);
        if (!kGotPast.count(kind)) {
            EXPECT_EQ(LastRun().FailedError(), fault.error) << LastRun().FailedItem();
        }
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
        ASSERT_EQ(RestartList(), pending) << "on their lists, in their order, each once";
        ASSERT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                  std::vector<std::string>{});
        ExpectNothingForTheNextStart(before);
        ASSERT_EQ(RestartList(), pending);
        ASSERT_LT(n, 600);
    }
    EXPECT_GT(n, sweep.morePointsThan) << "too few points for a sweep";
    EXPECT_EQ(failedKinds, sweep.kinds) << "the kinds of point that the road meets";
    std::set<std::string> inTable;
    for (const FaultSweep& s : kSweeps)
        if (s.fault == &kInstallationChange)
            inTable.insert(s.kinds.begin(), s.kinds.end());
    EXPECT_EQ(inTable, kEveryChangeKind) << "every kind of change is failed on some road";

    EXPECT_EQ(bench::ReadFile(readme), "read me n");
    ExpectNoJournalLeft();
    if (sweep.road == Road::kUpgradeTakingRestartOperations) {
        EXPECT_EQ(RestartList(), baseline) << "the operations on the run's files are taken";
        EXPECT_FALSE(bench::Exists(staged));
    }
    if (sweep.road == Road::kUpgradeWithAFileInUse) {
        // The file in use is replaced at the restart; the deletion that
        // another program left is taken.
        inUse.reset();
        bench::RestartPrefix();
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "PtvUnInst.exe")), std::string(1000, 'n'));
        EXPECT_EQ(bench::ReadFile(readme), "read me n");
    }
}

}  // namespace
