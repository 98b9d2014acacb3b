/*
 * Decides the program group's name: NormalizeGroupName turns slashes into backslashes and trims
 * the ends, and GroupNameRefusal rejects a device component, a name that yields no folder, or a
 * folder matching either Startup folder's last component. GroupToMake chains the two, falling back
 * to kDefaultGroupName and logging why.
 */
#include "install/GroupName.h"

#include <mbstring.h>
#include <windows.h>
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/Probes.h"

namespace {

// The lower-cased last component of a Startup folder path: the text after
// its last backslash, or the whole text. Empty for a missing value.
CString LastComponentLower(const CString& path)
{
    // ReverseFind gives -1 without a backslash, so Mid(0) keeps the whole text: "...\Start
    // Menu\Programs\Startup" gives "startup", and an empty value gives "".
    CString last = path.Mid(path.ReverseFind('\\') + 1);
    last.MakeLower();
    return last;
}

// The folder below the Programs folder that a normalised group name stands
// for, lower-cased, as GroupNameRefusal reads it; false when the name
// names no folder of its own there.
bool FolderAsSystemReadsIt(const CString& name, CString& folder)
{
    // Emptied first, so that a refusal, or a name of empty components alone, leaves no stale text.
    folder.Empty();
    PathComponent c;
    for (const char* p = name; ReadPathComponent(p, c, kBackslash);) {
        if (c.hasColon)
            return false;
        // An empty component, as between doubled backslashes, adds nothing, so "Tools\\Sub" gives
        // "tools\sub".
        if (c.length == 0)
            continue;
        if (c.kept == 0)
            return false;
        if (!folder.IsEmpty())
            folder += '\\';
        folder += CString(c.text, c.kept);
    }
    // Lower-cased so that the comparison with the lower-cased Startup names ignores case.
    folder.MakeLower();
    return true;
}

bool SameText(const CString& a, const CString& b)
{
    return _mbscmp(reinterpret_cast<const unsigned char*>(a.GetString()),
                   reinterpret_cast<const unsigned char*>(b.GetString())) == 0;
}

}  // namespace

CString NormalizeGroupName(const char* pszName)
{
    CString name(pszName);
    name.Replace('/', '\\');
    name.Trim(" \t\r\n\\");
    return name;
}

GroupRefusal GroupNameRefusal(const char* pszNormalizedName)
{
    if (PathNamesDevice(pszNormalizedName))
        return GroupRefusal::kNamesDevice;
    CString folder;
    // A name whose components are all empty yields an empty folder, which counts as misplaced.
    if (!FolderAsSystemReadsIt(pszNormalizedName, folder) || folder.IsEmpty())
        return GroupRefusal::kMisplaced;
    // Only the last component is compared, so a group named "Startup" is refused whatever the full
    // Startup paths are. An empty registry value gives "", which the non-empty folder never
    // equals.
    CString userStartup = LastComponentLower(ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, kStartupValue));
    CString commonStartup =
        LastComponentLower(ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, kCommonStartupValue));
    return SameText(folder, userStartup) || SameText(folder, commonStartup) ? GroupRefusal::kMisplaced
                                                                            : GroupRefusal::kNone;
}

const char* GroupRefusalReason(GroupRefusal refusal)
{
    switch (refusal) {
    case GroupRefusal::kNamesDevice:
        return "it names a device of the system (such as NUL, CON or COM1), which no folder can bear";
    case GroupRefusal::kMisplaced:
        return "it names no folder of its own below the Programs folder, or a Startup folder";
    default:
        return "";
    }
}

CString GroupToMake(const char* pszChosen)
{
    CString name = NormalizeGroupName(pszChosen);
    const GroupRefusal refusal = GroupNameRefusal(name);
    if (refusal == GroupRefusal::kNone)
        return name;
    // The log quotes the name as chosen, before it was normalised.
    Diag("the program group \"%s\" is refused (%s): the shortcuts go into the group \"%s\"", pszChosen,
         GroupRefusalReason(refusal), kDefaultGroupName);
    return CString(kDefaultGroupName);
}
