// The diagnostics log as a format that administrators read and that two
// processes write: the uninstaller and its clean-up copy append to one
// file. Each line is the local time, the process, the text and a line end,
// written whole at the end of the file; a failure line names what was being
// done, the item and the system's text for the error.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/SystemError.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line ends with a carriage return and a line feed";
    return lines;
}

// The text of a line after its time and process; fails the test when the
// line does not begin with them.
std::string TextOf(const std::string& line)
{
    static const std::regex head(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) \[(\d+)\] )");
    std::smatch m;
    if (!std::regex_search(line, m, head)) {
        ADD_FAILURE() << "no time and process at the start of: " << line;
        return std::string();
    }
    EXPECT_EQ(std::stoul(m[8].str()), GetCurrentProcessId()) << line;
    EXPECT_LE(std::stoi(m[2].str()), 12);
    EXPECT_LE(std::stoi(m[4].str()), 23);
    return m.suffix().str();
}

struct DiagnosticsLog : ::testing::Test {
    void TearDown() override { CloseDiagnosticsLog(); }
    bench::ScopedTempDir dir{"diag"};
};

// Without "-log" no file appears, not even in the folders where a log of
// a relative or default name would land: the folder the user started in
// and the current folder.
TEST_F(DiagnosticsLog, WithoutTheOptionNothingIsWritten)
{
    char previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA(kStartFolderEnvVar, dir.Path().c_str()));
    const bool on = DiagnosticsOn();
    Diag("step %d", 1);
    DiagFailure("copying", "a.dll", ERROR_ACCESS_DENIED);
    const std::string path = DiagnosticsLogPath();
    SetEnvironmentVariableA(kStartFolderEnvVar, nullptr);
    SetCurrentDirectoryA(previous);
    EXPECT_FALSE(on);
    EXPECT_EQ(path, "");
    EXPECT_TRUE(bench::ListDir(dir.Path()).empty());
}

TEST_F(DiagnosticsLog, EachLineIsTimeProcessAndTextAppendedToWhatIsThere)
{
    const std::string path = dir / "setup.log";
    bench::WriteFile(path, "an earlier run\r\n");
    ASSERT_TRUE(OpenDiagnosticsLog(path.c_str()));
    EXPECT_TRUE(DiagnosticsOn());
    EXPECT_STRCASEEQ(DiagnosticsLogPath(), path.c_str());

    const std::string longItem(3000, 'x');
    Diag("version %d.%d", 6, 2);
    Diag("%s", longItem.c_str());
    Diag("percent %% and a name %s", "C:\\Program Files\\Pictavo 6");
    DiagFailure("copying", "C:\\P\\a.dll", ERROR_ACCESS_DENIED);
    CloseDiagnosticsLog();
    Diag("after the close");

    const std::vector<std::string> lines = Lines(bench::ReadFile(path).value_or(""));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "an earlier run");
    EXPECT_EQ(TextOf(lines[1]), "version 6.2");
    EXPECT_EQ(TextOf(lines[2]), longItem) << "a long line is written whole";
    EXPECT_EQ(TextOf(lines[3]), "percent % and a name C:\\Program Files\\Pictavo 6");
    EXPECT_EQ(TextOf(lines[4]), std::string("FAILED: copying: C:\\P\\a.dll: ") +
                                    SystemErrorText(ERROR_ACCESS_DENIED).GetString() + " (error 5)");
    EXPECT_FALSE(DiagnosticsOn());
    EXPECT_STREQ(DiagnosticsLogPath(), "");
}

// The uninstaller and its clean-up copy hold the same log open at once:
// every line of each lands whole at the end, none over another's.
TEST_F(DiagnosticsLog, TwoWritersEachAppendWholeLines)
{
    const std::string path = dir / "both.log";
    ASSERT_TRUE(OpenDiagnosticsLog(path.c_str()));
    HANDLE other = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 3; ++i) {
        Diag("ours %d", i);
        const std::string theirs = "theirs " + std::to_string(i) + "\r\n";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(other, theirs.data(), static_cast<DWORD>(theirs.size()), &written, nullptr));
    }
    CloseHandle(other);
    Diag("ours last");
    CloseDiagnosticsLog();

    const std::vector<std::string> lines = Lines(bench::ReadFile(path).value_or(""));
    ASSERT_EQ(lines.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TextOf(lines[2 * i]), "ours " + std::to_string(i));
        EXPECT_EQ(lines[2 * i + 1], "theirs " + std::to_string(i));
    }
    EXPECT_EQ(TextOf(lines[6]), "ours last");
}

// A relative "-log" path is taken from the folder the user started in: the
// release package's folder when it started the setup.
TEST_F(DiagnosticsLog, ARelativePathIsTakenFromTheStartFolder)
{
    const std::string start = dir / "start";
    bench::MakeDirs(start);
    ASSERT_TRUE(SetEnvironmentVariableA(kStartFolderEnvVar, start.c_str()));
    const bool opened = OpenDiagnosticsLog("logs\\..\\run.log");
    SetEnvironmentVariableA(kStartFolderEnvVar, nullptr);
    ASSERT_TRUE(opened);
    EXPECT_STRCASEEQ(DiagnosticsLogPath(), (start + "\\run.log").c_str());
    Diag("here");
    CloseDiagnosticsLog();
    const std::vector<std::string> lines = Lines(bench::ReadFile(start + "\\run.log").value_or(""));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextOf(lines[0]), "here");
}

TEST_F(DiagnosticsLog, ALogThatCannotBeOpenedSaysWhy)
{
    const bool opened = OpenDiagnosticsLog((dir / "no such folder\\setup.log").c_str());
    const DWORD error = GetLastError();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(DiagnosticsOn());
}

}  // namespace
