// The registry clean-up of the uninstall run, on the prefix's real hives.
// Every key a test touches is taken away first and put back afterwards
// (bench::ScopedRegKeyRemoved), so the prefix ends as it began.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Wait.h"
#include "uninstall/RegCleanup.h"
#include "win/RegKey.h"

using bench::RegKeyExists;
using bench::RegReadString;
using bench::RegSetString;
using bench::RegSubkeys;
using bench::RegValueExists;
using bench::ScopedReadOnlyKey;
using bench::ScopedRegKeyRemoved;
using win::DeleteRegKeyIfNoSubkeys;
using win::DeleteRegTree;

namespace {

// The settings key lies below the maker key; the tests expect the maker key to go only once no
// subkey is left in it.
const char kSettings[] = "SOFTWARE\\Quorvane\\Pictavo 6";
const char kMaker[] = "SOFTWARE\\Quorvane";
const char kUninstallEntry[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6";
const char kAppPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe";
const char kFileExts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";

// Gives a key below HKEY_CURRENT_USER\Software\RegCleanupTest named by tag and process id, so runs
// in separate processes on one prefix do not meet: tag "deep" in process 1234 gives
// Software\RegCleanupTest\deep1234.
std::string TestKey(const char* tag)
{
    return "Software\\RegCleanupTest\\" + std::string(tag) + std::to_string(GetCurrentProcessId());
}

}  // namespace

TEST(DeleteRegTree, DeletesDeepTreeDeepestFirst)
{
    const std::string root = TestKey("deep");
    ScopedRegKeyRemoved guard(HKEY_CURRENT_USER, root);
    // Several siblings on each level: the index must step back after each
    // deletion, or every second sibling would be left behind.
    for (const char* sub : {"\\a\\x\\1", "\\a\\x\\2", "\\a\\y", "\\b", "\\c\\z\\deep\\deeper", "\\d"})
        RegSetString(HKEY_CURRENT_USER, root + sub, "v", "1");
    // A value on the root itself, so the root is deleted as a key with content and not only as a
    // container of subkeys.
    RegSetString(HKEY_CURRENT_USER, root, "top", "1");

    EXPECT_TRUE(DeleteRegTree(HKEY_CURRENT_USER, root.c_str()));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, root));
    // The second call must report failure, so a true result means a key really was there and was
    // deleted.
    EXPECT_FALSE(DeleteRegTree(HKEY_CURRENT_USER, root.c_str())) << "a missing key is not deleted";
}

TEST(DeleteRegTree, KeyWithoutAccessStaysWithItsAncestorsSiblingsGo)
{
    const std::string root = TestKey("denied");
    ScopedRegKeyRemoved guard(HKEY_CURRENT_USER, root);
    for (const char* sub : {"\\a", "\\m\\locked\\child", "\\m\\n", "\\z"})
        RegSetString(HKEY_CURRENT_USER, root + sub, "v", "1");
    // While this guard lives the key m\locked cannot be deleted, which the expectations below rely
    // on.
    ScopedReadOnlyKey locked(HKEY_CURRENT_USER, root + "\\m\\locked");

    // The call reports failure overall yet goes on: the siblings a, z and m\n are gone, and only
    // the chain down to the locked key (root, m, locked) stays.
    EXPECT_FALSE(DeleteRegTree(HKEY_CURRENT_USER, root.c_str()));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, root + "\\m\\locked"));
    EXPECT_EQ(std::vector<std::string>{"m"}, RegSubkeys(HKEY_CURRENT_USER, root));
    EXPECT_EQ(std::vector<std::string>{"locked"}, RegSubkeys(HKEY_CURRENT_USER, root + "\\m"));
}

