// Removal that no link leads astray: the item is opened without following a
// link, checked through its handle and deleted through it. Real symbolic
// links of the prefix stand for the junctions and links of Windows.
//
// Wine 8 reports a symbolic link to a folder as a reparse point by its path
// (GetFileAttributes, a folder's search), but not through a handle opened
// with FILE_FLAG_OPEN_REPARSE_POINT: it follows the link at the end of the
// path all the same, and a link to a file reads as that file everywhere.
// What the removal relies on is the path that the open object really has;
// these tests check that nothing behind a link is removed however the link
// shows itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Wait.h"
#include "common/InstallNames.h"
#include "common/LogReplay.h"
#include "common/PlacedList.h"
#include "common/Removal.h"
#include "install/EngineTest.h"
#include "win/Handle.h"

using enginetest::ListTree;
using enginetest::PutFile;
using enginetest::SnapshotTree;

namespace {

using Tree = std::vector<std::string>;

// A product folder beside a folder of someone else's ("outside") that holds
// files and folders of the names that the product's records name.
class LinkTest : public ::testing::Test {
protected:
    LinkTest()
    {
        for (const char* name : {"a.dll", "b.dll", "victim.dll", "Pictavo 6.lnk", "keep.txt"})
            PutFile(outside + "\\" + name, "someone else's");
        for (const char* name : {"Group", "mk", "empty"})
            bench::MakeDirs(outside + "\\" + name);
        bench::MakeDirs(product);
    }
    void Log(const std::string& text) { bench::WriteFile(log, text); }

