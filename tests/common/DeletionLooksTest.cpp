// The removal looks after the files that it deleted through one folder's
// handle together, in one listing of the folder when the replay leaves it;
// each deletion looked after at once by its name must end alike. Each case
// runs the same small fixture both ways, in two product folders side by
// side, and compares what went, what waits for the restart, what is left
// and what the diagnostics log says of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Restart.h"
#include "common/Diagnostics.h"
#include "common/LogReplay.h"
#include "common/NameSet.h"
#include "common/Paths.h"
#include "common/Removal.h"
#include "install/EngineTest.h"
#include "win/Handle.h"

using enginetest::ListTree;
using enginetest::PutFile;

namespace {

using Lines = std::vector<std::string>;

// What a removal of the fixture ended with, its product folder's path
// written as "<product>".
struct Outcome {
    Lines tree;            // what stays in the product folder
    Lines gone;            // the recorded files removed or left to the restart
    Lines scheduled;       // the deletions waiting for the restart
    std::string left;      // what the removal names as left
    bool restart = false;  // a restart is needed
    Lines removedLines;    // the log's "removed" lines, in their order
    Lines otherLines;      // its other lines, in their order
};

void ExpectSame(const Outcome& deferred, const Outcome& atOnce)
{
    EXPECT_EQ(deferred.tree, atOnce.tree);
    EXPECT_EQ(deferred.gone, atOnce.gone);
    EXPECT_EQ(deferred.scheduled, atOnce.scheduled);
    EXPECT_EQ(deferred.left, atOnce.left);
    EXPECT_EQ(deferred.restart, atOnce.restart);
    EXPECT_EQ(deferred.removedLines, atOnce.removedLines);
    EXPECT_EQ(deferred.otherLines, atOnce.otherLines);
}

std::string Relative(std::string text, const std::string& product)
{
    for (size_t at; (at = text.find(product)) != std::string::npos;)
        text.replace(at, product.size(), "<product>");
    return text;
}

struct Case {
    const char* what;
    Lines files;              // the fixture's files, below the product folder
    std::string records;      // the install log's file records
    Lines held;               // files another program holds open with delete sharing
    Lines readOnly;           // files marked read-only and hidden
    Lines outsideCodePage;    // files (wide names) that the code page cannot spell
    bool onReadOnlyDrive;     // the product folder on a drive mounted read-only
    Outcome expected;         // checked on both roads, beyond their agreement
};

// Removes the fixture's records in the product folder, each deletion
// looked after at once by its name, or in one listing of its folder for
// all the deletions made there (however few), and tells what came of it.
Outcome Remove(const Case& c, const std::string& product, bool bAtOnce, const std::string& logFolder)
{
    const std::string installLog = logFolder + (bAtOnce ? "\\at once.log" : "\\deferred.log");
    const std::string diagLog = logFolder + (bAtOnce ? "\\at once.diag" : "\\deferred.diag");
    bench::WriteFile(installLog, c.records);
    std::vector<std::unique_ptr<win::ScopedFile>> holders;
    for (const std::string& name : c.held) {
        holders.push_back(std::make_unique<win::ScopedFile>(
            CreateFileA((product + "\\" + name).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)));
        EXPECT_TRUE(*holders.back()) << name;
    }
    Outcome outcome;
    {
        EXPECT_TRUE(OpenDiagnosticsLog(diagLog.c_str()));
        CRemoval removal;
        if (bAtOnce)
            removal.LookAfterEachAtOnce();
        else
            removal.ListForEveryDeletion();
        VisitFileRecords(installLog.c_str(), (product + "\\").c_str(), nullptr, removal);
        CloseDiagnosticsLog();
        for (const std::string& name : c.files)
            if (removal.WasRemovedOrScheduled((product + "\\" + name).c_str()))
                outcome.gone.push_back(name);
        outcome.left = Relative(removal.LeftNames().GetString(), product);
        outcome.restart = removal.RestartNeeded();
    }
    for (const bench::PendingRename& r : bench::PendingRenames())
        if (r.source.find(product) != std::string::npos)
            outcome.scheduled.push_back(Relative(r.source, product));
    holders.clear();
    outcome.tree = ListTree(product);
    const std::string told = bench::ReadFile(diagLog).value_or("");
    for (size_t start = 0, end; start < told.size(); start = end + 2) {
        end = told.find("\r\n", start);
        if (end == std::string::npos)
            break;
        // After the time and the process: "... [pid] text".
        std::string line = told.substr(start, end - start);
        line = Relative(line.substr(line.find("] ") + 2), product);
        (line.rfind("removed ", 0) == 0 ? outcome.removedLines : outcome.otherLines).push_back(line);
    }
    return outcome;
}

void Make(const Case& c, const std::string& product)
{
    bench::MakeDirs(product);
    for (const std::string& name : c.files)
        PutFile(product + "\\" + name, name);
    for (const std::string& name : c.readOnly)
        SetFileAttributesA((product + "\\" + name).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    for (const std::string& name : c.outsideCodePage) {
        const std::wstring wide(name.begin(), name.end());
        // A Greek letter, which no Western code page spells.
        win::ScopedFile file(CreateFileW((std::wstring(product.begin(), product.end()) + L"\\" + wide + L"\x03a9")
                                             .c_str(),
                                         GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        EXPECT_TRUE(file) << name;
    }
}

TEST(DeletionLooks, AFolderListedOnceEndsAsEachNameLookedFor)
{
    bench::ScopedPrefixLock lock;
    bench::ScopedTempDir tmp("deletion looks ");
    auto lines = [](std::initializer_list<const char*> names) { return Lines(names.begin(), names.end()); };
    const Case cases[] = {
        {"all gone", lines({"a.txt", "b.dll", "sub\\c.dll", "sub\\d.dll"}),
         "File Copy: a.txt\r\nFile Copy: b.dll\r\nFile Copy: sub\\*.dll\r\n", {}, {}, {}, false,
         {{"sub\\"}, lines({"a.txt", "b.dll", "sub\\c.dll", "sub\\d.dll"}), {}, "", false,
          lines({"removed <product>\\a.txt", "removed <product>\\b.dll", "removed <product>\\sub\\c.dll",
                 "removed <product>\\sub\\d.dll"}),
          {}}},
        // The name stays in the listing, spelled otherwise than recorded.
        {"one held open with delete sharing", lines({"a.txt", "busy.dll", "z.txt"}),
         "File Copy: a.txt\r\nFile Copy: BUSY.dll\r\nFile Copy: z.txt\r\n", lines({"busy.dll"}), {}, {}, false,
         {{}, lines({"a.txt", "busy.dll", "z.txt"}), lines({"<product>\\BUSY.dll"}), "", true,
          lines({"removed <product>\\a.txt", "removed <product>\\z.txt"}),
          lines({"deleted, and still there while another program holds it open: <product>\\BUSY.dll goes when that "
                 "program closes it, at the latest at the restart"})}},
        {"two folders, each left and entered again", lines({"one\\a.txt", "two\\b.txt", "one\\c.txt", "two\\d.txt"}),
         "File Copy: one\\a.txt\r\nFile Copy: two\\b.txt\r\nFile Copy: one\\c.txt\r\nFile Copy: two\\d.txt\r\n"
         "File Del: one\\a.txt\r\n",
         {}, {}, {}, false,
         {{"one\\", "two\\"}, lines({"one\\a.txt", "two\\b.txt", "one\\c.txt", "two\\d.txt"}), {}, "", false,
          lines({"removed <product>\\one\\a.txt", "removed <product>\\two\\b.txt", "removed <product>\\one\\c.txt",
                 "removed <product>\\two\\d.txt"}),
          {}}},
        // Also a letter beyond ASCII, in the code page (1252: U and u with
        // diaeresis).
        {"recorded in another letter case", lines({"Mixed.TXT", "UPPER.DLL", "\xDC" "ber.txt", "kept.txt"}),
         "File Copy: mixed.txt\r\nFile Copy: upper.dll\r\nFile Copy: \xFC" "ber.txt\r\n", {}, {}, {}, false,
         {{"kept.txt"}, lines({"Mixed.TXT", "UPPER.DLL", "\xDC" "ber.txt"}), {}, "", false,
          lines({"removed <product>\\mixed.txt", "removed <product>\\upper.dll", "removed <product>\\\xFC" "ber.txt"}),
          {}}},
        {"read-only and hidden", lines({"ro.txt", "plain.txt"}), "File Copy: ro.txt\r\nFile Copy: plain.txt\r\n", {},
         lines({"ro.txt"}), {}, false,
         {{}, lines({"ro.txt", "plain.txt"}), {}, "", false,
          lines({"removed <product>\\ro.txt", "removed <product>\\plain.txt"}), {}}},
        // The folder also lists a name beyond ASCII, which the code page
        // cannot spell: the names of its length are looked for themselves.
        // (The ANSI listing of the tree spells its Greek letter as the
        // nearest Latin one.)
        {"a folder that lists a name beyond ASCII", lines({"a.txt", "b.txt"}), "File Copy: a.txt\r\nFile Copy: b.txt\r\n",
         {}, {}, lines({"other "}), false,
         {{"other O"}, lines({"a.txt", "b.txt"}), {}, "", false,
          lines({"removed <product>\\a.txt", "removed <product>\\b.txt"}), {}}},
        // The system accepts the deletions and carries none out: each name
        // is still listed, looked for and found with nobody holding it.
        {"on a drive mounted read-only", lines({"a.txt", "b.txt"}), "File Copy: a.txt\r\nFile Copy: b.txt\r\n", {},
         {}, {}, true,
         {lines({"a.txt", "b.txt"}), {}, {}, "<product>\\a.txt\n<product>\\b.txt", false, {},
          lines({"the system accepted the deletion of <product>\\a.txt, and it is still there with nobody holding "
                 "it: the right to delete it is lacking",
                 "FAILED: removing (it stays): <product>\\a.txt: Access denied (error 5)",
                 "the system accepted the deletion of <product>\\b.txt, and it is still there with nobody holding "
                 "it: the right to delete it is lacking",
                 "FAILED: removing (it stays): <product>\\b.txt: Access denied (error 5)"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<bench::ScopedSmallDrive> drive;
        std::string root = tmp / c.what;
        if (c.onReadOnlyDrive) {
            drive = std::make_unique<bench::ScopedSmallDrive>(1024);
            ASSERT_TRUE(drive->Available()) << drive->Reason();
            root = *drive / "case";
        }
        const std::string deferredProduct = root + "\\deferred", atOnceProduct = root + "\\at once";
        Make(c, deferredProduct);
        Make(c, atOnceProduct);
        bench::MakeDirs(tmp / c.what);
        if (drive)
            drive->SetReadOnly(true);
        const Outcome deferred = Remove(c, deferredProduct, false, tmp / c.what);
        const Outcome atOnce = Remove(c, atOnceProduct, true, tmp / c.what);
        if (drive)
            drive->SetReadOnly(false);
        ExpectSame(deferred, atOnce);
        {
            SCOPED_TRACE("as expected");
            ExpectSame(deferred, c.expected);
        }
        if (!c.held.empty())
            bench::RestartPrefix();
    }
}

// What one listing rules out: a plain ASCII name that the folder no longer
// lists, in any letter case, long or short; a name beyond ASCII never (it
// has no key), nor an ASCII name of the length of a listed name beyond
// ASCII (the file system's own table of cases may match the two).
TEST(DeletionLooks, AListingRulesOutOnlyAsciiNamesItCannotMatch)
{
    bench::ScopedTempDir tmp("listing ");
    const std::string product = tmp / "product";
    bench::MakeDirs(product);
    PutFile(product + "\\Alpha.txt", "a");
    PutFile(product + "\\A Long Name Here.txt", "b");
    {
        // Greek Omega, then "mega.txt": nine wide characters.
        win::ScopedFile greek(CreateFileW((std::wstring(product.begin(), product.end()) + L"\\\x03a9mega.txt").c_str(),
                                          GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(greek);
    }
    EXPECT_EQ(std::string(CRemovalFolder::ListingKey("alpha.TXT").GetString()), "ALPHA.TXT");
    EXPECT_TRUE(CRemovalFolder::ListingKey("\xDC" "ber.txt").IsEmpty());
    const char* const deleted[] = {"alpha.txt", "gamma.txt", "zeta.txt", "A LONG NAME HERE.TXT"};
    CNameSet names;
    ASSERT_TRUE(names.Reserve(8));
    for (const char* name : deleted)
        names.Add(CRemovalFolder::ListingKey(name));
    CRemovalFolder folder(product.c_str(), CRemovalBase::Within(product.c_str()));
    ASSERT_TRUE(folder.IsOpen());
    bool listed[4] = {};
    bool beyondAscii[CRemovalFolder::kMaxListedName + 1] = {};
    ASSERT_TRUE(folder.MarkListed(names, listed, beyondAscii));
    EXPECT_TRUE(listed[names.Index("ALPHA.TXT")]);
    EXPECT_TRUE(listed[names.Index("A LONG NAME HERE.TXT")]);
    EXPECT_FALSE(listed[names.Index("GAMMA.TXT")]);
    EXPECT_FALSE(listed[names.Index("ZETA.TXT")]);
    EXPECT_TRUE(beyondAscii[9]) << "gamma.txt is looked for itself";
    EXPECT_FALSE(beyondAscii[8]) << "zeta.txt is ruled out";
    // The short name of the long one (where the system gives one) is
    // listed as well.
    char shortName[MAX_PATH] = "";
    if (GetShortPathNameA((product + "\\A Long Name Here.txt").c_str(), shortName, MAX_PATH)) {
        const std::string shortOne = shortName + FindLastSeparator(shortName) + 1;
        if (shortOne != "A Long Name Here.txt") {
            CNameSet shortSet;
            ASSERT_TRUE(shortSet.Reserve(1));
            shortSet.Add(CRemovalFolder::ListingKey(shortOne.c_str()));
            bool shortListed[1] = {};
            bool none[CRemovalFolder::kMaxListedName + 1] = {};
            ASSERT_TRUE(folder.MarkListed(shortSet, shortListed, none));
            EXPECT_TRUE(shortListed[0]) << shortOne;
        }
    }
}

}  // namespace