TEST(DeleteRegKeyIfNoSubkeys, DeletesOnlyKeysWithoutSubkeys)
{
    const std::string root = TestKey("nosub");
    ScopedRegKeyRemoved guard(HKEY_CURRENT_USER, root);
    RegSetString(HKEY_CURRENT_USER, root + "\\valuesOnly", "a", "1");
    RegSetString(HKEY_CURRENT_USER, root + "\\valuesOnly", "b", "2");
    RegSetString(HKEY_CURRENT_USER, root + "\\withSub\\child", "", "");
    bench::RegCreateKey(HKEY_CURRENT_USER, root + "\\empty");

    // Values do not keep a key, only subkeys do; the call on a missing key must not disturb the
    // others.
    DeleteRegKeyIfNoSubkeys(HKEY_CURRENT_USER, (root + "\\valuesOnly").c_str());
    DeleteRegKeyIfNoSubkeys(HKEY_CURRENT_USER, (root + "\\withSub").c_str());
    DeleteRegKeyIfNoSubkeys(HKEY_CURRENT_USER, (root + "\\empty").c_str());
    DeleteRegKeyIfNoSubkeys(HKEY_CURRENT_USER, (root + "\\missing").c_str());

    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, root + "\\valuesOnly"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, root + "\\empty"));
    // The key with a subkey stays, and its child with it.
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, root + "\\withSub\\child"));
}

// The product's keys in every hive the uninstall visits.
class RemoveProductKeysTest : public ::testing::Test {
protected:
    // Each member takes one key away when the fixture is built and puts it back when it is torn
    // down, so every test starts with none of the product's keys in any hive.
    ScopedRegKeyRemoved hklmMaker_{HKEY_LOCAL_MACHINE, kMaker};
    ScopedRegKeyRemoved hkcuMaker_{HKEY_CURRENT_USER, kMaker};
    ScopedRegKeyRemoved defaultMaker_{HKEY_USERS, std::string(".Default\\") + kMaker};
    ScopedRegKeyRemoved document_{HKEY_CLASSES_ROOT, "PV6.Document"};
    ScopedRegKeyRemoved uninstall_{HKEY_LOCAL_MACHINE, kUninstallEntry};
    ScopedRegKeyRemoved appPath_{HKEY_LOCAL_MACHINE, kAppPath};
    // A neighbour entry whose name begins with the product's entry name, guarded so that a test
    // can check it survives.
    ScopedRegKeyRemoved otherUninstall_{HKEY_LOCAL_MACHINE,
                                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6 Extra"};
};

TEST_F(RemoveProductKeysTest, RemovesSettingsEverywhereAndMakerKeysLeftEmpty)
{
    // Machine: the maker key also holds another product, so it stays.
    RegSetString(HKEY_LOCAL_MACHINE, kSettings, "Path", "C:\\Apps\\Pictavo 6");
    // A settings subtree several levels deep, so the settings key can only go by recursive
    // deletion.
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kSettings) + "\\Options\\Deep\\Deeper", "x", "1");
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kMaker) + "\\Other Product", "Path", "C:\\Other");
    // Current user: the maker key has values of its own but no other
    // subkey, so it goes.
    RegSetString(HKEY_CURRENT_USER, std::string(kSettings) + "\\Recent", "File1", "a.png");
    RegSetString(HKEY_CURRENT_USER, kMaker, "Registered", "yes");
    // The default profile, reached only through HKEY_USERS.
    RegSetString(HKEY_USERS, std::string(".Default\\") + kSettings + "\\Window", "Left", "10");
    // The document type, a tree.
    RegSetString(HKEY_CLASSES_ROOT, "PV6.Document\\shell\\open\\command", "", "Pictavo6.exe \"%1\"");
    // The uninstall entry and application path with values only.
    RegSetString(HKEY_LOCAL_MACHINE, kUninstallEntry, "DisplayName", "Pictavo 6");
    RegSetString(HKEY_LOCAL_MACHINE, kAppPath, "", "C:\\Apps\\Pictavo 6\\Pictavo6.exe");
    // This neighbour shares the prefix of the product's entry name; a deletion that matched names
    // by prefix would take it too.
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kUninstallEntry) + " Extra", "DisplayName", "neighbour");

    // RemoveProductKeys returns the keys it had to leave, so an empty result means every key was
    // removed.
    EXPECT_EQ(std::string(RemoveProductKeys()), "") << "nothing stays";

    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kSettings));
    // The machine's maker key stays because another product's key still lies below it.
    EXPECT_EQ(std::vector<std::string>{"Other Product"}, RegSubkeys(HKEY_LOCAL_MACHINE, kMaker));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kSettings));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kMaker)) << "values alone do not keep the maker key";
    EXPECT_FALSE(RegKeyExists(HKEY_USERS, std::string(".Default\\") + kSettings));
    EXPECT_FALSE(RegKeyExists(HKEY_USERS, std::string(".Default\\") + kMaker));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "PV6.Document"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPath));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallEntry) + " Extra"));
}

