// Progress of the installation for the window that shows it: the work of
// the manifest's copies known before the first copy (each file by its
// bytes and a share of its own), every file counted once, the last state
// of a batch shown before what follows, the bar moving with the bytes of a
// large file, a cancel that stops a large copy within one chunk, and no
// calls at all without an observer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "common/SetupState.h"
#include "fixtures/RecordingProgressWindow.h"
#include "install/EngineTest.h"
#include "install/FileSet.h"
#include "install/Manifest.h"
#include "install/Progress.h"

using enginetest::ListTree;
using enginetest::PutFile;

namespace {

using Shown = fixture::Shown;
using RecordingObserver = fixture::RecordingProgressWindow;

// The number of copy workers for the length of a test.
struct ScopedCopyWorkers {
    explicit ScopedCopyWorkers(int n) { SetCopyWorkers(n); }
    ~ScopedCopyWorkers() { SetCopyWorkers(-1); }
};

class ProgressTest : public ::testing::TestWithParam<bool>, protected enginetest::EngineFolders {
protected:
    void SetUp() override
    {
        UseFolders("Pictavo 6");
        g_pfnIsWow64Process = GetParam() ? enginetest::ReportWow64 : enginetest::ReportNoWow64;

        // Plain names, patterns with and without a subfolder, a renaming
        // copy, 64-bit records, a pattern that finds nothing, and a folder
        // that a pattern also matches (not a file: not counted). Each file
        // a size of its own.
        PutFile(source / "Pictavo6.exe", "32");
        PutFile(source / "readme.txt", "read me");
        for (int i = 0; i < 25; ++i)
            PutFile(source / ("Help\\page" + std::to_string(i) + ".htm"), std::string(100 + i, 'h'));
        PutFile(source / "Help\\index.hhk", "index");
        PutFile(source / "src name.dat", std::string(3000, 's'));
        PutFile(source / "x64\\Pictavo6.exe", "sixty-four");
        PutFile(source / "x64\\a64.dll", std::string(5000, 'a'));
        PutFile(source / "x64\\b64.dll", "b");
        bench::MakeDirs(source / "zfolder.txt");
        bench::WriteFile(manifest(),
                         "File Copy: Pictavo6.exe\r\n"
                         "Make Dir: Help\r\n"
                         "File Copy: Help\\*.htm\r\n"
                         "File Copy: Help\\index.hhk\r\n"
                         "File Copy: src name.dat > renamed.dat\r\n"
                         "File Copy: nothing*.xyz\r\n"
                         "Make Dir: x64\r\n"
                         "File Copy x64: x64\\Pictavo6.exe > Pictavo6.exe\r\n"
                         "File Copy x64: x64\\*.dll\r\n"
                         "File Copy: readme.txt\r\n"
                         "File Copy: z*.txt\r\n"
                         "File Del: readme.txt\r\n");
    }

    std::string manifest() const { return source / "PtvUnInst.log"; }
};

TEST_P(ProgressTest, WorkIsKnownBeforeTheFirstCopyAndEveryFileCountsOnceByItsBytes)
{
    const bool is64 = GetParam();
    // Pictavo6.exe, 25 pages, the index, the renamed file, readme; on
    // 64-bit Windows the 64-bit program (over the first) and two
    // libraries; and the manifest, copied as the install log.
    ULONGLONG pages = 0;
    for (int i = 0; i < 25; ++i)
        pages += 100 + i;
    const int files = (is64 ? 32 : 29) + 1;
    const ULONGLONG bytes = 2 + pages + 5 + 3000 + 7 + (is64 ? 10 + 5000 + 1 : 0) +
                            bench::ReadFile(manifest()).value_or("").size();
    const CopyWork work = ManifestCopyWork(manifest().c_str(), g_strSourceDir);
    EXPECT_EQ(work.files, files);
    EXPECT_EQ(work.bytes, bytes);
    EXPECT_EQ(work.Units(), bytes + files * kProgressPerItem);

    RecordingObserver observer;
    {
        // One context and one set of workers for both steps, as the run
        // shares its own.
        enginetest::RunWorkers workers(&observer);
        CInstallContext& run = workers.Run();
        run.BeginProgress(manifest().c_str(), g_strSourceDir);
        ASSERT_EQ(observer.shown.size(), 1u) << "the work is shown before the first copy";
        EXPECT_EQ(observer.shown[0].done, 0u);
        EXPECT_EQ(observer.shown[0].total, work.Units());

        ProcessManifest(run, manifest().c_str(), {g_strSourceDir, g_strInstallDir}, workers.Pool());
        InstallFileSet(run, "PtvUnInst.log", g_strInstallDir, g_strSourceDir, workers.Pool());
        ASSERT_FALSE(run.Failed()) << run.FailedItem();
    }

    // Every file's bytes and share, once: the state that the last batch
    // ended with is shown, without a step after it to show it.
    EXPECT_EQ(observer.shown.back().done, work.Units());
    EXPECT_EQ(observer.shown.back().item, bench::Join(install, "PtvUnInst.log"));
    for (size_t i = 1; i < observer.shown.size(); ++i) {
        EXPECT_GE(observer.shown[i].done, observer.shown[i - 1].done) << "the bar went back";
        EXPECT_TRUE(observer.shown[i].done != observer.shown[i - 1].done ||
                    observer.shown[i].item != observer.shown[i - 1].item)
            << "the same state twice";
        EXPECT_EQ(observer.shown[i].total, work.Units());
        // Each file named is one that the run puts in place.
        EXPECT_EQ(_strnicmp(observer.shown[i].item.c_str(), install.c_str(), install.size()), 0)
            << observer.shown[i].item;
        EXPECT_TRUE(bench::IsFile(observer.shown[i].item)) << observer.shown[i].item;
    }
    EXPECT_GE(observer.keepAlives, 1);
    EXPECT_FALSE(observer.otherThread);
}

TEST_P(ProgressTest, WithoutAnObserverNothingIsCountedOrShown)
{
    RecordingObserver observer;
    enginetest::RunWorkers workers(&observer);
    CInstallContext& run = workers.Run();
    run.SetObserver(nullptr);

    run.BeginProgress(manifest().c_str(), g_strSourceDir);
    ProcessManifest(run, manifest().c_str(), {g_strSourceDir, g_strInstallDir}, workers.Pool());
    run.KeepAlive();
    run.CompleteProgress();

    EXPECT_TRUE(observer.shown.empty());
    EXPECT_EQ(observer.keepAlives, 0);
    EXPECT_TRUE(bench::IsFile(bench::Join(install, "renamed.dat"))) << "the run itself is unchanged";
}

INSTANTIATE_TEST_SUITE_P(Windows, ProgressTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Wow64" : "Win32");
                         });

