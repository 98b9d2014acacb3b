// Putting one file in place: the plain roads, and the roads of a target in
// use with real causes (a running program, a file held open without
// sharing), completed by a restart of the prefix.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Restart.h"
#include "install/EngineTest.h"
#include "install/FileReplace.h"
#include "install/FileSet.h"
#include "install/Manifest.h"
#include "install/Transaction.h"

namespace {

using enginetest::HeldOpen;
using enginetest::OwnRun;
using enginetest::RunWorkers;

// The waiter program copied to `path` and running from there.
bench::Process StartRunningCopy(const std::string& path)
{
    bench::StartOptions options;
    options.copyTo = path;
    options.commandLine = bench::CommandLine(path, {std::to_string(GetCurrentProcessId())});
    bench::Process process = bench::Process::Start(bench::BesideExe("engine_waiter.exe"), options);
    EXPECT_TRUE(process.Running());
    return process;
}

// Another program that holds files open with the given access and sharing
// for as long as the object lives (the helper program ends with the test).
class Holder {
public:
    Holder(const std::vector<std::string>& paths, DWORD access, DWORD share)
    {
        std::string event = "engine-holder-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount());
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        char hex[2][16];
        snprintf(hex[0], sizeof hex[0], "%lx", static_cast<unsigned long>(access));
        snprintf(hex[1], sizeof hex[1], "%lx", static_cast<unsigned long>(share));
        std::vector<std::string> args = {std::to_string(GetCurrentProcessId()), hex[0], hex[1], event};
        args.insert(args.end(), paths.begin(), paths.end());
        bench::StartOptions options;
        options.commandLine = bench::CommandLine(bench::BesideExe("engine_waiter.exe"), args);
        process_ = bench::Process::Start(bench::BesideExe("engine_waiter.exe"), options);
        HANDLE both[2] = {ready, process_.Handle()};
        DWORD r = WaitForMultipleObjects(2, both, FALSE, bench::ProcessTimeout());
        CloseHandle(ready);
        EXPECT_EQ(r, WAIT_OBJECT_0) << "the holder did not open its files";
    }
    void Release() { process_.Terminate(); }

private:
    bench::Process process_;
};

// How other programs hold a product file: as the C runtime's fopen does
// (reading and writing, sharing both, not deletion), with no sharing at
// all, and reading while denying writers.
const DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
const DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool SamePath(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// The prefix's pending restart operations on files of one folder, in the
// order in which the restart carries them out.
std::vector<bench::PendingRename> PendingIn(const std::string& folder)
{
    std::vector<bench::PendingRename> mine;
    for (const bench::PendingRename& p : bench::PendingRenames())
        if (_strnicmp(p.source.c_str(), folder.c_str(), folder.size()) == 0)
            mine.push_back(p);
    return mine;
}

class InstallFileTest : public ::testing::Test {
protected:
    // Restart operations are prefix-wide: no other test program meets ours.
    bench::ScopedPrefixLock lock;
    bench::ScopedTempDir src{"src"};
    bench::ScopedTempDir dst{"dst"};
};

TEST_F(InstallFileTest, SameFolderWithoutNewNameIsAlreadyInPlace)
{
    bench::WriteFile(src / "a.txt", "content");
    std::string upper = src.Path();
    CharUpperA(&upper[0]);
    for (const std::string& folder : {src.Path(), upper, src.Path() + "\\", src.Path() + "/"}) {
        EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), folder.c_str(), nullptr)) << folder;
        EXPECT_EQ(bench::ReadFile(src / "a.txt"), "content") << folder;
        EXPECT_EQ(bench::ListDir(src.Path()), std::vector<std::string>{"a.txt"}) << folder;
    }
}

TEST_F(InstallFileTest, MissingSourceFailsAndTouchesNothing)
{
    bench::WriteFile(dst / "a.txt", "old");
    EXPECT_FALSE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_FALSE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), dst.Path().c_str(), "b.txt"));
    EXPECT_EQ(bench::ReadFile(dst / "a.txt"), "old");
    EXPECT_EQ(bench::ListDir(dst.Path()), std::vector<std::string>{"a.txt"});
}

TEST_F(InstallFileTest, CopiesIntoTheFolderUnderItsOwnOrANewName)
{
    bench::WriteFile(src / "a.txt", "new");
    EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", (src.Path() + "\\").c_str(), (dst.Path() + "/").c_str(), nullptr));
    EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), dst.Path().c_str(), "b c.txt"));
    EXPECT_EQ(bench::ReadFile(dst / "a.txt"), "new");
    EXPECT_EQ(bench::ReadFile(dst / "b c.txt"), "new");
}