TEST_F(RemoveProductKeysTest, UninstallEntryAndAppPathAreNotDeletedRecursively)
{
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kUninstallEntry) + "\\Sub", "x", "1");
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kAppPath) + "\\Sub", "x", "1");

    // Each key left is named as its hive name, a backslash and its path, the names joined by
    // newlines, here the application path before the uninstall entry.
    EXPECT_EQ(std::string(RemoveProductKeys()), std::string("HKEY_LOCAL_MACHINE\\") + kAppPath +
                                                    "\nHKEY_LOCAL_MACHINE\\" + kUninstallEntry)
        << "what stays is named";

    // The subkeys survive, showing that the entry and the application path are deleted only when
    // they hold no subkey.
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallEntry) + "\\Sub"));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, std::string(kAppPath) + "\\Sub"));
}

TEST_F(RemoveProductKeysTest, SettingsSubkeyWithoutAccessKeepsItAndTheSettingsKey)
{
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kSettings) + "\\Before", "x", "1");
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kSettings) + "\\Locked\\Child", "x", "1");
    RegSetString(HKEY_LOCAL_MACHINE, std::string(kSettings) + "\\Later", "x", "1");
    {
        // The guard is scoped to this block so the key can be deleted again before the fixture
        // puts the original keys back.
        ScopedReadOnlyKey locked(HKEY_LOCAL_MACHINE, std::string(kSettings) + "\\Locked");
        // Only the settings key is named as left, not the locked subkey below it.
        EXPECT_EQ(std::string(RemoveProductKeys()), std::string("HKEY_LOCAL_MACHINE\\") + kSettings);
    }
    // The siblings Before and Later went although Locked could not be deleted.
    EXPECT_EQ(std::vector<std::string>{"Locked"}, RegSubkeys(HKEY_LOCAL_MACHINE, kSettings));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kMaker)) << "the maker key still holds the settings key";
}

// One image type's association before the clean-up and what it must hold
// afterwards (nullopt: the value is gone).
struct AssocCase {
    const char* type;
    // The values set before the run: the type's Application value and its PictavoOld value.
    std::optional<std::string> value, previous;
    // The values expected after the run, with nullopt meaning the value must be absent.
    std::optional<std::string> valueAfter, previousAfter;
};

const AssocCase kAssocCases[] = {
    // Taken over, with the previous application: it comes back.
    {".png", "C:\\Apps\\Pictavo 6\\Pictavo6.exe", "mspaint.exe", "mspaint.exe", std::nullopt},
    // Taken over, no previous application: the choice is removed.
    {".jpg", "Pictavo6.exe", std::nullopt, std::nullopt, std::nullopt},
    // An empty previous application counts as none.
    {".wpg", "\"C:\\P\\Pictavo6.exe\" \"%1\"", "", std::nullopt, std::nullopt},
    // Another program's type is not touched, its PictavoOld neither.
    {".gif", "viewer.exe", "old.exe", "viewer.exe", "old.exe"},
    // The product's name is matched case-sensitively.
    {".tga", "pictavo6.exe", "old.exe", "pictavo6.exe", "old.exe"},
    // Not an image type of the product.
    {".txt", "Pictavo6.exe", "notepad.exe", "Pictavo6.exe", "notepad.exe"},
};

