// When an item of the file system is gone, when work on it is finished
// although nothing was done, and when it waits: one rule for the
// installation, its undo and the uninstall.
//
// A failed call does not tell by its error code alone. "Not found" comes
// for a name that is missing and just as well for every name on a drive
// that is not there now (Windows says so for an unmapped letter too, and
// Wine always), or below a link or mount folder whose target has gone
// away: what lies there may come back with the drive. So an item is gone
// only when its name is not found and the folder that would hold it can be
// reached. A name that can never name a file (a device such as NUL or
// COM1, a character that no name may hold) is decided by the name: nothing
// was ever made there. Everything else waits: a file held open, a drive or
// folder that is missing, a right that is lacking.
#pragma once
#include <windows.h>
#include "framework/String.h"

// The item is there but another program holds it for now: opened without
// the sharing asked for, locked, mapped into memory, or denied while it
// runs or waits for its deletion. It may be free later, or at the restart.
inline bool IsInUseError(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_ACCESS_DENIED ||
           dwError == ERROR_USER_MAPPED_FILE;
}

// True when the path can never name a file or folder, by its name alone: a
// component (not the drive) is a device name (PathNamesDevice, common/
// Paths.h: NUL, CON, COM1, "nul.txt", ...; the full-path call turns
// C:\Apps\NUL into \\.\NUL), or holds a character that no name may hold
// (a control character, < > " | ? *). Nothing was ever made under such a
// name, so there is nothing to undo or remove there.
bool NamesNoFile(const char* pszPath);

// What an item is, after a call on it failed.
enum class ItemState {
    // Its name is not found, and the folder that would hold it can be
    // reached (or a file stands where a folder above it would be): nothing
    // bears the name. Work on it is done.
    Gone,
    // Its name can never name a file (NamesNoFile, or the system refuses
    // the name in a folder that is there): nothing was ever made there.
    // Work on it is finished, and logged as such.
    NeverAFile,
    // Its drive, or a folder above it, is not there or cannot be reached
    // (a drive that was removed, a link or mount folder whose target has
    // gone away): it may come back. Work on it waits.
    Missing,
    // It is there, or may be (held open, access denied, another cause):
    // work on it waits, for the reason of the failure.
    There,
};

// The folder that StateAfterFailure last found there and reachable, kept
// by a caller that asks about many items of few folders (an undo walks
// through a run's files, most of them in one folder, many not made yet when
// the run was stopped), so that it is not looked at again for each.
class CReachedFolder {
public:
    bool Is(const char* pszFolder) const { return !m_strFolder.IsEmpty() && EqualsNoCase(m_strFolder, pszFolder); }
    void Set(const char* pszFolder) { m_strFolder = pszFolder; }

private:
    CString m_strFolder;
};

// What the item at the path is, after a call on it failed with dwError
// (GetLastError of that call). A name that NamesNoFile refuses is
// NeverAFile whatever the error. "Not found" is looked into: the folders
// above the path are looked at from the nearest up, and the item is Gone
// when the nearest that is there can be reached (a folder of the way that
// is missing there is really missing, not a link that leads nowhere), else
// Missing; *pstrMissing (when given) then gets the drive or folder that is
// not there. Any other error: There. With pReached, a folder that holds the
// item directly and was found reachable before is not looked at again, and
// the one found now is kept there.
ItemState StateAfterFailure(const char* pszPath, DWORD dwError, CString* pstrMissing = nullptr,
                            CReachedFolder* pReached = nullptr);

// Logs that the item may be there still because the drive or folder of
// its way (from StateAfterFailure) is not there.
void DiagMissing(const char* pszItem, const char* pszMissing);

// True for the states in which work on the item is done (Gone,
// NeverAFile): an undo step that finds its item so is finished, a removal
// has nothing left to remove.
inline bool IsDone(ItemState state)
{
    return state == ItemState::Gone || state == ItemState::NeverAFile;
}

// What became of an item whose deletion the system accepted (its delete
// disposition was set through a handle, and that handle is closed).
enum class DeletionResult {
    // Its name is not found any more.
    Gone,
    // Its name stays while another program holds it open (with delete
    // sharing: a virus scanner, a viewer): the system removes it when the
    // last handle closes, at the latest at the restart.
    Pending,
    // Its name stays and nobody holds it: the system accepted the
    // deletion and did not carry it out (the right to delete it is
    // lacking, where the system finds that out only then).
    NotCarriedOut,
};

// Looks for the name after its deletion was accepted: a name is gone when
// the system no longer finds it, not when a call said yes. (The folder
// that holds it was reached for the deletion: not found is gone.)
DeletionResult LookAfterDeletion(const char* pszPath);

// The same for a deletion made in a folder that has been listed since
// (the deletions made through one folder's handle are looked after
// together, in one listing): a name that its folder no longer lists is
// gone, as one that the system no longer finds, for the system finds a
// name among its folder's entries. A name whose deletion waits for
// another program's handle, or was not carried out, is still listed. One
// listing serves all the folder's deletions, where a look for a name that
// is missing costs Wine a reading of the whole folder (to match another
// letter case) for each. bListed: the listing holds the name, or the
// folder could not be listed; the name is then looked for itself.
DeletionResult LookAfterDeletion(const char* pszPath, bool bListed);
