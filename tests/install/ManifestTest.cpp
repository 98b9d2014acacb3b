// Executing a manifest: folders, plain and renaming copies, the 64-bit and
// the library records; and the set copy with the folders it creates.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "common/Probes.h"
#include "common/SetupState.h"
#include "install/EngineTest.h"
#include "install/FileSet.h"
#include "install/Manifest.h"
#include "install/Transaction.h"

using enginetest::ListTree;
using enginetest::PutFile;
using enginetest::OwnRun;
using enginetest::RunWorkers;
using enginetest::ScopedAssign;

namespace {

BOOL WINAPI FailingWow64Call(HANDLE, PBOOL result)
{
    *result = TRUE;
    return FALSE;
}

TEST(Is64BitWindows, AsksIsWow64ProcessWhenTheSystemHasIt)
{
    ScopedAssign<PFN_ISWOW64PROCESS> seam(g_pfnIsWow64Process, g_pfnIsWow64Process);
    g_pfnIsWow64Process = nullptr;
    EXPECT_FALSE(Is64BitWindows()) << "older Windows without the entry point";
    g_pfnIsWow64Process = enginetest::ReportNoWow64;
    EXPECT_FALSE(Is64BitWindows());
    g_pfnIsWow64Process = enginetest::ReportWow64;
    EXPECT_TRUE(Is64BitWindows());
    g_pfnIsWow64Process = FailingWow64Call;
    EXPECT_FALSE(Is64BitWindows()) << "a failed call is no answer";
}

// The answer for the process as it really runs, without the seam: a 32-bit
// program on 64-bit Windows (whose Windows folder has SysWOW64) runs under
// WoW64, as the shipped setup.exe does there; a 64-bit program or a 32-bit
// system does not. run-tests.sh names the prefix of each suite, and the
// prefix has to be of the kind that its name says (wine-win64, wine-win32):
// the i686 build's suite in the 64-bit prefix really runs under WoW64.
TEST(Is64BitWindows, AnswersForTheProcessAsItRuns)
{
    char windows[MAX_PATH] = "";
    ASSERT_NE(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    const bool windows64 = bench::IsDirectory(bench::Join(windows, "SysWOW64"));
    const bool process32 = sizeof(void*) == 4;
    char suite[MAX_PATH] = "";
    const DWORD n = GetEnvironmentVariableA("SETUP_SUITE_PREFIX", suite, sizeof suite);
    if (n > 0 && n < sizeof suite) {
        const std::string prefix = suite;
        const bool named64 = prefix.size() >= 6 && prefix.compare(prefix.size() - 6, 6, "-win64") == 0;
        const bool named32 = prefix.size() >= 6 && prefix.compare(prefix.size() - 6, 6, "-win32") == 0;
        ASSERT_TRUE(named64 || named32) << prefix;
        EXPECT_EQ(windows64, named64) << "the suite's prefix " << prefix << " is not of the kind its name says";
    }

    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(wow64 != FALSE, windows64 && process32) << "64-bit Windows: " << windows64;
    EXPECT_EQ(Is64BitWindows(), windows64 && process32);
}

class ManifestTest : public ::testing::Test, protected enginetest::EngineFolders {
protected:
    void SetUp() override { UseFolders("Program Files\\Quorvane\\Pictavo 6"); }

    void Manifest(const std::string& text) { bench::WriteFile(source / "PtvUnInst.log", text); }
    // The manifest's records as a run executes them, in a context of their
    // own, which the checks after it read.
    void Run()
    {
        last = std::make_unique<RunWorkers>();
        ProcessManifest(last->Run(), (source / "PtvUnInst.log").c_str(), {g_strSourceDir, g_strInstallDir},
                        last->Pool());
    }
    std::unique_ptr<RunWorkers> last;
};

// One manifest with every shape of record, on both kinds of Windows.
class ManifestRoadTest : public ManifestTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ManifestRoadTest, ExecutesEveryRecordKindInFileOrder)
{
    const bool is64 = GetParam();
    g_pfnIsWow64Process = is64 ? enginetest::ReportWow64 : enginetest::ReportNoWow64;

