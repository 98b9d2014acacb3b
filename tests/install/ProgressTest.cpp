// Progress of the installation for the wizard: the count of the files the
// manifest will copy, one report per file put in place, reports from other
// threads passed on at the observer's next wait, and no calls at all
// without an observer.
#include <gtest/gtest.h>

#include <process.h>

#include <algorithm>

#include <string>
#include <vector>

#include "bench/Files.h"
#include "common/SetupState.h"
#include "install/EngineTest.h"
#include "install/FileSet.h"
#include "install/Manifest.h"
#include "install/Progress.h"

using enginetest::ListTree;
using enginetest::PutFile;

namespace {

// Records what it hears, with the thread it heard it on.
class RecordingObserver : public CInstallObserver {
public:
    std::vector<int> starts;
    std::vector<int> done;
    std::vector<std::string> placed;   // folder\name
    int keepAlives = 0;
    bool otherThread = false;

    void OnInstallStart(int nTotal) override
    {
        Note();
        starts.push_back(nTotal);
    }
    void OnFilePlaced(int nDone, const char* pszFolder, const char* pszName) override
    {
        Note();
        done.push_back(nDone);
        placed.push_back(std::string(pszFolder) + "\\" + pszName);
    }
    void KeepAlive() override
    {
        Note();
        ++keepAlives;
    }

private:
    const DWORD thread_ = GetCurrentThreadId();
    void Note() { otherThread |= GetCurrentThreadId() != thread_; }
};

class ProgressTest : public ::testing::TestWithParam<bool>, protected enginetest::EngineFolders {
protected:
    void SetUp() override
    {
        UseFolders("Pictavo 6");
        g_pfnIsWow64Process = GetParam() ? enginetest::ReportWow64 : enginetest::ReportNoWow64;

        // Plain names, patterns with and without a subfolder, a renaming
        // copy, 64-bit records, a pattern that finds nothing, and a folder
        // that a pattern also matches (not a file: not counted).
        PutFile(source / "Pictavo6.exe", "32");
        PutFile(source / "readme.txt", "r");
        for (int i = 0; i < 25; ++i)
            PutFile(source / ("Help\\page" + std::to_string(i) + ".htm"), "h");
        PutFile(source / "Help\\index.hhk", "i");
        PutFile(source / "src name.dat", "s");
        PutFile(source / "x64\\Pictavo6.exe", "64");
        PutFile(source / "x64\\a64.dll", "a");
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

    // Files (not folders) in the install folder.
    std::vector<std::string> InstalledFiles() const
    {
        std::vector<std::string> files;
        for (const std::string& path : ListTree(install))
            if (path.back() != '\\')
                files.push_back(bench::Join(install, path));
        return files;
    }
};

TEST_P(ProgressTest, CountIsKnownBeforeTheFirstCopyAndEachFileIsReportedOnce)
{
    const bool is64 = GetParam();
    // Pictavo6.exe, 25 pages, the index, the renamed file, readme; on
    // 64-bit Windows the 64-bit program (over the first) and two libraries.
    const int copies = is64 ? 32 : 29;
    EXPECT_EQ(CountManifestCopies(manifest().c_str()), copies);

    RecordingObserver observer;
    {
        // One context and one set of workers for both steps, as the run
        // shares its own.
        enginetest::RunWorkers workers(&observer);
        CInstallContext& run = workers.Run();
        run.BeginProgress(manifest().c_str());
        ASSERT_EQ(observer.starts, std::vector<int>{copies + 1}) << "the manifest copy is counted too";
        ASSERT_TRUE(observer.placed.empty()) << "nothing reported before the first copy";

        ProcessManifest(run, manifest().c_str(), workers.Pool());
        InstallFileSet(run, "PtvUnInst.log", g_strInstallDir, g_strSourceDir, workers.Pool());
    }

    std::vector<int> expectedDone;
    for (int i = 1; i <= copies + 1; ++i)
        expectedDone.push_back(i);
    EXPECT_EQ(observer.done, expectedDone) << "one report per file, in order, up to the total";
    // At every file, and also while the copy workers are waited for.
    EXPECT_GE(observer.keepAlives, copies + 1) << "the window is kept alive at every file";
    EXPECT_FALSE(observer.otherThread);

    // Every report names a file that is in place; every file in the folder
    // was reported (the 64-bit program twice on 64-bit Windows).
    for (const std::string& path : observer.placed)
        EXPECT_TRUE(bench::IsFile(path)) << path;
    std::vector<std::string> files = InstalledFiles();
    // The log is one more; the 64-bit program replaced the first one.
    EXPECT_EQ(static_cast<int>(files.size()), copies + 1 - (is64 ? 1 : 0));
    for (const std::string& file : files)
        EXPECT_NE(std::find(observer.placed.begin(), observer.placed.end(), file), observer.placed.end())
            << file << " was not reported";
}

TEST_P(ProgressTest, WithoutAnObserverNothingIsCountedOrReported)
{
    RecordingObserver observer;
    enginetest::RunWorkers workers(&observer);
    CInstallContext& run = workers.Run();
    run.SetObserver(nullptr);

    run.BeginProgress(manifest().c_str());
    ProcessManifest(run, manifest().c_str(), workers.Pool());
    run.KeepAlive();

    EXPECT_TRUE(observer.starts.empty());
    EXPECT_TRUE(observer.done.empty());
    EXPECT_EQ(observer.keepAlives, 0);
    EXPECT_TRUE(bench::IsFile(bench::Join(install, "renamed.dat"))) << "the run itself is unchanged";
}

INSTANTIATE_TEST_SUITE_P(Windows, ProgressTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Wow64" : "Win32");
                         });

unsigned __stdcall ReportThreeFiles(void* run)
{
    CInstallContext* context = static_cast<CInstallContext*>(run);
    context->ReportFilePlaced("C:\\Dest", "one.dat");
    context->ReportFilePlaced("C:\\Dest", "two.dat");
    context->ReportFilePlaced("C:\\Dest\\Sub", "three.dat");
    return 0;
}

// Files put in place on a worker thread reach the observer on its own
// thread, when that thread's wait keeps the window alive.
TEST(ProgressThreads, ReportsOfOtherThreadsArePassedOnAtTheNextKeepAlive)
{
    RecordingObserver observer;
    CInstallContext run(&observer);
    HANDLE worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReportThreeFiles, &run, 0, nullptr));
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_TRUE(observer.done.empty()) << "nothing is called on the worker thread";
    EXPECT_EQ(observer.keepAlives, 0);

    run.KeepAlive();
    EXPECT_EQ(observer.done, std::vector<int>{3});
    EXPECT_EQ(observer.placed, std::vector<std::string>{"C:\\Dest\\Sub\\three.dat"});
    EXPECT_EQ(observer.keepAlives, 1);
    EXPECT_FALSE(observer.otherThread);

    // Nothing new: only the window is kept alive.
    run.KeepAlive();
    EXPECT_EQ(observer.done.size(), 1u);
    EXPECT_EQ(observer.keepAlives, 2);
}

}  // namespace
