// "-passive" as a deployment tool runs it (winget's "silent with
// progress"): the real setup.exe and uninstaller as processes. A small
// window shows the progress and nothing else (no wizard page, no question,
// no message, no web page), closes by itself, and the exit codes are those
// of "-s"; its Cancel undoes the run without a question.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/UrlRecorder.h"
#include "bench/Wait.h"
#include "fixtures/ProductFixture.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Join;

namespace {

// The window's caption: the product's name.
const char kProgressCaption[] = "Pictavo 6";

// What a passive run showed until its process ended: the caption of every
// visible window of it, and of its progress window the bar's positions and
// the items named.
struct Shown {
    std::set<std::string> captions;
    std::set<int> positions;
    std::vector<int> sequence;   // the positions in the order read, each change once
    int range = -1;              // the bar's upper limit, as last read
    bool marquee = false;        // the bar was seen running as a marquee
    std::set<std::string> items;
    std::string text;   // what the window said the run does
    bool cancelVisible = false;
};

// Watches the windows of the process until it ends. With cancelWhen,
// clicks the progress window's Cancel once cancelWhen() says so.
Shown WatchUntilEnd(DWORD pid, const std::function<bool()>& cancelWhen = nullptr)
{
    Shown shown;
    bench::Robot r(pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        bench::ThrowLastError("opening process " + std::to_string(pid));
    bool cancelled = false;
    bench::WaitUntil(
        [&] {
            for (HWND w : r.Windows()) {
                // The window may close at any moment, also while it is
                // read: it closes by itself when the run ends. What was
                // read before counts; a window that stays is read again at
                // the next look.
                try {
                    const std::string caption = r.Text(w);
                    shown.captions.insert(caption);
                    if (caption != kProgressCaption || !r.HasControl(w, IDC_PROGRESS))
                        continue;
                    HWND bar = r.Control(w, IDC_PROGRESS);
                    // The window closes as soon as its work is done: a read
                    // that did not reach it (0 from a window that is gone)
                    // is no position.
                    DWORD_PTR position = 0, range = 0;
                    if (!SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &position) ||
                        !SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &range) ||
                        !IsWindow(bar))
                        continue;
                    shown.positions.insert(static_cast<int>(position));
                    if (shown.sequence.empty() || shown.sequence.back() != static_cast<int>(position))
                        shown.sequence.push_back(static_cast<int>(position));
                    shown.range = static_cast<int>(range);
                    shown.marquee = shown.marquee || (GetWindowLongA(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
                    shown.items.insert(r.Text(w, IDC_PROGRESS_FILE));
                    shown.text = r.Text(w, IDC_INSTALLING);
                    shown.cancelVisible = shown.cancelVisible || r.IsVisible(w, IDCANCEL);
                    if (cancelWhen && !cancelled && cancelWhen()) {
                        r.Click(w, IDCANCEL);
                        cancelled = true;
                    }
                } catch (const bench::Error&) {
                }
            }
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        },
        "the end of the passive run", bench::ProcessTimeout());
    CloseHandle(process);
    return shown;
}

bool NamesASample(const Shown& shown)
{
    return std::any_of(shown.items.begin(), shown.items.end(),
                       [](const std::string& item) { return item.find("\\Samples\\s") != std::string::npos; });
}

class Passive : public ::testing::Test {
protected:
    void SetUp() override
    {
        whole::MakePackage(package_);
        // Enough files for the window to be seen at work.
        for (int i = 0; i < 1500; ++i)
            bench::WriteFile(Join(package_, "Samples\\s" + std::to_string(i) + ".txt"), "sample " + std::to_string(i));
        bench::MakeDirs(dir_);
    }

    whole::TestMachine m_;
    const std::string package_ = m_ / "package";
    const std::string dir_ = m_ / "Apps\\Pictavo";
};

TEST_F(Passive, InstallsWithAProgressWindowAloneClosesTheRunningCopyAndStartsTheProductAfter)
{
    // A running copy that ignores the close request: only the termination
    // ends it, as in a silent run.
    fixture::ProductOptions po;
    po.stay = true;
    fixture::RunningProduct running(m_ / "running", po);
    bench::UrlRecorder urls;

    bench::Process setup = whole::StartSetup(package_, {"-install", "-PASSIVE", "-instdir", dir_, "-runafter"});
    const Shown shown = WatchUntilEnd(setup.Pid());
    EXPECT_EQ(0u, setup.WaitExit());

    EXPECT_EQ(shown.captions, std::set<std::string>{kProgressCaption}) << "the progress window and nothing else";
    EXPECT_EQ(shown.text, bench::texts::kInstallingText);
    EXPECT_TRUE(shown.cancelVisible);
    EXPECT_GE(shown.positions.size(), 2u) << "the bar moves";
    EXPECT_TRUE(NamesASample(shown)) << "the file being placed is named";

    EXPECT_TRUE(bench::WaitProcessGone(running.Pid())) << "the running copy is ended";
    EXPECT_TRUE(bench::IsFile(Join(dir_, "Samples\\s1499.txt")));
    EXPECT_TRUE(urls.AddressesWhenIdle().empty()) << "no web page";
    const std::string product = Join(dir_, "Pictavo6.exe");
    bench::WaitUntil([&] { return !whole::ProcessesOf(product).empty(); }, "the product started by -runafter",
                     bench::ProcessTimeout());
    whole::EndProcessesOf(product);
    whole::RunSilentUninstall();
}

TEST_F(Passive, CancelUndoesTheRunWithoutAQuestionAndEndsWith1602)
{
    bench::Process setup = whole::StartSetup(package_, {"-install", "-passive", "-instdir", dir_});
    const Shown shown = WatchUntilEnd(setup.Pid(), [&] { return bench::Exists(Join(dir_, "Samples\\s50.txt")); });
    EXPECT_EQ(1602u, setup.WaitExit());
    EXPECT_EQ(shown.captions, std::set<std::string>{kProgressCaption}) << "no question, no message";
    EXPECT_EQ(bench::ListDir(dir_), std::vector<std::string>{}) << "undone";
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

TEST_F(Passive, EndsWithTheCodesOfASilentRunAndNeverWaitsForAClick)
{
    // A log that cannot be opened: 1622 before anything changes, with no
    // message (the interactive run shows one).
    const std::string badLog = m_ / "no such folder\\setup.log";
    for (const char* mode : {"-s", "-passive"}) {
        SCOPED_TRACE(mode);
        bench::Process setup = whole::StartSetup(package_, {"-install", mode, "-instdir", dir_, "-log", badLog});
        const Shown shown = WatchUntilEnd(setup.Pid());
        EXPECT_EQ(1622u, setup.WaitExit());
        EXPECT_TRUE(shown.captions.empty());
    }
    EXPECT_FALSE(bench::Exists(Join(dir_, "Pictavo6.exe")));
}

TEST_F(Passive, TheUninstallerRemovesWithoutAQuestionShowingItsProgress)
{
    // The removal goes quicker than the installation: more files, for its
    // window to be seen at work.
    for (int i = 1500; i < 4500; ++i)
        bench::WriteFile(Join(package_, "Samples\\s" + std::to_string(i) + ".txt"), "sample " + std::to_string(i));
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
    const std::string log = m_ / "uninstall.log";
    bench::Process uninstaller = whole::StartUninstallEntry("-passive -log " + bench::QuoteArg(log));
    // No confirmation: the uninstaller goes straight on to its clean-up
    // copy, which removes the product in the window.
    const whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
    const Shown shown = WatchUntilEnd(copy.pid);
    EXPECT_EQ(0u, uninstaller.WaitExit()) << "the exit code of a silent uninstall";

    EXPECT_EQ(shown.captions, std::set<std::string>{kProgressCaption});
    EXPECT_EQ(shown.text, bench::texts::kRemovingText);
    EXPECT_FALSE(shown.cancelVisible) << "an uninstall is not cancelled half-way";
    EXPECT_TRUE(NamesASample(shown)) << "the item being removed is named";
    // The items were counted first: the bar shows the share of them done
    // (the window closes as soon as it is full, too soon to be read there;
    // the wizard's tests see the end).
    std::cout << shown.sequence.size() << " positions of the bar read:";
    for (int p : shown.sequence)
        std::cout << " " << p;
    std::cout << "\n";
    EXPECT_FALSE(shown.marquee) << "a counted removal shows its share, not a marquee";
    EXPECT_EQ(shown.range, 10000);
    EXPECT_GE(shown.positions.size(), 5u) << "the bar moves with the items removed";
    EXPECT_TRUE(std::is_sorted(shown.sequence.begin(), shown.sequence.end())) << "the bar never goes back";
    EXPECT_LE(shown.sequence.back(), shown.range);
    // Read between items, the last position lies a few reads before the
    // end; a count that took each item for two stops the bar at half.
    EXPECT_GT(shown.sequence.back(), shown.range / 2) << "the bar was last seen near its end";
    EXPECT_FALSE(bench::Exists(dir_));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_NE(bench::ReadFile(log).value_or("").find("-passive"), std::string::npos) << "passed on to the copy";
}

}  // namespace