    bench::ScopedTempDir tmp{"links "};
    const std::string product = tmp / "Pictavo 6", outside = tmp / "outside", log = tmp / "PtvUnInst.log";
};

// Each function of the removal, on an item of the product's and on items
// reached through a link; what lies behind the links stays as it was.
TEST_F(LinkTest, RemovalFunctionsNeverReachBehindALink)
{
    for (const char* name : {"own.dll", "ro.dll", "entry.dll", "full\\x.txt"})
        PutFile(bench::Join(product, name), "the product's");
    bench::MakeDirs(product + "\\emptysub");
    SetFileAttributesA((product + "\\ro.dll").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    bench::FolderLink linked(product + "\\linked", outside);
    bench::FileLink fileLink(product + "\\flink.dll", outside + "\\victim.dll");
    const Tree before = SnapshotTree(outside);

    const CRemovalBase base = CRemovalBase::Within(product.c_str());
    CRemovalFolder productFolder(product.c_str(), base);
    ASSERT_TRUE(productFolder.IsOpen());
    struct Case {
        const char* what;
        std::function<bool()> remove;
        bool removed;
        DWORD error;  // when it stays
    } cases[] = {
        {"a file of the product", [&] { return DeleteFileUnsteered((product + "\\own.dll").c_str(), base); }, true, 0},
        {"a read-only hidden file", [&] { return DeleteFileUnsteered((product + "\\ro.dll").c_str(), base); }, true, 0},
        {"a file through a linked folder",
         [&] { return DeleteFileUnsteered((product + "\\linked\\a.dll").c_str(), base); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a link to a file", [&] { return DeleteFileUnsteered((product + "\\flink.dll").c_str(), base); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a folder as a file", [&] { return DeleteFileUnsteered((product + "\\emptysub").c_str(), base); }, false,
         ERROR_DIRECTORY},
        {"a folder that is a link", [&] { return RemoveFolderUnsteered((product + "\\linked").c_str(), base); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a folder through a linked folder",
         [&] { return RemoveFolderUnsteered((product + "\\linked\\empty").c_str(), base); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a folder that is not empty", [&] { return RemoveFolderUnsteered((product + "\\full").c_str(), base); }, false,
         ERROR_DIR_NOT_EMPTY},
        {"an empty folder", [&] { return RemoveFolderUnsteered((product + "\\emptysub\\").c_str(), base); }, true, 0},
        {"a linked folder opened for its entries",
         [&] { return CRemovalFolder((product + "\\linked").c_str(), base).IsOpen(); }, false, 0},
        {"an entry that is a link to a file",
         [&] { return productFolder.DeleteEntry("flink.dll", FILE_ATTRIBUTE_ARCHIVE); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"an entry of the folder", [&] { return productFolder.DeleteEntry("entry.dll", FILE_ATTRIBUTE_ARCHIVE); },
         true, 0},
        {"an entry named with a folder part",
         [&] { return productFolder.DeleteEntry("linked\\b.dll", FILE_ATTRIBUTE_ARCHIVE); }, false,
         ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        const bool removed = c.remove();
        const DWORD error = GetLastError();
        EXPECT_EQ(removed, c.removed) << c.what;
        if (!c.removed && c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
    EXPECT_EQ(SnapshotTree(outside), before);
    EXPECT_FALSE(bench::Exists(product + "\\own.dll"));
    EXPECT_FALSE(bench::Exists(product + "\\ro.dll"));
    EXPECT_FALSE(bench::Exists(product + "\\entry.dll"));
    EXPECT_FALSE(bench::Exists(product + "\\emptysub"));
}

// Records whose path passes through a link (a group folder, a subfolder of
// the product, the product folder itself, or an entry that is a link to a
// file) remove nothing there; the product's own file beside them goes.
TEST_F(LinkTest, RecordsThroughALinkRemoveNothingBehindIt)
{
    const std::string programs = tmp / "Programs";
    PutFile(product + "\\own.dll", "the product's");
    bench::MakeDirs(programs);
    bench::FolderLink group(programs + "\\Linked", outside);
    bench::FolderLink sub(product + "\\sub", outside);
    bench::FolderLink linkedProduct(tmp / "Linked product", outside);
    bench::FileLink fileLink(product + "\\flink.dll", outside + "\\victim.dll");
    const Tree before = SnapshotTree(outside);

    Log("Shell Link: " + programs + "\\Linked\\Pictavo 6.lnk\r\n"
        "Made Dir: " + programs + "\\Linked\\Group\r\n"
        "Made Dir: " + programs + "\\Linked\\mk\r\n"
        "File Copy: sub\\*.dll\r\n"
        "File Del: sub\\a.dll\r\n"
        "File Copy: *.dll\r\n"
        "Make Dir: sub\\mk\r\n");
    ReplayLinksAndFolders(log.c_str());
    ReplayFileRecords(log.c_str(), product.c_str(), nullptr);
    ReplayFileRecords(log.c_str(), (tmp / "Linked product").c_str(), nullptr);
    DeleteMatchingFiles("*.*", (tmp / "Linked product").c_str());

    EXPECT_EQ(SnapshotTree(outside), before);
    EXPECT_FALSE(bench::Exists(product + "\\own.dll"));
}

// A copy record whose folder is reached through a link removes nothing
// there, and the removal says that it stays, with the installation's list
// of placed files as without one: an uninstall that met it must not report
// everything gone.
TEST_F(LinkTest, RecordsThroughALinkAreLeftWithOrWithoutTheListOfPlacedFiles)
{
    bench::FolderLink sub(product + "\\sub", outside);
    PutFile(product + "\\own.dll", "the product's");
    bench::WriteFile(product + "\\PtvUnInst.lst", "own.dll\r\nsub\\a.dll\r\n");
    Log("File Copy: *.dll\r\nFile Copy: sub\\*.dll\r\n");
    const Tree before = SnapshotTree(outside);
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "with the list" : "without a list");
        PutFile(product + "\\own.dll", "the product's");
        CPlacedList placed;
        ASSERT_EQ(placed.Load((product + "\\PtvUnInst.lst").c_str()), CPlacedList::kLoaded);
        CRemoval removal;
        VisitFileRecords(log.c_str(), product.c_str(), nullptr, removal, listed ? &placed : nullptr);
        EXPECT_FALSE(bench::Exists(product + "\\own.dll"));
        EXPECT_EQ(SnapshotTree(outside), before);
        EXPECT_TRUE(removal.AnythingLeft());
        EXPECT_NE(std::string(removal.LeftNames().GetString()).find("sub"), std::string::npos)
            << removal.LeftNames().GetString();
    }
}

// The product folder and the shell folders may lie behind links that the
// machine made (a moved profile, a subst or network drive, Wine's link to
// the Unix home, a shell folder that is itself a link): such links lead to
// the folders, not away from them, and everything that the records name
// there goes. The current user's shell folders are read from a key of the
// test's own.
TEST_F(LinkTest, FoldersThatTheMachinesLinksLeadToAreEmptied)
{
    const std::string real = tmp / "real", via = tmp / "via";
    for (const char* name : {"Pictavo 6\\a.dll", "Pictavo 6\\sub\\b.txt", "Programs\\Group\\Pictavo 6.lnk",
                             "Desktop\\Pictavo 6.lnk"})
        PutFile(bench::Join(real, name), "the product's");
    bench::MakeDirs(real + "\\Pictavo 6\\sub\\mk");
    bench::FolderLink machine(via, real);
    bench::FolderLink desktop(tmp / "Desktop", via + "\\Desktop");
    bench::ScopedRootOverride user(HKEY_CURRENT_USER, "links");
    user.SetText(kShellFoldersKey, kProgramsValue, via + "\\Programs");
    user.SetText(kShellFoldersKey, kDesktopValue, tmp / "Desktop");
    const std::string product = via + "\\Pictavo 6";
    Log("Shell Link: " + via + "\\Programs\\Group\\Pictavo 6.lnk\r\n"
        "Shell Link: " + (tmp / "Desktop") + "\\Pictavo 6.lnk\r\n"
        "Made Dir: " + via + "\\Programs\\Group\r\n"
        "File Copy: *.dll\r\n"
        "File Copy: sub\\*.txt\r\n"
        "Make Dir: sub\\mk\r\n"
        "Make Dir: sub\r\n");

    ReplayLinksAndFolders(log.c_str());
    ReplayFileRecords(log.c_str(), product.c_str(), nullptr);
    CRemoval removal;
    EXPECT_TRUE(removal.RemoveFolder(product.c_str(), CRemovalBase::Within(product.c_str())));

    // The group goes, its shell folder stays (the climb ends below it).
    EXPECT_EQ(ListTree(real), (Tree{"Desktop\\", "Programs\\"}));
    EXPECT_FALSE(removal.RestartNeeded());
}

// A file held open cannot be deleted now; it is left to the restart only
// when its folder is reached through no link (the restart deletes by path),
// and a file behind a link is not touched at all.
TEST_F(LinkTest, OnlyAFileReachedWithoutALinkIsLeftToTheRestart)
{
    bench::FolderLink linked(product + "\\linked", outside);
    struct Case {
        const char* what;
        std::string path, held;  // what the removal is given, what is held open
        bool scheduled;
    } cases[] = {
        {"in the product's folder", product + "\\busy.dll", product + "\\busy.dll", true},
        {"through a linked folder", product + "\\linked\\b.dll", outside + "\\b.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.held, bench::ReadFile(c.held).value_or("the product's"));
        HANDLE held = CreateFileA(c.held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        CRemoval removal;
        removal.RemoveFile(c.path.c_str(), CRemovalBase::Within(product.c_str()));
        CloseHandle(held);
        EXPECT_EQ(removal.RestartNeeded(), c.scheduled);
        int pending = 0;
        for (const bench::PendingRename& r : bench::PendingRenames())
            if (_stricmp(r.source.c_str(), c.path.c_str()) == 0 || _stricmp(r.source.c_str(), c.held.c_str()) == 0)
                ++pending;
        EXPECT_EQ(pending, c.scheduled ? 1 : 0);
        bench::RestartPrefix();
        EXPECT_EQ(bench::Exists(c.held), !c.scheduled);
    }
    EXPECT_EQ(bench::ReadFile(outside + "\\b.dll"), std::string("someone else's"));
}

// A helper swaps the product's subfolder for a link to the outside folder
// and back, again and again, while the removal runs round after round: of
// the outside folder nothing is ever removed, whenever the link comes.
TEST_F(LinkTest, ALinkSwappedInWhileTheRemovalRunsLeadsNowhere)
{
    const std::string sub = product + "\\sub", stage = product + "\\stage";
    PutFile(sub + "\\keep.txt", "keeps the subfolder from the climb of the group folder");
    const Tree before = SnapshotTree(outside);
    Log("Shell Link: " + sub + "\\Pictavo 6.lnk\r\n"
        "Made Dir: " + sub + "\\Group\r\n"
        "File Copy: sub\\*.dll\r\n"
        "File Del: sub\\victim.dll\r\n"
        "Make Dir: sub\\mk\r\n");

    // The real subfolder, wherever the swap will have it ("sub", or
    // "sub.real" for a moment): its names are read through a handle of its own,
    // opened before the swaps begin.
    win::ScopedFile realFolder(CreateFileA(sub.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(realFolder);
    // The helper: a shell loop on the Unix side, until the test asks it to
    // stop. It marks its start and its end. Each step starts a program; the
    // real folder stays in place for two more starts (/bin/true), so that
    // the removal meets it about as often as the link or no folder at all.
    const std::string unixProduct = bench::UnixPath(product), unixOutside = bench::UnixPath(outside);
    bench::WriteFile(tmp / "swap.sh", "cd '" + unixProduct + "' || exit 1\n"
                                      ": > swapping\n"
                                      "while [ ! -e stop ]; do\n"
                                      "  mv sub sub.real && ln -s '" + unixOutside + "' sub && rm sub && mv sub.real sub\n"
                                      "  /bin/true; /bin/true\n"
                                      "done\n"
                                      ": > stopped\n");
    struct Helper {
        explicit Helper(const bench::ScopedTempDir& tmp, const std::string& product) : product_(product)
        {
            bench::RunUnix("/bin/sh", "sh \"" + bench::UnixPath(tmp / "swap.sh") + "\"");
            bench::WaitUntil([&] { return bench::Exists(product_ + "\\swapping"); }, "the swapping helper");
        }
        ~Helper()
        {
            bench::WriteFile(product_ + "\\stop", "");
            bench::PollUntil([&] { return bench::Exists(product_ + "\\stopped"); }, bench::ProcessTimeout());
        }
        std::string product_;
    } helper(tmp, product);

    auto inRealFolder = [&](const char* name) {
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH);
        UNICODE_STRING unicodeName;
        RtlInitUnicodeString(&unicodeName, wide);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, realFolder.Get(), nullptr);
        IO_STATUS_BLOCK status = {};
        HANDLE h = nullptr;
        if (NtCreateFile(&h, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                         FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0) < 0)
            return false;
        CloseHandle(h);
        return true;
    };
    // The product's items are put in place through a rename that fails
    // where the name is taken: the outside folder holds every name, so
    // nothing of the product ever lands there through the link. An item
    // that stayed from the round before is in place already.
    const char* const files[] = {"a.dll", "b.dll", "victim.dll", "Pictavo 6.lnk"};
    const char* const folders[] = {"Group", "mk"};
    auto putInPlace = [&](const char* name, bool folder) {
        const std::string staged = stage + "\\" + name;
        if (folder)
            bench::MakeDirs(staged);
        else
            PutFile(staged, "the product's");
        bench::WaitUntil(
            [&] { return inRealFolder(name) || MoveFileA(staged.c_str(), (sub + "\\" + name).c_str()) != FALSE; },
            std::string("the product's ") + name + " in its subfolder", bench::ProcessTimeout());
    };
    const int kRounds = 100;
    int removed = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const char* name : files)
            putInPlace(name, false);
        for (const char* name : folders)
            putInPlace(name, true);
        ReplayLinksAndFolders(log.c_str());
        ReplayFileRecords(log.c_str(), product.c_str(), nullptr);
        ASSERT_EQ(SnapshotTree(outside), before) << "round " << round;
        for (const char* name : files)
            removed += inRealFolder(name) ? 0 : 1;
        for (const char* name : folders)
            removed += inRealFolder(name) ? 0 : 1;
        ASSERT_TRUE(bench::RemoveTree(stage));
    }
    // Each road meets the real folder in some rounds, the link or no folder
    // at all in others.
    EXPECT_GT(removed, 0) << "the removal never ran between the swaps";
}

// The names that the system gives the items of a drive that appeared after
// it started change while a process runs: Wine reads its list of drives
// once a second, and names the new drive's files through the drive that
// holds its folder (Z:) until it has read it again. The base's names, read
// when it was made, and an item's, read later, are then of two moments;
// here the base is made while the drive is away (its names cannot be read
// at all), and its items are removed once it is back: they are reached,
// the names read again together.
TEST(LateDrive, ItsItemsAreReachedFromABaseWhoseNamesWereReadAtAnotherMoment)
{
    bench::ScopedDriveLink drive;
    const std::string product = drive / "Pictavo 6";
    PutFile(product + "\\a.dll", "the product's");
    PutFile(product + "\\sub\\b.dll", "the product's");
    drive.TakeAway();
    const CRemovalBase base = CRemovalBase::Within(product.c_str());
    drive.BringBack();
    EXPECT_TRUE(DeleteFileUnsteered((product + "\\a.dll").c_str(), base)) << bench::ErrorText(GetLastError());
    CRemovalFolder sub((product + "\\sub").c_str(), base);
    ASSERT_TRUE(sub.IsOpen()) << bench::ErrorText(GetLastError());
    EXPECT_TRUE(sub.DeleteEntry("b.dll", FILE_ATTRIBUTE_NORMAL)) << bench::ErrorText(GetLastError());
    sub.Close();
    EXPECT_TRUE(RemoveFolderUnsteered((product + "\\sub").c_str(), base)) << bench::ErrorText(GetLastError());
    EXPECT_EQ(ListTree(product), Tree{});
}

}  // namespace
