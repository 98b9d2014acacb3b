// The progress meter between the threads that do the work and the window
// that shows it: what other threads did reaches the window on its own
// thread only, a change that is not shown at once is shown later (never
// dropped), the window is never told the same state twice, the name shown
// stays on an item whose work goes on, and the bar never passes its end.
#include <gtest/gtest.h>

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/Wait.h"
#include "common/ProgressMeter.h"
#include "fixtures/RecordingProgressWindow.h"

namespace {

using Shown = fixture::Shown;
using Window = fixture::RecordingProgressWindow;

// A thread that lives for the test and does the work it is given, one
// piece after the other (a copy worker's: its id is its own all along,
// where threads that end may hand theirs on to new ones).
class WorkerThread {
public:
    WorkerThread() : thread_([this] { Loop(); }) {}
    ~WorkerThread()
    {
        Do(nullptr);
        thread_.join();
    }
    // Runs the work on the thread and waits for it; null ends the thread.
    void Do(std::function<void()> work)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ = std::move(work);
        quit_ = !work_;
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return pending_; });
            if (quit_) {
                pending_ = false;
                changed_.notify_all();
                return;
            }
            work_();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_;
    bool pending_ = false, quit_ = false;
    std::thread thread_;
};

// Runs the work on a thread of its own and waits for it.
void OnAnotherThread(const std::function<void()>& work)
{
    WorkerThread thread;
    thread.Do(work);
}

class ProgressMeterTest : public ::testing::Test {
protected:
    Window window;
    CProgressMeter meter;

    void SetUp() override { meter.SetObserver(&window); }

    // Keeps the window alive until it has been shown n states (the meter
    // shows a change no sooner than its interval after the one before).
    void KeepAliveUntilShown(size_t n)
    {
        bench::WaitUntil(
            [&] {
                meter.KeepAlive();
                return window.shown.size() >= n;
            },
            "the meter to show state " + std::to_string(n));
    }
};

TEST_F(ProgressMeterTest, WhatOtherThreadsDidIsShownOnTheWindowsThreadOnly)
{
    meter.Begin(1000);
    ASSERT_EQ(window.shown, (std::vector<Shown>{{0, 1000, "", 0}})) << "the work to come is shown at once";

    OnAnotherThread([&] {
        meter.Advance("C:\\Dest\\one.dat", 100, true);
        meter.Advance("C:\\Dest\\two.dat", 200, true);
        // The window's calls come on its own thread alone.
        meter.KeepAlive();
        meter.Flush();
    });
    EXPECT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(window.keepAlives, 0);

    KeepAliveUntilShown(2);
    EXPECT_EQ(window.shown.back(), (Shown{300, 1000, "C:\\Dest\\two.dat", 0}));
    EXPECT_FALSE(window.otherThread);

    // Nothing changed: the window is kept alive and told nothing.
    const int keepAlives = window.keepAlives;
    meter.KeepAlive();
    meter.Flush();
    EXPECT_EQ(window.shown.size(), 2u);
    EXPECT_EQ(window.keepAlives, keepAlives + 1);
}

// The last change before a long pause of the work is shown all the same:
// at a later call that keeps the window alive, or at once by Flush, also
// when it came within the interval after the state shown before.
TEST_F(ProgressMeterTest, AChangeThatCameTooSoonIsShownLaterNeverDropped)
{
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "Flush" : "KeepAlive");
        window.shown.clear();
        meter.Begin(1000);
        meter.Advance("C:\\Dest\\small.dat", 10, true);
        meter.KeepAlive();
        meter.Advance("C:\\Dest\\large.dat", 1, false);
        // The work pauses here (a long copy): whatever was held back is
        // shown, with nothing new happening.
        if (flush)
            meter.Flush();
        else
            KeepAliveUntilShown(window.shown.size() + 1);
        EXPECT_EQ(window.shown.back(), (Shown{11, 1000, "C:\\Dest\\large.dat", 0}));
        for (size_t i = 1; i < window.shown.size(); ++i)
            EXPECT_FALSE(window.shown[i] == window.shown[i - 1]) << "the same state twice";
    }
}

