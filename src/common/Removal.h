// Removal that cannot be steered: what the uninstall (and the replay of an
// earlier installation) removes is opened without following a link at its
// end, checked through that handle to be what the record names, reached
// without passing through a link (a junction or symbolic link put in place
// after the installation would lead anywhere), and removed through the same
// handle (its delete disposition), so that a link swapped in between the
// check and the removal is never followed. Links are looked for below a
// base (CRemovalBase): the product's folder, the shell folder of a
// shortcut; what leads there is the machine's own layout.
#pragma once
#include <windows.h>
#include "framework/String.h"

class CNameSet;

// The uninstall's removal operations (deletions, moves, folder removals,
// key deletions, scheduling at the restart) pass this point once they have
// found their item, just before they act on it. Only the test build
// compiles them with SETUP_TEST_FAULTS, where the point can fail the n-th
// operation or end the process before it (tests/uninstall/RemovalFaults.h);
// in the shipped program it is nothing. A deletion passes
// REMOVAL_DELETION_POINT instead, where the test build can also have the
// system accept the deletion and not carry it out, as a system does when
// it finds out only afterwards that the right to delete is lacking.
#ifdef SETUP_TEST_FAULTS
// What the point does with the operation: act, fail it (with the error of
// the plan set as the last error) or, for a deletion, report it done
// without acting.
enum class RemovalFault { kNone, kFail, kAcceptOnly };
RemovalFault RemovalOperationFault(bool bDeletion);
#define REMOVAL_FAULT_POINT(failed)                                         \
    do {                                                                    \
        if (RemovalOperationFault(false) == RemovalFault::kFail)            \
            return failed;                                                  \
    } while (0)
#define REMOVAL_DELETION_POINT()                                            \
    do {                                                                    \
        const RemovalFault fault = RemovalOperationFault(true);            \
        if (fault != RemovalFault::kNone)                                   \
            return fault == RemovalFault::kAcceptOnly;                      \
    } while (0)
#else
#define REMOVAL_FAULT_POINT(failed) \
    do {                            \
    } while (0)
#define REMOVAL_DELETION_POINT() \
    do {                         \
    } while (0)
#endif

// Where the check for links begins. What leads to this folder (and the
// folder itself) is the machine's layout, which the system or the user
// chose: a moved or redirected profile, a junction in place of a Windows
// folder, a subst or network drive, Wine's links to the Unix home. Below
// it the product's items must be reached through no link. Opened once,
// to read the path that the system gives the folder.
class CRemovalBase {
public:
    // Below a folder that the machine chose, which may itself be a link: a
    // shell folder that holds shortcuts and groups.
    static CRemovalBase Below(const char* pszFolder);
    // The folder of an item of the product and everything in it: only the
    // way to it is taken as it is; the folder itself must be no link.
    static CRemovalBase Within(const char* pszFolder);

    // True when the path lies below the base (by its text, the base's
    // spelling or its long names); the base itself is not below it.
    bool IsBelow(const char* pszPath) const;
    // True when the path is the base's own (by its text).
    bool IsBase(const char* pszPath) const;
    // True when the object open as h is the one the path names, reached
    // from the base through no link: the path that the system gives the
    // object is the base's own path with the rest of pszPath below it. The
    // final paths are compared where the system gives them for both, else
    // the names that the opened objects keep; never one kind with the other.
    bool Reached(HANDLE h, const char* pszPath) const;

private:
    explicit CRemovalBase(const char* pszTrusted);
    // The rest of the full path below the base (after its separator; empty
    // for the base's own path), or null when it does not lie there.
    const char* Rest(const CString& fullPath) const;

    // The names of the base folder as the system gives them: its own path
    // with its volume's device name (the final path), and the name that
    // the opened object keeps; each empty when it could not be read
    // (nothing is then reached from it by that kind of name).
    struct Names {
        void Read(const CString& full);
        WCHAR path[MAX_PATH + 64] = {};
        size_t pathLength = 0;
        WCHAR own[MAX_PATH + 64] = {};
        size_t ownLength = 0;
    };
    bool ReachedFrom(const Names& base, HANDLE h, const char* pszPath) const;

    // The folder as a full path and with its long names, each without a
    // trailing separator (a drive's root keeps its own).
    CString m_strFull, m_strLong;
    // Its names as they were read when the base was made.
    Names m_names;
};

// True when the path lies below the folder, by their texts as full paths
// (as they are spelled or with their long names); the folder itself does
// not lie below itself.
bool LiesBelow(const char* pszPath, const char* pszFolder);

