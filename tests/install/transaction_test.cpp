// The installation's transaction: every kind of change undone from the
// journal on disk, the commit, journals that a dead run left (finished at
// the next start) or that a running one holds (left alone), and a journal
// folder that others could write (refused).
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "install/EngineTest.h"
#include "install/InstallNames.h"
#include "install/Transaction.h"
#include "uninstall/RestartOps.h"

using enginetest::SnapshotTree;

namespace {

// Registry key under HKEY_CURRENT_USER that the tests change and the journal records; SetUp and
// TearDown delete it, so each test starts and ends without it.
const char kTestKey[] = "Software\\PtvJournalTest";
const char kUserShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Each test gets a fresh folder for its files (dir) and a second folder (appData) that SetUp
// writes into both shell folder keys as the common app data value, so the journal folder that
// Journals() names lands inside appData.
class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ScopedRegValue objects are kept in overrides, so the values stay set for the
        // fixture's whole life.
        for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
            overrides.push_back(
                std::make_unique<bench::ScopedRegValue>(HKEY_LOCAL_MACHINE, key, kCommonAppDataValue, appData.Path()));
        bench::RegDeleteTree(HKEY_CURRENT_USER, kTestKey);
        // Clears any failure that an earlier test recorded, so this test's InstallFailed and
        // InstallFailedItem checks see only its own failures.
        ClearInstallFailure();
    }
    void TearDown() override { bench::RegDeleteTree(HKEY_CURRENT_USER, kTestKey); }

    std::string Journals() const { return appData / kJournalFolderName; }

    // The files of the test's folder, the test key's values and the
    // restart operations on the test's files.
    std::vector<std::string> State() const
    {
        // The state is a flat list of strings, so two states can be compared with == or
        // SnapshotDifferences.
        std::vector<std::string> state = SnapshotTree(dir.Path());
        for (const std::string& sub : {std::string(), std::string("\\Sub")})
            for (const std::string& name : bench::RegValueNames(HKEY_CURRENT_USER, kTestKey + sub)) {
                auto text = bench::RegReadString(HKEY_CURRENT_USER, kTestKey + sub, name);
                auto number = bench::RegReadDword(HKEY_CURRENT_USER, kTestKey + sub, name);
                // A value is shown as its string if it reads as one, else as its number, else "?".
                // For example, Number=7 gives "[Number] 7" and the Sub key's New gives "\Sub[New]
                // value".
                state.push_back(sub + "[" + name + "] " +
                                (text ? *text : number ? std::to_string(*number) : std::string("?")));
            }
        // The key's existence is listed apart from its values, so an undo that removes New but
        // leaves an empty Sub key still differs from the earlier state.
        if (bench::RegKeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\Sub"))
            state.push_back("key Sub");
        // Only pending renames whose source starts with this test's folder (a case-insensitive
        // prefix) count, so renames that others scheduled do not change the state.
        for (const bench::PendingRename& p : bench::PendingRenames())
            if (_strnicmp(p.source.c_str(), dir.Path().c_str(), dir.Path().size()) == 0)
                state.push_back("pending " + p.source + " -> " + p.target);
        return state;
    }

    // An earlier state, then every kind of change recorded and made: the
    // transaction is left open.
    void MakeEveryKindOfChange()
    {
        bench::WriteFile(dir / "replaced.dll", "old library");
        // The file being replaced is read-only and hidden, so its move to .old and back is made on
        // a file with those attributes.
        SetFileAttributesA((dir / "replaced.dll").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        bench::WriteFile(dir / "removed.txt", "removed");
        bench::WriteFile(dir / "log.txt", "line 1\r\n");
        bench::RegSetDword(HKEY_CURRENT_USER, kTestKey, "Number", 7);
        bench::RegSetString(HKEY_CURRENT_USER, kTestKey, "Text", "earlier");
        // The state is taken before the transaction begins and is what an undo must bring back.
        before = State();

        // Every Record call and RecordsToDisk come before the changes they describe, in the order
        // a run makes them: a record is on disk before its change.
        ASSERT_TRUE(BeginInstallTransaction()) << InstallFailedItem();
        const std::string folder = dir / "New Folder", file = dir / "New Folder\\new.dat";
        RecordNewFolder(folder.c_str());
        RecordNewFile(file.c_str());
        // The arguments are the target, its staged .new and its .old backup; the two moves below
        // swap them.
        RecordReplacedFile((dir / "replaced.dll").c_str(), (dir / "replaced.dll.new").c_str(),
                           (dir / "replaced.dll.old").c_str());
        RecordRemovedFile((dir / "removed.txt").c_str(), (dir / "removed.txt.old").c_str());
        RecordAppendedFile((dir / "log.txt").c_str());
        RecordRegistryValue(HKEY_CURRENT_USER, kTestKey, "Number");
        RecordRegistryValue(HKEY_CURRENT_USER, kTestKey, "Text");
        // The Sub key does not exist yet, so undoing this record must remove the value and the
        // key.
        RecordRegistryValue(HKEY_CURRENT_USER, (std::string(kTestKey) + "\\Sub").c_str(), "New");
        RecordRestartOperation((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str());
        ASSERT_TRUE(RecordsToDisk());

        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        bench::WriteFile(file, "new");
        bench::WriteFile(dir / "replaced.dll.new", "new library");
        ASSERT_TRUE(MoveFileA((dir / "replaced.dll").c_str(), (dir / "replaced.dll.old").c_str()));
        ASSERT_TRUE(MoveFileA((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str()));
        ASSERT_TRUE(MoveFileA((dir / "removed.txt").c_str(), (dir / "removed.txt.old").c_str()));
        bench::WriteFile(dir / "log.txt", "line 1\r\nline 2\r\n");
        bench::RegSetDword(HKEY_CURRENT_USER, kTestKey, "Number", 8);
        bench::RegSetString(HKEY_CURRENT_USER, kTestKey, "Text", "later");
        bench::RegSetString(HKEY_CURRENT_USER, std::string(kTestKey) + "\\Sub", "New", "value");
        // This file is not recorded: each test deletes it before undo or commit, because neither
        // would remove it and the comparisons would fail.
        bench::WriteFile(dir / "staged.new", "staged");
        ScheduleRenameAtRestart((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str());
        // Without a visible change, an undo that compares equal to before would prove nothing.
        ASSERT_NE(State(), before);
    }

    // Restart operations and the shell folder values are prefix-wide.
    bench::ScopedPrefixLock lock;
    bench::ScopedTempDir appData{"app data "};
    bench::ScopedTempDir dir{"journal test "};
    std::vector<std::unique_ptr<bench::ScopedRegValue>> overrides;
    std::vector<std::string> before;
};

TEST_F(TransactionTest, UndoPutsEveryKindOfChangeBack)
{
    MakeEveryKindOfChange();
    DeleteFileA((dir / "staged.new").c_str());
    // UndoFailedItem names what could not be put back when the undo fails.
    EXPECT_TRUE(UndoInstallTransaction()) << UndoFailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(before, State()), std::vector<std::string>{});
    EXPECT_FALSE(bench::Exists(Journals())) << "the journal and its folder go";
    EXPECT_FALSE(IsInstallTransactionActive());
}

TEST_F(TransactionTest, CommitRemovesTheKeptFilesAndTheJournal)
{
    MakeEveryKindOfChange();
    // The scheduled rename is cancelled first: .new was already moved onto replaced.dll. The
    // commit then deletes the .old backups, leaving exactly log.txt, New Folder and replaced.dll.
    CancelAtRestart((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str());
    DeleteFileA((dir / "staged.new").c_str());
    CommitInstallTransaction();
    EXPECT_EQ(bench::ListDir(dir.Path()), (std::vector<std::string>{"log.txt", "New Folder", "replaced.dll"}));
    EXPECT_EQ(bench::ReadFile(dir / "replaced.dll"), "new library");
    EXPECT_EQ(bench::RegReadDword(HKEY_CURRENT_USER, kTestKey, "Number"), 8u);
    EXPECT_FALSE(bench::Exists(Journals()));
}

TEST_F(TransactionTest, JournalThatADeadRunLeftIsFinishedAtTheNextStart)
{
    // A journal on disk that no process holds: its run has ended without
    // a commit (undone) or after one (committed to the end).
    struct Case {
        const char* what;
        bool committed;
    } cases[] = {{"killed before its commit", false}, {"killed during its commit", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::WriteFile(dir / "app.exe", "old");
        bench::MakeDirs(Journals());
        bench::WriteFile(dir / "app.exe.new", "new");
        ASSERT_TRUE(MoveFileA((dir / "app.exe").c_str(), (dir / "app.exe.old").c_str()));
        ASSERT_TRUE(MoveFileA((dir / "app.exe.new").c_str(), (dir / "app.exe").c_str()));
        bench::WriteFile(dir / "added.dll", "added");
        // The journal in the format written to disk: a header, an F line for a new file, an R line
        // with target, new and old, and a C line when committed. Undo deletes added.dll and puts
        // app.exe.old back; commit deletes app.exe.old.
        std::string journal = "PTVJOURNAL\t1\nF\t" + (dir / "added.dll") + "\nR\t" + (dir / "app.exe") + "\t" +
                              (dir / "app.exe.new") + "\t" + (dir / "app.exe.old") + "\n";
        if (c.committed)
            journal += "C\n";
        bench::WriteFile(bench::Join(Journals(), "1234-0.jnl"), journal);

        EXPECT_TRUE(FinishInterruptedInstallations()) << UndoFailedItem();
        if (c.committed) {
            EXPECT_EQ(bench::ListDir(dir.Path()), (std::vector<std::string>{"added.dll", "app.exe"}));
            EXPECT_EQ(bench::ReadFile(dir / "app.exe"), "new");
        } else {
            EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"app.exe"});
            EXPECT_EQ(bench::ReadFile(dir / "app.exe"), "old");
        }
        EXPECT_FALSE(bench::Exists(Journals()));
        // Empties the folder so the next case starts from nothing.
        for (const std::string& name : bench::ListDir(dir.Path()))
            DeleteFileA((dir / name).c_str());
    }
}

// The running transaction's own journal is skipped: mine.txt stays, its journal is still there,
// and the commit afterwards keeps the file.
TEST_F(TransactionTest, JournalOfARunThatGoesOnIsLeftAlone)
{
    bench::WriteFile(dir / "mine.txt", "being installed");
    ASSERT_TRUE(BeginInstallTransaction());
    RecordNewFile((dir / "mine.txt").c_str());
    ASSERT_TRUE(RecordsToDisk());
    EXPECT_TRUE(FinishInterruptedInstallations());
    EXPECT_TRUE(bench::IsFile(dir / "mine.txt")) << "a run that holds its journal is going on";
    EXPECT_EQ(bench::ListDir(Journals()).size(), 1u);
    CommitInstallTransaction();
    EXPECT_TRUE(bench::IsFile(dir / "mine.txt"));
}

TEST_F(TransactionTest, JournalFolderThatOthersMayWriteIsNeitherUsedNorRead)
{
    // Someone made the folder first, writable by everyone, with a journal
    // that would have an administrator's process delete a file.
    bench::MakeDirs(Journals());
    bench::WriteFile(dir / "victim.txt", "someone's");
    bench::WriteFile(bench::Join(Journals(), "planted.jnl"), "PTVJOURNAL\t1\nF\t" + (dir / "victim.txt") + "\n");
    PSECURITY_DESCRIPTOR sd = nullptr;
    // SDDL that grants Everyone (WD) full file access (FA), inherited by files and subfolders
    // (OICI).
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd,
                                                                     nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    // The string's data pointer is passed because the call takes a non-const path; the temporary
    // lives until the end of the statement.
    ASSERT_EQ(SetNamedSecurityInfoA(&Journals()[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(sd);

    // Finishing still reports success but does not act on the planted journal, so victim.txt keeps
    // its text. A new transaction is refused with access denied, naming the journal folder.
    EXPECT_TRUE(FinishInterruptedInstallations());
    EXPECT_EQ(bench::ReadFile(dir / "victim.txt"), "someone's");
    EXPECT_FALSE(BeginInstallTransaction());
    EXPECT_TRUE(InstallFailed());
    EXPECT_EQ(_stricmp(InstallFailedItem(), Journals().c_str()), 0) << InstallFailedItem();
    EXPECT_EQ(InstallFailedError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