// A large file of the payload: sparse, so that it costs its copy's writes
// alone.
const ULONGLONG kLargeFile = 8 * kCopyBufferSize;

void PutLargeFile(const std::string& path, ULONGLONG size)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h)) << GetLastError();
    CloseHandle(h);
}

// A window that takes its time: each state it is shown keeps it busy for
// the meter's interval, so that the next change is shown at the next call
// that keeps it alive, and every chunk that the run's own thread copies is
// shown.
class SlowWindow : public RecordingObserver {
public:
    void OnProgress(const ProgressState& state) override
    {
        RecordingObserver::OnProgress(state);
        const DWORD shownAt = GetTickCount();
        while (GetTickCount() - shownAt <= kProgressShowIntervalMs)
            Sleep(1);
    }
};

ULONGLONG FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A large file copied on the run's own thread: the bar moves with each
// chunk of it, and the file named is that file all along.
TEST(ProgressOfALargeFile, MovesWithItsBytesWhileItIsCopied)
{
    enginetest::EngineFolders folders;
    folders.UseFolders("Pictavo 6");
    const std::string manifest = folders.source / "PtvUnInst.log";
    const std::string large = bench::Join(folders.install, "large.dat");
    PutLargeFile(folders.source / "large.dat", kLargeFile);
    bench::WriteFile(manifest, "File Copy: large.dat\r\n");
    ScopedCopyWorkers none(0);
    SlowWindow window;
    CInstallContext run(&window);
    run.BeginProgress(manifest.c_str(), g_strSourceDir);
    ProcessManifest(run, manifest.c_str(), {g_strSourceDir, g_strInstallDir}, nullptr);
    ASSERT_FALSE(run.Failed()) << run.FailedItem();

    std::vector<ULONGLONG> during;
    for (const Shown& s : window.shown)
        if (s.item == large)
            during.push_back(s.done);
    // One state a chunk, the last with the file's own share.
    ASSERT_EQ(during.size(), 9u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(during[i], (i + 1) * kCopyBufferSize) << i;
    EXPECT_EQ(during.back(), kLargeFile + kProgressPerItem);
    EXPECT_EQ(FileSize(large), kLargeFile);
}

class CancelDuringALargeCopy : public ::testing::TestWithParam<int>, protected enginetest::EngineFolders {};

// The run is held from its start (the copy workers wait at their first
// chunk, as while the cancel question is asked), and cancelled once a
// chunk of the large file is shown: the copy stops there, on the workers
// as on the run's own thread, and the step is undone.
class CancelAtFirstChunk : public SlowWindow {
public:
    CInstallContext* run = nullptr;
    ULONGLONG doneAtCancel = 0;

    void OnProgress(const ProgressState& state) override
    {
        SlowWindow::OnProgress(state);
        if (state.done == 0) {
            run->Pause(true);
        } else if (state.done >= kCopyBufferSize && !run->CancelRequested()) {
            doneAtCancel = state.done;
            run->RequestCancel();
            run->Pause(false);
        }
    }
};

TEST_P(CancelDuringALargeCopy, StopsTheCopyWithinOneChunk)
{
    UseFolders("Pictavo 6");
    PutLargeFile(source / "large.dat", kLargeFile);
    PutFile(source / "small.dat", "small");
    bench::WriteFile(source / "PtvUnInst.log", "File Copy: large.dat\r\nFile Copy: small.dat\r\n");
    ScopedCopyWorkers workers(GetParam());
    CancelAtFirstChunk window;
    {
        enginetest::RunWorkers w(&window);
        window.run = &w.Run();
        w.Run().BeginProgress((source / "PtvUnInst.log").c_str(), g_strSourceDir);
        ProcessManifest(w.Run(), (source / "PtvUnInst.log").c_str(), {g_strSourceDir, g_strInstallDir}, w.Pool());
        EXPECT_TRUE(w.Run().Cancelled()) << w.Run().FailedItem();
        w.Run().Pause(false);
    }
    ASSERT_GE(window.doneAtCancel, kCopyBufferSize) << "the large file was not seen being copied";
    // No chunk after the one at which the cancel came (the small file's
    // bytes may come on another worker, which was held at its chunk too).
    const ULONGLONG after = window.shown.back().done;
    EXPECT_LE(after, window.doneAtCancel + 5) << "the copy went on after the cancel";
    EXPECT_LT(after, kLargeFile);
    EXPECT_FALSE(bench::Exists(install)) << "the step was undone";
}

INSTANTIATE_TEST_SUITE_P(, CancelDuringALargeCopy, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("OnCopyWorkers") : std::string("OnTheRunsThread");
                         });

}  // namespace
