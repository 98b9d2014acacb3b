// The progress window of "-passive" while it uninstalls, told by a removal
// in the test's own script as the uninstall run tells it: a bar that
// stands for the share of the items done, never a marquee then, that
// moves with each item once the meter's interval has passed, shows the
// last item at once before a long step, and ends full; a marquee where the
// items could not be counted. The window's controls are read on its own
// thread, between the removal's reports.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "common/LogReplay.h"
#include "common/ProgressMeter.h"
#include "res/resource.h"
#include "wizard/InstallingState.h"
#include "wizard/PassiveDlg.h"
#include "wizard/WizardTest.h"

using namespace wiztest;

namespace {

// What the window shows at one moment.
struct Seen {
    int position;
    std::string item;
    bool marquee;
};

Seen Look(HWND window)
{
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    char item[MAX_PATH] = "";
    GetDlgItemTextA(window, IDC_PROGRESS_FILE, item, MAX_PATH);
    return {static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)), item,
            (GetWindowLongA(bar, GWL_STYLE) & PBS_MARQUEE) != 0};
}

// The removal's work on one item takes longer than the meter's interval,
// so that each report is shown when it comes.
void WorkLongerThanTheInterval()
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start <= kProgressShowIntervalMs)
        Sleep(1);
}

std::string Item(int i)
{
    return "C:\\Apps\\Pictavo 6\\Samples\\s" + std::to_string(i) + ".txt";
}

TEST_F(WizardTest, PassiveUninstallWindowShowsTheShareOfTheItemsDone)
{
    const int kItems = 8;
    const int range = CInstallingState::kBarRange;
    std::vector<Seen> seen;
    int barRange = -1;
    Seen beforeLongStep{}, atEnd{};
    CPassiveDlg window;
    const int result = window.RunRemoval([&](CRemovalObserver* pObserver) {
        if (!pObserver)
            return -1;
        HWND w = window.m_hWnd;
        pObserver->OnRemovalBegins(kItems);
        barRange = static_cast<int>(SendMessageA(GetDlgItem(w, IDC_PROGRESS), PBM_GETRANGE, FALSE, 0));
        seen.push_back(Look(w));
        for (int i = 1; i <= kItems - 3; ++i) {
            WorkLongerThanTheInterval();
            pObserver->OnItemDone(Item(i).c_str());
            seen.push_back(Look(w));
        }
        // Two items in quick succession: the second waits for the interval
        // and is shown, at the latest, by the long step that follows.
        WorkLongerThanTheInterval();
        pObserver->OnItemDone(Item(kItems - 2).c_str());
        pObserver->OnItemDone(nullptr);
        pObserver->OnLongStep("C:\\Apps\\Pictavo 6\\PtvUnInst.exe");
        for (int i = 0; i < 3; ++i)
            pObserver->WhileWaiting();
        beforeLongStep = Look(w);
        pObserver->OnItemDone("C:\\Apps\\Pictavo 6\\PtvUnInst.exe");
        pObserver->OnRemovalEnds();
        atEnd = Look(w);
        return 0;
    });
    ASSERT_EQ(result, 0) << "the window was not made";

    EXPECT_EQ(barRange, range);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kItems - 2));
    EXPECT_EQ(seen.front().position, 0) << "the bar starts empty";
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(seen[i].marquee) << "a counted removal shows its share";
        EXPECT_EQ(seen[i].position, static_cast<int>(i * range / kItems)) << "each item moves the bar by its share";
        if (i > 0) {
            EXPECT_EQ(seen[i].item, Item(static_cast<int>(i))) << "the item done is named";
        }
    }
    EXPECT_EQ(beforeLongStep.position, (kItems - 1) * range / kItems)
        << "the items done before a long step are shown before it";
    EXPECT_EQ(beforeLongStep.item, "C:\\Apps\\Pictavo 6\\PtvUnInst.exe") << "the long step's item is named";
    EXPECT_EQ(atEnd.position, range) << "the bar ends full";
    EXPECT_FALSE(atEnd.marquee);
}

TEST_F(WizardTest, PassiveUninstallWindowRunsAMarqueeWhenTheItemsWereNotCounted)
{
    Seen begun{}, later{};
    CPassiveDlg window;
    const int result = window.RunRemoval([&](CRemovalObserver* pObserver) {
        if (!pObserver)
            return -1;
        pObserver->OnRemovalBegins(0);
        begun = Look(window.m_hWnd);
        WorkLongerThanTheInterval();
        pObserver->OnItemDone(Item(1).c_str());
        later = Look(window.m_hWnd);
        pObserver->OnRemovalEnds();
        return 0;
    });
    ASSERT_EQ(result, 0) << "the window was not made";
    EXPECT_TRUE(begun.marquee) << "no share to show: the bar shows that the work goes on";
    EXPECT_EQ(later.item, Item(1)) << "the items are named all the same";
}

}  // namespace
