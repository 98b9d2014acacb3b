#include "uninstall/RegCleanup.h"

#include <shlobj.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Removal.h"
#include "win/RegKey.h"

namespace {

// The file name extensions whose association the product may have taken:
// in the per-user choices (kFileExtsKey), or, when that key is missing, in
// the classes root itself.
const char* const kImageTypes[] = {
    ".bmp", ".dib", ".gif", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".cmp", ".tga", ".wpg",
};

// True when root\path is there.
bool KeyExists(HKEY root, const char* pszPath)
{
    win::RegKey key;
    return key.Open(root, pszPath, KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

// One key deletion of the clean-up, of root\path when it is there: the
// removal operation that the test build can fail.
template <typename Delete>
void DeleteKey(HKEY root, const char* pszPath, Delete deleteKey)
{
    if (!KeyExists(root, pszPath))
        return;
    REMOVAL_FAULT_POINT();
    deleteKey();
}

// True when root\path is there and has no subkeys (so nothing else keeps
// it).
bool KeyThereWithoutSubkeys(HKEY root, const char* pszPath)
{
    win::RegKey key;
    char name[win::kRegNameSize];
    return key.Open(root, pszPath, KEY_ENUMERATE_SUB_KEYS) == ERROR_SUCCESS && !win::EnumSubkey(key, 0, name);
}

// Adds the key's name, after the name of its root, as a line of *pLeft.
void NoteLeft(const char* pszRoot, const char* pszPath, CString* pLeft)
{
    *pLeft += pszRoot;
    *pLeft += '\\';
    *pLeft += pszPath;
    *pLeft += '\n';
}

// The settings key with everything beneath it, then the maker key when
// nothing else is in it; what stays of them is noted under the root's name.
void RemoveProductKeysUnder(HKEY hRoot, const char* pszRoot, CString* pLeft)
{
    DeleteKey(hRoot, kVendorKey, [&] {
        win::DeleteRegTree(hRoot, kVendorKey);
    });
    if (KeyExists(hRoot, kVendorKey)) {
        NoteLeft(pszRoot, kVendorKey, pLeft);
        return;
    }
    DeleteKey(hRoot, kMakerKey, [&] {
        win::DeleteRegKeyIfNoSubkeys(hRoot, kMakerKey);
    });
    if (KeyThereWithoutSubkeys(hRoot, kMakerKey))
        NoteLeft(pszRoot, kMakerKey, pLeft);
}

// Deletes the one subkey of parent under HKEY_LOCAL_MACHINE with a single
// key deletion; false when it is still there.
bool DeleteSubkeyOf(const char* pszParent, const char* pszName)
{
    const CString path = CString(pszParent) + "\\" + pszName;
    DeleteKey(HKEY_LOCAL_MACHINE, path, [&] {
        win::RegKey parent;
        if (parent.Open(HKEY_LOCAL_MACHINE, pszParent, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            parent.DeleteSubkey(pszName);
    });
    return !KeyExists(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

CString RemoveProductKeys(bool bKeepUninstallEntry)
{
    CString left;
    RemoveProductKeysUnder(HKEY_LOCAL_MACHINE, kMachineRootName, &left);
    RemoveProductKeysUnder(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", &left);

    // Every profile loaded now, and the default profile.
    win::ForEachUserHive([&left](win::RegKey& hive) { RemoveProductKeysUnder(hive, "HKEY_USERS\\(a profile)", &left); });

    DeleteKey(HKEY_CLASSES_ROOT, kDocumentType, [&] {
        win::DeleteRegTree(HKEY_CLASSES_ROOT, kDocumentType);
    });
    if (KeyExists(HKEY_CLASSES_ROOT, kDocumentType))
        NoteLeft("HKEY_CLASSES_ROOT", kDocumentType, &left);
    if (!DeleteSubkeyOf(kAppPathsParent, kProductExe))
        NoteLeft(kMachineRootName, CString(kAppPathsParent) + "\\" + kProductExe, &left);
    if (!bKeepUninstallEntry && !RemoveUninstallEntry())
        NoteLeft(kMachineRootName, CString(kUninstallParent) + "\\" + kProductName, &left);
    if (!left.IsEmpty())
        left.Truncate(left.GetLength() - 1);
    return left;
}

bool RemoveUninstallEntry()
{
    return DeleteSubkeyOf(kUninstallParent, kProductName);
}

CString RestoreFileAssociations(DWORD* pdwError)
{
    // Which key holds the associations is told by what is there, not by
    // what may be written: a per-user key that cannot be written is no
    // reason to change the machine's classes instead.
    win::RegKey types;
    const char* valueName = kApplicationValue;
    CString typesPath = CString("HKEY_CURRENT_USER\\") + kFileExtsKey + "\\";
    if (types.Open(HKEY_CURRENT_USER, kFileExtsKey, KEY_ENUMERATE_SUB_KEYS) != ERROR_SUCCESS) {
        if (types.Open(HKEY_CLASSES_ROOT, nullptr, KEY_ENUMERATE_SUB_KEYS) != ERROR_SUCCESS)
            return CString();
        valueName = nullptr;   // the extension key's default value
        typesPath = "HKEY_CLASSES_ROOT\\";
    }

    CString left;
    bool changed = false;
    for (const char* type : kImageTypes) {
        win::RegKey typeKey;
        if (typeKey.Open(types, type, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            continue;
        char value[win::kRegValueSize + 1];   // one more for a sure terminator
        if (typeKey.QueryString(valueName, value) != ERROR_SUCCESS || !strstr(value, kProductExe))
            continue;
        // Empty when missing or too long: the value then goes.
        char previous[win::kRegValueSize + 1];
        typeKey.QueryString(kPreviousAppValue, previous);
        typeKey.Close();
        // The product's type: it must be given back, or it names a program
        // that is no more.
        LONG rc = typeKey.Open(types, type, KEY_QUERY_VALUE | KEY_SET_VALUE);
        if (rc == ERROR_SUCCESS)
            rc = previous[0] ? typeKey.SetString(valueName, previous) : typeKey.DeleteValue(valueName);
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;
        if (rc == ERROR_SUCCESS) {
            // What it had before is back; the note of it may stay.
            const LONG note = typeKey.DeleteValue(kPreviousAppValue);
            if (note != ERROR_SUCCESS && note != ERROR_FILE_NOT_FOUND)
                DiagFailure("deleting the note of the earlier application of", typesPath + type,
                            static_cast<DWORD>(note));
            changed = true;
            continue;
        }
        DiagFailure("giving the file type back to its earlier application", typesPath + type,
                    static_cast<DWORD>(rc));
        left += typesPath + type;
        left += '\n';
        if (pdwError)
            *pdwError = static_cast<DWORD>(rc);
    }
    if (changed)
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (!left.IsEmpty())
        left.Truncate(left.GetLength() - 1);
    return left;
}
