// The whole installation run, from a package folder into an install
// folder, with the shell folders of the prefix pointed at the test's own
// folders: files, install log, registry, shortcuts, and a second run over
// the first.
#include "install/RunFailureFixture.h"
#include "install/RunFixture.h"

namespace {

class RunRoadTest : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunRoadTest, InstallsFilesLogRegistryAndShortcuts)
{
    const bool is64 = GetParam();
    g_pfnIsWow64Process = is64 ? enginetest::ReportWow64 : enginetest::ReportNoWow64;
    WritePackage(package.Path(), kManifest);

    EXPECT_EQ(Install(), 0);

    Tree files = {"Deutsch.txt", "Help\\", "Help\\index.htm", "License Agreement.txt",
                  "Pictavo6.exe", "Pictavo6Man.chm", "Plugins\\", "Plugins\\a.dll", "Plugins\\b.dll",
                  "Plugins\\Filters\\", "Plugins\\Filters\\sharpen.flt", "ptvrt.dll", "PtvUnInst.exe",
                  "PtvUnInst.log", "PtvUnInst.lst", "readme.txt"};
    if (is64)
        files.push_back("shell64.dll");
    EXPECT_EQ(ListTree(install), files);
    // The list of placed files names every file of the folder that the run
    // copied (each once, though an x64 record placed Pictavo6.exe again),
    // and nothing that a record only overwrites or deletes.
    Tree placed;
    for (const std::string& name : files)
        if (name.back() != '\\' && name != "PtvUnInst.lst")
            placed.push_back(name);
    Tree listed;
    std::istringstream list(bench::ReadFile(bench::Join(install, "PtvUnInst.lst")).value_or(""));
    for (std::string line; std::getline(list, line);) {
        ASSERT_FALSE(line.empty() || line.back() != '\r') << "each name ends its line with CR LF";
        listed.push_back(line.substr(0, line.size() - 1));
    }
    auto byName = [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; };
    std::sort(placed.begin(), placed.end(), byName);
    std::sort(listed.begin(), listed.end(), byName);
    EXPECT_EQ(listed, placed);
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), is64 ? "64-bit program" : "Pictavo6.exe");

    const std::string group = programs + "\\Pictavo 6";
    std::vector<std::string> links = GroupLinks(group);
    links.push_back(desktop + "\\" + kProductShortcut);
    links.push_back(startup + "\\" + kProductShortcut);
    EXPECT_EQ(Log(), kManifest + Records(group, links)) << "the install log, byte for byte";

    EXPECT_EQ(bench::ListDir(group), (Tree{kHelpShortcut, kProductShortcut, kReadmeShortcut,
                                    kUninstallShortcut}));
    ExpectShortcut(group + "\\" + kProductShortcut, "Pictavo6.exe", "%APPDATA%");
    ExpectShortcut(group + "\\" + kHelpShortcut, "Pictavo6Man.chm", "");
    ExpectShortcut(group + "\\" + kReadmeShortcut, "readme.txt", "");
    ExpectShortcut(group + "\\" + kUninstallShortcut, "PtvUnInst.exe", "");
    ExpectShortcut(desktop + "\\" + kProductShortcut, "Pictavo6.exe", "%APPDATA%");
    ExpectShortcut(startup + "\\" + kProductShortcut, "Pictavo6.exe", "%APPDATA%");
    EXPECT_EQ(ListTree(commonPrograms), Tree{"Startup\\"});
    EXPECT_EQ(ListTree(commonDesktop), Tree{});

    EXPECT_EQ(Reg(kVendorKey, "AllUsers"), "A");
    EXPECT_EQ(Reg(kVendorKey, "Path"), install);
    EXPECT_EQ(Reg(kAppPathKey, ""), install + "\\Pictavo6.exe");
    EXPECT_EQ(Reg(kUninstallKey, "Contact"), "Support");
    EXPECT_EQ(Reg(kUninstallKey, "DisplayName"), "Pictavo 6");
    EXPECT_EQ(Reg(kUninstallKey, "DisplayVersion"), "6.01.02");
    EXPECT_EQ(Reg(kUninstallKey, "Publisher"), "Quorvane Technology LLC");
    EXPECT_EQ(Reg(kUninstallKey, "UninstallString"), "\"" + install + "\\PtvUnInst.exe\"")
        << "quoted: the path has blanks";
    EXPECT_EQ(Reg(kUninstallKey, "URLInfoAbout"), "http://www.quorvane.com");

    // What Windows' list of installed programs and deployment tools read.
    EXPECT_EQ(Reg(kUninstallKey, "DisplayIcon"), install + "\\Pictavo6.exe,0");
    EXPECT_EQ(Reg(kUninstallKey, "InstallLocation"), install);
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(Reg(kUninstallKey, "InstallDate"), date);
    EXPECT_EQ(Reg(kUninstallKey, "QuietUninstallString"), "\"" + install + "\\PtvUnInst.exe\" -s");
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "NoModify"), 1u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "NoRepair"), 1u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMajor"), 6u);
    EXPECT_EQ(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMinor"), 1u);
    ULONGLONG bytes = 0;
    for (const std::string& rel : ListTree(install)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (rel.back() != '\\' && GetFileAttributesExA(bench::Join(install, rel).c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    const double kb = static_cast<double>(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize").value_or(0));
    EXPECT_NEAR(kb, bytes / 1024.0, bytes / 1024.0 * 0.05 + 1) << "the installed files in KB";
}

INSTANTIATE_TEST_SUITE_P(Windows, RunRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Wow64" : "Win32");
                         });

// An install folder so deep that a file the manifest places would lie past
// 259 characters is refused before anything changes (Windows' calls fail
// there; Wine would place it, and no uninstall could remove it). One level
// less deep installs.
TEST_F(RunTest, FolderWhereAPlacedPathWouldPassTheLimitIsRefused)
{
    WritePackage(package.Path(), kManifest);
    // The deepest placed file: "Plugins\Filters\sharpen.flt".
    const size_t deepest = strlen("\\Plugins\\Filters\\sharpen.flt");
    const std::string base = programFiles / "P";
    for (size_t extra : {size_t{1}, size_t{0}}) {
        SCOPED_TRACE(extra ? "one character too deep" : "just fits");
        const std::string dir = base + std::string(MAX_PATH - 1 - deepest - base.size() + extra, 'x');
        ASSERT_EQ(dir.size() + deepest, MAX_PATH - 1 + extra);
        install = dir;
        g_strInstallDir = dir.c_str();
        if (extra) {
            EXPECT_EQ(Install(), kInstallFailedCode);
            EXPECT_EQ(LastRun().FailedError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
            EXPECT_EQ(std::string(LastRun().FailedItem()), dir + "\\Plugins\\Filters\\sharpen.flt");
            EXPECT_FALSE(bench::Exists(dir));
            EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        } else {
            EXPECT_EQ(Install(), 0);
            EXPECT_TRUE(bench::IsFile(dir + "\\Plugins\\Filters\\sharpen.flt"));
            bench::RemoveTree(dir);
        }
    }
}

// A file that two records copy (its own record and a pattern that finds it
// too) is installed once and counts once in the uninstall entry's size.
TEST_F(RunTest, EstimatedSizeCountsAFileThatTwoRecordsCopyOnce)
{
    WritePackage(package.Path(), std::string(kManifest) + "File Copy: big.bin\r\nFile Copy: *.bin\r\n");
    bench::WriteFile(bench::Join(package.Path(), "big.bin"), std::string(400 * 1024, 'b'));

    ASSERT_EQ(Install(), 0);

    ULONGLONG bytes = 0;
    for (const std::string& rel : ListTree(install)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (rel.back() != '\\' && rel.rfind("PtvUnInst.l", 0) != 0 &&
            GetFileAttributesExA(bench::Join(install, rel).c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    const double kb = static_cast<double>(bench::RegReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize").value_or(0));
    EXPECT_NEAR(kb, bytes / 1024.0, 2.0) << "the installed files in KB, each once";
}

TEST_F(RunTest, FileDelRecordsOfTheNewManifestRemoveWhatTheyName)
{
    // An earlier installation left files that the new package no longer has.
    PutFile(bench::Join(install, "Plugins\\old.dll"), "old");
    PutFile(bench::Join(install, "Plugins\\keep.dat"), "user data");
    PutFile(bench::Join(install, "retired.exe"), "old");
    bench::MakeDirs(bench::Join(install, "Cache"));
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\nMake Dir: Plugins\r\nMake Dir: Cache\r\n"
                                 "File Del: Plugins\\*.dll\r\nFile Del: new.exe > retired.exe | renamed\r\n");
    for (int fresh : {1, 0}) {
        g_bFreshInstall = fresh;
        Install();
        SCOPED_TRACE(fresh ? "fresh installation" : "over an earlier one");
        EXPECT_EQ(bench::Exists(bench::Join(install, "Plugins\\old.dll")), fresh == 1);
        EXPECT_EQ(bench::Exists(bench::Join(install, "retired.exe")), fresh == 1);
        EXPECT_TRUE(bench::Exists(bench::Join(install, "Plugins\\keep.dat")));
        EXPECT_TRUE(bench::IsDirectory(bench::Join(install, "Cache"))) << "emptied, made again";
    }
}

TEST_F(RunTest, FreshInstallationLeavesTheOldLogsAlone)
{
    const std::string oldGroup = programs + "\\Old Group";
    PutFile(oldGroup + "\\Old.lnk", "x");
    PutFile(bench::Join(install, "install.log"), "Shell Link: " + oldGroup + "\\Old.lnk\r\nMade Dir: " + oldGroup + "\r\n");
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    Install();
    EXPECT_TRUE(bench::IsFile(oldGroup + "\\Old.lnk"));

    g_bFreshInstall = 0;
    Install();
    EXPECT_FALSE(bench::Exists(oldGroup));
    EXPECT_TRUE(bench::IsFile(bench::Join(install, "install.log"))) << "read, never written or deleted";
}

// One product, one installation: a run into another folder removes the
// earlier one at its commit, with its nested "Make Dir: " folders and the
// folder that it made above its own; the folder that was there before
// stays.
TEST_F(RunTest, RunIntoAnotherFolderRemovesTheEarlierOneWithTheFoldersItMade)
{
    WritePackage(package.Path(), kManifest);
    const std::string first = programFiles / "First\\Pictavo 6";
    g_strInstallDir = first.c_str();
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    ASSERT_TRUE(bench::IsDirectory(bench::Join(first, "Plugins\\Filters")));

    install = programFiles / "Second\\Pictavo 6";
    g_strInstallDir = install.c_str();
    g_bFreshInstall = 0;
    ASSERT_EQ(Install(), 0) << LastRun().FailedItem();
    EXPECT_EQ(bench::ListDir(programFiles.Path()), Tree{"Second"})
        << "the earlier folder holds " << testing::PrintToString(ListTree(programFiles / "First"));
}

TEST_F(RunTest, InstallingFromTheInstallFolderTurnsTheManifestIntoTheLog)
{
    WritePackage(install, "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt");
    g_strSourceDir = install.c_str();
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    Install();
    const std::string group = programs + "\\Pictavo 6";
    EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt" + Records(group, GroupLinks(group)))
        << "the line end ends the manifest's last line";
}

TEST_F(RunTest, SettingsFilesBesideThePackageAreTakenOver)
{
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\n");
    bench::ScopedTempDir downloads("downloads ");
    PutFile(downloads / "Pictavo6.ini", "[settings]");
    Install();
    EXPECT_FALSE(bench::Exists(bench::Join(install, "Pictavo6.ini"))) << "no package named";

    ScopedEnv sfx("sfxname", downloads / "pictavo6-setup.exe");
    Install();
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.ini")), "[settings]");
    EXPECT_FALSE(bench::Exists(bench::Join(install, "Pictavo6.reg")));
}

TEST_F(RunTest, ManifestBeginningWithFoldersInstallsIntoAFolderNotThereYet)
{
    // The default folder of a fresh installation below a parent that does
    // not exist yet either; the manifest makes its folders first.
    install = programFiles / "Quorvane\\Pictavo 6";
    g_strInstallDir = install.c_str();
    const std::string manifest = "Make Dir: Plugins\r\nMake Dir: Plugins\\Filters\r\nMake Dir: Help\r\n"
                                 "File Copy: Plugins\\*.dll\r\nFile Copy: Plugins\\Filters\\*.flt\r\n"
                                 "File Copy: Help\\*.htm\r\nFile Copy: Pictavo6.exe\r\n";
    WritePackage(package.Path(), manifest);
    Install();
    EXPECT_EQ(ListTree(install), (Tree{"Help\\", "Help\\index.htm", "Pictavo6.exe", "Plugins\\", "Plugins\\a.dll",
                                       "Plugins\\b.dll", "Plugins\\Filters\\", "Plugins\\Filters\\sharpen.flt",
                                       "PtvUnInst.log", "PtvUnInst.lst"}));
}

TEST_F(RunTest, PackageOfReadOnlyFilesLeavesAWritableInstallLog)
{
    // As unpacked from a CD or an archive of read-only files. Windows
    // refuses to append to a read-only log (Wine as root does not, so the
    // attribute itself is checked here; the scenario of the whole program
    // also runs as a user without rights over such files).
    WritePackage(package.Path(), "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt\r\n");
    for (const std::string& name : bench::ListDir(package.Path()))
        SetFileAttributesA((package / name).c_str(), FILE_ATTRIBUTE_READONLY);
    g_bDesktopIcon = 0;
    g_bAutoStart = 0;
    Install();

    const std::string log = bench::Join(install, "PtvUnInst.log");
    EXPECT_EQ(GetFileAttributesA(log.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributesA(bench::Join(install, "readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
        << "the payload keeps the package's attributes";
    const std::string group = programs + "\\Pictavo 6";
    EXPECT_EQ(Log(), "File Copy: Pictavo6.exe\r\nFile Copy: readme.txt\r\n" + Records(group, GroupLinks(group)));
    for (const std::string& name : bench::ListDir(package.Path()))
        SetFileAttributesA((package / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    for (const std::string& name : bench::ListDir(install))
        SetFileAttributesA(bench::Join(install, name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(RunTest, CopyWorkersLeaveWhatTheCopyFileByFileLeaves)
{
    // On 64-bit Windows: an x64 record replaces the target of an earlier
    // record; "Make Dir: " records stand between the sets.
    g_pfnIsWow64Process = enginetest::ReportWow64;
    WritePackage(package.Path(), kManifest);
    for (int i = 0; i < 40; ++i) {
        const std::string path = package / ("Plugins\\extra" + std::to_string(i) + ".dll");
        PutFile(path, "plug-in " + std::to_string(i));
        enginetest::SetWriteTime(path, i);
        if (i % 9 == 4)
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    struct Result {
        std::vector<std::string> tree;
        std::string log, list;
        std::vector<std::string> registry;
    };
    auto runWith = [&](int workers, const char* folder) {
        install = programFiles / folder;
        g_strInstallDir = install.c_str();
        SetCopyWorkers(workers);
        Install();
        SetCopyWorkers(-1);
        Result r{enginetest::SnapshotTree(install), Log(),
                 bench::ReadFile(bench::Join(install, "PtvUnInst.lst")).value_or("<missing>"), {}};
        // The log and the list of placed files are written after the
        // copies, so their times are the run's own; their contents are
        // compared on their own.
        r.tree.erase(std::remove_if(r.tree.begin(), r.tree.end(),
                                    [](const std::string& line) {
                                        return line.rfind("PtvUnInst.log ", 0) == 0 ||
                                               line.rfind("PtvUnInst.lst ", 0) == 0;
                                    }),
                     r.tree.end());
        const std::pair<const char*, const char*> values[] = {
            {kVendorKey, "AllUsers"}, {kVendorKey, "Path"}, {kAppPathKey, ""}, {kUninstallKey, "DisplayVersion"},
            {kUninstallKey, "UninstallString"}};
        for (const auto& v : values) {
            std::string text = Reg(v.first, v.second).value_or("<missing>");
            size_t at = text.find(install);
            if (at != std::string::npos)
                text.replace(at, install.size(), "<dir>");
            r.registry.push_back(text);
        }
        for (const std::string& name : bench::ListDir(bench::Join(install, "Plugins")))
            SetFileAttributesA(bench::Join(install, "Plugins\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        return r;
    };
    const Result one = runWith(0, "one thread"), several = runWith(4, "workers");
    EXPECT_EQ(enginetest::SnapshotDifferences(one.tree, several.tree), std::vector<std::string>{});
    EXPECT_EQ(several.log, one.log);
    EXPECT_EQ(several.list, one.list);
    EXPECT_EQ(several.registry, one.registry);
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Pictavo6.exe")), "64-bit program");
    for (const std::string& name : bench::ListDir(bench::Join(package.Path(), "Plugins")))
        SetFileAttributesA(bench::Join(package.Path(), "Plugins\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

TEST_F(RunTest, SameFolderByAnotherSpellingIsNotCopiedOntoItself)
{
    // The package lies in the install folder, and the setup reaches it by
    // another path (a mapped drive, a short name; here Wine's Z: drive).
    g_bAutoStart = 0;
    WriteDataPackage(install, 5000, 'o');
    const std::vector<std::string> files = enginetest::SnapshotTree(install);
    g_strSourceDir = bench::ZDrivePath(install).c_str();
    ASSERT_NE(_stricmp(g_strSourceDir, install.c_str()), 0);
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
    std::vector<std::string> after = enginetest::SnapshotTree(install);
    // Only the log (the manifest, which gets the records) differs, and the
    // list of placed files is new.
    auto notLog = [](const std::vector<std::string>& tree) {
        std::vector<std::string> out;
        for (const std::string& line : tree)
            if (line.rfind("PtvUnInst.log ", 0) != 0 && line.rfind("PtvUnInst.lst ", 0) != 0)
                out.push_back(line);
        return out;
    };
    EXPECT_EQ(notLog(after), notLog(files)) << "no file was copied onto itself";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Data\\file0.dat")), std::string(5000, 'o'));
}

TEST_P(RunFailureTest, NamesEqualButForCaseInstallTheLaterOne)
{
    // A case-sensitive source folder (a Samba share, a folder with case
    // sensitivity turned on; here the host's): two entries for one target.
    WriteDataPackage(package.Path(), 100, 'n');
    const std::string dir = package / "Data";
    bench::RunUnix("/bin/sh", "sh -c \"printf upper > '" + bench::UnixPath(dir) + "/DUP.dat'; printf lower > '" +
                                  bench::UnixPath(dir) + "/dup.dat'\"");
    std::vector<std::string> dups;
    bench::WaitUntil(
        [&] {
            dups.clear();
            WIN32_FIND_DATAA d;
            HANDLE h = FindFirstFileA((dir + "\\*.dat").c_str(), &d);
            for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &d))
                if (_stricmp(d.cFileName, "dup.dat") == 0 && d.nFileSizeLow == 5)   // written whole
                    dups.push_back(d.cFileName);
            FindClose(h);
            return dups.size() == 2;
        },
        "both entries");
    EXPECT_EQ(Install(), 0) << LastRun().FailedItem();
    const std::string later = dups[1] == "DUP.dat" ? "upper" : "lower";
    EXPECT_EQ(bench::ReadFile(bench::Join(install, "Data\\dup.dat")), later) << "the later entry, as file by file";
    EXPECT_EQ(bench::ListDir(bench::Join(install, "Data")).size(), static_cast<size_t>(kDataFiles + 1));
    // Windows calls cannot tell the two apart: the host removes them.
    bench::RunUnix("/bin/sh", "sh -c \"rm -f '" + bench::UnixPath(dir) + "/DUP.dat' '" + bench::UnixPath(dir) +
                                  "/dup.dat'\"");
    bench::WaitUntil([&] { return !bench::Exists(dir + "\\dup.dat"); }, "the entries removed");
}
