// A package unpacked from read-only media (a CD, a read-only share, an
// archive of read-only files): every file of it is read-only. The program
// runs as a user without rights over read-only files, as on Windows; Wine
// running as root would write them all the same.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Restart.h"
#include "bench/Texts.h"
#include "wholeprogram/Machine.h"

using bench::Exists;
using bench::Join;

namespace {

using bench::texts::kHelpShortcut;
using bench::texts::kProductShortcut;
using bench::texts::kReadmeShortcut;
using bench::texts::kUninstallShortcut;

// Sets or clears the read-only attribute of every file below the folder.
void SetTreeReadOnly(const std::string& folder, bool readOnly)
{
    for (const std::string& name : bench::ListDir(folder)) {
        const std::string path = Join(folder, name);
        if (bench::IsDirectory(path))
            SetTreeReadOnly(path, readOnly);
        else
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL))
                << path;
    }
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ReadOnlyPackage, InstallsAndUninstallsCompletely)
{
    whole::TestMachine m;
    const std::string package = whole::MakePackage(m / "package");
    SetTreeReadOnly(package, true);
    // Without the protection this test proves nothing: it runs as a user
    // that the system refuses to let write a read-only file.
    HANDLE h = CreateFileA(Join(package, "PtvUnInst.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE) << "a read-only file is writable here: run this test as an unprivileged user";

    const std::string dir = m / "Apps\\Pictavo 6";
    bench::MakeDirs(dir);
    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-instdir", dir}));

    // The records appended to the install log are there.
    const std::string group = Join(m.Common().programs, "Pictavo 6");
    const std::vector<std::string> links = {Join(group, kProductShortcut), Join(group, kHelpShortcut),
                                            Join(group, kReadmeShortcut),
                                            Join(group, kUninstallShortcut),
                                            Join(m.Common().desktop, kProductShortcut)};
    const std::vector<std::string> log = whole::LogLines(Join(dir, "PtvUnInst.log"));
    EXPECT_TRUE(Contains(log, "Made Dir: " + group)) << testing::PrintToString(log);
    for (const std::string& link : links) {
        EXPECT_TRUE(bench::IsFile(link)) << link;
        EXPECT_TRUE(Contains(log, "Shell Link: " + link)) << link;
    }

    // And the removal finds everything through them.
    const std::string copy = whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(group));
    for (const std::string& link : links)
        EXPECT_FALSE(Exists(link)) << link;
    EXPECT_FALSE(Exists(dir)) << "it holds: " << testing::PrintToString(bench::ListDir(dir));

    bench::RestartPrefix();
    EXPECT_FALSE(Exists(copy)) << "the clean-up copy goes at the restart";
    SetTreeReadOnly(package, false);
}

}  // namespace
