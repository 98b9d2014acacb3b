// The fixture of the tests of runs that fail: all or nothing, a run that
// fails puts the machine back as it was, which the fixture takes a
// picture of before and after.
#pragma once
#include <functional>

#include "install/RunFixture.h"

// A package of a few folders: the uninstaller, a set of data files of the
// given size each, a read-me; made again for each version.
const char kDataManifest[] = "File Copy: PtvUnInst.exe\r\nMake Dir: Data\r\nFile Copy: Data\\*.dat\r\n"
                             "File Copy: readme.txt\r\nFile Copy: Pictavo6.exe\r\n";
const int kDataFiles = 12;

inline void WriteDataPackage(const std::string& source, size_t fileSize, char fill, int dataFiles = kDataFiles)
{
    PutFile(bench::Join(source, "PtvUnInst.exe"), std::string(1000, fill));
    PutFile(bench::Join(source, "Pictavo6.exe"), std::string(2000, fill));
    PutFile(bench::Join(source, "readme.txt"), std::string("read me ") + fill);
    // The times of a package's files are its own, the same each time it is
    // made again.
    for (const char* name : {"PtvUnInst.exe", "Pictavo6.exe", "readme.txt"})
        enginetest::SetWriteTime(bench::Join(source, name), 1000 + fill + static_cast<int>(strlen(name)));
    for (int i = 0; i < dataFiles; ++i) {
        const std::string path = bench::Join(source, "Data\\file" + std::to_string(i) + ".dat");
        PutFile(path, std::string(fileSize, fill));
        enginetest::SetWriteTime(path, i + fill);
    }
    bench::WriteFile(bench::Join(source, "PtvUnInst.log"), kDataManifest);
}

// The upgrade that the restart-list tests run: the earlier version of the
// data package ('o') installed, the product not started at its end, and the
// package then holding the new version ('n'). install: the fixture's run.
inline void InstallEarlierThenWriteUpgrade(const std::string& source, const std::function<ExitCode()>& install)
{
    g_bAutoStart = 0;
    WriteDataPackage(source, 100, 'o');
    ASSERT_EQ(install(), 0);
    g_bFreshInstall = 0;
    WriteDataPackage(source, 100, 'n');
}

// A first installation and an upgrade of an earlier version: the two runs
// that most failure tests try in turn.
struct RunKind {
    const char* what;
    bool upgrade;
};
const RunKind kFreshAndUpgrade[] = {{"fresh installation", false}, {"upgrade", true}};

// A registry value as text, whatever its type.
inline std::string RegValueText(HKEY root, const std::string& key, const std::string& name, REGSAM view = 0)
{
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS)
        return "<no key>";
    DWORD type = 0, size = 0;
    std::string text = "<missing>";
    if (RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&data[0]), &size);
        text = "type " + std::to_string(type) + ": " + data;
    }
    RegCloseKey(h);
    return text;
}

// The restart list as text, on both roads, in the order of each.
inline std::vector<std::string> RestartList()
{
    std::vector<std::string> list;
    for (const bench::PendingRename& p : bench::PendingRenames())
        list.push_back(p.source +
                       (p.target.empty() ? " deleted" : (p.replaceExisting ? " onto! " : " onto ") + p.target));
    for (const auto& line : bench::WininitRenames())
        list.push_back("WININIT.INI " + line.first + "=" + line.second);
    return list;
}

// Runs that fail, on the copy road that the test's parameter names
// (CopyWorkers(): 0 file by file, more on worker threads).
class RunFailures : public RunTest {
protected:
    virtual int CopyWorkers() const = 0;
    void SetUp() override
    {
        RunTest::SetUp();
        g_bAutoStart = 0;
        SetCopyWorkers(CopyWorkers());
    }
    void TearDown() override { SetCopyWorkers(-1); }

