// The clean-up command line, split back as the clean-up copy's C runtime
// (and CommandLineToArgvW) splits it, for awkward paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fixtures/ProcessInfo.h"
#include "uninstall/CleanupCommandLine.h"

using startup_test::SplitCommandLine;

// Checks the exact text built: a path without a blank or tab goes in bare, one with either is
// wrapped in double quotes, and TRUE as the third argument appends -s after the uninstaller path.
TEST(CleanupCommandLine, QuotesOnlyPathsWithBlanksOrTabs)
{
    EXPECT_EQ(std::string(BuildCleanupCommandLine("C:\\Temp\\uni1A.tmp", "C:\\Apps\\P6\\PtvUnInst.exe", FALSE)),
              "C:\\Temp\\uni1A.tmp -delself C:\\Apps\\P6\\PtvUnInst.exe");
    EXPECT_EQ(std::string(BuildCleanupCommandLine("C:\\My Temp\\uni1A.tmp", "C:\\Program Files\\Pictavo 6\\PtvUnInst.exe",
                                                  TRUE)),
              "\"C:\\My Temp\\uni1A.tmp\" -delself \"C:\\Program Files\\Pictavo 6\\PtvUnInst.exe\" -s");
    // A tab alone is enough to have the path quoted, because the splitter breaks arguments on tabs
    // as it does on blanks.
    EXPECT_EQ(std::string(BuildCleanupCommandLine("C:\\T\\uni1.tmp", "C:\\a\tb\\PtvUnInst.exe", FALSE)),
              "C:\\T\\uni1.tmp -delself \"C:\\a\tb\\PtvUnInst.exe\"");
}

// The uninstaller's language goes to its copy, after the log.
TEST(CleanupCommandLine, PassesTheLanguageOn)
{
    // The log path and the language come after -s in that order, and the log path is quoted by the
    // same rule as the other paths.
    EXPECT_EQ(std::string(BuildCleanupCommandLine("C:\\T\\uni1.tmp", "C:\\P 6\\PtvUnInst.exe", TRUE, "C:\\my log.txt",
                                                  "ja-JP")),
              "C:\\T\\uni1.tmp -delself \"C:\\P 6\\PtvUnInst.exe\" -s -log \"C:\\my log.txt\" -lang ja-JP");
    // With a null log no -log pair appears at all; splitting shows that -lang and its value stay
    // two separate arguments.
    EXPECT_EQ(SplitCommandLine(std::string(BuildCleanupCommandLine("C:\\T\\uni1.tmp", "C:\\P\\PtvUnInst.exe", FALSE,
                                                                   nullptr, "de-DE"))),
              (std::vector<std::string>{"C:\\T\\uni1.tmp", "-delself", "C:\\P\\PtvUnInst.exe", "-lang", "de-DE"}));
}

TEST(CleanupCommandLine, RoundTripsAwkwardPaths)
{
    struct Case {
        const char* copy;
        const char* uninstaller;
    };
    // Paths with doubled blanks, parentheses, characters such as &, % and ^, a UNC prefix, a tab,
    // a blank before a backslash, non-ASCII bytes and forward slashes must each come back as one
    // argument.
    const Case cases[] = {
        {"C:\\Temp\\uni1A2B.tmp", "C:\\Program Files\\Pictavo 6\\PtvUnInst.exe"},
        {"C:\\Documents and Settings\\Ann\\Local Settings\\Temp\\uniFF.tmp", "D:\\P6\\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "C:\\Program Files (x86)\\Pictavo 6\\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "C:\\Apps\\R&D 100%\\^caret\\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "\\\\server\\share\\Pictavo 6\\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "C:\\a\tb\\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "C:\\two  blanks\\ trailing \\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "C:\\Caf\xe9 \xc9t\xe9\\PtvUnInst.exe"},
        {"C:\\Temp\\uni1.tmp", "C:/forward slashes/PtvUnInst.exe"},
    };
    for (const Case& c : cases) {
        // Each pair is tried with and without -s, since -s adds an argument after the last path.
        for (BOOL silent : {FALSE, TRUE}) {
            SCOPED_TRACE(std::string(c.copy) + " | " + c.uninstaller + (silent ? " | -s" : ""));
            std::vector<std::string> expected = {c.copy, "-delself", c.uninstaller};
            if (silent)
                expected.push_back("-s");
            // Round trip: the built line, split by the CommandLineToArgvW rules, must give back
            // the copy path, -delself, the uninstaller path and, when silent, -s, with nothing
            // merged or split.
            EXPECT_EQ(SplitCommandLine(std::string(BuildCleanupCommandLine(c.copy, c.uninstaller, silent))),
                      expected);
        }
    }
}
