/*
 * Turns the disk-space count into the destination page's texts and into the check made before
 * installing. Both functions rebuild the engine's settings for the install type given and count
 * afresh. DescribeInstallSpace reports volume 0, the install folder's drive, and the first other
 * volume that does not fit. ConfirmInstallSpace asks only whether every volume fits; when one does
 * not, it names that drive and its figures in a warning box.
 */
#include "wizard/SpaceCheck.h"

#include "common/Diagnostics.h"
#include "install/DiskSpace.h"
#include "install/InstallRun.h"
#include "res/resource.h"
#include "wizard/SetupStateRun.h"
#include "wizard/SpaceWords.h"

namespace {

// The string-table entry filled with the texts.
CString Formatted(UINT nID, const char* a, const char* b = "", const char* c = "")
{
    CString format, text;
    format.LoadString(nID);
    // Unused texts come in as empty strings, so an entry with fewer placeholders than three still
    // formats.
    text.Format(format, a, b, c);
    return text;
}

}  // namespace

void DescribeInstallSpace(bool allUsers, CString& strNeeded, CString& strAvailable, CString& strElsewhere)
{
    // Cleared first, so a count that fails leaves all three lines empty rather than stale.
    strNeeded.Empty();
    strAvailable.Empty();
    strElsewhere.Empty();
    CSpaceCount space;
    if (!CountInstallSpace(space, SetupStateSettings(allUsers)))
        return;
    const VolumeSpace& install = space.Volume(0);
    CString needed, free;
    FormatNeededAndFree(install.needed, install.free, needed, free);
    strNeeded = Formatted(IDS_SPACE_NEEDED, needed);
    // Free space that could not be read gives a line naming the drive alone.
    strAvailable = install.freeKnown ? Formatted(IDS_SPACE_AVAILABLE, install.root, free)
                                     : Formatted(IDS_SPACE_NOT_KNOWN, install.root);
    // Starts at 1 because volume 0 is already described; the break keeps only the first short
    // drive.
    for (int i = 1; i < space.VolumeCount(); ++i) {
        const VolumeSpace& v = space.Volume(i);
        if (v.Fits())
            continue;
        FormatNeededAndFree(v.needed, v.free, needed, free);
        strElsewhere = Formatted(IDS_SPACE_SHORT_ELSEWHERE, v.root, needed, free);
        break;
    }
}

bool ConfirmInstallSpace(bool allUsers)
{
    SpaceShortfall shortfall;
    if (InstallSpaceSuffices(SetupStateSettings(allUsers), &shortfall))
        return true;
    // Logs that the user stays on the page, since the caller keeps it when this returns false.
    Diag("staying on the page");
    CString needed, free;
    FormatNeededAndFree(shortfall.needed, shortfall.free, needed, free);
    AfxMessageBox(Formatted(IDS_NOT_ENOUGH_SPACE, shortfall.root, needed, free),
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
}
