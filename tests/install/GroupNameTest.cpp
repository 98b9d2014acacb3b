// The program group's name rules as tables: how the installation and the
// program group page normalise a name, which names would put the
// shortcuts somewhere else than a folder of their own below the Programs
// folder, and which name a device. The Startup folders that the rule compares with are read from
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, both redirected to keys of the
// test's own (RegOverridePredefKey), so the prefix's values never change.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "bench/Registry.h"
#include "bench/Wait.h"
#include "common/InstallNames.h"
#include "install/GroupName.h"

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

const GroupRefusal kOwnFolder = GroupRefusal::kNone;
const GroupRefusal kMisplaced = GroupRefusal::kMisplaced;
const GroupRefusal kDevice = GroupRefusal::kNamesDevice;

struct RuleCase {
    const char* name;   // as NormalizeGroupName returns it
    GroupRefusal refusal;
};

void ExpectRule(const RuleCase* begin, const RuleCase* end)
{
    for (const RuleCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string("\"") + c->name + "\"");
        EXPECT_EQ(static_cast<int>(GroupNameRefusal(c->name)), static_cast<int>(c->refusal));
    }
}

TEST_F(GroupNameRule, NamesThatTheSystemReadsAsAnotherFolder)
{
    With({std::string("C:\\users\\root\\Start Menu\\Programs\\StartUp"),
          std::string("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Common Autostart")});
    const RuleCase cases[] = {
        // A folder of its own below the Programs folder.
        {"Pictavo 6", kOwnFolder},
        {"Tools\\Pictavo 6", kOwnFolder},
        {"Tools\\\\Pictavo 6", kOwnFolder},         // an empty component goes
        {"Tools\\StartUp", kOwnFolder},             // only the whole folder counts
        {"StartUp Tools", kOwnFolder},
        {"...Pictavo", kOwnFolder},                 // leading dots stay
        {"Pictavo 6.", kOwnFolder},                 // trailing dots go, the rest is a folder
        // Named like either Startup folder, in any case, also once the
        // system has dropped trailing dots and blanks.
        {"StartUp", kMisplaced},
        {"startup", kMisplaced},
        {"STARTUP", kMisplaced},
        {"Common Autostart", kMisplaced},
        {"common autostart", kMisplaced},
        {"StartUp.", kMisplaced},
        {"StartUp. .", kMisplaced},
        // No folder of its own: empty, dots and blanks alone, a colon.
        {"", kMisplaced},
        {".", kMisplaced},
        {"..", kMisplaced},
        {". .", kMisplaced},
        {"Tools\\..", kMisplaced},
        {"Tools\\.", kMisplaced},
        {"Tools\\..\\StartUp", kMisplaced},
        {"..\\Programs", kMisplaced},
        {"Tools\\..\\..\\Elsewhere", kMisplaced},
        {"StartUp:stream", kMisplaced},
        {"C:Pictavo", kMisplaced},
        {"Tools\\a:b", kMisplaced},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

// A component that the system reads as a device can be no folder,
// wherever it stands in the name; names that merely begin with a device's
// name are ordinary folders.
TEST_F(GroupNameRule, NamesOfDevicesAreRefused)
{
    With({std::string("C:\\users\\root\\Start Menu\\Programs\\StartUp"), std::nullopt});
    const RuleCase cases[] = {
        {"NUL", kDevice},
        {"nul", kDevice},
        {"CON", kDevice},
        {"Aux", kDevice},
        {"PRN", kDevice},
        {"COM1", kDevice},
        {"lpt9", kDevice},
        {"CONIN$", kDevice},
        {"nul.txt", kDevice},
        {"NUL .", kDevice},
        {"COM1 ", kDevice},
        {"Tools\\NUL", kDevice},
        {"NUL\\Tools", kDevice},
        {"Tools\\com1.log\\Deeper", kDevice},
        {"Console", kOwnFolder},
        {"nullify", kOwnFolder},
        {"Tools\\Console", kOwnFolder},
        {"COM10", kOwnFolder},
        {"AUXILIARY", kOwnFolder},
        {"My NUL", kOwnFolder},
        // Still the Startup folder, and no folder of its own.
        {"StartUp", kMisplaced},
        {"NUL\\..", kDevice},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

TEST_F(GroupNameRule, TheStartupFoldersAreTheSystemsOwnNames)
{
    // Another language's names: the English ones are then ordinary groups.
    With({std::string("C:\\Benutzer\\root\\Startmen\xfc\\Programme\\Autostart"),
          std::string("C:\\ProgramData\\Startmen\xfc\\Programme\\Gemeinsamer Autostart")});
    const RuleCase cases[] = {
        {"Autostart", kMisplaced},
        {"autostart.", kMisplaced},
        {"Gemeinsamer Autostart", kMisplaced},
        {"StartUp", kOwnFolder},
        {"Common Autostart", kOwnFolder},
        {"Pictavo 6", kOwnFolder},
        {"..", kMisplaced},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

TEST_F(GroupNameRule, MissingStartupValuesLeaveOnlyTheFolderRule)
{
    With({std::nullopt, std::nullopt});
    const RuleCase cases[] = {
        {"StartUp", kOwnFolder},
        {"Common Autostart", kOwnFolder},
        {"Pictavo 6", kOwnFolder},
        {"", kMisplaced},
        {"Tools\\..", kMisplaced},
        {"StartUp:stream", kMisplaced},
    };
    ExpectRule(std::begin(cases), std::end(cases));
}

}  // namespace
