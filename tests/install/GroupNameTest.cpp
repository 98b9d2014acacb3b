// The program group's name rules as tables: how the installation and the
// program group page normalise a name, and which names would put the
// shortcuts somewhere else than a folder of their own below the Programs
// folder. The Startup folders that the rule compares with are read from
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, both redirected to keys of the
// test's own (RegOverridePredefKey), so the prefix's values never change.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "bench/Registry.h"
#include "bench/Wait.h"
#include "common/InstallNames.h"
#include "install/InstallRun.h"

namespace {

TEST(NormalizeGroupName, SlashesBecomeBackslashesAndTheEndsLoseBlanksAndSeparators)
{
    const struct {
        const char* name;
        const char* normalised;
    } cases[] = {
        {"Pictavo 6", "Pictavo 6"},
        {"Tools/Pictavo 6", "Tools\\Pictavo 6"},
        {" \\Tools/Pictavo 6\\\t", "Tools\\Pictavo 6"},
        {"\r\n Pictavo 6 \r\n", "Pictavo 6"},
        {"/Tools//Pictavo/", "Tools\\\\Pictavo"},   // separators inside stay, doubled or not
        {"Tools \\ Pictavo", "Tools \\ Pictavo"},   // blanks inside stay
        {"\\\\\\", ""},
        {" / ", ""},
        {"", ""},
        {"StartUp. .", "StartUp. ."},               // dots are the folder rule's business
        {"\\.\\", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        EXPECT_STREQ(NormalizeGroupName(c.name), c.normalised);
    }
}

// The user's and the all-users' Startup folders, as Shell Folders gives
// them (nullopt: the value is missing), for one table.
struct StartupFolders {
    std::optional<std::string> user;
    std::optional<std::string> common;
};

class GroupNameRule : public ::testing::Test {
protected:
    // Both roots redirected; the machine's key first, as the user's key
    // that holds it is created through the real HKEY_CURRENT_USER.
    void With(const StartupFolders& folders)
    {
        machine_.emplace(HKEY_LOCAL_MACHINE, "machine");
        user_.emplace(HKEY_CURRENT_USER, "user");
        user_->SetText(kShellFoldersKey, kStartupValue, folders.user);
        machine_->SetText(kShellFoldersKey, kCommonStartupValue, folders.common);
    }
    void TearDown() override
    {
        user_.reset();
        machine_.reset();
    }

private:
    std::optional<bench::ScopedRootOverride> machine_;
    std::optional<bench::ScopedRootOverride> user_;
};

struct RuleCase {
    const char* name;   // as NormalizeGroupName returns it
    bool misplaced;
};

void ExpectRule(const RuleCase* begin, const RuleCase* end)
{
    for (const RuleCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string("\"") + c->name + "\"");
        EXPECT_EQ(IsMisplacedGroupName(c->name), c->misplaced);
    }
}

TEST_F(GroupNameRule, NamesThatTheSystemReadsAsAnotherFolder)
{
    With({std::string("C:\\users\\root\\Start Menu\\Programs\\StartUp"),
          std::string("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Common Autostart")});
    const RuleCase cases[] = {
        // A folder of its own below the Programs folder.
        {"Pictavo 6", false},
        {"Tools\\Pictavo 6", false},
        {"Tools\\\\Pictavo 6", false},         // an empty component goes
        {"Tools\\StartUp", false},             // only the whole folder counts
        {"StartUp Tools", false},
        {"...Pictavo", false},                 // leading dots stay
        {"Pictavo 6.", false},                 // trailing dots go, the rest is a folder
        // Named like either Startup folder, in any case, also once the
        // system has dropped trailing dots and blanks.
        {"StartUp", true},
        {"startup", true},
        {"STARTUP", true},
        {"Common Autostart", true},
        {"common autostart", true},
        {"StartUp.", true},
        {"StartUp. .", true},
        // No folder of its own: empty, dots and blanks alone, a colon.
        {"", true},
        {".", true},
        {"..", true},
        {". .", true},
        {"Tools\\..", true},
        {"Tools\\.", true},
        {"Tools\\..\\StartUp", true},
        {"..\\Programs", true},
        {"Tools\\..\\..\\Elsewhere", true},
        {"StartUp:stream", true},
        {"C:Pictavo", true},
        {"Tools\\a:b", true},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

TEST_F(GroupNameRule, TheStartupFoldersAreTheSystemsOwnNames)
{
    // Another language's names: the English ones are then ordinary groups.
    With({std::string("C:\\Benutzer\\root\\Startmen\xfc\\Programme\\Autostart"),
          std::string("C:\\ProgramData\\Startmen\xfc\\Programme\\Gemeinsamer Autostart")});
    const RuleCase cases[] = {
        {"Autostart", true},
        {"autostart.", true},
        {"Gemeinsamer Autostart", true},
        {"StartUp", false},
        {"Common Autostart", false},
        {"Pictavo 6", false},
        {"..", true},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

TEST_F(GroupNameRule, MissingStartupValuesLeaveOnlyTheFolderRule)
{
    With({std::nullopt, std::nullopt});
    const RuleCase cases[] = {
        {"StartUp", false},
        {"Common Autostart", false},
        {"Pictavo 6", false},
        {"", true},
        {"Tools\\..", true},
        {"StartUp:stream", true},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

}  // namespace
