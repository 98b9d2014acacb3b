// The probes of an earlier installation and of version resources, on real
// registry values and real executables. HKEY_LOCAL_MACHINE is redirected to
// a key of the test's own (RegOverridePredefKey) where a probe reads fixed
// machine-wide paths, so the prefix's own values are never changed.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "bench/Files.h"
#include "bench/Wait.h"
#include "common/Probes.h"
#include "common/SetupState.h"
#include "fixtures/ProductFixture.h"

namespace {

// Each ScratchKey makes its own subkey under this root of HKEY_CURRENT_USER.
const char kTestRoot[] = "Software\\StartupTests";

// A key of the test's own under HKEY_CURRENT_USER, removed afterwards.
class ScratchKey {
public:
    ScratchKey()
    {
        // The process id and a per-process counter keep the paths apart: the second key of process
        // 1234 is "Software\StartupTests\Probes-1234-2", so neither two keys in one run nor two
        // test processes share a key.
        path_ = std::string(kTestRoot) + "\\Probes-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter_);
        // A failed creation throws, so no test goes on with a key it does not have.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
            throw bench::Error("cannot create " + path_);
    }
    ~ScratchKey()
    {
        RegCloseKey(key_);
        // The handle is closed first; then the whole tree is deleted by path, including every
        // subkey that Set created.
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    HKEY Get() const { return key_; }
    const std::string& Path() const { return path_; }

    // Creates the subkey under this key, or opens it if it exists, and writes the raw bytes with
    // the given type. The size is stored exactly as given, so whether a zero is included is up to
    // the caller. The subkey's handle is closed before the error is thrown.
    void Set(const std::string& subkey, const std::string& name, DWORD type, const void* data, DWORD size)
    {
        HKEY k = nullptr;
        if (RegCreateKeyExA(key_, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            throw bench::Error("cannot create " + subkey);
        LONG r = RegSetValueExA(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
        if (r != ERROR_SUCCESS)
            throw bench::Error("cannot set " + subkey + "\\" + name);
    }
    // A REG_SZ value with its terminating zero.
    void SetString(const std::string& subkey, const std::string& name, const std::string& value)
    {
        // A 17-character value such as "C:\Apps\Pictavo 6" is stored as 18 bytes.
        Set(subkey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
    }

private:
    // Shared by every ScratchKey in the process and never reset, so names are not reused within
    // one run.
    static int counter_;
    HKEY key_ = nullptr;
    std::string path_;
};
int ScratchKey::counter_ = 0;

// HKEY_LOCAL_MACHINE of this process reads a scratch key for the length of
// a scope.
class ScopedMachineHive {
public:
    ScopedMachineHive()
    {
        // hive_ is constructed before this body runs, so the key exists before it stands in for
        // HKEY_LOCAL_MACHINE. From then on, a probe's read of "SOFTWARE\..." under the machine
        // hive reads subkeys of hive_.
        if (RegOverridePredefKey(HKEY_LOCAL_MACHINE, hive_.Get()) != ERROR_SUCCESS)
            throw bench::Error("RegOverridePredefKey failed");
    }
    // The destructor body runs before hive_ is destroyed, so HKEY_LOCAL_MACHINE is restored before
    // the scratch key is deleted.
    ~ScopedMachineHive() { RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr); }
    ScratchKey& Hive() { return hive_; }

private:
    ScratchKey hive_;
};

// These paths are relative to the redirected hive and are written through Hive().SetString, just
// as a probe would read them under HKEY_LOCAL_MACHINE.
const char kVendorKey[] = "SOFTWARE\\Quorvane\\Pictavo 6";
const char kAppPathKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe";
const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

}  // namespace

TEST(ReadRegString, ValuesAsTheyAreStored)
{
    ScratchKey key;
    const std::string k = "values";
    key.SetString(k, "plain", "C:\\Apps\\Pictavo 6");
    key.SetString(k, "", "the default value");
    // Limits per the cases below: 259 characters plus the zero make 260 bytes and are read, while
    // 260 characters plus the zero make 261 bytes and read as empty.
    key.SetString(k, "max", std::string(259, 'm'));
    key.SetString(k, "toolong", std::string(260, 'l'));
    const std::string exact(260, 'e');   // fills the buffer, no terminating zero
    key.Set(k, "exact", REG_BINARY, exact.data(), 260);
    // "%WINDIR%\x" is 10 characters, so 11 bytes including its zero.
    key.Set(k, "expand", REG_EXPAND_SZ, "%WINDIR%\\x", 11);
    const DWORD dword = 0x00434241;      // "ABC" in little-endian bytes
    key.Set(k, "dword", REG_DWORD, &dword, sizeof dword);
    key.SetString(k, "empty", "");

    struct Case {
        const char* what;
        const char* key;
        const char* name;
        std::string expected;
    };
    // ReadRegString is given HKEY_CURRENT_USER rather than the scratch key's handle, so it needs
    // the full path below it.
    const std::string sub = key.Path() + "\\values";
    const Case cases[] = {
        {"a string", sub.c_str(), "plain", "C:\\Apps\\Pictavo 6"},
        {"the default value", sub.c_str(), "", "the default value"},
        {"259 characters", sub.c_str(), "max", std::string(259, 'm')},
        {"260 characters and the zero do not fit", sub.c_str(), "toolong", ""},
        {"260 bytes without a zero are read, and no further", sub.c_str(), "exact", exact},
        {"nothing is expanded", sub.c_str(), "expand", "%WINDIR%\\x"},
        {"the type is ignored", sub.c_str(), "dword", "ABC"},
        {"an empty value", sub.c_str(), "empty", ""},
        {"a missing value", sub.c_str(), "missing", ""},
        {"a missing key", (sub + "\\missing").c_str(), "plain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The returned text is copied into a std::string before it is compared.
        EXPECT_EQ(std::string(ReadRegString(HKEY_CURRENT_USER, c.key, c.name)), c.expected);
    }
}

TEST(ReadRegString, AKeyThatCannotBeOpenedReadsAsEmpty)
{
    ScratchKey key;
    key.SetString("locked", "v", "secret");
    HKEY k = nullptr;
    // WRITE_DAC is granted when the key is opened, so k can still rewrite the DACL after the DACL
    // denies everything else.
    ASSERT_EQ(RegOpenKeyExA(key.Get(), "locked", 0, WRITE_DAC | READ_CONTROL, &k), ERROR_SUCCESS);
    // Only the right to change the DACL back is left, to everybody.
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    // 256 bytes are enough for the header and one allowed ACE.
    BYTE aclBuffer[256];
    ACL* acl = reinterpret_cast<ACL*>(aclBuffer);
    InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // The SID of Everyone, made from the world authority and its single subauthority.
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    AddAccessAllowedAce(acl, ACL_REVISION, WRITE_DAC, everyone);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    // From here on, opening the key to read is denied to this user, so the probe must fall back to
    // an empty result.
    ASSERT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);

    EXPECT_EQ(std::string(ReadRegString(HKEY_CURRENT_USER, (key.Path() + "\\locked").c_str(), "v")), "");

    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);   // a null DACL: full access again
    // Full access is restored so that the ScratchKey destructor can delete the tree.
    RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(k);
    FreeSid(everyone);
}

TEST(FindPreviousInstallDir, FromTheVendorKeyOrTheApplicationPath)
{
    struct Case {
        const char* what;
        std::optional<std::string> path;      // vendor key, value "Path"
        std::optional<std::string> appPath;   // App Paths\Pictavo6.exe, default value
        std::string expected;
    };
    // Per the cases, the vendor key's Path is used first. An empty Path, or one too long to read
    // (300 characters), falls through to the App Paths default value, which is cut before the
    // first "\Pictavo6.exe". For example, "C:\A\Pictavo6.exe\B\Pictavo6.exe" gives "C:\A".
    const Case cases[] = {
        {"a trailing backslash is dropped", "C:\\Apps\\Pictavo 6\\", std::nullopt, "C:\\Apps\\Pictavo 6"},
        {"only one of two", "C:\\Apps\\Pictavo 6\\\\", std::nullopt, "C:\\Apps\\Pictavo 6\\"},
        {"the vendor key wins", "D:\\Pictavo", "C:\\Other\\Pictavo6.exe", "D:\\Pictavo"},
        {"the application path", std::nullopt, "C:\\Apps\\Pictavo 6\\Pictavo6.exe", "C:\\Apps\\Pictavo 6"},
        {"an empty Path falls through", "", "C:\\X\\Pictavo6.exe", "C:\\X"},
        {"a Path too long to read falls through", std::string(300, 'p'), "C:\\X\\Pictavo6.exe", "C:\\X"},
        {"the file name in capitals", std::nullopt, "C:\\APPS\\PICTAVO6.EXE", ""},
        {"another file name", std::nullopt, "C:\\Apps\\Pictavo.exe", ""},
        {"up to the first occurrence", std::nullopt, "C:\\A\\Pictavo6.exe\\B\\Pictavo6.exe", "C:\\A"},
        {"a doubled separator before the name", std::nullopt, "C:\\A\\\\Pictavo6.exe", "C:\\A"},
        {"nothing before the name", std::nullopt, "\\Pictavo6.exe", ""},
        {"no earlier installation", std::nullopt, std::nullopt, ""},
        // As "-instdir ." once stored them: no folder of their own.
        {"a relative Path", ".", std::nullopt, ""},
        {"a Path relative to a drive's current folder", "C:Pictavo 6", std::nullopt, ""},
        {"a relative application path", std::nullopt, "Apps\\Pictavo6.exe", ""},
        {"a network path", "\\\\server\\share\\Pictavo 6", std::nullopt, "\\\\server\\share\\Pictavo 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh hive, so no value of one case is seen by the next; a std::nullopt
        // leaves that value missing.
        ScopedMachineHive machine;
        if (c.path)
            machine.Hive().SetString(kVendorKey, "Path", *c.path);
        if (c.appPath)
            machine.Hive().SetString(kAppPathKey, "", *c.appPath);
        EXPECT_EQ(std::string(FindPreviousInstallDir()), c.expected);
    }
}

TEST(GetProgramFilesDir, FromTheRegistryOrTheWindowsDrive)
{
    struct Case {
        const char* what;
        std::optional<std::string> value;
        std::string expected;
    };
    // The prefix's Windows folder is C:\windows.
    const Case cases[] = {
        {"the registry value", "D:\\Programs", "D:\\Programs"},
        {"a trailing backslash is dropped", "D:\\Programs\\", "D:\\Programs"},
        {"a drive's root", "E:\\", "E:"},
        {"no value: the Windows drive", std::nullopt, "C:\\Program Files"},
        {"an empty value: the Windows drive", "", "C:\\Program Files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedMachineHive machine;
        if (c.value)
            machine.Hive().SetString(kCurrentVersionKey, "ProgramFilesDir", *c.value);
        EXPECT_EQ(std::string(GetProgramFilesDir()), c.expected);
    }
}

TEST(GetModuleDir, IsTheFolderOfTheRunningProgram)
{
    // The test programs lie in the build folder, seen from Wine as a path
    // of drive Z:.
    std::string expected = std::string("Z:") + TEST_BUILD_DIR;
    // TEST_BUILD_DIR is a Unix path; with "Z:" in front and '/' turned into '\\', "/build/tests"
    // becomes "Z:\build\tests".
    for (char& ch : expected)
        if (ch == '/')
            ch = '\\';
    EXPECT_EQ(std::string(GetModuleDir()), expected);
}

TEST(ReadFileVersion, TakesTheFileVersionOfAnExecutable)
{
    bench::ScopedTempDir dir("version probe");
    bench::WriteFile(dir / "readme.txt", "not a program");
    struct Case {
        const char* what;
        std::string path;
        int major, minor, release, build;
    };
    const Case cases[] = {
        {"6.1.2.0", fixture::PlaceProduct(dir / "612", "612"), 6, 1, 2, 0},
        {"6.0.5.3", fixture::PlaceProduct(dir / "6053", "6053"), 6, 0, 5, 3},
        {"no version resource", fixture::PlaceProduct(dir / "nover", "nover"), 0, 0, 0, 0},
        {"a missing file", dir / "missing.exe", 0, 0, 0, 0},
        {"not a program", dir / "readme.txt", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every call writes all four parts.
        g_nVerMajor = g_nVerMinor = g_nVerRelease = g_nVerBuild = 99;
        ReadFileVersion(c.path.c_str());
        EXPECT_EQ(g_nVerMajor, c.major);
        EXPECT_EQ(g_nVerMinor, c.minor);
        EXPECT_EQ(g_nVerRelease, c.release);
        EXPECT_EQ(g_nVerBuild, c.build);
    }
}
