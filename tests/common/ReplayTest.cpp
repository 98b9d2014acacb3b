// Removal through the install logs: shortcuts and group folders, file and
// folder records, and the guards that keep a replay inside the folder that
// the installation made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Wait.h"
#include "common/LogReplay.h"
#include "common/PlacedList.h"
#include "install/EngineTest.h"

using enginetest::ListTree;
using enginetest::PutFile;

namespace {

using Tree = std::vector<std::string>;

class ReplayTest : public ::testing::Test {
protected:
    void Log(const std::string& text) { bench::WriteFile(tmp / "PtvUnInst.log", text); }
    std::string LogPath() const { return tmp / "PtvUnInst.log"; }

    bench::ScopedTempDir tmp{"replay "};
    // A group is removed only below a Start-menu or desktop folder: the
    // current user's Programs folder is the test's "Programs" for its
    // length (prefix-wide state, hence the lock).
    bench::ScopedPrefixLock lock;
    bench::ScopedRegValue programsFolder{HKEY_CURRENT_USER,
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                         "Programs", tmp / "Programs"};
};

TEST_F(ReplayTest, GroupGoesAfterItsShortcutsAndTakesItsEmptyParents)
{
    const std::string programs = tmp / "Programs", group = programs + "\\Tools\\Pictavo 6";
    PutFile(programs + "\\other.txt", "the Programs folder is not empty");
    const char* links[] = {"Pictavo 6.lnk", "Pictavo 6 Help.lnk", "Read about Pictavo 6.lnk", "Uninstall Pictavo 6.lnk"};
    std::string log = "Made Dir: " + group + "\r\n";
    for (const char* link : links) {
        PutFile(group + "\\" + link, "shortcut");
        log += "Shell Link: " + group + "\\" + link + "\r\n";
    }
    Log(log);
    ReplayLinksAndFolders(LogPath().c_str());
    EXPECT_EQ(ListTree(programs), Tree{"other.txt"});
}

TEST_F(ReplayTest, GroupThatStillHoldsAFileStaysWithItsParents)
{
    const std::string group = tmp / "Programs\\Tools\\Pictavo 6";
    PutFile(group + "\\Pictavo 6.lnk", "shortcut");
    PutFile(group + "\\added by the user.txt", "x");
    Log("Shell Link: " + group + "\\Pictavo 6.lnk\r\nMade Dir: " + group + "\r\n");
    ReplayLinksAndFolders(LogPath().c_str());
    EXPECT_EQ(ListTree(tmp / "Programs"), (Tree{"Tools\\", "Tools\\Pictavo 6\\", "Tools\\Pictavo 6\\added by the user.txt"}));
}

// A user has made a group folder, or a folder above a group, a link to a
// folder of theirs: no "Made Dir: " record removes a reparse point, neither
// as its folder nor in the climb above it, nor a folder whose path passes
// through one: what the links point to stays.
TEST_F(ReplayTest, MadeDirRemovesNoLinkNorWhatItPointsTo)
{
    const std::string programs = tmp / "Programs", outside = tmp / "outside";
    bench::MakeDirs(programs);
    bench::MakeDirs(outside + "\\empty");
    bench::MakeDirs(outside + "\\tools\\Group");
    bench::FolderLink group(programs + "\\Pictavo 6", outside + "\\empty");
    bench::FolderLink tools(programs + "\\Tools", outside + "\\tools");
    // Once with a trailing backslash, which would lead into the link.
    Log("Made Dir: " + programs + "\\Pictavo 6\\\r\nMade Dir: " + programs + "\\Pictavo 6\r\nMade Dir: " + programs +
        "\\Tools\\Group\r\n");
    ReplayLinksAndFolders(LogPath().c_str());
    // The group below the linked folder is reached through the link: it is
    // no longer the one that the installation made.
    EXPECT_EQ(ListTree(outside), (Tree{"empty\\", "tools\\", "tools\\Group\\"}));
    for (const char* link : {"\\Pictavo 6", "\\Tools"}) {
        const DWORD attributes = GetFileAttributesA((programs + link).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) << link;
    }
}

TEST_F(ReplayTest, ShellLinkRecordsDeleteOnlyShortcutFiles)
{
    for (const char* name : {"a.lnk", "b.LNK", "c.txt", "d.lnk.exe", "lnk"})
        PutFile(tmp / name, "x");
    Log("Shell Link: " + (tmp / "a.lnk") + "\r\nShell Link: " + (tmp / "b.LNK") + "\r\nShell Link: " + (tmp / "c.txt") +
        "\r\nShell Link: " + (tmp / "d.lnk.exe") + "\r\nShell Link: " + (tmp / "lnk") + "\r\nshell link: " +
        (tmp / "a.lnk") + "\r\n");
    ReplayLinksAndFolders(LogPath().c_str());
    EXPECT_EQ(ListTree(tmp.Path()), (Tree{"c.txt", "d.lnk.exe", "lnk", "PtvUnInst.log"}));
}

TEST_F(ReplayTest, MissingLogDoesNothing)
{
    PutFile(tmp / "product\\a.dll", "a");
    ReplayLinksAndFolders((tmp / "none.log").c_str());
    ReplayFileRecords((tmp / "none.log").c_str(), (tmp / "product").c_str(), nullptr);
    EXPECT_EQ(ListTree(tmp.Path()), (Tree{"product\\", "product\\a.dll"}));
}

TEST_F(ReplayTest, FileRecordsOfEveryKindAndShape)
{
    const std::string product = tmp / "Pictavo 6";
    for (const char* name : {"a.dll", "sub\\a.dll", "sub\\b.dll", "sub\\keep.txt", "new.dll", "old.dll", "remark.txt",
                             "hidden.txt", "case.txt", "x64.dll", "ind.dll", "over.dat", "del.dat", "m\\n\\"}) {
        std::string path = bench::Join(product, name);
        if (path.back() == '\\')
            bench::MakeDirs(path);
        else
            PutFile(path, name);
    }
    SetFileAttributesA(bench::Join(product, "hidden.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    Log("Make Dir: m\r\n"
        "Make Dir: m\\n\r\n"
        "File Copy: sub\\*.dll\r\n"
        "File Copy: new.dll > old.dll\r\n"
        "File Copy: remark.txt | removed, although no file of this whole name was ever copied\r\n"
        "File Copy: hidden.txt\r\n"
        "file copy: case.txt\r\n"
        "File Copy x64: x64.dll\r\n"
        "File Copy ind: ind.dll\r\n"
        "File Overwrite: over.dat \t\r\n"
        "File Del: del.dat\r\n");
    ReplayFileRecords(LogPath().c_str(), (product + "\\").c_str(), nullptr);
    // The folders go deepest first: the parent's record comes first in the
    // log, but its subfolder is gone by the time it is removed.
    EXPECT_EQ(ListTree(product), (Tree{"a.dll", "case.txt", "new.dll", "sub\\", "sub\\keep.txt"}));
}

// A copy record's wildcard finds the user's files beside the product's: with
// the installation's list of placed files only those go (their names in
// any letter case, with either separator), while "File Overwrite: " and
// "File Del: " name files that the product makes and take what they find.
// A log without a list, from an earlier version, keeps the older rule.
TEST_F(ReplayTest, CopyRecordsRemoveOnlyWhatTheListNames)
{
    struct Case {
        const char* what;
        const char* list;   // null: none
        Tree left;
    } cases[] = {
        {"with the list", "readme.txt\r\nsamples/ONE.TXT\r\nx64.dll\r\n",
         {"ind.dll", "mynotes.txt", "PtvUnInst.lst", "Samples\\", "Samples\\mine.txt"}},
        {"without a list", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string product = tmp / "Pictavo 6";
        for (const char* name : {"readme.txt", "mynotes.txt", "Samples\\one.txt", "Samples\\mine.txt", "x64.dll",
                                 "ind.dll", "settings.dat", "old.dat"})
            PutFile(bench::Join(product, name), name);
        Log("Make Dir: Samples\r\n"
            "File Copy: *.txt\r\n"
            "File Copy: Samples\\*.txt\r\n"
            "File Copy x64: x64.dll\r\n"
            "File Copy ind: ind.dll\r\n"
            "File Overwrite: settings.dat\r\n"
            "File Del: old.dat\r\n");
        CPlacedList placed;
        if (c.list) {
            bench::WriteFile(bench::Join(product, "PtvUnInst.lst"), c.list);
            ASSERT_EQ(placed.Load(bench::Join(product, "PtvUnInst.lst").c_str()), CPlacedList::kLoaded);
        } else {
            ASSERT_EQ(placed.Load(bench::Join(product, "PtvUnInst.lst").c_str()), CPlacedList::kMissing);
        }
        ReplayFileRecords(LogPath().c_str(), product.c_str(), nullptr, c.list ? &placed : nullptr);
        EXPECT_EQ(ListTree(product), c.left);
        bench::RemoveTree(product);
    }
}

TEST_F(ReplayTest, SinglePrefixLimitsTheFilesButNotTheFolders)
{
    const std::string product = tmp / "Pictavo 6";
    PutFile(product + "\\copied.txt", "c");
    PutFile(product + "\\deleted.txt", "d");
    bench::MakeDirs(product + "\\empty");
    Log("File Copy: copied.txt\r\nFile Del: deleted.txt\r\nMake Dir: empty\r\n");
    ReplayFileRecords(LogPath().c_str(), product.c_str(), "File Del: ");
    EXPECT_EQ(ListTree(product), Tree{"copied.txt"});
}

TEST_F(ReplayTest, RecordsNeverReachOutsideTheFolder)
{
    // Beside the product folder: what a log must not be able to remove.
    const std::string outside = tmp.Path(), product = tmp / "product";
    const std::string rooted = outside.substr(2);  // without the drive
    for (const char* name : {"victim.txt", "victim.dll", "linked\\l.dll", "product\\own.dll"})
        PutFile(bench::Join(outside, name), name);
    for (const char* name : {"victimdir", "victimdir2", "victimdir3", "linked\\inner"})
        bench::MakeDirs(bench::Join(outside, name));
    bench::FolderLink link(product + "\\link", outside + "\\linked");
    Log("File Copy: " + outside + "\\victim.txt\r\n"
        "File Del: " + rooted + "\\victim.txt\r\n"
        "File Copy: /" + rooted.substr(1) + "\\victim.dll\r\n"
        "File Copy: ..\\victim.txt\r\n"
        "File Copy: ./../victim.dll\r\n"
        "File Overwrite: own.dll\\..\\..\\victim.dll\r\n"
        "File Del: x.dll > ..\\*.dll\r\n"
        "File Copy: .. \\victim.txt\r\n"
        "File Copy: ...\\victim.txt\r\n"
        "File Copy x64: link\\*.dll\r\n"
        "File Copy ind: link/l.dll\r\n"
        "Make Dir: ..\\victimdir\r\n"
        "Make Dir: " + outside + "\\victimdir2\r\n"
        "Make Dir: " + rooted + "\\victimdir3\r\n"
        "Make Dir: link\\inner\r\n"
        "Make Dir: link\r\n");
    ReplayFileRecords(LogPath().c_str(), product.c_str(), nullptr);
    EXPECT_EQ(ListTree(outside), (Tree{"linked\\", "linked\\inner\\", "linked\\l.dll", "product\\", "product\\link\\",
                                       "product\\link\\inner\\", "product\\link\\l.dll", "product\\own.dll",
                                       "PtvUnInst.log", "victim.dll", "victim.txt", "victimdir\\", "victimdir2\\",
                                       "victimdir3\\"}));
}

TEST_F(ReplayTest, DeleteMatchingFilesClearsAttributesFirstAndLeavesFolders)
{
    const std::string folder = tmp / "Pictavo 6";
    PutFile(folder + "\\a.txt", "a");
    PutFile(folder + "\\b.dll", "b");
    bench::MakeDirs(folder + "\\sub");
    PutFile(folder + "\\sub\\c.txt", "c");
    SetFileAttributesA((folder + "\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesA((folder + "\\sub").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
    SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);

    DeleteMatchingFiles("*.*", (folder + "/").c_str());
    EXPECT_EQ(ListTree(folder), (Tree{"sub\\", "sub\\c.txt"}));
    const DWORD readOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(GetFileAttributesA((folder + "\\sub").c_str()) & readOnlyHidden, 0u) << "a folder entry";
    EXPECT_EQ(GetFileAttributesA(folder.c_str()) & readOnlyHidden, 0u) << "the folder itself, as \".\"";

    // The subfolder part of the pattern is kept: only sub's file goes.
    PutFile(folder + "\\c.txt", "same name, other folder");
    DeleteMatchingFiles("sub\\*.txt", folder.c_str());
    EXPECT_EQ(ListTree(folder), (Tree{"c.txt", "sub\\"}));

    // An empty folder means the current folder.
    {
        enginetest::ScopedCurrentDir cwd(folder);
        DeleteMatchingFiles("c.txt", "");
    }
    EXPECT_EQ(ListTree(folder), Tree{"sub\\"});
}

// The entries that a file record's plain name finds, as a visitor gets
// them: one that renames (an upgrade keeps files aside, and its undo must
// give them back their names as they were) gets the folder's own spelling;
// one that only deletes may get the record's. Patterns always give the
// folder's.
TEST_F(ReplayTest, AVisitorThatRenamesGetsTheNamesAsTheFolderSpellsThem)
{
    struct Recorder : CReplayVisitor {
        explicit Recorder(bool asRecorded) : asRecorded_(asRecorded) {}
        void Entry(const char* pszPath, DWORD, bool, CRemovalFolder&) override { names.push_back(pszPath); }
        void Link(const char*) override {}
        void GroupFolder(const char*) override {}
        void RecordFolder(const char*, const char*) override {}
        bool TakesNamesAsRecorded() const override { return asRecorded_; }
        bool asRecorded_;
        std::vector<std::string> names;
    };
    const std::string product = tmp / "product";
    PutFile(product + "\\Sub\\Item.DAT", "the product's");
    Log("File Del: sub\\item.dat\r\nFile Del: sub\\*.dat\r\n");
    for (bool asRecorded : {false, true}) {
        SCOPED_TRACE(asRecorded ? "names as recorded" : "names as the folder has them");
        Recorder recorder(asRecorded);
        VisitFileRecords(LogPath().c_str(), product.c_str(), nullptr, recorder);
        EXPECT_EQ(recorder.names, (std::vector<std::string>{product + (asRecorded ? "\\sub\\item.dat" : "\\sub\\Item.DAT"),
                                                             product + "\\sub\\Item.DAT"}));
    }
}

}  // namespace
