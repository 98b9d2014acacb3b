// The tour of the wizard for the pictures in docs/: the real frame, shown
// as the setup run shows it and walked by the robot through its states,
// with a pause at each for scripts/screenshots.sh to capture the screen.
//
// At each stop it writes <name>.ready into the folder named by the
// environment variable WIZARD_TOUR_DIR, holding the screen rectangle to
// capture ("left top width height"), and goes on when <name>.go appears
// there. With WIZARD_TOUR_SUFFIX set (a language, "-de", or a screen at
// 150 %, "-150"), the names carry it. The wizard speaks the language of the
// system the tour runs on, as the program does (scripts/screenshots.sh runs
// it under each language's locale). Not a test of the suite: it asserts
// only what it needs to go on.
#include <gtest/gtest.h>

#include <stdio.h>

#include "bench/Files.h"
#include "common/Language.h"
#include "common/SetupState.h"
#include "res/resource.h"
#include "wizard/WizardTest.h"

using namespace wiztest;

namespace {

const DWORD kCaptureTimeoutMs = 60000;

std::string TourDir()
{
    char dir[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("WIZARD_TOUR_DIR", dir, MAX_PATH))
        throw bench::Error("WIZARD_TOUR_DIR is not set");
    return dir;
}

std::string Suffix()
{
    char suffix[32] = "";
    GetEnvironmentVariableA("WIZARD_TOUR_SUFFIX", suffix, sizeof suffix);
    return suffix;
}

// Stops for a capture of the windows given (their bounding rectangle).
// The last of them is activated first, as a person's click would: in a Wine
// desktop without X focus the first window of the program is the
// foreground window but shows a grey caption until the activation changes
// once (measured), so it is moved away and back. A frame whose thread is
// held (busy) is taken as it stands: it was in front and painted before.
void Stop(const bench::Robot& robot, const std::string& stop, const std::vector<HWND>& windows, bool busy = false)
{
    const std::string name = stop + Suffix();
    HWND front = windows.back();
    if (!busy) {
        SetForegroundWindow(GetDesktopWindow());
        SetForegroundWindow(front);
        robot.Wait([&] { return GetForegroundWindow() == front; }, name + " in front");
        // Once the window's thread answers, it has repainted the caption.
        DWORD_PTR ignored;
        SendMessageTimeoutA(front, WM_NULL, 0, 0, SMTO_NORMAL, robot.Timeout(), &ignored);
    }
    RECT all = {};
    for (HWND w : windows) {
        RECT rc;
        GetWindowRect(w, &rc);
        if (IsRectEmpty(&all))
            all = rc;
        else
            UnionRect(&all, &all, &rc);
    }
    const std::string dir = TourDir();
    char text[128];
    snprintf(text, sizeof text, "%ld %ld %ld %ld\n", all.left, all.top, all.right - all.left, all.bottom - all.top);
    // Written under another name first, so that the script never reads a
    // half-written file.
    bench::WriteFile(dir + "\\" + name + ".tmp", text);
    MoveFileExA((dir + "\\" + name + ".tmp").c_str(), (dir + "\\" + name + ".ready").c_str(),
                MOVEFILE_REPLACE_EXISTING);
    if (!bench::PollUntil([&] { return bench::Exists(dir + "\\" + name + ".go"); }, kCaptureTimeoutMs))
        throw bench::Error("no capture of " + name + " within the deadline");
}

}  // namespace

TEST_F(WizardTest, Tour)
{
    world->WriteAgreement(
        "END-USER LICENSE AGREEMENT FOR PICTAVO 6\r\n\r\n"
        "Please read this agreement carefully before you install Pictavo 6.\r\n\r\n"
        "1. Grant of licence. Quorvane Technology LLC grants you the right to install and use one copy of "
        "Pictavo 6 on one computer.\r\n\r\n"
        "2. Copyright. Pictavo 6 is protected by copyright laws and international treaties.\r\n\r\n"
        "3. No warranty. Pictavo 6 is provided as it is, without warranty of any kind.\r\n");
    // The destination a first installation proposes, rather than the
    // test's temporary folder; the tour runs in a prefix of its own.
    const std::string dest = "C:\\Program Files\\Pictavo 6";
    g_strInstallDir = dest.c_str();
    struct RemoveAtExit {
        std::string path;
        ~RemoveAtExit() { bench::RemoveTree(path); }
    } remove{dest};
    // A payload large enough for the bar to move, and the hold library half
    // way, where the tour pauses the installation for its picture.
    const std::string& src = world->source;
    for (const char* folder : {"\\Images", "\\Samples"}) {
        bench::MakeDirs(src + folder);
        for (int i = 0; i < 800; ++i)
            bench::WriteFile(src + folder + "\\picture" + std::to_string(i) + ".jpg", "picture");
    }
    bench::WriteFile(src + "\\PtvUnInst.log",
                     "File Copy: Pictavo6.exe\r\n"
                     "File Copy: readme.txt\r\n"
                     "Make Dir: Help\r\n"
                     "Make Dir: Images\r\n"
                     "Make Dir: Samples\r\n"
                     "File Copy: Help\\*.chm\r\n"
                     "File Copy: Images\\*.jpg\r\n"
                     "File Copy ind: wizard_hold.dll\r\n"
                     "File Copy: Samples\\*.jpg\r\n");
    InstallationHold hold;
    // The language the program would speak on this system; the pages'
    // texts are checked in English, and in the other languages the tour
    // goes by the pages it sees.
    SetRunLanguage(nullptr, false);
    const bool english = RunLanguage().id == kLanguages[kEnglish].id;
    CString finish;
    finish.LoadString(IDS_FINISH_BUTTON);

    INT_PTR result = Run([&](Wizard& w) {
        HWND page = w.robot.WaitPage(w.frame);
        const Row* rows[] = {&kWelcome, &kAgreement, &kDestination, &kGroup, &kReady};
        const char* stops[] = {"welcome", "agreement", "destination", "group", "ready"};
        for (int i = 0; i < 5; ++i) {
            if (i > 0) {
                w.Next();
                page = w.robot.WaitPage(w.frame, page);
            }
            if (english)
                w.Expect(*rows[i]);
            Stop(w.robot, stops[i], {w.frame});
        }

        w.Escape();
        HWND box = WaitProgramMessageBox(w.robot, {w.frame});
        Stop(w.robot, "cancel", {w.frame, box});
        w.robot.Click(box, IDNO);
        w.robot.WaitClosed(box);
        if (english)
            w.Expect(kReady);

        // The installing state, paused half way by the hold library.
        w.Next();
        hold.WaitPaused(w.robot.Timeout());
        if (english)
            w.ExpectWhileBusy(kInstalling);
        Stop(w.robot, "installing", {w.frame}, true);
        hold.Release();
        w.robot.WaitText(w.frame, IDOK, finish.GetString());
        if (english)
            w.Expect(kFinished);
        Stop(w.robot, "finished", {w.frame});
        w.Next();
        w.robot.WaitClosed(w.frame);
    });
    EXPECT_EQ(result, IDOK);
}