TEST_F(ProgressMeterTest, ChangesAreShownNoFasterThanTheInterval)
{
    meter.Begin(1u << 30);
    const DWORD start = GetTickCount();
    int changes = 0;
    bench::WaitUntil(
        [&] {
            meter.Advance("C:\\Dest\\large.dat", 1, false);
            ++changes;
            meter.KeepAlive();
            return window.shown.size() >= 5;
        },
        "five states shown");
    const DWORD elapsed = GetTickCount() - start;
    // Begin's at once, then one an interval at most.
    EXPECT_LE(window.shown.size(), 2 + elapsed / kProgressShowIntervalMs) << elapsed << " ms";
    EXPECT_LT(window.shown.size(), static_cast<size_t>(changes)) << "every change was shown";
    EXPECT_EQ(window.shown.back().item, "C:\\Dest\\large.dat");
}

// The name stays on a large file while small files go beside it, and the
// next file whose work goes on takes over once it has ended.
TEST_F(ProgressMeterTest, TheItemShownIsOneWhoseWorkGoesOn)
{
    meter.Begin(1000);
    WorkerThread large, small;
    auto expectItem = [&](const char* item) {
        meter.Flush();
        EXPECT_EQ(window.shown.back().item, item);
    };
    large.Do([&] { meter.Advance("C:\\Dest\\large.dat", 1, false); });
    expectItem("C:\\Dest\\large.dat");
    small.Do([&] {
        meter.Advance("C:\\Dest\\small1.dat", 1, false);
        meter.Advance("C:\\Dest\\small1.dat", 1, true);
        meter.Advance("C:\\Dest\\small2.dat", 1, true);
    });
    expectItem("C:\\Dest\\large.dat");
    EXPECT_EQ(window.shown.back().done, 4u);

    // The large file's thread goes on with it, and ends it; then the next
    // file whose work goes on is named.
    large.Do([&] {
        meter.Advance("C:\\Dest\\large.dat", 1, false);
        meter.Advance("C:\\Dest\\large.dat", 1, true);
    });
    expectItem("C:\\Dest\\large.dat");
    small.Do([&] { meter.Advance("C:\\Dest\\next.dat", 1, false); });
    expectItem("C:\\Dest\\next.dat");
    large.Do([&] { meter.Advance("C:\\Dest\\other.dat", 1, false); });
    expectItem("C:\\Dest\\next.dat");
}

TEST_F(ProgressMeterTest, TheBarStopsAtItsEndAndCompleteFillsIt)
{
    meter.Begin(100);
    meter.Advance("C:\\Dest\\a.dat", 60, true);
    meter.Advance("C:\\Dest\\b.dat", 60, true);
    meter.Flush();
    EXPECT_EQ(window.shown.back(), (Shown{100, 100, "C:\\Dest\\b.dat", 0})) << "units past the total";

    meter.Begin(100);
    meter.Advance("C:\\Dest\\a.dat", 30, true);
    meter.Complete();
    EXPECT_EQ(window.shown.back(), (Shown{100, 100, "C:\\Dest\\a.dat", 0})) << "a file counted but never copied";
    const size_t n = window.shown.size();
    meter.Complete();
    EXPECT_EQ(window.shown.size(), n);
}

TEST(ProgressMeterAlone, WithoutAWindowNothingIsShownAndWorkStillGoes)
{
    Window window;
    CProgressMeter meter;
    meter.Begin(100);
    meter.Advance("C:\\Dest\\a.dat", 10, true);
    meter.KeepAlive();
    meter.Complete();
    // A window given later is shown the state as it is from then on.
    meter.SetObserver(&window);
    meter.Flush();
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(window.shown.back(), (Shown{100, 100, "", 0})) << "nothing of a.dat was noted without a window";
    EXPECT_EQ(window.keepAlives, 0);
}

}  // namespace
