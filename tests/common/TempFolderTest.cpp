// The temporary folder by a name that the program's ANSI calls can open,
// whatever characters the user's folder holds, on the suite's own code page
// (1252).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bench/Files.h"
#include "common/Paths.h"
#include "common/TempFolder.h"

namespace {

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

}  // namespace

// The user's folder by its own name or, where the code page cannot spell
// it, by its short name (which Wine makes of every non-ASCII name, as
// Windows does on its system drive): only the components that need it
// take theirs. A folder that is not there stays the user's when its name
// is spelled (making a folder in it then fails, and says so), and is none
// at all when it is not. (The system's temporary folder, for a folder that
// is there without a short name, is shown by NoShortNameTest.cpp, which
// runs as a user that cannot list a folder.)
TEST(TempFolder, UserFolderByANameThatTheAnsiCallsOpen)
{
    bench::ScopedTempDir root("tempfolder");
    const std::wstring base = bench::Wide(root.Path());
    struct Case {
        const wchar_t* name;
        bool made;        // the user's folder is there
        bool spelled;     // the code page spells its name
    };
    const Case cases[] = {
        {L"Temp", true, true},
        {L"\u0418\u0432\u0430\u043d\\Temp", true, false},    // Иван: Cyrillic
        {L"\u5c71\u7530\u592a\u90ce\\Temp", true, false},    // 山田太郎: Japanese
        {L"missing", false, true},
        {L"\u041f\u0451\u0442\u0440\\Temp", false, false},    // Пётр, not there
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
        if (!c.made) {
            EXPECT_EQ(c.spelled ? bench::Wide(root.Path()) + L"\\missing\\" : std::wstring(),
                      bench::Wide(found.GetString()));
            continue;
        }
        const std::string text = found.GetString();
        // The program's own ANSI calls find it, by a name whose every byte
        // means what it says: no question mark in the place of a letter.
        const DWORD attributes = GetFileAttributesA(found);
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << text;
        EXPECT_EQ(std::string::npos, text.find('?')) << text;
        EXPECT_FALSE(bench::FileIdentity(folder).empty());
        EXPECT_EQ(bench::FileIdentity(folder), bench::FileIdentity(bench::Wide(text))) << text;
        if (c.spelled) {
            EXPECT_EQ(folder + L"\\", bench::Wide(text));
        } else {
            // Only the component that the code page cannot spell has its
            // short name: the others keep theirs.
            EXPECT_EQ(0u, text.rfind(root.Path() + "\\", 0)) << text;
            EXPECT_EQ(text.size() - 6, text.rfind("\\Temp\\")) << text;
        }
    }
}
