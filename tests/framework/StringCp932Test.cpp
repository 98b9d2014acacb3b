// CString on a Japanese system (code page 932), where the second byte of
// many characters is 0x5C, the backslash (ソ, 表, 能, 予), or an ASCII
// letter (ア is 0x83 0x41, ヂ is 0x83 0x61): searches, trimming, replacing
// and case operations must take such a character as one.
#include <gtest/gtest.h>
#include "framework/String.h"
#include "CharSteps.h"

#include <functional>
#include <string>

#include "bench/CodePage.h"

using bench::Ansi;

namespace {

const auto* const s_codePage = ::testing::AddGlobalTestEnvironment(new bench::RequireCodePage932);

struct FindCase {
    const wchar_t* text;
    std::function<int(const CString&)> find;
    const wchar_t* expectedBefore;   // the text before the hit; null: not found
};

}  // namespace

TEST(CStringCp932, SearchesMatchWholeCharactersOnly)
{
    // A wide "before" text gives the expected byte index in the ANSI text.
    const FindCase cases[] = {
        {L"ソフト", [](const CString& s) { return s.Find('\\'); }, nullptr},
        {L"表\\x", [](const CString& s) { return s.Find('\\'); }, L"表"},
        {L"a\\表\\b", [](const CString& s) { return s.Find('\\', 2); }, L"a\\表"},
        {L"C:\\a\\表", [](const CString& s) { return s.ReverseFind('\\'); }, L"C:\\a"},
        {L"能予", [](const CString& s) { return s.ReverseFind('\\'); }, nullptr},
        {L"表x\\x", [](const CString& s) { return s.Find("\\x"); }, L"表x"},
        {L"ソ\\", [](const CString& s) { return s.Find("\\"); }, L"ソ"},
        {L"表ソ:", [](const CString& s) { return s.FindOneOf("\\/:"); }, L"表ソ"},
        {L"ア", [](const CString& s) { return s.Find('A'); }, nullptr},
        {L"ア", [](const CString& s) { return s.Find("A"); }, nullptr},
        {L"xア表", [](const CString& s) { return s.FindOneOf(Ansi(L"表").c_str()); }, L"xア"},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Ansi(c.text)));
        CString s(Ansi(c.text).c_str());
        int expected = c.expectedBefore ? (int)Ansi(c.expectedBefore).size() : -1;
        EXPECT_EQ(expected, c.find(s));
    }
}

TEST(CStringCp932, TrimAndReplaceLeaveTrailBytesAlone)
{
    struct Case {
        const wchar_t* text;
        std::function<void(CString&)> op;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\ソフト\\表", [](CString& s) { s.TrimRight("\\"); }, L"C:\\ソフト\\表"},
        {L"C:\\表\\\\", [](CString& s) { s.TrimRight("\\"); }, L"C:\\表"},
        {L"グループ 表 \\", [](CString& s) { s.Trim(" \t\r\n\\"); }, L"グループ 表"},
        {L"\\\\ソ", [](CString& s) { s.TrimLeft("\\"); }, L"ソ"},
        {L"表a表表", [](CString& s) { s.Trim(Ansi(L"表").c_str()); }, L"a"},
        {L"ア", [](CString& s) { s.TrimRight("A"); }, L"ア"},
        {L"表\\ソ/能", [](CString& s) { s.Replace('\\', '/'); }, L"表/ソ/能"},
        {L"表/ソ/能", [](CString& s) { s.Replace('/', '\\'); }, L"表\\ソ\\能"},
        {L"表\\ソ\\能", [](CString& s) { s.Replace("\\", "/"); }, L"表/ソ/能"},
        {L"Aア", [](CString& s) { s.MakeLower(); }, L"aア"},
        {L"aヂ", [](CString& s) { s.MakeUpper(); }, L"Aヂ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Ansi(c.text)));
        CString s(Ansi(c.text).c_str());
        c.op(s);
        EXPECT_EQ(Ansi(c.expected), std::string(s));
        EXPECT_EQ((int)Ansi(c.expected).size(), s.GetLength());
    }
}

TEST(CStringCp932, CaseInsensitiveComparisonKeepsDistinctCharactersApart)
{
    // Byte by byte, ア (0x83 0x41) and ヂ (0x83 0x61) differ only in the case
    // of an ASCII letter.
    CString a(Ansi(L"C:\\ア").c_str());
    EXPECT_NE(0, a.CompareNoCase(Ansi(L"C:\\ヂ").c_str()));
    EXPECT_EQ(0, a.CompareNoCase(Ansi(L"c:\\ア").c_str()));
}

// On a double-byte code page, where a lead byte takes the next one.
TEST(CStringCp932, CharacterStepsAreThoseOfUser32)
{
    ExpectCharStepsOfUser32();
}
