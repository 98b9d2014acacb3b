// The sizes as the wizard shows them (wizard/SpaceWords.h): Explorer's
// units, the pair of needed and free figures that the destination page and
// the messages show, sizes beyond 32 bits, and the words and number format
// of each language of the program's own string table.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/Language.h"
#include "wizard/SpaceWords.h"

namespace {

const ULONGLONG KB = 1024, GB = KB * KB * KB, TB = GB * KB;

// 64-bit sizes read as they are: a file over 4 GB and a drive with more
// than 4 TB free.
TEST(SpaceFigures, SizesOver4GbAndDrivesOver4TbReadAsTheyAre)
{
    const ULONGLONG big = 5 * GB + 1;
    EXPECT_EQ(std::string(FormatBytes(6 * TB + 12345)), "6.0 TB");
    EXPECT_EQ(std::string(FormatBytes(big)), "5.0 GB");
}

// The figures in Explorer's units, and the pair that the page and the
// messages show.
TEST(SpaceFigures, BytesInExplorersUnits)
{
    char decimal[8] = "", thousand[8] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, sizeof thousand);
    ASSERT_STREQ(decimal, ".") << "the table is written for the test prefix's English locale";
    ASSERT_STREQ(thousand, ",");
    struct Row {
        ULONGLONG bytes;
        const char* text;
    } const rows[] = {
        {0, "0 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {99 * KB + 1000, "100 KB"},
        {100 * KB, "100 KB"},
        {1023 * KB + 600, "1.0 MB"},
        {1000 * KB, "1,000 KB"},
        {KB * KB + 256 * KB, "1.3 MB"},
        {42 * GB + 300 * KB * KB, "42.3 GB"},
        {250 * GB, "250 GB"},
        {6 * TB, "6.0 TB"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(std::string(FormatBytes(row.bytes)), row.text) << row.bytes;

    struct Pair {
        ULONGLONG needed, free;
        const char* neededText;
        const char* freeText;
    } const pairs[] = {
        {1200 * KB, 42 * GB, "1.2 MB", "42.0 GB"},
        {5 * KB * KB - 40 * KB, 5 * KB * KB - 10 * KB, "5.0 MB", "5.0 MB"},          // fits, and reads so
        {5 * KB * KB + 40 * KB, 5 * KB * KB + 10 * KB, "5,283,840 bytes", "5,253,120 bytes"},   // short
    };
    for (const Pair& p : pairs) {
        CString needed, free;
        FormatNeededAndFree(p.needed, p.free, needed, free);
        EXPECT_EQ(std::string(needed), p.neededText) << p.needed;
        EXPECT_EQ(std::string(free), p.freeText) << p.free;
    }
}

// The figures follow the run's language: its words for the units and its
// number format, whatever the user's regional format says.
TEST(SpaceFigures, InTheWordsAndNumberFormatOfTheLanguage)
{
    struct Row {
        const char* language;
        ULONGLONG bytes;
        const char* text;
    } const rows[] = {
        {"en-US", 4 * KB * KB + 512 * KB, "4.5 MB"},
        {"en-US", 1023, "1,023 bytes"},
        {"de-DE", 4 * KB * KB + 512 * KB, "4,5 MB"},
        {"de-DE", 1023, "1.023 Bytes"},
        {"de-DE", 42 * GB + 300 * KB * KB, "42,3 GB"},
        {"es-ES", 4 * KB * KB + 512 * KB, "4,5 MB"},
        {"fr-FR", 4 * KB * KB + 512 * KB, "4,5 Mo"},
        {"fr-FR", 250 * GB, "250 Go"},
        {"ja-JP", 4 * KB * KB + 512 * KB, "4.5 MB"},
        {"zh-CN", 42 * GB + 300 * KB * KB, "42.3 GB"},
        {"ko-KR", 1536, "1.5 KB"},
    };
    for (const Row& row : rows) {
        UseLanguage(MatchLanguage(row.language));
        EXPECT_EQ(std::string(FormatBytes(row.bytes)), row.text) << row.language << " " << row.bytes;
    }
    // French groups digits with a (no-break) space where the code page has
    // one, else a blank; the pair shown in bytes takes the same words.
    UseLanguage(MatchLanguage("fr-FR"));
    CString needed, free;
    FormatNeededAndFree(5 * KB * KB + 40 * KB, 5 * KB * KB + 10 * KB, needed, free);
    const std::string text(needed);
    ASSERT_EQ(text.size(), std::string("5 283 840 octets").size()) << text;
    EXPECT_EQ(text.substr(text.size() - 7), " octets") << text;
    for (size_t at : {1u, 5u})
        EXPECT_TRUE(text[at] == ' ' || text[at] == '\xa0') << text;
    UseLanguage(kEnglish);
}

}  // namespace
