// The set copy on worker threads against the set copy one file after the
// other: every result must be the same, whatever the set meets (new files
// with their attributes and times, an unreadable source in the middle of
// the set, which undoes it, targets that exist, are read-only or are in
// use).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Restart.h"
#include "common/SetupState.h"
#include "install/CopyPool.h"
#include "install/EngineTest.h"
#include "install/FileSet.h"
#include "install/Manifest.h"
#include "install/Transaction.h"

using enginetest::HeldOpen;
using enginetest::SnapshotTree;

namespace {

const DWORD kReadOnly = FILE_ATTRIBUTE_READONLY, kHidden = FILE_ATTRIBUTE_HIDDEN, kSystem = FILE_ATTRIBUTE_SYSTEM;

// The entries of the folder in the order in which the search yields them.
std::vector<std::string> SearchOrder(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((folder + "\\*.dat").c_str(), &d);
    for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &d))
        names.push_back(d.cFileName);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    return names;
}

// The pending restart operations on files of the folder, with the folder
// written as "<dir>" so that two folders compare.
std::vector<std::string> PendingIn(const std::string& folder)
{
    std::vector<std::string> out;
    auto relative = [&](std::string p) {
        if (_strnicmp(p.c_str(), folder.c_str(), folder.size()) == 0)
            p = "<dir>" + p.substr(folder.size());
        return p;
    };
    for (const bench::PendingRename& p : bench::PendingRenames())
        if (_strnicmp(p.source.c_str(), folder.c_str(), folder.size()) == 0)
            out.push_back(relative(p.source) + " -> " + relative(p.target));
    return out;
}

class ParallelSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Enough files that the workers have several in flight, with every
        // attribute a package file may carry and times of their own.
        for (int i = 0; i < 60; ++i) {
            const std::string path = source / ("file" + std::to_string(i) + ".dat");
            bench::WriteFile(path, "content of file " + std::to_string(i) + std::string(i * 97, 'x'));
            enginetest::SetWriteTime(path, i);
            DWORD attributes = (i % 7 == 3 ? kReadOnly : 0) | (i % 11 == 5 ? kHidden : 0) | (i % 13 == 2 ? kSystem : 0);
            if (attributes)
                SetFileAttributesA(path.c_str(), attributes);
        }
        order = SearchOrder(source.Path());
        ASSERT_EQ(order.size(), 60u);
    }
    void TearDown() override
    {
        for (const std::string& folder : {source.Path(), one.Path(), several.Path()})
            for (const std::string& name : bench::ListDir(folder))
                SetFileAttributesA(bench::Join(folder, name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // Installs the set into both folders, one file after the other and on
    // workers, and expects the same results.
    void ExpectSameResults(const char* what, const char* pattern = "*.dat")
    {
        SCOPED_TRACE(what);
        sequentialRun = std::make_unique<CInstallContext>();
        parallelRun = std::make_unique<CInstallContext>();
        const int sequential =
            InstallFileSet(*sequentialRun, pattern, one.Path().c_str(), source.Path().c_str(), nullptr);
        const int threadsBefore = enginetest::ThreadCount();
        int parallel = 0;
        {
            CCopyPool workers(4, parallelRun.get());
            parallel = InstallFileSet(*parallelRun, pattern, several.Path().c_str(), source.Path().c_str(), &workers);
            EXPECT_EQ(enginetest::ThreadCount(), threadsBefore + 4) << "the set went to the pool's four workers";
        }
        EXPECT_EQ(enginetest::ThreadCount(), threadsBefore) << "every worker has ended with its pool";
        EXPECT_EQ(parallel, sequential);
        EXPECT_EQ(enginetest::SnapshotDifferences(SnapshotTree(one.Path()), SnapshotTree(several.Path())),
                  std::vector<std::string>{});
        EXPECT_EQ(PendingIn(several.Path()), PendingIn(one.Path()));
        EXPECT_EQ(parallelRun->Failed(), sequentialRun->Failed());
        lastCount = sequential;
    }

    // The contexts of the two roads' steps.
    std::unique_ptr<CInstallContext> sequentialRun, parallelRun;

    bench::ScopedPrefixLock lock;
    bench::ScopedTempDir source{"source"};
    bench::ScopedTempDir one{"one worker"};
    bench::ScopedTempDir several{"several workers"};
    std::vector<std::string> order;
    int lastCount = 0;
};

TEST_F(ParallelSetTest, NewFiles)
{
    ExpectSameResults("a fresh installation");
    EXPECT_EQ(lastCount, 60);
}

TEST_F(ParallelSetTest, UnreadableSourceInTheMiddleUndoesTheSetOnBothRoads)
{
    // Over an earlier installation of some of the files, one of them
    // read-only: the failed set puts every one back as it was.
    for (bench::ScopedTempDir* folder : {&one, &several}) {
        for (int i : {5, 40, 59}) {
            bench::WriteFile(*folder / order[i], "old " + std::to_string(i));
            enginetest::SetWriteTime(*folder / order[i], 100 + i);
        }
        SetFileAttributesA((*folder / order[40]).c_str(), kReadOnly | kHidden);
    }
    const std::vector<std::string> before = SnapshotTree(one.Path());
    HeldOpen unreadable(source / order[30]);
    ExpectSameResults("the 31st file in search order cannot be read");
    for (CInstallContext* run : {sequentialRun.get(), parallelRun.get()}) {
        EXPECT_TRUE(run->Failed());
        EXPECT_EQ(_stricmp(run->FailedItem(), (source / order[30]).c_str()), 0) << run->FailedItem();
    }
    EXPECT_EQ(enginetest::SnapshotDifferences(before, SnapshotTree(several.Path())), std::vector<std::string>{})
        << "the earlier files as they were, no new file left";
}

TEST_F(ParallelSetTest, ExistingTargetsTakeTheirRoadInTheirTurn)
{
    // An earlier installation: some targets are there, one read-only and
    // hidden, one in use (held without sharing: staged for the restart).
    for (bench::ScopedTempDir* folder : {&one, &several}) {
        for (int i : {0, 10, 20, 40}) {
            bench::WriteFile(*folder / order[i], "old");
            enginetest::SetWriteTime(*folder / order[i], 100 + i);
        }
        SetFileAttributesA((*folder / order[10]).c_str(), kReadOnly | kHidden);
    }
    {
        HeldOpen inUseOne(one / order[20]), inUseSeveral(several / order[20]);
        ExpectSameResults("an upgrade over a file in use");
        EXPECT_EQ(lastCount, 60);
        EXPECT_EQ(bench::ReadFile(several / order[40]), bench::ReadFile(source / order[40]));
    }
    bench::RestartPrefix();
    EXPECT_EQ(enginetest::SnapshotDifferences(SnapshotTree(one.Path()), SnapshotTree(several.Path())),
              std::vector<std::string>{})
        << "after the restart";
    EXPECT_EQ(enginetest::SnapshotDifferences(SnapshotTree(source.Path()), SnapshotTree(several.Path())),
              std::vector<std::string>{})
        << "every file as the package has it";
}

TEST_F(ParallelSetTest, AnEntryNamedLikeTheStagingFileOfAnotherKeepsItsOwnContent)
{
    // A target in use whose usual staging name is also an entry of the set:
    // the staging file takes another name, so the restart puts the
    // library's content in place and the entry keeps its own, on both
    // roads and in any order of the entries.
    for (int k = 0; k < 4; ++k) {
        bench::WriteFile(source / ("lib" + std::to_string(k) + ".dll"), "new library " + std::to_string(k));
        bench::WriteFile(source / ("lib" + std::to_string(k) + ".DLL.New"), "an entry of its own " + std::to_string(k));
    }
    for (bench::ScopedTempDir* folder : {&one, &several})
        for (int k = 0; k < 4; ++k) {
            bench::WriteFile(*folder / ("lib" + std::to_string(k) + ".dll"), "old library");
            enginetest::SetWriteTime(*folder / ("lib" + std::to_string(k) + ".dll"), 200);
        }
    {
        std::vector<std::unique_ptr<HeldOpen>> held;
        for (bench::ScopedTempDir* folder : {&one, &several})
            for (int k = 0; k < 4; ++k)
                held.push_back(std::make_unique<HeldOpen>(*folder / ("lib" + std::to_string(k) + ".dll")));
        ExpectSameResults("libraries in use and entries named like their staging files", "*");
    }
    bench::RestartPrefix();
    for (int k = 0; k < 4; ++k) {
        const std::string lib = "lib" + std::to_string(k) + ".dll";
        EXPECT_EQ(bench::ReadFile(several / lib), bench::ReadFile(source / lib)) << "after the restart";
        EXPECT_EQ(bench::ReadFile(several / (lib + ".new")), "an entry of its own " + std::to_string(k));
    }
    EXPECT_EQ(enginetest::SnapshotDifferences(SnapshotTree(one.Path()), SnapshotTree(several.Path())),
              std::vector<std::string>{})
        << "after the restart";
}

TEST_F(ParallelSetTest, TheSetsOfAManifestShareTheWorkersOfThePoolGiven)
{
    enginetest::ScopedAssign<CString> keepSource(g_strSourceDir, source.Path().c_str());
    enginetest::ScopedAssign<CString> keepInstall(g_strInstallDir, several.Path().c_str());
    bench::WriteFile(source / "PtvUnInst.log", "File Copy: file1*.dat\r\nFile Copy: file2*.dat\r\n");
    const int threadsBefore = enginetest::ThreadCount();
    {
        CInstallContext run;
        CCopyPool workers(4, &run);
        ProcessManifest(run, (source / "PtvUnInst.log").c_str(), {g_strSourceDir, g_strInstallDir}, &workers);
        EXPECT_EQ(enginetest::ThreadCount(), threadsBefore + 4)
            << "the manifest went to the pool's four workers, which live on with it";
    }
    EXPECT_EQ(enginetest::ThreadCount(), threadsBefore) << "every worker has ended with its pool";
    EXPECT_EQ(bench::ListDir(several.Path()).size(), 22u) << "file1, file10 to file19, file2, file20 to file29";
}

// A pool that ends while its workers are still starting (a run stopped at
// its first file) joins every one of them before its end returns: the
// program never ends with a thread of its own still starting.
TEST(CopyPoolTest, APoolEndedAsItsWorkersStartLeavesNoThreadBehind)
{
    const int threadsBefore = enginetest::ThreadCount();
    for (int round = 0; round < 40; ++round) {
        {
            CCopyPool workers(kMaxCopyWorkers);
            workers.Begin(nullptr, 0);
            workers.End();
        }
        ASSERT_EQ(enginetest::ThreadCount(), threadsBefore) << "round " << round;
    }
}

}  // namespace