// Writes the value, or removes it when nullopt, so a case without a previous application really
// has none.
void SetOrDelete(HKEY root, const std::string& key, const char* name, const std::optional<std::string>& v)
{
    if (v)
        RegSetString(root, key, name, *v);
    else
        bench::RegDeleteValue(root, key, name);
}

// A missing value reads as "<missing>", so a failed comparison shows the absence instead of an
// empty string.
void ExpectValue(HKEY root, const std::string& key, const char* name, const std::optional<std::string>& v,
                 const char* type)
{
    if (v)
        EXPECT_EQ(*v, RegReadString(root, key, name).value_or("<missing>")) << type << " " << name;
    else
        EXPECT_FALSE(RegValueExists(root, key, name)) << type << " " << name << " must be gone";
}

TEST(RestoreFileAssociations, GivesImageTypesBackToThePreviousApplication)
{
    // The whole per-user FileExts key is taken away first, so only the table's types exist during
    // the run.
    ScopedRegKeyRemoved exts(HKEY_CURRENT_USER, kFileExts);
    for (const AssocCase& c : kAssocCases) {
        const std::string key = std::string(kFileExts) + "\\" + c.type;
        // The key is created on its own so that a type whose two values are both nullopt still has
        // its key.
        bench::RegCreateKey(HKEY_CURRENT_USER, key);
        SetOrDelete(HKEY_CURRENT_USER, key, "Application", c.value);
        SetOrDelete(HKEY_CURRENT_USER, key, "PictavoOld", c.previous);
    }

    RestoreFileAssociations();

    for (const AssocCase& c : kAssocCases) {
        const std::string key = std::string(kFileExts) + "\\" + c.type;
        ExpectValue(HKEY_CURRENT_USER, key, "Application", c.valueAfter, c.type);
        ExpectValue(HKEY_CURRENT_USER, key, "PictavoOld", c.previousAfter, c.type);
    }
}

TEST(RestoreFileAssociations, WithoutThePerUserKeyUsesTheClassesRootDefaultValues)
{
    ScopedRegKeyRemoved exts(HKEY_CURRENT_USER, kFileExts);
    ScopedRegKeyRemoved cmp(HKEY_CLASSES_ROOT, ".cmp");
    ScopedRegKeyRemoved dib(HKEY_CLASSES_ROOT, ".dib");
    // With no per-user FileExts key, the association is the default value of the extension's key
    // in the classes root.
    RegSetString(HKEY_CLASSES_ROOT, ".cmp", "", "Pictavo6.exe");
    RegSetString(HKEY_CLASSES_ROOT, ".cmp", "PictavoOld", "CmpFile");
    RegSetString(HKEY_CLASSES_ROOT, ".cmp", "Application", "Pictavo6.exe");
    RegSetString(HKEY_CLASSES_ROOT, ".dib", "", "Paint.Picture");

    RestoreFileAssociations();

    // The default value gets the PictavoOld class back and PictavoOld is removed.
    EXPECT_EQ("CmpFile", RegReadString(HKEY_CLASSES_ROOT, ".cmp", "").value_or("<missing>"));
    EXPECT_FALSE(RegValueExists(HKEY_CLASSES_ROOT, ".cmp", "PictavoOld"));
    EXPECT_EQ("Pictavo6.exe", RegReadString(HKEY_CLASSES_ROOT, ".cmp", "Application").value_or("<missing>"))
        << "in the classes root only the default value is the association";
    // A type whose default value names another class is left as it was.
    EXPECT_EQ("Paint.Picture", RegReadString(HKEY_CLASSES_ROOT, ".dib", "").value_or("<missing>"));
}