    PutFile(source / "Pictavo6.exe", "32-bit program");
    PutFile(source / "x64\\Pictavo6.exe", "64-bit program");
    PutFile(source / "readme.txt", "read me");
    PutFile(source / "notes.txt", "notes");
    PutFile(source / "other.txt", "other");
    PutFile(source / "lib\\a.dll", "a");
    PutFile(source / "lib\\b.dll", "b");
    PutFile(source / "lib\\c.txt", "c");
    PutFile(source / "lib\\deep\\d.dat", "d");
    PutFile(source / "src name.dat", "renamed");
    PutFile(source / "x64\\helper64.dll", "helper");
    PutFile(source / "version.dll", "not a library");
    PutFile(source / "ptvmissing.dll", "not a library either");
    Manifest("Pictavo 6 manifest: this line is no record\r\n"
             "File Copy: Pictavo6.exe\r\n"
             "File Copy: readme.txt \t\r\n"
             "Make Dir: lib\r\n"
             "Make Dir: lib\\deep\r\n"
             "File Copy: lib\\*.dll\r\n"
             "File Copy: lib\\deep\\*\r\n"
             "File Copy: src name.dat  >  renamed.dat\r\n"
             "File Copy: notes.txt | the remark stays part of the name\r\n"
             "File Copy: nothing*.xyz\r\n"
             "file copy: other.txt\r\n"
             "File Copy: \r\n"
             "File Overwrite: other.txt\r\n"
             "File Del: other.txt\r\n"
             "File Copy x64: x64\\Pictavo6.exe > Pictavo6.exe\r\n"
             "File Copy x64: x64\\helper64.dll>helper64.dll\r\n"
             "File Copy ind: version.dll\r\n"
             "File Copy ind: ptvmissing.dll > ptvm.dll\r\n"
             "Made Dir: C:\\elsewhere\r\n"
             "Shell Link: C:\\elsewhere\\x.lnk\r\n");
    Run();

    std::vector<std::string> expected = {"lib\\", "lib\\a.dll", "lib\\b.dll", "lib\\deep\\", "lib\\deep\\d.dat",
                                         "Pictavo6.exe", "ptvm.dll", "readme.txt", "renamed.dat"};
    if (is64)
        expected.insert(expected.begin(), "helper64.dll");
    EXPECT_EQ(ListTree(install), expected);
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), is64 ? "64-bit program" : "32-bit program")
        << "a later x64 record replaces the plain copy";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "renamed.dat")), "renamed");
    EXPECT_FALSE(bench::Exists("C:\\elsewhere"));
    // The library test hides the source file only for its length.
    EXPECT_TRUE(bench::IsFile(source / "version.dll"));
    EXPECT_TRUE(bench::IsFile(source / "ptvmissing.dll"));
    EXPECT_FALSE(bench::Exists(source / "version.dll.toinst"));
}

INSTANTIATE_TEST_SUITE_P(Windows, ManifestRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Wow64" : "Win32");
                         });

TEST_F(ManifestTest, LibraryBesideTheSetupDoesNotCountAsTheSystemsOwn)
{
    // The library lies in the source folder, which is also the current
    // folder, so the library search would find it there, as it finds the
    // copy in the folder of the running setup program.
    const std::string fixture = bench::Join(bench::Join(bench::ExeDir(), "engine-fixtures"), "ptvonly.dll");
    ASSERT_TRUE(CopyFileA(fixture.c_str(), (source / "ptvonly.dll").c_str(), FALSE)) << fixture;
    enginetest::ScopedCurrentDir cwd(source.Path());
    {
        HMODULE found = LoadLibraryA("ptvonly.dll");
        ASSERT_NE(found, nullptr) << "the search reaches the source folder";
        FreeLibrary(found);
    }
    Manifest("File Copy: readme.txt\r\nFile Copy ind: ptvonly.dll\r\n");
    PutFile(source / "readme.txt", "r");
    Run();
    EXPECT_EQ(ListTree(install), (std::vector<std::string>{"ptvonly.dll", "readme.txt"}));
    EXPECT_TRUE(bench::IsFile(source / "ptvonly.dll"));
}