    // Everything an installation may change: the files below the folders
    // given and the test's shell folders (attributes, times, content), the
    // product's registry keys and values, the restart operations on files
    // of those folders.
    std::vector<std::string> MachineState(const std::vector<std::string>& folders) const
    {
        std::vector<std::string> state;
        std::vector<std::string> roots = folders;
        roots.push_back(shell.Path());
        for (const std::string& root : roots)
            for (const std::string& line : enginetest::SnapshotTree(root))
                state.push_back(root + ": " + line);
        // Both views of the registry: a run must write into neither the
        // other's keys nor leave anything there.
        for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            const std::string prefix = view == KEY_WOW64_64KEY ? "64-bit " : "32-bit ";
            for (const char* key : {kMakerKey, kVendorKey, kAppPathKey, kUninstallKey}) {
                HKEY h;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS)
                    continue;
                state.push_back(prefix + "key " + key);
                char name[256];
                for (DWORD i = 0, size = sizeof name; RegEnumValueA(h, i, name, &size, nullptr, nullptr, nullptr,
                                                                     nullptr) == ERROR_SUCCESS;
                     ++i, size = sizeof name)
                    state.push_back(prefix + key + " [" + name + "] " +
                                    RegValueText(HKEY_LOCAL_MACHINE, key, name, view));
                RegCloseKey(h);
            }
        }
        for (const bench::PendingRename& p : bench::PendingRenames())
            for (const std::string& root : roots)
                if (_strnicmp(p.source.c_str(), root.c_str(), root.size()) == 0)
                    state.push_back("pending " + p.source + " -> " + p.target);
        return state;
    }

    // The product folder gone, then for an upgrade an earlier version
    // ('o') installed; the package holds the new version ('n'), files of
    // the size given.
    void PrepareRun(bool upgrade, size_t fileSize = 100, int dataFiles = kDataFiles)
    {
        bench::RemoveTree(install);
        g_bFreshInstall = 1;
        g_nVerMinor = 1;
        if (upgrade) {
            WriteDataPackage(package.Path(), fileSize, 'o', dataFiles);
            ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
            g_bFreshInstall = 0;
            g_nVerMinor = 2;
        }
        WriteDataPackage(package.Path(), fileSize, 'n', dataFiles);
    }

    // Runs an installation that must fail on the item (or, for an item
    // that ends in a backslash, on something in that folder) with the error
    // given, and expects the machine as it was before.
    // observer: the run's observer (null: a silent run); afterRun: what the
    // test does before it looks (takes away what another program wrote).
    void ExpectFailedRunChangesNothing(const std::vector<std::string>& folders, const std::string& item, DWORD error,
                                       CProgressObserver* observer = nullptr,
                                       const std::function<void()>& afterRun = {})
    {
        const std::vector<std::string> before = MachineState(folders);
        EXPECT_EQ(Install(observer), kInstallFailedCode);
        if (afterRun)
            afterRun();
        EXPECT_TRUE(LastRun().Failed());
        const std::string failed = LastRun().FailedItem();
        if (!item.empty() && item.back() == '\\')
            EXPECT_EQ(_strnicmp(failed.c_str(), item.c_str(), item.size()), 0) << failed;
        else
            EXPECT_EQ(_stricmp(failed.c_str(), item.c_str()), 0) << failed;
        EXPECT_EQ(LastRun().FailedError(), error) << SystemErrorText(LastRun().FailedError()).GetString();
        EXPECT_TRUE(LastRun().Undone()) << LastRun().UndoOutcome().FailedItem();
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState(folders)), std::vector<std::string>{});
        ExpectNoJournalLeft();
    }

    // No journal is left: the journals' folder stays empty while an
    // installation of the product is registered, and is gone otherwise.
    void ExpectNoJournalLeft() const
    {
        const std::string journals = commonAppData + "\\Pictavo 6 Setup";
        if (Reg(kVendorKey, kPathValue))
            EXPECT_EQ(bench::ListDir(journals), std::vector<std::string>{}) << "no journal left";
        else
            EXPECT_FALSE(bench::Exists(journals)) << "no journal left, and no installation";
    }

    // The next start finds nothing to do: no journal is left for it, and
    // its recovery leaves the machine as it is (before).
    void ExpectNothingForTheNextStart(const std::vector<std::string>& before)
    {
        ExpectNoJournalLeft();
        CUndoOutcome recovered;
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        EXPECT_EQ(enginetest::SnapshotDifferences(before, MachineState({programFiles.Path()})),
                  std::vector<std::string>{});
    }

    // Takes a completed installation away again: the product folder, what
    // the run made in the shell folders (which stay), the journals' folder
    // and the product's keys.
    void RemoveInstallation()
    {
        bench::RemoveTree(install);
        for (const std::string& folder :
             {programs, commonPrograms, desktop, commonDesktop, startup, commonStartup, commonAppData})
            for (const std::string& name : bench::ListDir(folder)) {
                const std::string path = bench::Join(folder, name);
                if (_stricmp(path.c_str(), startup.c_str()) != 0 && _stricmp(path.c_str(), commonStartup.c_str()) != 0)
                    bench::RemoveTree(path);
            }
        for (const char* key : {kUninstallKey, kAppPathKey, kVendorKey, kMakerKey})
            bench::RegDeleteTree(HKEY_LOCAL_MACHINE, key);
    }
};

// The parameter: the copy workers.
class RunFailureTest : public RunFailures, public ::testing::WithParamInterface<int> {
protected:
    int CopyWorkers() const override { return GetParam(); }
};
