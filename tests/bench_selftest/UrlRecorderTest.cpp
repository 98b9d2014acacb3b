// Web addresses opened through the shell reach the recorder instead of a
// browser.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "bench/Registry.h"
#include "bench/UrlRecorder.h"

namespace {

// The default value of this key is the command that the shell runs to open an http address.
const char kHttpCommand[] = "http\\shell\\open\\command";

TEST(UrlRecorder, RecordsAddressesOpenedWithTheShell)
{
    // Read before the recorder exists, to check afterwards that its scope put the old command
    // back.
    const auto before = bench::RegReadString(HKEY_CLASSES_ROOT, kHttpCommand, "");
    {
        bench::UrlRecorder rec;
        EXPECT_EQ(bench::RegReadString(HKEY_CLASSES_ROOT, kHttpCommand, ""), rec.Command());
        HINSTANCE h = ShellExecuteA(nullptr, "open", "http://example.invalid/x?y=1", nullptr, nullptr, SW_SHOW);
        // ShellExecute returns a value above 32 on success.
        ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
        EXPECT_EQ(rec.WaitForAddresses(1), std::vector<std::string>{"http://example.invalid/x?y=1"});
        h = ShellExecuteA(nullptr, "open", "https://example.invalid/secure", nullptr, nullptr, SW_SHOW);
        ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
        EXPECT_EQ(rec.WaitForAddresses(2)[1], "https://example.invalid/secure");
        // Both ShellExecute calls have returned, so every recorder they start already exists and
        // the count is final.
        EXPECT_EQ(rec.AddressesWhenIdle().size(), 2u);
        // This process's ShellExecute started both.
        EXPECT_EQ(rec.Parents(), std::vector<DWORD>(2, GetCurrentProcessId()));
    }
    EXPECT_EQ(bench::RegReadString(HKEY_CLASSES_ROOT, kHttpCommand, ""), before);
}

TEST(UrlRecorder, TellsThatNoAddressWasOpened)
{
    bench::UrlRecorder rec;
    EXPECT_TRUE(rec.AddressesWhenIdle().empty());
    // With nothing opened, the short 200 ms wait must time out.
    EXPECT_THROW(rec.WaitForAddresses(1, 200), bench::Error);
    // The recorder is still in place after the idle check.
    ShellExecuteA(nullptr, "open", "http://example.invalid/after", nullptr, nullptr, SW_SHOW);
    // The first idle check deleted and restored the copy; this address shows that the restored
    // copy still records.
    EXPECT_EQ(rec.AddressesWhenIdle(), std::vector<std::string>{"http://example.invalid/after"});
}

}  // namespace
