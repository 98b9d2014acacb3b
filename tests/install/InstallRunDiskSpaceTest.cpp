// The installation run on a drive without room: refused before anything
// changes, exactly the room the count asks for, and a drive that another
// program fills while the run goes on.
#include "install/RunFailureFixture.h"

// Another program that fills the drive while the run goes on, after the
// run found room before it changed anything: it leaves the drive only this
// much free when the run starts its copies, and takes its file away again
// with itself.
class FillsTheDriveAtTheStart : public CProgressObserver {
public:
    FillsTheDriveAtTheStart(const bench::ScopedSmallDrive& drive, ULONGLONG leaveFree)
        : drive_(drive), leave_(leaveFree) {}
    ~FillsTheDriveAtTheStart() { drive_.Unfill(); }
    // The first progress shown is the work to come, before any copy.
    void OnProgress(const ProgressState&) override
    {
        if (!filled_)
            drive_.LeaveFree(leave_);
        filled_ = true;
    }
    void KeepAlive() override {}

private:
    const bench::ScopedSmallDrive& drive_;
    ULONGLONG leave_;
    bool filled_ = false;
};

// The run's own handling of a full drive stays: the room it found before
// it began is no promise that nothing else writes to the drive meanwhile.
TEST_P(RunFailureTest, DriveThatRunsOutOfSpaceLeavesNothingOfAFreshInstallation)
{
    bench::ScopedSmallDrive drive(2048);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    install = drive / "Pictavo 6";
    g_strInstallDir = install.c_str();
    WriteDataPackage(package.Path(), 40 * 1024, 'n');
    auto filler = std::make_unique<FillsTheDriveAtTheStart>(drive, 128 * 1024);
    ExpectFailedRunChangesNothing({drive.Root()}, install + "\\", ERROR_DISK_FULL, filler.get(),
                                  [&] { filler.reset(); });
}

TEST_P(RunFailureTest, DriveThatRunsOutOfSpaceDuringAnUpgradeKeepsTheEarlierProduct)
{
    bench::ScopedSmallDrive drive(2048);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    install = drive / "Pictavo 6";
    g_strInstallDir = install.c_str();
    WriteDataPackage(package.Path(), 8 * 1024, 'o');
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    SetFileAttributesA(bench::Join(install, "Data\\file3.dat").c_str(), FILE_ATTRIBUTE_READONLY);

    g_bFreshInstall = 0;
    g_nVerMinor = 2;
    WriteDataPackage(package.Path(), 40 * 1024, 'n');
    auto filler = std::make_unique<FillsTheDriveAtTheStart>(drive, 128 * 1024);
    ExpectFailedRunChangesNothing({drive.Root()}, install + "\\", ERROR_DISK_FULL, filler.get(),
                                  [&] { filler.reset(); });
    SetFileAttributesA(bench::Join(install, "Data\\file3.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A drive without room for what the run writes there refuses it before
// anything changes: exit code 112, the drive as the failed item, nothing
// made (no folder, no journal), for a first installation and an upgrade
// whose files have grown.
TEST_P(RunFailureTest, DriveWithoutRoomRefusesTheRunBeforeAnythingChanges)
{
    for (const bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "an upgrade" : "a first installation");
        bench::ScopedSmallDrive drive(512);
        ASSERT_TRUE(drive.Available()) << drive.Reason();
        install = drive / "Pictavo 6";
        g_strInstallDir = install.c_str();
        g_bFreshInstall = 1;
        g_nVerMinor = 1;
        if (upgrade) {
            WriteDataPackage(package.Path(), 4 * 1024, 'o');
            ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
            g_bFreshInstall = 0;
            g_nVerMinor = 2;
        }
        WriteDataPackage(package.Path(), 60 * 1024, 'n');
        const std::vector<std::string> before = MachineState({drive.Root()});
        EXPECT_EQ(Install(), kDiskFullCode);
        EXPECT_EQ(std::string(LastRun().FailedItem()), drive.Root());
        EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_TRUE(LastRun().Undone()) << "nothing to undo";
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({drive.Root()})), std::vector<std::string>{});
        ExpectNoJournalLeft();
    }
}

// The count is enough: with every place that the run writes to on one
// small drive (the install folder, the journals' folder, the Start menu,
// the desktop and the start-up folder) and exactly the room free that the
// count asks for, a first installation and an upgrade that replaces every
// file (each kept aside until the commit) go through; one allocation unit
// less refuses them before anything changes.
TEST_P(RunFailureTest, DriveWithExactlyTheRoomTheCountAsksForTakesTheInstallation)
{
    bench::ScopedSmallDrive drive(4096);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    const struct {
        HKEY root;
        const char* value;
        const char* folder;
    } places[] = {{HKEY_CURRENT_USER, "Programs", "Start Menu\\Programs"},
                  {HKEY_CURRENT_USER, "Desktop", "Desktop"},
                  {HKEY_CURRENT_USER, "Startup", "Start Menu\\Programs\\Startup"},
                  {HKEY_LOCAL_MACHINE, "Common AppData", "ProgramData"}};
    std::vector<std::unique_ptr<bench::ScopedRegValue>> onDrive;
    for (const auto& p : places) {
        bench::MakeDirs(drive / p.folder);
        for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
            onDrive.push_back(std::make_unique<bench::ScopedRegValue>(p.root, key, p.value, drive / p.folder));
    }
    commonAppData = drive / "ProgramData";
    install = drive / "Apps\\Pictavo 6";
    g_strInstallDir = install.c_str();
    g_bAutoStart = 1;
    for (const bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "an upgrade" : "a first installation");
        g_bFreshInstall = upgrade ? 0 : 1;
        g_nVerMinor = upgrade ? 2 : 1;
        WriteDataPackage(package.Path(), upgrade ? 21 * 1024 : 20 * 1024, upgrade ? 'n' : 'o');
        CSpaceCount space;
        ASSERT_TRUE(CountInstallSpace(space, SetupStateSettings(false)));
        ASSERT_EQ(space.VolumeCount(), 1) << "every place on the drive";
        const ULONGLONG needed = space.Volume(0).needed;
        std::cout << (upgrade ? "an upgrade" : "a first installation") << " counts " << needed << " bytes, "
                  << space.Volume(0).files << " of them the payload\n";

        drive.LeaveFree(needed - space.Volume(0).unit);
        const std::vector<std::string> before = MachineState({drive.Root()});
        EXPECT_EQ(Install(), kDiskFullCode);
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({drive.Root()})), std::vector<std::string>{});

        drive.LeaveFree(needed);
        EXPECT_EQ(Install(), 0) << LastRun().FailedItem() << ": "
                                << SystemErrorText(LastRun().FailedError()).GetString();
        EXPECT_EQ(bench::ReadFile(bench::Join(install, "readme.txt")), std::string("read me ") + (upgrade ? 'n' : 'o'));
        ExpectNoJournalLeft();
        drive.Unfill();
    }
}
