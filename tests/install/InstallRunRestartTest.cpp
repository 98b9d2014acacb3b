// The installation run and the restart list: the operations a failed run
// takes back or puts back, requests the list does not take, and the
// operations of other programs on the run's files.
#include "install/RunFailureFixture.h"

TEST_F(RunTest, RestartOperationsOfAFailedRunAreTakenBack)
{
    // A file in use is staged for the restart; a later file fails the run.
    ASSERT_NO_FATAL_FAILURE(InstallEarlierThenWriteUpgrade(package.Path(), [this] { return Install(); }));
    const std::string held = bench::Join(install, "PtvUnInst.exe");
    enginetest::HeldOpen inUse(held);
    enginetest::HeldOpen unreadable(package / "readme.txt");
    EXPECT_EQ(Install(), kInstallFailedCode);
    EXPECT_EQ(_stricmp(LastRun().FailedItem(), (package / "readme.txt").c_str()), 0) << LastRun().FailedItem();
    for (const bench::PendingRename& p : bench::PendingRenames())
        EXPECT_NE(_strnicmp(p.source.c_str(), install.c_str(), install.size()), 0) << p.source << " is pending";
    EXPECT_EQ(bench::ListDir(install),
              (Tree{"Data", "Pictavo6.exe", "PtvUnInst.exe", "PtvUnInst.log", "PtvUnInst.lst", "readme.txt"}));
    inUse.Release();
    EXPECT_EQ(bench::ReadFile(held), std::string(1000, 'o'));
}

// A dead run's new file that is a running program cannot be deleted: its
// undo renames it aside for the restart to delete. When the restart list
// takes no request (the system's list denied, WININIT.INI held open by
// another program), the file would stay aside for good: it goes back under
// its name, the step stays in the journal, and the next start finishes it.
TEST_F(RunTest, RunsFileThatOnlyTheRestartCanDeleteWaitsUnderItsNameWhenTheListTakesNothing)
{
    CUndoOutcome recovered;
    const std::string journals = commonAppData + "\\Pictavo 6 Setup", journal = journals + "\\1-0.jnl";
    const std::string app = programFiles / "app.exe";
    bench::StartOptions options;
    options.copyTo = app;
    options.commandLine = bench::CommandLine(app, {std::to_string(GetCurrentProcessId())});
    bench::Process running = bench::Process::Start(bench::BesideExe("engine_waiter.exe"), options);
    ASSERT_TRUE(running.Running());
    ASSERT_FALSE(DeleteFileA(app.c_str())) << "a running program's file cannot be deleted";
    bench::MakeDirs(journals);
    bench::WriteFile(journal, "PTVJOURNAL\t1\nF\t" + app + "\n");
    const std::string wininit = bench::WininitPath();
    const std::optional<std::string> wininitBefore = bench::ReadFile(wininit);
    if (!wininitBefore)
        bench::WriteFile(wininit, "[rename]\r\n");
    {
        bench::ScopedDenyDelayedOps denied;
        enginetest::HeldOpen held(wininit);
        EXPECT_EQ(FinishInterruptedInstallations(recovered, 0), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), app.c_str()), 0) << recovered.FailedItem();
    }
    if (wininitBefore)
        bench::WriteFile(wininit, *wininitBefore);
    else
        DeleteFileA(wininit.c_str());
    EXPECT_EQ(bench::ListDir(programFiles.Path()), std::vector<std::string>{"app.exe"}) << "nothing left aside";
    EXPECT_TRUE(bench::IsFile(journal)) << "the step waits for the next start";

    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ListDir(programFiles.Path()), std::vector<std::string>{"app.exe.del1"});
    const std::vector<std::string> pending = RestartList();
    EXPECT_NE(std::find(pending.begin(), pending.end(), app + ".del1 deleted"), pending.end())
        << testing::PrintToString(pending);
    running.Terminate();
    ASSERT_TRUE(CancelAtRestart((app + ".del1").c_str(), nullptr));
    bench::WaitUntil([&] { return DeleteFileA((app + ".del1").c_str()) != FALSE; }, "the program's file let go");
}