TEST_F(InstallFileTest, UnreadableSourceFailsAndKeepsTheTarget)
{
    // A source locked against reading cannot be copied: the installed file
    // must not be deleted or set aside for a copy that cannot follow.
    bench::WriteFile(src / "a.txt", "new");
    bench::WriteFile(dst / "a.txt", "old");
    HeldOpen lockedSource(src / "a.txt");
    CInstallContext run;
    EXPECT_FALSE(InstallFile(run, "a.txt", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_EQ(bench::ReadFile(dst / "a.txt"), "old");
    EXPECT_EQ(bench::ListDir(dst.Path()), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(PendingIn(dst.Path()).empty());
    EXPECT_TRUE(run.Failed()) << "a file that is there but cannot be read fails the run";
    EXPECT_EQ(_stricmp(run.FailedItem(), (src / "a.txt").c_str()), 0) << run.FailedItem();

    // A folder that bears the name is no file to copy, nor is a missing
    // source: nothing to do, no failure.
    CInstallContext next;
    bench::MakeDirs(src / "b.txt");
    bench::WriteFile(dst / "b.txt", "old");
    EXPECT_FALSE(InstallFile(next, "b.txt", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_FALSE(InstallFile(next, "c.txt", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_FALSE(next.Failed());
    EXPECT_EQ(bench::ReadFile(dst / "b.txt"), "old");
}

TEST_F(InstallFileTest, NewFileHasTheSourceAttributesAndWriteTime)
{
    const DWORD readOnly = FILE_ATTRIBUTE_READONLY, hidden = FILE_ATTRIBUTE_HIDDEN;
    const DWORD archive = FILE_ATTRIBUTE_ARCHIVE, system = FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        const char* name;
        DWORD attributes;
        bool overOldCopy;  // a read-only, hidden older copy is in the way
    } cases[] = {
        {"plain.dat", archive, false},
        {"readonly.dat", readOnly | archive, false},
        {"hidden.dat", hidden | system, false},
        {"again.dat", readOnly | archive, true},
    };
    // More than one buffer of the copy, so that it takes several reads.
    const std::string content(1536 * 1024 + 7, 'x');
    // 1 March 2001, 12:00 UTC: no file written today carries it by chance.
    const SYSTEMTIME old = {2001, 3, 4, 1, 12, 0, 0, 0};
    FILETIME oldTime;
    SystemTimeToFileTime(&old, &oldTime);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = src / c.name, target = dst / c.name;
        bench::WriteFile(source, content);
        HANDLE h = CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &oldTime));
        CloseHandle(h);
        ASSERT_TRUE(SetFileAttributesA(source.c_str(), c.attributes));
        if (c.overOldCopy) {
            bench::WriteFile(target, "old");
            SetFileAttributesA(target.c_str(), readOnly | hidden);
        }

        EXPECT_TRUE(InstallFile(OwnRun(), c.name, src.Path().c_str(), dst.Path().c_str(), nullptr));
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        ASSERT_TRUE(GetFileAttributesExA(target.c_str(), GetFileExInfoStandard, &data));
        // The archive bit is the file system's to set on a new file.
        EXPECT_EQ(data.dwFileAttributes & (readOnly | hidden | system), c.attributes & ~archive);
        EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &oldTime), 0);
        EXPECT_EQ(bench::ReadFile(target), content);
    }
    EXPECT_EQ(bench::ListDir(dst.Path()),
              (std::vector<std::string>{"again.dat", "hidden.dat", "plain.dat", "readonly.dat"}))
        << "nothing set aside";
}

TEST_F(InstallFileTest, ReadOnlyHiddenTargetIsReplacedWithTheSourceAttributes)
{
    bench::WriteFile(src / "a.txt", "new");
    SetFileAttributesA((src / "a.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE);
    bench::WriteFile(dst / "a.txt", "old");
    SetFileAttributesA((dst / "a.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_EQ(bench::ReadFile(dst / "a.txt"), "new");
    EXPECT_EQ(GetFileAttributesA((dst / "a.txt").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(bench::ListDir(dst.Path()), std::vector<std::string>{"a.txt"}) << "nothing set aside";
}

TEST_F(InstallFileTest, SameFolderWithNewName)
{
    bench::WriteFile(src / "a.txt", "new");
    bench::WriteFile(src / "b.txt", "old");
    EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), src.Path().c_str(), "b.txt"));
    EXPECT_EQ(bench::ReadFile(src / "b.txt"), "new");
    EXPECT_EQ(bench::ReadFile(src / "a.txt"), "new");

    // The new name spells the source itself: it must not be deleted.
    EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), src.Path().c_str(), "A.TXT"));
    EXPECT_EQ(bench::ReadFile(src / "a.txt"), "new");

    // A target in use is replaced at the next restart.
    bench::WriteFile(src / "b.txt", "old");
    {
        HeldOpen hold(src / "b.txt");
        EXPECT_TRUE(InstallFile(OwnRun(), "a.txt", src.Path().c_str(), src.Path().c_str(), "b.txt"));
    }
    EXPECT_EQ(bench::ReadFile(src / "b.txt"), "old");
    bench::RestartPrefix();
    EXPECT_EQ(bench::ReadFile(src / "b.txt"), "new");
    EXPECT_EQ(bench::ListDir(src.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(InstallFileTest, SameFileByAnotherSpellingIsLeftAlone)
{
    // The same folder by another path (a mapped drive, a short name; here
    // Wine's Z: drive): copying the file onto itself would only harm it.
    const std::string content(3000, 'c');
    bench::WriteFile(src / "a.txt", content);
    const std::string other = bench::ZDrivePath(src.Path());
    ASSERT_NE(_stricmp(other.c_str(), src.Path().c_str()), 0);
    CInstallContext run;
    EXPECT_TRUE(InstallFile(run, "a.txt", src.Path().c_str(), other.c_str(), nullptr));
    EXPECT_TRUE(InstallFile(run, "a.txt", src.Path().c_str(), other.c_str(), "A.TXT"));
    EXPECT_EQ(bench::ReadFile(src / "a.txt"), content);
    EXPECT_EQ(bench::ListDir(src.Path()), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(run.Failed());
}

TEST_F(InstallFileTest, NameWithSubfolderGoesToTheSameSubfolder)
{
    bench::MakeDirs(src / "sub");
    bench::WriteFile(src / "sub\\x.dll", "x");
    EXPECT_FALSE(InstallFile(OwnRun(), "sub\\x.dll", src.Path().c_str(), dst.Path().c_str(), nullptr))
        << "the subfolder is not created";
    EXPECT_FALSE(bench::Exists(dst / "sub"));

    bench::MakeDirs(dst / "sub");
    EXPECT_TRUE(InstallFile(OwnRun(), "sub\\x.dll", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_EQ(bench::ReadFile(dst / "sub\\x.dll"), "x");
    EXPECT_TRUE(InstallFile(OwnRun(), "sub\\x.dll", src.Path().c_str(), dst.Path().c_str(), "y.dll"));
    EXPECT_EQ(bench::ReadFile(dst / "y.dll"), "x");
}

TEST_F(InstallFileTest, RunningProgramGoesAsideAndTheAsideFileGoesAtRestart)
{
    const std::string target = dst / "Pictavo6.exe";
    bench::WriteFile(src / "Pictavo6.exe", "new program");
    bench::Process running = StartRunningCopy(target);
    ASSERT_FALSE(DeleteFileA(target.c_str())) << "a running program's file cannot be deleted";

    EXPECT_TRUE(InstallFile(OwnRun(), "Pictavo6.exe", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_EQ(bench::ReadFile(target), "new program") << "in place at once";
    EXPECT_TRUE(bench::IsFile(target + ".old"));
    std::vector<bench::PendingRename> pending = PendingIn(dst.Path());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(SamePath(pending[0].source, target + ".old"));
    EXPECT_EQ(pending[0].target, "");

    running.Terminate();
    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(target + ".old"));
    EXPECT_EQ(bench::ReadFile(target), "new program");
}

TEST_F(InstallFileTest, LockedAsideFileLeadsToASecondAsideName)
{
    // An earlier update left its aside file, still locked, to go at the
    // restart: it is left alone, and the running program goes to ".old2".
    const std::string target = dst / "Pictavo6.exe";
    bench::WriteFile(src / "Pictavo6.exe", "new program");
    bench::WriteFile(target + ".old", "left by an earlier update");
    ASSERT_TRUE(MoveFileExA((target + ".old").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    bench::Process running = StartRunningCopy(target);
    HeldOpen lockedAside(target + ".old");

    EXPECT_TRUE(InstallFile(OwnRun(), "Pictavo6.exe", src.Path().c_str(), dst.Path().c_str(), nullptr));
    EXPECT_EQ(bench::ReadFile(target), "new program");
    EXPECT_TRUE(bench::IsFile(target + ".old2")) << "the running program went to .old2";
    std::vector<bench::PendingRename> pending = PendingIn(dst.Path());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(SamePath(pending[0].source, target + ".old"));
    EXPECT_EQ(pending[0].target, "");
    EXPECT_TRUE(SamePath(pending[1].source, target + ".old2"));
    EXPECT_EQ(pending[1].target, "");

    lockedAside.Release();
    EXPECT_EQ(bench::ReadFile(target + ".old"), "left by an earlier update");
    running.Terminate();
    bench::RestartPrefix();
    EXPECT_EQ(bench::ListDir(dst.Path()), std::vector<std::string>{"Pictavo6.exe"});
}

TEST_F(InstallFileTest, FileHeldOpenIsStagedAndReplacedAtRestart)
{
    const std::string target = dst / "Pictavo6.dll";
    bench::WriteFile(src / "Pictavo6.dll", "new library");
    bench::WriteFile(target, "old library");
    HeldOpen hold(target);

    EXPECT_TRUE(InstallFile(OwnRun(), "Pictavo6.dll", src.Path().c_str(), dst.Path().c_str(), nullptr))
        << "staged for the restart counts as placed";
    EXPECT_EQ(bench::ReadFile(target + ".new"), "new library");
    std::vector<bench::PendingRename> pending = PendingIn(dst.Path());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(SamePath(pending[0].source, target)) << "the target goes first";
    EXPECT_EQ(pending[0].target, "");
    EXPECT_TRUE(SamePath(pending[1].source, target + ".new"));
    EXPECT_TRUE(SamePath(pending[1].target, target));

    hold.Release();
    EXPECT_EQ(bench::ReadFile(target), "old library");
    bench::RestartPrefix();
    EXPECT_EQ(bench::ReadFile(target), "new library");
    EXPECT_EQ(bench::ListDir(dst.Path()), std::vector<std::string>{"Pictavo6.dll"});
}

TEST_F(InstallFileTest, TargetHeldByAnotherProgramIsNeverWrittenInPlace)
{
    // Whatever the holder shares, the new content goes in place only by a
    // rename: a holder that lets the file be renamed keeps the old file
    // (kept aside until the commit, then gone at the restart); any other
    // holder keeps it until the restart, which puts the new one in place.
    // Nothing is ever written into the held file, where a copy failing
    // half-way would leave it cut.
    struct Case {
        const char* name;
        DWORD access, share;  // of the holder; no access: nobody holds it
        DWORD attributes;     // of the old target
        bool atOnce;          // the new content is in place before the restart
    } cases[] = {
        {"fopen", kReadWrite, kShareReadWrite, FILE_ATTRIBUTE_ARCHIVE, false},
        {"reader sharing reading and writing", GENERIC_READ, kShareReadWrite, FILE_ATTRIBUTE_ARCHIVE, false},
        {"reader sharing everything", GENERIC_READ, kShareReadWrite | FILE_SHARE_DELETE, FILE_ATTRIBUTE_ARCHIVE,
         true},
        {"reader denying writers", GENERIC_READ, FILE_SHARE_READ, FILE_ATTRIBUTE_ARCHIVE, false},
        {"fopen, hidden target", kReadWrite, kShareReadWrite, FILE_ATTRIBUTE_HIDDEN, false},
        {"hidden target", 0, 0, FILE_ATTRIBUTE_HIDDEN, true},
        {"system target", 0, 0, FILE_ATTRIBUTE_SYSTEM, true},
    };
    bench::WriteFile(src / "t.dll", "new content");
    std::vector<Holder> holders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dst / c.name, target = bench::Join(folder, "t.dll");
        bench::MakeDirs(folder);
        bench::WriteFile(target, "old");
        SetFileAttributesA(target.c_str(), c.attributes);
        if (c.access)
            holders.emplace_back(std::vector<std::string>{target}, c.access, c.share);
        EXPECT_TRUE(InstallFile(OwnRun(), "t.dll", src.Path().c_str(), folder.c_str(), nullptr));
        EXPECT_EQ(bench::ReadFile(target), c.atOnce ? "new content" : "old");
    }
    for (Holder& h : holders)
        h.Release();
    bench::RestartPrefix();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench::ReadFile(dst / (std::string(c.name) + "\\t.dll")), "new content");
        EXPECT_EQ(bench::ListDir(dst / c.name), std::vector<std::string>{"t.dll"});
    }
}

TEST_F(InstallFileTest, FileHeldLikeFopenDoesNotEndItsSet)
{
    for (const char* name : {"a.dll", "b.dll", "c.dll"})
        bench::WriteFile(src / name, std::string("new ") + name);
    bench::WriteFile(dst / "b.dll", "old b.dll");
    Holder holder({dst / "b.dll"}, kReadWrite, kShareReadWrite);

    RunWorkers w;
    EXPECT_EQ(InstallFileSet(w.Run(), "*.dll", dst.Path().c_str(), src.Path().c_str(), w.Pool()), 3);
    EXPECT_EQ(bench::ReadFile(dst / "a.dll"), "new a.dll");
    EXPECT_EQ(bench::ReadFile(dst / "b.dll"), "old b.dll") << "until the restart";
    EXPECT_EQ(bench::ReadFile(dst / "c.dll"), "new c.dll");

    holder.Release();
    bench::RestartPrefix();
    EXPECT_EQ(bench::ReadFile(dst / "b.dll"), "new b.dll");
    EXPECT_EQ(bench::ListDir(dst.Path()), (std::vector<std::string>{"a.dll", "b.dll", "c.dll"}));
}

TEST_F(InstallFileTest, TwoSetupsBeforeARestartLeaveTheNewerFile)
{
    // The same target installed twice while the restart has not come yet
    // (two setups, or two records of one setup naming the same target).
    struct Holding {
        DWORD access, share;  // no access: not held
    };
    const Holding kNone = {0, 0}, kFopen = {kReadWrite, kShareReadWrite}, kExclusive = {GENERIC_READ, 0};
    struct Case {
        const char* name;
        Holding first, second;
    } cases[] = {
        {"held exclusively for both", kExclusive, kExclusive},
        {"held like fopen for both", kFopen, kFopen},
        {"released before the second", kExclusive, kNone},
        {"exclusively, then like fopen", kExclusive, kFopen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dst / c.name, target = bench::Join(folder, "t.dll");
        bench::MakeDirs(folder);
        bench::WriteFile(target, "installed");
        for (const char* version : {"version 1", "version 2"}) {
            const Holding& h = version == std::string("version 1") ? c.first : c.second;
            std::unique_ptr<Holder> holder;
            if (h.access)
                holder = std::make_unique<Holder>(std::vector<std::string>{target}, h.access, h.share);
            bench::WriteFile(src / "t.dll", version);
            InstallFile(OwnRun(), "t.dll", src.Path().c_str(), folder.c_str(), nullptr);
        }
        bench::RestartPrefix();
        EXPECT_EQ(bench::ReadFile(target), "version 2");
        EXPECT_EQ(bench::ListDir(folder), std::vector<std::string>{"t.dll"});
    }
}

TEST_F(InstallFileTest, StagingNameThatIsTakenIsPassedOver)
{
    // Something bears the usual staging name: a folder, or a file held
    // open. The staging file takes the next free name, and what bore the
    // name stays as it was.
    const std::string target = dst / "t.dll", staging = target + ".new";
    bench::WriteFile(src / "t.dll", "new");
    struct Case {
        const char* name;
        bool folder;  // a folder bears the staging name; else a held file does
    } cases[] = {{"staging name taken by a folder", true}, {"staging name held open", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench::WriteFile(target, "installed");
        if (c.folder)
            bench::MakeDirs(staging);
        else
            bench::WriteFile(staging, "someone's");
        {
            Holder holder(c.folder ? std::vector<std::string>{target} : std::vector<std::string>{target, staging},
                          GENERIC_READ, 0);
            EXPECT_TRUE(InstallFile(OwnRun(), "t.dll", src.Path().c_str(), dst.Path().c_str(), nullptr));
            EXPECT_EQ(bench::ReadFile(target + ".new2"), "new");
            holder.Release();
        }
        bench::RestartPrefix();
        EXPECT_EQ(bench::ReadFile(target), "new");
        EXPECT_FALSE(bench::Exists(target + ".new2"));
        if (c.folder) {
            EXPECT_TRUE(bench::IsDirectory(staging));
            RemoveDirectoryA(staging.c_str());
        } else {
            EXPECT_EQ(bench::ReadFile(staging), "someone's");
            DeleteFileA(staging.c_str());
        }
    }
}

}  // namespace
