// The frame as a Windows user expects it: centred on the work area when it
// opens, and alive while it installs (a moving progress bar, answers to the
// system's probes, Back and Next disabled; Cancel, Escape and the close box
// ask whether to cancel, and No lets the run go on), installing exactly
// what a run without the wizard installs; Yes undoes the run.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <stdlib.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "bench/Files.h"
#include "bench/Texts.h"
#include "common/SetupState.h"
#include "install/EngineTest.h"
#include "install/InstallRun.h"
#include "wizard/InstallingState.h"
#include "wizard/SetupStateRun.h"
#include "install/Transaction.h"
#include "res/resource.h"
#include "wizard/WizardTest.h"

using namespace wiztest;

namespace {

TEST_F(WizardTest, FrameOpensCentredOnTheWorkArea)
{
    RECT frame = {}, work = {};
    INT_PTR result = Run([&](Wizard& w) {
        w.Expect(kWelcome);
        GetWindowRect(w.frame, &frame);
        MONITORINFO mi = {};
        mi.cbSize = sizeof mi;
        ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(w.frame, MONITOR_DEFAULTTONEAREST), &mi));
        work = mi.rcWork;
        w.Cancel();
        w.AnswerCancelQuestion(IDYES);
        w.robot.WaitClosed(w.frame);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 2);
}

// A package of a few thousand small files, with a renaming copy and
// subfolders (made once the first copy has made the install folder).
const int kManyFiles = 2500;

void WriteLargePackage(const WizardWorld& world)
{
    bench::MakeDirs(world.source + "\\Images");
    for (int i = 0; i < kManyFiles; ++i)
        bench::WriteFile(world.source + "\\Images\\image" + std::to_string(i) + ".dat", "image " + std::to_string(i));
    bench::WriteFile(world.source + "\\PtvUnInst.log",
                     "File Copy: Pictavo6.exe\r\n"
                     "Make Dir: Help\r\n"
                     "Make Dir: Images\r\n"
                     "File Copy: readme.txt > LiesMich.txt\r\n"
                     "File Copy: Help\\*.chm\r\n"
                     "File Copy: Images\\*.dat\r\n");
}

// Files installed, sorted, with their contents.
std::vector<std::string> Installed(const std::string& dir)
{
    std::vector<std::string> out;
    for (const std::string& rel : enginetest::ListTree(dir))
        out.push_back(rel.back() == '\\' ? rel : rel + "=" + bench::ReadFile(bench::Join(dir, rel)).value_or("<unreadable>"));
    return out;
}

// Windows calls a window "Not Responding" when it has handled no message
// for 5 s; the frame must never look so while it installs.
const UINT kNotRespondingMs = 5000;

// What the frame shows while the run is held: a frame that answers, the
// installing state, and the bar at least at the held position and short of
// full (the copy workers finish the files they had taken).
void ExpectAliveAndInstalling(Wizard& w, HWND bar, int heldAt, int total)
{
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutA(w.frame, WM_NULL, 0, 0, SMTO_NORMAL, kNotRespondingMs, &answer))
        << "the frame did not answer while the run waited for its copy workers";
    w.Expect(kInstalling);
    EXPECT_TRUE(IsWindowVisible(bar));
    const int shown = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    EXPECT_GE(shown, heldAt);
    EXPECT_LT(shown, total) << "the bar is full while files are still to go in place";
}