namespace {

// Counts the shell's association-change notifications that reach a window
// of this thread, as the shell's own windows would receive them.
class AssocChangeListener {
public:
    AssocChangeListener()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "RegCleanupTestListener";
        // The result is not checked: the second listener in a test finds the class still
        // registered, since nothing unregisters it, and the window is created from it all the
        // same.
        RegisterClassA(&wc);
        // A message-only window, which receives the shell's notifications as kMessage without ever
        // being shown.
        wnd_ = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop_);
        // The desktop folder's item is the sentinel: an update of it is sent by the listener
        // itself and marks the end of what to count.
        SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &sentinelItem_);
        SHChangeNotifyEntry entry = {desktop_, TRUE};   // everything below the desktop
        // One entry, the desktop with its subtree, watched at shell level for association changes
        // and directory updates.
        id_ = SHChangeNotifyRegister(wnd_, SHCNRF_ShellLevel, SHCNE_ASSOCCHANGED | SHCNE_UPDATEDIR, kMessage, 1,
                                     &entry);
        // The counters are static because the window procedure is, so each listener resets them
        // before use.
        s_assocChanges = 0;
        s_sentinel = false;
    }
    ~AssocChangeListener()
    {
        SHChangeNotifyDeregister(id_);
        DestroyWindow(wnd_);
        CoTaskMemFree(sentinelItem_);
        CoTaskMemFree(desktop_);
    }
    // All three must have succeeded, or no notification could ever arrive and the counts would
    // mean nothing.
    bool Registered() const { return wnd_ && id_ && sentinelItem_; }

    // The association changes that arrived before a notification of our
    // own, which is sent now and waited for: the shell delivers them in
    // the order in which they were sent.
    int ChangesBeforeSentinel()
    {
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, sentinelItem_, nullptr);
        // Messages for this thread's window are pumped here, because the shell's notifications
        // arrive as window messages.
        bench::WaitUntil(
            [] {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
                return s_sentinel;
            },
            "our own change notification");
        return s_assocChanges;
    }

private:
    static constexpr UINT kMessage = WM_APP + 17;
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        if (m != kMessage)
            return DefWindowProcA(w, m, wp, lp);
        // For this message lParam carries the event, so the sentinel's directory update and
        // association changes are told apart by it.
        if (lp == SHCNE_UPDATEDIR)
            s_sentinel = true;
        else if (lp == SHCNE_ASSOCCHANGED && !s_sentinel)
            ++s_assocChanges;
        return 0;
    }
    // Shared by every listener; only one lives at a time in the test below.
    static int s_assocChanges;
    static bool s_sentinel;
    HWND wnd_ = nullptr;
    ULONG id_ = 0;
    LPITEMIDLIST desktop_ = nullptr, sentinelItem_ = nullptr;
};
int AssocChangeListener::s_assocChanges = 0;
bool AssocChangeListener::s_sentinel = false;

}  // namespace

TEST(RestoreFileAssociations, TellsTheShellOnlyWhenAnAssociationChanged)
{
    ScopedRegKeyRemoved exts(HKEY_CURRENT_USER, kFileExts);
    const std::string png = std::string(kFileExts) + "\\.png";
    // The type names another program, so the run finds nothing to give back.
    RegSetString(HKEY_CURRENT_USER, png, "Application", "viewer.exe");
    {
        AssocChangeListener listener;
        ASSERT_TRUE(listener.Registered());
        RestoreFileAssociations();
        // Nothing was changed, so no association-change notification may reach the shell before
        // the sentinel.
        EXPECT_EQ(0, listener.ChangesBeforeSentinel()) << "nothing changed, nothing to tell";
    }
    // The type now names the product with no previous application, so the run removes the choice
    // and must tell the shell exactly once.
    RegSetString(HKEY_CURRENT_USER, png, "Application", "Pictavo6.exe");
    {
        AssocChangeListener listener;
        ASSERT_TRUE(listener.Registered());
        RestoreFileAssociations();
        EXPECT_EQ(1, listener.ChangesBeforeSentinel());
    }
}