// A file in use that the restart would replace, when neither road of the
// restart list takes the requests (the system's list denied, WININIT.INI
// held open by another program): the file would never be replaced, so the
// run fails naming it, and everything is undone.
TEST_F(RunTest, FileInUseThatTheRestartListDoesNotTakeFailsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(InstallEarlierThenWriteUpgrade(package.Path(), [this] { return Install(); }));
    const std::string held = bench::Join(install, "PtvUnInst.exe");
    const std::string wininit = bench::WininitPath();
    const std::optional<std::string> wininitBefore = bench::ReadFile(wininit);
    if (!wininitBefore)
        bench::WriteFile(wininit, "[rename]\r\n");
    const std::vector<std::string> before = RestartList();
    {
        enginetest::HeldOpen inUse(held);
        bench::ScopedDenyDelayedOps denied;
        enginetest::HeldOpen wininitHeld(wininit);
        EXPECT_EQ(Install(), kInstallFailedCode);
        EXPECT_EQ(_stricmp(LastRun().FailedItem(), held.c_str()), 0) << LastRun().FailedItem();
        EXPECT_NE(LastRun().FailedError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
    }
    EXPECT_EQ(RestartList(), before);
    if (wininitBefore)
        bench::WriteFile(wininit, *wininitBefore);
    else
        DeleteFileA(wininit.c_str());
    EXPECT_EQ(bench::ReadFile(held), std::string(1000, 'o'));
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me o");
}

// What an uninstall with files in use, or an earlier setup that staged a
// file, leaves on the restart list for the product folder: deletions of
// files that the run places, of a folder of them and of the product folder
// itself (on the system's list, and in WININIT.INI where the system's list
// is denied), and a staged file's rename over a placed file. A run that
// fails after it took them puts them back exactly; one that succeeds
// leaves none of them, nor the staged file, and keeps the operations on
// files it does not place (a user's file in its folder, a file beside the
// folder whose name begins like it); after the restart every file it placed
// is there.
TEST_P(RunFailureTest, PendingOperationsOnItsFilesAreTakenAndPutBackWhenTheRunFails)
{
    // With a library that the run places unless the system has it.
    auto writePackage = [this](char fill) {
        WriteDataPackage(package.Path(), 100, fill);
        PutFile(package / "ptvrt.dll", std::string("runtime ") + fill);
        bench::WriteFile(package / "PtvUnInst.log", std::string(kDataManifest) + "File Copy ind: ptvrt.dll\r\n");
    };
    writePackage('o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    const std::vector<std::string> placed = ListTree(install);
    ASSERT_NE(std::find(placed.begin(), placed.end(), "ptvrt.dll"), placed.end());
    writePackage('n');
    const std::string mine = bench::Join(install, "Data\\mine.txt"), staged = bench::Join(install, "Pictavo6.exe.new");
    const std::string beside = install + ".bak", besideToo = install + " old.txt";
    PutFile(mine, "the user's");
    PutFile(staged, "an earlier setup's");
    PutFile(beside, "not the product's");
    PutFile(besideToo, "not the product's either");
    const std::vector<std::string> baseline = RestartList();
    // Those that stay first: the taken ones are put back after them.
    for (const std::string& path : {mine, beside})
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    for (const char* name : {"readme.txt", "Data\\file3.dat", "ptvrt.dll", "Data", ""}) {
        const std::string path = *name ? bench::Join(install, name) : install;
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    }
    ASSERT_TRUE(MoveFileExA(staged.c_str(), bench::Join(install, "Pictavo6.exe").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    {
        bench::ScopedDenyDelayedOps denied;
        ScheduleDeleteAtRestart(besideToo.c_str());
        ScheduleDeleteAtRestart(bench::Join(install, "PtvUnInst.exe").c_str());
    }
    const std::vector<std::string> pending = RestartList();
    ASSERT_EQ(pending.size(), baseline.size() + 10) << testing::PrintToString(pending);

    {
        enginetest::HeldOpen unreadable(package / "readme.txt");
        ExpectFailedRunChangesNothing({install}, package / "readme.txt", ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(RestartList(), pending) << "put back in their order, each on its road";

    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    std::vector<std::string> left;
    for (const std::string& entry : pending)
        if (std::find(baseline.begin(), baseline.end(), entry) != baseline.end() || entry == mine + " deleted" ||
            entry == beside + " deleted" || entry == "WININIT.INI NUL=" + besideToo)
            left.push_back(entry);
    ASSERT_EQ(left.size(), baseline.size() + 3) << testing::PrintToString(pending);
    EXPECT_EQ(RestartList(), left) << "only the operations on the run's files are taken";
    EXPECT_FALSE(bench::Exists(staged)) << "the staged file that was to replace a new one goes with the commit";
    bench::RestartPrefix();
    EXPECT_EQ(ListTree(install), placed) << "every file of the run is there after the restart";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), "read me n");
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), std::string(2000, 'n'));
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "ptvrt.dll")), "runtime n");
    EXPECT_FALSE(bench::Exists(beside));
    EXPECT_FALSE(bench::Exists(besideToo));
}

// The restart operations that a failed run took off the list go back with
// its undo; when putting them back fails (the test build's fault, as a list
// that cannot be written), the undo says so, keeps their records, and the
// next start puts them back, in their order.
TEST_P(RunFailureTest, RestartOperationsThatTheUndoCannotPutBackWaitForTheNextStart)
{
    WriteDataPackage(package.Path(), 100, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 100, 'n');
    for (const char* name : {"readme.txt", "Data\\file3.dat"}) {
        const std::string path = bench::Join(install, name);
        ASSERT_TRUE(MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;
    }
    const std::vector<std::string> pending = RestartList();
    const std::vector<std::string> before = MachineState({programFiles.Path()});
    // The run fails on a file of the package that another program holds;
    // its undo's last change puts the operations back.
    enginetest::HeldOpen unreadable(package / "readme.txt");
    FailInstallOperation(0, 0);
    ASSERT_EQ(Install(), kInstallFailedCode);
    ASSERT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
    ASSERT_EQ(RestartList(), pending);
    const int last = InstallOperationsSoFar();

    FailInstallOperation(last, ERROR_WRITE_FAULT);
    EXPECT_EQ(Install(), kInstallFailedCode);
    const std::string kind = FailedInstallOperationKind();
    FailInstallOperation(0, 0);
    EXPECT_EQ(kind, "restart operations put back");
    EXPECT_FALSE(LastRun().Undone());
    EXPECT_EQ(LastRun().UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_NE(RestartList(), pending) << "taken, and not back yet";
    CUndoOutcome recovered;
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(RestartList(), pending) << "back in their order, each once";
    EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})), std::vector<std::string>{});
    ExpectNoJournalLeft();
}
