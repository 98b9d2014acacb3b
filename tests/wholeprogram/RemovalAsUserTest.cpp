// The uninstall as a user who may not delete in the product folder (its
// folder closed to writing for that user): the system accepts each
// deletion through a handle and carries none out, and says nothing. Wine
// running as root deletes all the same, so this program runs as the bench's
// unprivileged user in that user's own prefix (scripts/wine-user.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Wait.h"
#include "wholeprogram/Machine.h"

using bench::Exists;
using bench::Join;

namespace {

// True when this user may make a file in the folder now.
bool MayWriteIn(const std::string& folder)
{
    const std::string probe = Join(folder, "write probe.txt");
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    DeleteFileA(probe.c_str());
    return true;
}

// Closes the folder to writing for this user (on the Unix side), or opens it
// again, and checks that this holds.
void SetWritable(const std::string& folder, bool writable)
{
    bench::ChangeMode(folder, writable ? "u+w" : "a-w");
    if (MayWriteIn(folder) != writable)
        throw bench::Error(folder + (writable ? " is still closed to writing" : " is still writable"));
}

// Nothing of the product folder is removed: the run ends with 1603, names
// what stays in its log, and keeps the uninstaller, the product's keys and
// the uninstall entry. Once the user may delete there again, the same
// command removes everything; a later installation and uninstall succeed.
TEST(RemovalAsUser, FolderTheUserMayNotDeleteInKeepsTheProductAndItsEntry)
{
    whole::TestMachine m;
    const std::string package = whole::MakePackage(m / "package");
    const std::string dir = m / "Apps\\Pictavo 6", log = m / "uninstall.log";
    bench::MakeDirs(dir);
    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-instdir", dir}));
    const std::vector<std::string> installed = bench::ListDir(dir);
    SetWritable(dir, false);

    whole::RunSilentUninstall(1603, {}, log);
    const std::string told = bench::ReadFile(log).value_or("");
    for (const char* file : {"Pictavo6.exe", "readme.txt"})
        EXPECT_NE(told.find("the system accepted the deletion of " + Join(dir, file) + ", and it is still there"),
                  std::string::npos)
            << file << "\n"
            << told;
    EXPECT_EQ(bench::ListDir(dir), installed);
    EXPECT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.exe")));
    EXPECT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path"), dir);

    SetWritable(dir, true);
    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir)) << "it holds " << testing::PrintToString(bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kVendorKey));

    bench::MakeDirs(dir);
    ASSERT_EQ(0u, whole::RunSetupToEnd(package, {"-install", "-s", "-instdir", dir}));
    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(dir));
    // The clean-up copies go at the restart.
    bench::RestartPrefix();
}

}  // namespace
