// The temporary folder by a name that the program's ANSI calls can open,
// whatever characters the user's folder holds, on the suite's own code page
// (1252): its own name, its short name, or the system's temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bench/Files.h"
#include "common/Paths.h"
#include "common/TempFolder.h"

namespace {

std::wstring Wide(const char* text)
{
    wchar_t wide[MAX_PATH * 2] = L"";
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MAX_PATH * 2);
    return wide;
}

// The user's temporary folder for the length of a scope: TMP and TEMP, as
// a profile or a deployment tool sets them.
class ScopedUserTemp {
public:
    explicit ScopedUserTemp(const std::wstring& folder)
    {
        for (int i = 0; i < 2; ++i) {
            wchar_t value[MAX_PATH * 2] = L"";
            had_[i] = GetEnvironmentVariableW(Name(i), value, MAX_PATH * 2) > 0;
            before_[i] = value;
            SetEnvironmentVariableW(Name(i), folder.c_str());
        }
    }
    ~ScopedUserTemp()
    {
        for (int i = 0; i < 2; ++i)
            SetEnvironmentVariableW(Name(i), had_[i] ? before_[i].c_str() : nullptr);
    }
    ScopedUserTemp(const ScopedUserTemp&) = delete;
    ScopedUserTemp& operator=(const ScopedUserTemp&) = delete;

private:
    static const wchar_t* Name(int i) { return i == 0 ? L"TMP" : L"TEMP"; }
    bool had_[2] = {};
    std::wstring before_[2];
};

// The identity of a folder (volume serial number and file index), opened
// by its wide name; empty when it cannot be opened.
std::string Identity(const std::wstring& folder)
{
    HANDLE h = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    CloseHandle(h);
    return ok ? std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
                    std::to_string(info.nFileIndexLow)
              : std::string();
}

std::wstring SystemTemp()
{
    wchar_t windows[MAX_PATH] = L"";
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Temp";
}

}  // namespace

// The user's folder when it is there, by its own name or, where the code
// page cannot spell it, by its short name (which Wine makes of every
// non-ASCII name, as Windows does on its system drive); the system's
// temporary folder when it is not there.
TEST(TempFolder, AnyUserFolderGivesAFolderThatTheAnsiCallsOpen)
{
    bench::ScopedTempDir root("tempfolder");
    const std::wstring base = Wide(root.Path().c_str());
    struct Case {
        const wchar_t* name;
        bool made;        // the user's folder is there
        bool spelled;     // the code page spells its name
    };
    const Case cases[] = {
        {L"Temp", true, true},
        {L"\u0418\u0432\u0430\u043d\\Temp", true, false},    // Иван: Cyrillic
        {L"\u5c71\u7530\u592a\u90ce\\Temp", true, false},    // 山田太郎: Japanese
        {L"\u0418\u0432\u0430\u043d\\missing", false, false},
        {L"missing", false, true},
    };
    for (const Case& c : cases) {
        const std::wstring folder = base + L"\\" + c.name;
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        if (c.made) {
            CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
        }
        ScopedUserTemp temp(folder);
        const CString found = TemporaryFolderForAnsi();
        ASSERT_FALSE(found.IsEmpty());
        EXPECT_TRUE(EndsWithSeparator(found, kBackslash)) << found.GetString();
        // The program's own ANSI calls find it.
        const DWORD attributes = GetFileAttributesA(found);
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            << found.GetString();
        EXPECT_EQ(-1, CString(found).Find('?')) << found.GetString();
        const std::wstring expected = c.made ? folder : SystemTemp();
        EXPECT_EQ(Identity(expected), Identity(Wide(found))) << found.GetString();
        EXPECT_FALSE(Identity(expected).empty());
        if (c.made && c.spelled) {
            EXPECT_EQ(Wide(found), folder + L"\\");
        }
    }
}
