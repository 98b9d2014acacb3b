// CString: the operations the program relies on, on real multi-byte text
// functions of the C runtime under Wine.
#include <gtest/gtest.h>
#include "framework/String.h"
#include "CharSteps.h"

#include <string.h>

TEST(CString, ConstructionAndAssignmentKeepContentAndTerminator)
{
    CString empty;
    EXPECT_EQ(0, empty.GetLength());
    EXPECT_STREQ("", (const char*)empty);
    // A null pointer gives an empty string rather than a failure.
    CString fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    CString part("abcdef", 3);
    EXPECT_STREQ("abc", part);
    CString repeated('x', 4);
    EXPECT_STREQ("xxxx", repeated);

    CString a("hello");
    CString b(a);
    b += " world";
    EXPECT_STREQ("hello", a) << "a copy must not share its buffer";
    EXPECT_STREQ("hello world", b);
    // The moved-from string is left empty and can still be used.
    CString moved(static_cast<CString&&>(b));
    EXPECT_STREQ("hello world", moved);
    EXPECT_TRUE(b.IsEmpty());

    // Assigning a part of itself.
    CString self("C:\\Apps\\Pictavo");
    // The source points into the string's own buffer, 3 bytes past "C:\", so the text has to be
    // read before the buffer is replaced.
    self = (const char*)self + 3;
    EXPECT_STREQ("Apps\\Pictavo", self);
    // Appending the string to itself may reallocate the buffer while the source still points into
    // it.
    self += (const char*)self;
    EXPECT_STREQ("Apps\\PictavoApps\\Pictavo", self);
}

TEST(CString, GrowsAcrossManyAppends)
{
    CString s;
    // 1000 appends force the buffer to grow many times; the last character is 'a' + 999 % 26 = 'a'
    // + 11 = 'l'.
    for (int i = 0; i < 1000; ++i)
        s += 'a' + (i % 26);
    ASSERT_EQ(1000, s.GetLength());
    EXPECT_EQ('a', s[0]);
    EXPECT_EQ('a' + (999 % 26), s[999]);
    // strlen agreeing with GetLength shows the terminator stays in place after every growth.
    EXPECT_EQ(1000u, strlen(s));
}

TEST(CString, FindAndSubstrings)
{
    CString s("C:\\Program Files\\Pictavo 6\\Pictavo6.exe");
    // Backslashes sit at 2, 16 and 26, and "Pictavo" at 17 and 27; Find with a start index skips
    // the earlier hits, and Find is case-sensitive.
    EXPECT_EQ(2, s.Find('\\'));
    EXPECT_EQ(16, s.Find('\\', 3));
    EXPECT_EQ(26, s.ReverseFind('\\'));
    EXPECT_EQ(17, s.Find("Pictavo"));
    EXPECT_EQ(27, s.Find("Pictavo", 18));
    EXPECT_EQ(-1, s.Find("pictavo6.EXE"));
    EXPECT_EQ(-1, s.Find('x', 100));
    EXPECT_EQ(1, s.FindOneOf(":\\"));
    EXPECT_STREQ("Pictavo6.exe", s.Mid(s.ReverseFind('\\') + 1));
    EXPECT_STREQ("C:\\", s.Left(3));
    EXPECT_STREQ(".exe", s.Right(4));
    EXPECT_STREQ("Program", s.Mid(3, 7));
    // Out-of-range arguments are clamped, never read past the text.
    EXPECT_STREQ("", s.Mid(500));
    // The negative start is clamped to 0 while the count stays 7, which gives "C:\Prog".
    EXPECT_STREQ("C:\\Prog", s.Mid(-5, 7));
    EXPECT_STREQ((const char*)s, s.Left(1000));
    EXPECT_STREQ("", s.Right(-1));
}

TEST(CString, TrimAndCase)
{
    struct Case { const char* in; const char* left; const char* right; const char* both; };
    const Case cases[] = {
        { "  ab  ", "ab  ", "  ab", "ab" },
        { "\t\r\nab\v\f", "ab\v\f", "\t\r\nab", "ab" },
        { "   ", "", "", "" },
        { "", "", "", "" },
        { "a b", "a b", "a b", "a b" },
    };
    for (const Case& c : cases) {
        // Without arguments, the trims remove spaces, tabs, CR, LF, VT and FF, but never a space
        // inside the text.
        EXPECT_STREQ(c.left, CString(c.in).TrimLeft()) << c.in;
        EXPECT_STREQ(c.right, CString(c.in).TrimRight()) << c.in;
        EXPECT_STREQ(c.both, CString(c.in).Trim()) << c.in;
    }
    // With a set, any run of characters from the set is removed at either end, in any order.
    EXPECT_STREQ("Tools\\Pictavo", CString("\\ Tools\\Pictavo\\\\ ").Trim(" \\"));
    EXPECT_STREQ("startup", CString("StartUp").MakeLower());
    EXPECT_STREQ("STARTUP", CString("StartUp").MakeUpper());
    EXPECT_EQ(0, CString("Setup.EXE").CompareNoCase("setup.exe"));
    // EXPECT_GT(0, x) means x is negative: ignoring case, "a" sorts before "B".
    EXPECT_GT(0, CString("a").CompareNoCase("B"));
    EXPECT_NE(0, CString("Setup.EXE").Compare("setup.exe"));
    EXPECT_TRUE(CString("abc") == "abc");
    EXPECT_TRUE(CString("abc") != CString("abd"));
}