// A library of a name that no system has, planted where a load by name
// finds it and runs its code: in the current folder, in a folder on PATH.
// The library question finds no such library in the system folder, runs
// none of its code, and the record installs the package's file.
struct PlantCase {
    const char* name;
    bool inCurrentFolder;
    bool onPath;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedLibraryTest : public ManifestTest, public ::testing::WithParamInterface<PlantCase> {};

const char kPlanted[] = "qvplanted.dll";

std::string PlantedFixture()
{
    return bench::Join(bench::Join(bench::ExeDir(), "marker-fixtures"), kPlanted);
}

TEST_P(PlantedLibraryTest, QuestionRunsNoPlantedCodeAndTheRecordInstallsThePackagesFile)
{
    const PlantCase& c = GetParam();
    bench::ScopedTempDir plant("plant");
    const std::string planted = plant / kPlanted, ran = planted + ".ran";
    ASSERT_TRUE(CopyFileA(PlantedFixture().c_str(), planted.c_str(), FALSE)) << PlantedFixture();
    std::optional<enginetest::ScopedCurrentDir> cwd;
    if (c.inCurrentFolder)
        cwd.emplace(plant.Path());
    std::optional<enginetest::ScopedEnv> path;
    if (c.onPath) {
        char old[4096] = "";
        GetEnvironmentVariableA("PATH", old, sizeof old);
        path.emplace("PATH", plant.Path() + ";" + old);
    }
    {
        // The plant works: a load by name finds it and runs its code.
        HMODULE found = LoadLibraryA(kPlanted);
        ASSERT_NE(found, nullptr) << "the search does not reach the plant";
        FreeLibrary(found);
        ASSERT_EQ(GetModuleHandleA(kPlanted), nullptr);
        ASSERT_EQ(bench::ReadFile(ran), std::to_string(GetCurrentProcessId()));
        ASSERT_TRUE(DeleteFileA(ran.c_str()));
    }
    PutFile(source / kPlanted, "the package's library");
    Manifest(std::string("File Copy ind: ") + kPlanted + "\r\n");
    Run();
    EXPECT_FALSE(bench::Exists(ran)) << "the question ran the planted library's code";
    EXPECT_EQ(ListTree(install), std::vector<std::string>{kPlanted});
    EXPECT_EQ(bench::ReadFile(bench::Join(install, kPlanted)), "the package's library");
    EXPECT_TRUE(bench::IsFile(source / kPlanted));
    EXPECT_TRUE(bench::IsFile(planted));
}

INSTANTIATE_TEST_SUITE_P(Manifest, PlantedLibraryTest,
    ::testing::Values(PlantCase{"InTheCurrentFolder", true, false}, PlantCase{"OnPath", false, true},
                      PlantCase{"InBoth", true, true}),
    [](const ::testing::TestParamInfo<PlantCase>& i) { return std::string(i.param.name); });

TEST_F(ManifestTest, LibraryOfTheSystemFolderIsSkippedAndAPlantOfItsNameDoesNotRun)
{
    char system[MAX_PATH] = "";
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    ASSERT_TRUE(bench::IsFile(bench::Join(system, "version.dll")));
    bench::ScopedTempDir plant("plant");
    ASSERT_TRUE(CopyFileA(PlantedFixture().c_str(), (plant / "version.dll").c_str(), FALSE));
    enginetest::ScopedCurrentDir cwd(plant.Path());
    PutFile(source / "version.dll", "the package's copy");
    PutFile(source / "readme.txt", "r");
    Manifest("File Copy ind: version.dll\r\nFile Copy: readme.txt\r\n");
    Run();
    EXPECT_EQ(ListTree(install), std::vector<std::string>{"readme.txt"});
    EXPECT_FALSE(bench::Exists(plant / "version.dll.ran"));
    EXPECT_TRUE(bench::IsFile(source / "version.dll"));
}

TEST_F(ManifestTest, MissingManifestInstallsNothing)
{
    Run();
    EXPECT_FALSE(bench::Exists(install));
}

TEST_F(ManifestTest, SetThatFindsNothingLeavesTheTargetFolderAlone)
{
    PutFile(source / "a.dll", "a");
    EXPECT_EQ(InstallFileSet(OwnRun(), "*.xyz", install.c_str(), source.Path().c_str(), RunWorkers().Pool()), 0);
    EXPECT_EQ(InstallFileSet(OwnRun(), "sub\\*.dll", install.c_str(), source.Path().c_str(), RunWorkers().Pool()), 0);
    EXPECT_FALSE(bench::Exists(root / "Program Files"));
}

TEST_F(ManifestTest, SetCreatesTheTargetFolderWithItsParents)
{
    PutFile(source / "a.dll", "a");
    PutFile(source / "b.dll", "b");
    PutFile(source / "c.txt", "c");
    const std::string target = root / "one/two\\three";
    EXPECT_EQ(InstallFileSet(OwnRun(), "*.dll", target.c_str(), (source.Path() + "\\").c_str(), RunWorkers().Pool()),
              2);
    EXPECT_EQ(ListTree(root.Path()), (std::vector<std::string>{"one\\", "one\\two\\", "one\\two\\three\\",
                                                               "one\\two\\three\\a.dll", "one\\two\\three\\b.dll"}));
}

TEST_F(ManifestTest, SetOfARootedFolderCreatesNoFoldersInTheCurrentFolder)
{
    // The install folder given from the root of the current drive.
    PutFile(source / "a.dll", "a");
    const std::string rooted = (root / "x\\y").substr(2);
    ASSERT_EQ(rooted[0], '\\');
    bench::ScopedTempDir current("cwd");
    enginetest::ScopedCurrentDir cwd(current.Path());
    EXPECT_EQ(InstallFileSet(OwnRun(), "a.dll", rooted.c_str(), source.Path().c_str(), RunWorkers().Pool()), 1);
    EXPECT_TRUE(bench::IsFile(root / "x\\y\\a.dll"));
    EXPECT_EQ(ListTree(current.Path()), std::vector<std::string>{});
}

TEST_F(ManifestTest, FoldersThatAPatternFindsAreNoFilesOfTheSet)
{
    bench::MakeDirs(source / "b.dat");
    for (const char* name : {"a.dat", "c.dat", "d.dat"})
        PutFile(source / name, name);
    RunWorkers w;
    EXPECT_EQ(InstallFileSet(w.Run(), "*.dat", install.c_str(), source.Path().c_str(), w.Pool()), 3);
    EXPECT_EQ(ListTree(install), (std::vector<std::string>{"a.dat", "c.dat", "d.dat"}));
    EXPECT_FALSE(w.Run().Failed());
}

TEST_F(ManifestTest, CopyIntoAFolderThatCouldNotBeMadeEndsTheManifest)
{
    // "Make Dir: " makes one level: without its parent the folder is not
    // made, and the copy into it fails the run; nothing after it runs.
    PutFile(source / "orphan\\child\\k.txt", "k");
    PutFile(source / "a.dat", "a");
    PutFile(source / "z.dat", "z");
    Manifest("File Copy: a.dat\r\nMake Dir: orphan\\child\r\nFile Copy: orphan\\child\\*.txt\r\n"
             "File Copy: z.dat\r\n");
    Run();
    EXPECT_TRUE(last->Run().Failed());
    EXPECT_EQ(_stricmp(last->Run().FailedItem(), bench::Join(install, "orphan\\child\\k.txt").c_str()), 0)
        << last->Run().FailedItem();
    EXPECT_EQ(last->Run().FailedError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(bench::Exists(bench::Join(install, "z.dat")));
}

}  // namespace
