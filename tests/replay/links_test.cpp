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

#include <functional>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Wait.h"
#include "install/EngineTest.h"
#include "uninstall/Removal.h"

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

    bench::ScopedTempDir tmp{"links "};
    const std::string product = tmp / "Pictavo 6", outside = tmp / "outside";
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

    CRemovalFolder productFolder(product.c_str());
    ASSERT_TRUE(productFolder.IsOpen());
    struct Case {
        const char* what;
        std::function<bool()> remove;
        bool removed;
        DWORD error;  // when it stays
    } cases[] = {
        {"a file of the product", [&] { return DeleteFileUnsteered((product + "\\own.dll").c_str()); }, true, 0},
        {"a read-only hidden file", [&] { return DeleteFileUnsteered((product + "\\ro.dll").c_str()); }, true, 0},
        {"a file through a linked folder",
         [&] { return DeleteFileUnsteered((product + "\\linked\\a.dll").c_str()); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a link to a file", [&] { return DeleteFileUnsteered((product + "\\flink.dll").c_str()); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a folder as a file", [&] { return DeleteFileUnsteered((product + "\\emptysub").c_str()); }, false,
         ERROR_DIRECTORY},
        {"a folder that is a link", [&] { return RemoveFolderUnsteered((product + "\\linked").c_str()); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a folder through a linked folder",
         [&] { return RemoveFolderUnsteered((product + "\\linked\\empty").c_str()); }, false,
         ERROR_CANT_RESOLVE_FILENAME},
        {"a folder that is not empty", [&] { return RemoveFolderUnsteered((product + "\\full").c_str()); }, false,
         ERROR_DIR_NOT_EMPTY},
        {"an empty folder", [&] { return RemoveFolderUnsteered((product + "\\emptysub\\").c_str()); }, true, 0},
        {"a linked folder opened for its entries",
         [&] { return CRemovalFolder((product + "\\linked").c_str()).IsOpen(); }, false, 0},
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

}  // namespace