// Deletes the file at the full path: only a file (not a folder) reached
// from the base through no link; a read-only or hidden one loses those
// attributes first. A link itself at the path is deleted as the link.
// True when the system accepted the deletion: the name may still stay
// (held open by another program, or the deletion not carried out), which
// LookAfterDeletion (common/FileErrors.h) tells. False when nothing was
// deleted (missing, a folder, reached through a link, in use, no access);
// GetLastError says why.
bool DeleteFileUnsteered(const char* pszPath, const CRemovalBase& base);

// Moves the file at the full path onto the new full path (on the same
// volume; no file may be there), on the terms of DeleteFileUnsteered and
// through the same handle: a running program's file can be moved where it
// cannot be deleted. False when it stays; GetLastError says why.
bool MoveFileUnsteered(const char* pszPath, const CRemovalBase& base, const char* pszNewPath);

// Opens the folder at the full path for its removal (delete access, every
// kind of sharing), when it is a folder reached from the base through no
// link and none itself; INVALID_HANDLE_VALUE otherwise (GetLastError says
// why: a sharing violation while another program holds it without delete
// sharing). Held open, it keeps others from opening it without that.
HANDLE OpenFolderForRemoval(const char* pszPath, const CRemovalBase& base);

// Removes the empty folder at the full path, on the same terms: true when
// the system accepted the removal (the name may stay, as for a file).
// False when it stays (not empty, missing, reached through a link, no
// access).
bool RemoveFolderUnsteered(const char* pszPath, const CRemovalBase& base);

// A folder opened for the removal of its entries: held open, and checked
// once to be reached from the base through no link and to be none itself.
// Its entries are then opened through the folder's handle, never by their
// full path, so that no link swapped in for the folder or above it
// afterwards is followed.
class CRemovalFolder {
public:
    // Told once before the folder held is closed (another is opened in its
    // place, or the object ends), while its handle is still open: what was
    // done through it can then be looked at in one listing of the folder.
    class Watcher {
    public:
        virtual void BeforeClose(CRemovalFolder& folder) = 0;

    protected:
        ~Watcher() = default;
    };

    // Opens and checks the folder; IsOpen says whether that succeeded.
    CRemovalFolder(const char* pszFolder, const CRemovalBase& base);
    CRemovalFolder() = default;
    ~CRemovalFolder();
    // Closes the folder held, then opens and checks this one: true when
    // that succeeded.
    bool Open(const char* pszFolder, const CRemovalBase& base);
    void Close();
    CRemovalFolder(const CRemovalFolder&) = delete;
    CRemovalFolder& operator=(const CRemovalFolder&) = delete;
    bool IsOpen() const { return m_hFolder != INVALID_HANDLE_VALUE; }

    // Deletes the entry of that name (no folder part) as a file, as
    // DeleteFileUnsteered does (true: the deletion was accepted); an entry
    // that is itself a link is deleted as
    // the link. The attributes are those that the folder's search read. An
    // entry that the open led elsewhere (Wine follows a link to a file even
    // when told not to) is left: false, with ERROR_CANT_RESOLVE_FILENAME.
    bool DeleteEntry(const char* pszName, DWORD dwAttributes);

    // The watcher told before the folder held is closed (null: none). It
    // is told once and forgotten then.
    void Watch(Watcher* pWatcher) { m_pWatcher = pWatcher; }

    // Lists the folder through its handle, from its first entry on, and
    // sets listed[i] for each name of the set (i: its Index there; each
    // put there as ListingKey gives it) that the folder lists now, by its
    // long or its short name; for a listed name beyond ASCII it sets
    // beyondAscii[its length in wide characters] instead (the array holds
    // kMaxListedName + 1). False when the folder could not be listed
    // whole: the listing then says nothing.
    bool MarkListed(const CNameSet& names, bool* listed, bool* beyondAscii);
    // The key of a plain ASCII name as MarkListed looks for it: its ASCII
    // letters in upper case. Empty for a name beyond ASCII, which the
    // listing cannot rule out: how the file system matches such letters
    // (its own table of cases, a dotless i for an I) is not the code
    // page's; a listed name beyond ASCII might be an ASCII name of the
    // same length in another case, so that those are looked for as well.
    static CString ListingKey(const char* pszName);
    // The longest name the system lists (wide characters).
    static const size_t kMaxListedName = MAX_PATH;

private:
    // Reads the folder's own path through its handle; false when it
    // cannot be read.
    bool ReadOwnPath();
    // True when the entry open as hEntry is this folder's entry of that
    // name, by the names that the system keeps for the two.
    bool IsOwnEntry(HANDLE hEntry, const WCHAR* pszName, size_t nameLength);

    HANDLE m_hFolder = INVALID_HANDLE_VALUE;
    // The folder's own path with its volume, as its handle gives it, which
    // the path of an entry opened through it must continue.
    WCHAR m_path[MAX_PATH + 64] = {};
    size_t m_pathLength = 0;
    Watcher* m_pWatcher = nullptr;
};
