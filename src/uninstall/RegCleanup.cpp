#include "uninstall/RegCleanup.h"

#include <shlobj.h>
#include <string.h>

#include "install/InstallNames.h"
#include "win/RegKey.h"

namespace {

// The product's document type under HKEY_CLASSES_ROOT.
const char kDocumentType[] = "PV6.Document";

// File associations: the per-user choice of application for each file
// name extension, or, when that key is missing, the classes root itself.
const char kFileExtsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
const char kApplicationValue[] = "Application";
const char kPreviousAppValue[] = "PictavoOld";
const char* const kImageTypes[] = {
    ".bmp", ".dib", ".gif", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".cmp", ".tga", ".wpg",
};

// The settings key and the maker key of one hive.
void RemoveProductKeysUnder(HKEY hRoot)
{
    win::DeleteRegTree(hRoot, kVendorKey);
    win::DeleteRegKeyIfNoSubkeys(hRoot, kMakerKey);
}

// Deletes the one subkey of parent with a single key deletion.
void DeleteSubkeyOf(const char* pszParent, const char* pszName)
{
    win::RegKey parent;
    if (parent.Open(HKEY_LOCAL_MACHINE, pszParent, KEY_ALL_ACCESS) == ERROR_SUCCESS)
        parent.DeleteSubkey(pszName);
}

}  // namespace

void RemoveProductKeys(bool bKeepUninstallEntry)
{
    win::DeleteRegTree(HKEY_LOCAL_MACHINE, kVendorKey);
    win::DeleteRegTree(HKEY_CURRENT_USER, kVendorKey);
    win::DeleteRegKeyIfNoSubkeys(HKEY_LOCAL_MACHINE, kMakerKey);
    win::DeleteRegKeyIfNoSubkeys(HKEY_CURRENT_USER, kMakerKey);

    // Every profile loaded now, and the default profile.
    win::ForEachUserHive([](win::RegKey& hive) { RemoveProductKeysUnder(hive); });

    win::DeleteRegTree(HKEY_CLASSES_ROOT, kDocumentType);
    if (!bKeepUninstallEntry)
        DeleteSubkeyOf(kUninstallParent, kProductName);
    DeleteSubkeyOf(kAppPathsParent, kProductExe);
}

void RestoreFileAssociations()
{
    win::RegKey types;
    const char* valueName = kApplicationValue;
    if (types.Open(HKEY_CURRENT_USER, kFileExtsKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        if (types.Open(HKEY_CLASSES_ROOT, nullptr, KEY_ALL_ACCESS) != ERROR_SUCCESS)
            return;
        valueName = nullptr;   // the extension key's default value
    }

    bool changed = false;
    for (const char* type : kImageTypes) {
        win::RegKey typeKey;
        if (typeKey.Open(types, type, KEY_ALL_ACCESS) != ERROR_SUCCESS)
            continue;
        char value[win::kRegValueSize + 1];   // one more for a sure terminator
        if (typeKey.QueryString(valueName, value) != ERROR_SUCCESS || !strstr(value, kProductExe))
            continue;
        // Empty when missing or too long: the value then goes.
        char previous[win::kRegValueSize + 1];
        typeKey.QueryString(kPreviousAppValue, previous);
        if (previous[0])
            typeKey.SetString(valueName, previous);
        else
            typeKey.DeleteValue(valueName);
        typeKey.DeleteValue(kPreviousAppValue);
        changed = true;
    }
    if (changed)
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