TEST_F(WizardTest, FrameStaysAliveWithAMovingBarWhileItInstalls)
{
    WriteLargePackage(*world);
    const int files = kManyFiles + 3 + 1;   // the payload and the install log
    const int total = CInstallingState::kBarRange;
    int range = -1, finalPosition = -1;
    std::ostringstream faults;

    std::optional<BarWatch> watch;
    INT_PTR result = Run([&](Wizard& w) {
        LetGoAtExit letGo{world->Installation()};
        w.WalkTo(kReady);
        HWND page = w.Page();
        HWND bar = GetDlgItem(page, IDC_PROGRESS);
        ASSERT_NE(bar, nullptr) << "the ready page has no progress bar";
        watch.emplace(bar, world->Installation());
        // Held first where the bar starts, before the files go in place.
        watch->HoldBelow(total);
        w.Next();
        const int start = watch->WaitHeld(bench::ProcessTimeout());
        EXPECT_EQ(start, 0) << "the bar did not start empty";
        ExpectAliveAndInstalling(w, bar, start, total);
        // A person who thinks of stopping it and does not: Escape asks (the
        // question holds the run), and No lets the run go on. It is held
        // again at the bar's next position, with files in place.
        w.Escape();
        WaitProgramMessageBox(w.robot, {w.frame});
        watch->HoldBelow(total);
        w.AnswerCancelQuestion(IDNO, kCancelInstallQuestion);
        const int middle = watch->WaitHeld(bench::ProcessTimeout());
        EXPECT_GT(middle, start) << "the bar did not move while files went in place";
        ExpectAliveAndInstalling(w, bar, middle, total);
        // The close box asks the same, and No lets the run go on to its end.
        w.CloseBox();
        w.AnswerCancelQuestion(IDNO, kCancelInstallQuestion);

        // Until the finished state shows Finish, the frame answers and keeps
        // Back disabled and Cancel enabled.
        HWND next = GetDlgItem(w.frame, IDOK);
        const DWORD deadline = GetTickCount() + 120000;
        while (!IsWindowEnabled(next)) {
            ASSERT_LT(static_cast<int>(GetTickCount() - deadline), 0) << "the installation did not end";
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutA(w.frame, WM_NULL, 0, 0, SMTO_NORMAL, kNotRespondingMs, &answer))
                faults << "no answer to WM_NULL within " << kNotRespondingMs << " ms; ";
            if (IsWindowEnabled(next))
                break;
            if (IsWindowEnabled(GetDlgItem(w.frame, IDC_BACK)))
                faults << "Back enabled while installing; ";
            if (!IsWindowEnabled(GetDlgItem(w.frame, IDCANCEL)))
                faults << "Cancel disabled while installing; ";
        }
        w.Expect(kFinished);
        range = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
        finalPosition = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        EXPECT_EQ(w.robot.Windows(), std::vector<HWND>{w.frame}) << "a window of the question stayed";
        w.Next();
        w.robot.WaitClosed(w.frame);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(faults.str(), "");
    ASSERT_TRUE(watch) << "the bar was not watched";
    const std::vector<int> positions = watch->Positions();
    std::cout << positions.size() << " bar positions set\n";
    // The bar went from empty to full, never back.
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GT(positions[i], positions[i - 1]) << "the bar went back";
    EXPECT_EQ(positions.back(), total);
    EXPECT_EQ(range, total);
    EXPECT_EQ(finalPosition, total) << "the bar did not end full";

    // The same installation without the wizard, with the settings that the
    // pages stored, into another folder (the shortcuts are made again, and
    // the wizard's installation, now an earlier copy elsewhere, goes).
    const std::string wizardDir = world->DefaultInstallDir();
    const std::vector<std::string> viaWizard = Installed(wizardDir);
    EXPECT_EQ(viaWizard.size(), static_cast<size_t>(files + 3))
        << "files, the list of placed files and the two folders; first: "
        << (viaWizard.empty() ? "none" : viaWizard.front());
    const std::string silentDir = world->temp / "Silent\\Pictavo 6";
    // Its parent there before, as the wizard's was: a folder that the run
    // made above would be on its list of placed files.
    bench::MakeDirs(world->temp / "Silent");
    g_strInstallDir = silentDir.c_str();
    CInstallContext silent;
    EXPECT_EQ(InstallSetupState(silent).code, kSucceededCode) << silent.FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(viaWizard, Installed(silentDir)), std::vector<std::string>{});
}

}  // namespace

namespace {

TEST_F(WizardTest, CancelWhileInstallingAnsweredYesUndoesTheRun)
{
    WriteLargePackage(*world);
    const std::string dir = world->DefaultInstallDir();
    INT_PTR result = Run([&](Wizard& w) {
        w.WalkTo(kReady);
        w.Next();
        // Once some files are in place.
        w.robot.Wait([&] { return bench::Exists(dir + "\\Images\\image100.dat"); }, "files in place",
                     bench::ProcessTimeout());
        w.Cancel();
        w.AnswerCancelQuestion(IDYES, kCancelInstallQuestion);
        // The last page says that nothing was changed, with no box first
        // (one would hold the page back until it is answered); Finish ends
        // the wizard.
        w.robot.WaitText(w.frame, IDOK, "&Finish >", bench::ProcessTimeout());
        EXPECT_EQ(w.robot.Text(w.Page(), IDC_READY_TEXT), bench::texts::kNotInstalled);
        EXPECT_EQ(w.robot.Text(w.Page(), IDC_READY_HINT), bench::texts::kNothingChanged);
        EXPECT_FALSE(w.robot.IsVisible(w.Page(), IDC_RUN_AFTER)) << "nothing to run";
        EXPECT_FALSE(w.robot.IsEnabled(w.frame, IDCANCEL));
        w.Next();
        w.robot.WaitClosed(w.frame, bench::ProcessTimeout());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(world->Installation().Failed());
    EXPECT_EQ(world->Installation().FailedError(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_TRUE(world->Installation().Undone()) << world->Installation().UndoOutcome().FailedItem();
    EXPECT_FALSE(bench::Exists(dir)) << "the installation was undone";
    EXPECT_TRUE(bench::ListDir(world->Programs()).empty() ||
                bench::ListDir(world->Programs()) == std::vector<std::string>{"StartUp"})
        << "no group left";
}

}  // namespace
