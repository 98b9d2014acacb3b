// Registry helpers against the prefix's real registry, under a key of the
// test's own in HKCU: one per test process, so that cases running side by
// side never meet.
#include <gtest/gtest.h>

#include "bench/Registry.h"

namespace {

// The process id in the key keeps test processes that run side by side apart; they share only the
// parent key Software\BenchSelftest.
const std::string kRoot = "Software\\BenchSelftest\\" + std::to_string(GetCurrentProcessId());

class Registry : public ::testing::Test {
protected:
    // Clears what an earlier process with the same id may have left, so each test starts without
    // the key.
    void SetUp() override { bench::RegDeleteTree(HKEY_CURRENT_USER, kRoot); }
    void TearDown() override
    {
        bench::RegDeleteTree(HKEY_CURRENT_USER, kRoot);
        // The common parent goes with the last process that used it (a key
        // with subkeys is not deleted).
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\BenchSelftest");
    }
    // Paths are relative to HKCU and lie under this process's root.
    std::string Key(const std::string& sub) const { return kRoot + "\\" + sub; }
};

TEST_F(Registry, WritesReadsAndDeletes)
{
    const std::string k = Key("A\\B");
    EXPECT_FALSE(bench::RegKeyExists(HKEY_CURRENT_USER, k));
    // A missing key reads as nullopt.
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, k, "s"), std::nullopt);
    bench::RegSetString(HKEY_CURRENT_USER, k, "s", "text");
    // The empty name sets the key's default value.
    bench::RegSetString(HKEY_CURRENT_USER, k, "", "default");
    bench::RegSetDword(HKEY_CURRENT_USER, k, "d", 0x12345678);
    EXPECT_TRUE(bench::RegKeyExists(HKEY_CURRENT_USER, k));
    EXPECT_TRUE(bench::RegValueExists(HKEY_CURRENT_USER, k, "s"));
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, k, "s"), "text");
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, k, ""), "default");
    EXPECT_EQ(bench::RegReadDword(HKEY_CURRENT_USER, k, "d"), 0x12345678u);
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, k, "d"), std::nullopt) << "a DWORD is not a string";
    // Only the direct child of A is listed, by its own name.
    EXPECT_EQ(bench::RegSubkeys(HKEY_CURRENT_USER, Key("A")), std::vector<std::string>{"B"});

    bench::RegDeleteValue(HKEY_CURRENT_USER, k, "s");
    bench::RegDeleteValue(HKEY_CURRENT_USER, k, "s");  // missing: no error
    EXPECT_FALSE(bench::RegValueExists(HKEY_CURRENT_USER, k, "s"));
    bench::RegDeleteTree(HKEY_CURRENT_USER, Key("A"));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_CURRENT_USER, Key("A")));
    EXPECT_THROW(bench::RegDeleteTree(HKEY_CURRENT_USER, ""), bench::Error);
}

TEST_F(Registry, MultiStringKeepsEmptyEntries)
{
    // A list of pairs with an empty second part, as delayed deletions are
    // stored: "a", "", "b", "c".
    const char data[] = "a\0\0b\0c\0";  // the literal adds the closing zero
    HKEY h = nullptr;
    // 0 is ERROR_SUCCESS; the raw API is used so that the stored bytes are exactly the ones in
    // data.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRoot.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr), 0);
    // sizeof data is 8 bytes: the seven written plus the literal's zero, so the list ends in
    // "c\0\0", while the "\0\0" after "a" is an empty entry and not the end.
    RegSetValueExA(h, "m", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
    RegCloseKey(h);
    EXPECT_EQ(bench::RegReadMultiString(HKEY_CURRENT_USER, kRoot, "m"),
              (std::vector<std::string>{"a", "", "b", "c"}));
}

TEST_F(Registry, ScopedValueRestoresTheOldState)
{
    const std::string k = Key("Existing");
    bench::RegSetDword(HKEY_CURRENT_USER, k, "v", 5);
    {
        // A string replaces a DWORD value here, so the restore must bring back the type as well as
        // the data.
        bench::ScopedRegValue o(HKEY_CURRENT_USER, k, "v", std::string("override"));
        EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, k, "v"), "override");
    }
    EXPECT_EQ(bench::RegReadDword(HKEY_CURRENT_USER, k, "v"), 5u) << "type and data come back";
    {
        // nullopt removes the value for the length of the scope.
        bench::ScopedRegValue o(HKEY_CURRENT_USER, k, "v", std::nullopt);
        EXPECT_FALSE(bench::RegValueExists(HKEY_CURRENT_USER, k, "v"));
    }
    EXPECT_EQ(bench::RegReadDword(HKEY_CURRENT_USER, k, "v"), 5u);

    const std::string fresh = Key("New\\Deeper");
    {
        // Neither New nor New\Deeper exists yet; the scope creates both and removes both, while
        // kRoot, made by the first RegSetDword, stays.
        bench::ScopedRegValue o(HKEY_CURRENT_USER, fresh, "v", std::string("x"));
        EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, fresh, "v"), "x");
    }
    EXPECT_FALSE(bench::RegKeyExists(HKEY_CURRENT_USER, Key("New"))) << "keys made for the value are removed";
    EXPECT_TRUE(bench::RegKeyExists(HKEY_CURRENT_USER, kRoot)) << "keys that existed stay";
}

TEST_F(Registry, ScopedKeyRemovalPutsTheTreeBack)
{
    bench::RegSetString(HKEY_CURRENT_USER, Key("T"), "", "top");
    bench::RegSetDword(HKEY_CURRENT_USER, Key("T\\Sub"), "n", 9);
    bench::RegCreateKey(HKEY_CURRENT_USER, Key("T\\Empty"));
    {
        // The whole tree of T goes for the scope, including the empty key T\Empty.
        bench::ScopedRegKeyRemoved gone(HKEY_CURRENT_USER, Key("T"));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_CURRENT_USER, Key("T")));
        // A key made inside the scope does not survive it: the tree is put back as it was, so
        // T\Other is gone afterwards.
        bench::RegSetString(HKEY_CURRENT_USER, Key("T\\Other"), "x", "made meanwhile");
    }
    EXPECT_EQ(bench::RegReadString(HKEY_CURRENT_USER, Key("T"), ""), "top");
    EXPECT_EQ(bench::RegReadDword(HKEY_CURRENT_USER, Key("T\\Sub"), "n"), 9u);
    EXPECT_TRUE(bench::RegKeyExists(HKEY_CURRENT_USER, Key("T\\Empty")));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_CURRENT_USER, Key("T\\Other")));
}

}  // namespace