TEST(CString, ReplaceInsertDeleteTruncate)
{
    CString s("Tools/Sub/Group");
    EXPECT_EQ(2, s.Replace('/', '\\'));
    EXPECT_STREQ("Tools\\Sub\\Group", s);
    // The inserted backslashes are not searched again, so the count stays 2 even though the text
    // now holds four.
    EXPECT_EQ(2, s.Replace("\\", "\\\\"));
    EXPECT_STREQ("Tools\\\\Sub\\\\Group", s);
    EXPECT_EQ(0, s.Replace("zz", "y"));
    s = "abcdef";
    s.Insert(3, "XY");
    EXPECT_STREQ("abcXYdef", s);
    // Delete(1, 2) removes "bc"; a count that runs past the end, as in Delete(4, 100), just cuts
    // the text at index 4.
    s.Delete(1, 2);
    EXPECT_STREQ("aXYdef", s);
    s.Delete(4, 100);
    EXPECT_STREQ("aXYd", s);
    s.Truncate(2);
    EXPECT_STREQ("aX", s);
}

TEST(CString, FormatLikePrintf)
{
    CString s;
    s.Format("Pictavo ver. %d.%02d.%02d %s", 6, 1, 2, "");
    EXPECT_STREQ("Pictavo ver. 6.01.02 ", s);
    // A width is only a minimum: 100 and 123 are written in full.
    s.Format("%d.%02d.%02d", 6, 100, 123);
    EXPECT_STREQ("6.100.123", s);
    s.AppendFormat(" Beta %d", 3);
    EXPECT_STREQ("6.100.123 Beta 3", s);
    CString longText(static_cast<const char*>(nullptr));
    // The 600 bytes of output are written in full, and the length matches.
    longText.Format("%s%s", CString('a', 300).GetString(), CString('b', 300).GetString());
    EXPECT_EQ(600, longText.GetLength());
}

// Every conversion that the program's texts use, as the log, the journal and
// the messages write them: sizes and times as 64-bit values, handles and
// codes in hex, a byte count of a double-byte path.
TEST(CString, FormatWritesEveryConversionTheProgramUses)
{
    CString s;
    // The lowest 64-bit value is written as -max - 1 because 9223372036854775808 does not fit in a
    // signed literal.
    s.Format("%I64u|%I64d", 18446744073709551615ULL, -9223372036854775807LL - 1);
    EXPECT_STREQ("18446744073709551615|-9223372036854775808", s);
    s.Format("%I64u.%u", 1234567890123ULL, 7u);
    EXPECT_STREQ("1234567890123.7", s);
    s.Format("%lu|%lx|%08lx|%08x|%04x", 4294967295UL, 0xFFFFFFFFUL, 0xBEEFUL, 0xABCu, 1u);
    EXPECT_STREQ("4294967295|ffffffff|0000beef|00000abc|0001", s);
    s.Format("%d|%02d|%02u|%03u|%04u|%c", -42, 7, 5u, 9u, 12u, 'Q');
    EXPECT_STREQ("-42|07|05|009|0012|Q", s);
    // The precision counts bytes: the stem of a name whose second bytes are
    // 0x5C is cut where the caller says, not at a backslash.
    s.Format("%.*s (%d)%s", 4, "\x83\x5c\x83\x5c" "abc", 2, ".txt");
    EXPECT_STREQ("\x83\x5c\x83\x5c (2).txt", s);
    s.Format("100%%");
    EXPECT_STREQ("100%", s);
}

TEST(CString, BufferAccess)
{
    CString s;
    // GetBuffer(260) gives at least 260 writable bytes; ReleaseBuffer with no length then takes
    // strlen, here 10.
    char* p = s.GetBuffer(260);
    strcpy(p, "C:\\Windows");
    s.ReleaseBuffer();
    EXPECT_EQ(10, s.GetLength());
    EXPECT_STREQ("C:\\Windows", s);
    // GetBufferSetLength(3) fixes the length at 3 and ends the text there; ReleaseBuffer(2) cuts
    // it to 2.
    p = s.GetBufferSetLength(3);
    EXPECT_STREQ("C:\\", p);
    s.ReleaseBuffer(2);
    EXPECT_STREQ("C:", s);
}

TEST(CString, CharacterStepsAreThoseOfUser32)
{
    // This runs the same byte-pair comparison as the code page 932 test, in whatever code page
    // this prefix uses.
    ExpectCharStepsOfUser32();
}
