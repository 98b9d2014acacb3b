// The frame as a Windows user expects it: centred on the work area when it
// opens, and alive while it installs (a moving progress bar, answers to the
// system's probes, Back and Next disabled; Cancel, Escape and the close box
// ask whether to cancel, and No lets the run go on), installing exactly
// what a run without the wizard installs; Yes undoes the run.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <stdlib.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "app/SetupState.h"
#include "bench/Files.h"
#include "install/EngineTest.h"
#include "install/InstallRun.h"
#include "install/Transaction.h"
#include "res/resource.h"
#include "wizard/WizardTest.h"

using namespace wiztest;

namespace {

// How long the frame may take to answer the system's "are you alive"
// probe; Windows calls a window "Not Responding" after 5 s.
const UINT kProbeTimeoutMs = 500;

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

TEST_F(WizardTest, FrameStaysAliveWithAMovingBarWhileItInstalls)
{
    WriteLargePackage(*world);
    const int total = kManyFiles + 3 + 1;   // the payload and the install log
    std::vector<int> positions;
    int range = -1, finalPosition = -1;
    DWORD longestAnswer = 0, installMs = 0;
    std::ostringstream faults;

    INT_PTR result = Run([&](Wizard& w) {
        w.WalkTo(kReady);
        w.Next();
        w.robot.WaitEnabled(w.frame, IDOK, false);
        HWND page = w.Page();
        HWND bar = GetDlgItem(page, IDC_PROGRESS);
        ASSERT_NE(bar, nullptr) << "the ready page has no progress bar";
        HWND next = GetDlgItem(w.frame, IDOK);
        bool pokedEscape = false, pokedClose = false;
        const DWORD started = GetTickCount();
        const DWORD deadline = started + 120000;
        // Until the finished state shows Finish.
        while (!IsWindowEnabled(next)) {
            ASSERT_LT(static_cast<int>(GetTickCount() - deadline), 0) << "the installation did not end";
            DWORD_PTR answer = 0;
            DWORD start = GetTickCount();
            if (!SendMessageTimeoutA(w.frame, WM_NULL, 0, 0, SMTO_NORMAL, kProbeTimeoutMs, &answer))
                faults << "no answer to WM_NULL within " << kProbeTimeoutMs << " ms (after "
                       << GetTickCount() - start << " ms); ";
            longestAnswer = std::max(longestAnswer, GetTickCount() - start);
            if (IsWindowEnabled(next))
                break;
            if (IsWindowEnabled(GetDlgItem(w.frame, IDC_BACK)))
                faults << "Back enabled while installing; ";
            if (!IsWindowEnabled(GetDlgItem(w.frame, IDCANCEL)))
                faults << "Cancel disabled while installing; ";
            DWORD_PTR pos = 0;
            if (IsWindowVisible(bar) && SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kProbeTimeoutMs, &pos))
                if (positions.empty() || positions.back() != static_cast<int>(pos))
                    positions.push_back(static_cast<int>(pos));
            // A person who thinks of stopping it half-way, and does not.
            if (positions.size() >= 2 && !pokedEscape) {
                w.Escape();
                w.AnswerCancelQuestion(IDNO, kCancelInstallQuestion);
                pokedEscape = true;
            } else if (positions.size() >= 3 && !pokedClose) {
                w.CloseBox();
                w.AnswerCancelQuestion(IDNO, kCancelInstallQuestion);
                pokedClose = true;
            }
        }
        installMs = GetTickCount() - started;
        w.Expect(kFinished);
        range = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
        finalPosition = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        EXPECT_TRUE(pokedEscape && pokedClose) << "the bar moved too seldom to try Escape and the close box";
        EXPECT_EQ(w.robot.Windows(), std::vector<HWND>{w.frame}) << "a window of the question stayed";
        w.Next();
        w.robot.WaitClosed(w.frame);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(faults.str(), "");
    std::cout << "installed " << total << " files in " << installMs << " ms, " << positions.size()
              << " bar positions seen, longest answer to WM_NULL " << longestAnswer << " ms\n";
    EXPECT_GE(positions.size(), 4u) << "the bar took too few positions";
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GT(positions[i], positions[i - 1]) << "the bar went back";
    EXPECT_EQ(range, total);
    EXPECT_EQ(finalPosition, total) << "the bar did not end full";

    // The same installation without the wizard, with the settings that the
    // pages stored, into another folder (the shortcuts are made again, and
    // the wizard's installation, now an earlier copy elsewhere, goes).
    const std::string wizardDir = world->DefaultInstallDir();
    const std::vector<std::string> viaWizard = Installed(wizardDir);
    EXPECT_EQ(viaWizard.size(), static_cast<size_t>(total + 3))
        << "files, the list of placed files and the two folders; first: "
        << (viaWizard.empty() ? "none" : viaWizard.front());
    const std::string silentDir = world->temp / "Silent\\Pictavo 6";
    g_strInstallDir = silentDir.c_str();
    const DWORD silentStart = GetTickCount();
    RunInstallation();
    std::cout << "the same run without the wizard: " << GetTickCount() - silentStart << " ms\n";
    EXPECT_EQ(viaWizard, Installed(silentDir));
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
        w.robot.WaitClosed(w.frame, bench::ProcessTimeout());
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(InstallFailed());
    EXPECT_EQ(InstallFailedError(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_TRUE(InstallationUndone()) << UndoFailedItem();
    EXPECT_FALSE(bench::Exists(dir)) << "the installation was undone";
    EXPECT_TRUE(bench::ListDir(world->Programs()).empty() ||
                bench::ListDir(world->Programs()) == std::vector<std::string>{"StartUp"})
        << "no group left";
}

}  // namespace
