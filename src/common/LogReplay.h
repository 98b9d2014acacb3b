// The removal side of the install logs: what a log records is deleted
// again. Used by the uninstall run, and by the installation run before it
// installs over an earlier installation.
//
// An install log lies in the product folder, which people with fewer rights
// than the uninstaller may be able to write. So removal stays within what
// the installation made: a file or "Make Dir: " record whose name is not
// relative to the product folder (a drive, a root or network path, a ".."
// component) removes nothing, nothing is deleted or removed through a
// folder that is a reparse point (a junction or symbolic link may lead
// anywhere), and a "Shell Link: " record deletes only a ".lnk" file. Every
// removal goes through common/Removal.h: the item is opened without
// following a link, checked through its handle and deleted through it, so
// that a link put in place between the check and the removal leads nowhere.
// Links are looked for from a base on (CRemovalBase): the product folder's
// items from the folder on (it must be no link itself), a shortcut or group
// below the deepest shell folder that holds it (the current user's or all
// users' Programs, Desktop or Startup folder, which may themselves be links
// that the machine made), and any other such path from its drive's root. And
// a copy record removes only what the installation placed, when it kept
// the list of those files (common/PlacedList.h): its name or pattern
// also finds the files that the user made in the product's folders.
#pragma once
#include <windows.h>
#include "common/FileErrors.h"
#include "common/NameSet.h"
#include "common/Removal.h"

class CPlacedList;

// Two passes over the log: first every "Shell Link: " record's file is
// deleted (only when its name ends in ".lnk"), then for every "Made Dir: "
// record the folder is removed and, while that succeeds, each parent in
// turn up to the shell folder that holds it. A record whose path passes
// through a reparse point below that folder is skipped, and a reparse point
// is never removed, neither as the record's folder nor in the climb: the
// climb stops there. A log that cannot be opened does
// nothing. What cannot be removed is scheduled as CRemoval does.
void ReplayLinksAndFolders(const char* pszLogPath);

// Two passes over the log against the folder (which may end with a
// separator or not): first the file records are deleted by the
// removal-side split (a " | " remark cut off, of "source > target" only
// the target); with a single prefix only records of that kind, else all
// five kinds ("File Copy: ", "File Copy x64: ", "File Copy ind: ",
// "File Overwrite: ", "File Del: "). With the installation's list of
// placed files, a copy record ("File Copy: ", "File Copy x64: ",
// "File Copy ind: ") deletes only what is on it; "File Overwrite: " and
// "File Del: " name files that the product itself makes and delete what
// they find. Then every "Make Dir: " record's folder is removed when it is
// empty, deepest first (whatever the log's order), that one folder only. What cannot be removed is
// scheduled as CRemoval does.
void ReplayFileRecords(const char* pszLogPath, const char* pszFolder, const char* pszSinglePrefix,
                       const CPlacedList* pPlaced = nullptr);

// Deletes every file that the pattern (a name or wildcard pattern, with an
// optional relative subfolder part before its last backslash or slash)
// finds in the folder (which may end with a separator, or be empty),
// clearing the read-only and hidden attributes first. Entries that are
// folders only lose those attributes; with "*.*" that includes the entries
// "." and "..". A file that cannot be deleted is scheduled for deletion at
// the next restart. Nothing happens when the pattern is not relative to
// the folder, when its subfolder part passes through a reparse point, or
// when the search path does not fit in MAX_PATH; an entry whose path does
// not fit is skipped. The folder searched is opened once (CRemovalFolder)
// and must be reached through no reparse point, or nothing happens; its
// files are deleted through its handle. An entry that is itself a reparse
// point is deleted as a link (its target's attributes are not touched);
// where the system follows such a link at its end (Wine, for a link to a
// file) it stays.
void DeleteMatchingFiles(const char* pszPattern, const char* pszFolder);

// What a replay removes, handed to the caller one item at a time: the
// uninstall deletes each at once, an installation over an earlier one keeps
// them aside in its transaction until it commits.
class CReplayVisitor {
public:
    // An entry that a file record's name or pattern found (files, and also
    // folders, "." and ".." of a pattern such as "*.*"), with its
    // attributes, whether it is itself a reparse point (a link), and the
    // folder the search found it in, open for the removal of its entries
    // (the entry's name there is the path's last part).
    virtual void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint, CRemovalFolder& folder) = 0;
    // The file of a "Shell Link: " record (a ".lnk" file) whose folder is
    // reached through no reparse point.
    virtual void Link(const char* pszPath) = 0;
    // The folder of a "Made Dir: " record, reached through no reparse point
    // and none itself: removed with its empty parents.
    virtual void GroupFolder(const char* pszFolder) = 0;
    // The folder of a "Make Dir: " record inside the product folder (the
    // folder replayed against): removed when empty, that one folder only.
    virtual void RecordFolder(const char* pszFolder, const char* pszProductFolder) = 0;
    // True when Entry may be given a file record's plain name as the record
    // spells it (letter case included), which costs one lookup where the
    // folder's name of the entry costs a search: a visitor that only
    // deletes. One that renames, and must put the name back as it was,
    // gets the folder's own spelling.
    virtual bool TakesNamesAsRecorded() const { return false; }
    // An item of a record that is there but cannot be reached for its
    // removal (a folder or shortcut reached through a link, a folder whose
    // way cannot be checked): it stays, for the reason dwError.
    virtual void Unreachable(const char* pszPath, DWORD dwError)
    {
        (void)pszPath;
        (void)dwError;
    }
    // True for a visitor that only counts what a removal will meet, before
    // the removal: the replay logs nothing for it (what it would log, the
    // removal that follows logs).
    virtual bool OnlyCounts() const { return false; }

protected:
    ~CReplayVisitor() = default;
};

// True when the path (pszChecked: an item, or the folder that holds it) is
// not found and its drive or a folder of its way is not there: the item
// (pszItem) may come back with it. It is then logged (unless the visitor
// only counts) and handed to the visitor as unreachable
// (ERROR_PATH_NOT_FOUND).
bool LeftWhereMissing(const char* pszChecked, const char* pszItem, CReplayVisitor& visitor);

// The entries that DeleteMatchingFiles would delete, with the same guards.
void ForEachMatchingEntry(const char* pszPattern, const char* pszFolder, CReplayVisitor& visitor);
// The first pass of ReplayLinksAndFolders ("Shell Link: " records of ".lnk"
// files), then its second ("Made Dir: " records).
void VisitLinksAndFolders(const char* pszLogPath, CReplayVisitor& visitor);
// The first pass of ReplayFileRecords: the entries of the file records,
// those of copy records only when they are on the list (when one is given).
void VisitFileRecords(const char* pszLogPath, const char* pszFolder, const char* pszSinglePrefix,
                      CReplayVisitor& visitor, const CPlacedList* pPlaced = nullptr);
// The second pass of ReplayFileRecords: the "Make Dir: " folders deepest
// first (in log order within one depth), those that are relative to the folder (whether a link leads to
// one is checked as it is removed).
void VisitRecordFolders(const char* pszLogPath, const char* pszFolder, CReplayVisitor& visitor);

// A window that shows an uninstall while it goes, told on the removal's own
// thread (the window's), so that it can show the share of the work done,
// name the item, and answer its messages.
class CRemovalObserver {
public:
    // The work to come, before anything is removed: that many items, each
    // of which OnItemDone reports once. 0 when they could not be counted:
    // the window then shows that the removal goes on, not how far.
    virtual void OnRemovalBegins(ULONGLONG ullItems) = 0;
    // One item more is done (removed, scheduled, kept or left); pszItem
    // names it, or is null for a step that has no path of its own.
    virtual void OnItemDone(const char* pszItem) = 0;
    // A step that may take seconds begins (a wait for a process, or for
    // an item that another program holds): what is done so far is shown
    // now, and pszItem named (null: the name shown stays).
    virtual void OnLongStep(const char* pszItem) = 0;
    // Called again and again while such a step waits: the window answers
    // its messages.
    virtual void WhileWaiting() = 0;
    // The removal has ended: whatever stays, there is nothing more to do.
    virtual void OnRemovalEnds() = 0;

protected:
    ~CRemovalObserver() = default;
};

// The uninstall's removals: each item at once, through common/Removal.h.
// An item counts as removed only when its name is gone (common/
// FileErrors.h): a file that another program holds open with delete
// sharing stays until that program closes it, and is left to the restart
// as a file in use is; one whose deletion the system accepted and did not
// carry out is left. A record's item that is not found is gone only when
// the folder that would hold it can be reached: one whose drive or folder
// is not there is left (it may come back), and one whose name can never
// name a file (a device name) has nothing to remove, which is logged.
// A file that cannot be deleted because it is in use or access is denied
// is scheduled for deletion at the next restart, when its folder is reached
// through no reparse point (the restart deletes by path); so is a folder
// that cannot be removed when nothing is left in it but what is scheduled
// already (its files go first at the restart, then the folder). A folder
// that keeps something else (a file the user made) stays, kept by rule. An
// item that stays otherwise (reached through a link, or its way cannot be
// checked; denied for good; in use where the restart cannot reach it or
// the restart list does not take it) is left: noted, so that the run can
// tell what remains.
//
// The files that Entry deletes through one folder's handle are looked
// after together, when the replay leaves that folder (it opens another, or
// ends) or the removal ends: the folder is listed once, and only a name
// that it still lists is looked at by itself (see LookAfterDeletion); for
// a few names, each is looked at by itself. So their "removed" lines come
// then, in the order of their deletions.
class CRemoval : public CReplayVisitor, private CRemovalFolder::Watcher {
public:
    CRemoval() = default;
    ~CRemoval();
    CRemoval(const CRemoval&) = delete;
    CRemoval& operator=(const CRemoval&) = delete;

    // A file is deleted through the folder's handle (its read-only and
    // hidden attributes cleared first, unless it is a link); a folder only
    // loses those attributes.
    void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint, CRemovalFolder& folder) override;
    // A shortcut, below the shell folder that holds it.
    void Link(const char* pszPath) override;
    // A group folder and its parents up to the shell folder that holds it.
    void GroupFolder(const char* pszFolder) override;
    void RecordFolder(const char* pszFolder, const char* pszProductFolder) override;

    // Deletes one file or link by its full path, reached from the base
    // through no link; a missing file is no failure, one that stays is
    // scheduled for the restart as Failed says.
    void RemoveFile(const char* pszPath, const CRemovalBase& base);
    // An item whose deletion the system accepted (through common/
    // Removal.h): removed when its name is gone; left to the restart while
    // another program holds it open; left when the deletion was not
    // carried out (when bOwn: an item that the run set out to remove, not
    // a parent that a climb tries). True when it is removed or scheduled.
    bool Deleted(const char* pszPath, bool bOwn = true);
    // Removes one folder reached from the base through no link; true when
    // it is gone or scheduled. A folder that stays because it is not empty
    // is kept (it holds what is not the product's, or what is left and
    // noted already); one that stays for another reason is left, unless
    // bOwn is false (a parent that the climb above a group tries).
    bool RemoveFolder(const char* pszFolder, const CRemovalBase& base, bool bOwn = true);
    void Unreachable(const char* pszPath, DWORD dwError) override;
    // Something else that the run set out to remove stays (a registry key,
    // an operation on the restart list that could not be cancelled): noted
    // with the reason, as a file that is left.
    void LeftOver(const char* pszItem, DWORD dwError);
    // True when something was scheduled for the restart.
    bool RestartNeeded() const { return m_bRestartNeeded; }
    // True when this removal deleted the file at the path (as it was given),
    // or it is left to the restart (by this removal, or before it).
    bool WasRemovedOrScheduled(const char* pszPath) const
    {
        return m_removed.Contains(pszPath) || m_scheduled.Contains(pszPath);
    }
    // A deletion of the path that waits for the restart already (made
    // before this removal): a folder that holds nothing else goes at the
    // restart after it.
    void NoteScheduled(const char* pszPath) { m_scheduled.Add(pszPath); }
    // True when something that the removal set out to remove stays.
    // (An item that stayed once and was removed or scheduled later, by
    // another record or a default name, is no longer left.)
    bool AnythingLeft() const;
    // What stays, one path a line: the first few, then how many more.
    CString LeftNames() const;
    bool TakesNamesAsRecorded() const override { return true; }
    // For the tests, which run a removal each way and compare: each
    // deletion of Entry looked after at once, by its name, as the run's
    // own deletions are; or the folder listed for any number of deletions
    // made in it, where few are looked for by their names.
    void LookAfterEachAtOnce() { m_bEachAtOnce = true; }
    void ListForEveryDeletion() { m_nListedFrom = 1; }

private:
    // Looks after the deletions made through the folder, before it closes.
    void BeforeClose(CRemovalFolder& folder) override;
    // Looks after the deletions waiting in m_strDeleted, through the
    // folder they were made in (listed once), in their order.
    void LookAfterDeletions(CRemovalFolder& folder);
    // What became of the item whose deletion the system accepted, as
    // Deleted says.
    bool AfterDeletion(const char* pszPath, DeletionResult result, bool bOwn);
    // A file that could not be deleted, with the reason: noted, and
    // scheduled for the restart when it is in use or access was denied and
    // its folder is reached from the base through no reparse point (no
    // base: its folder's handle was checked).
    void Failed(const char* pszPath, DWORD dwError, const CRemovalBase* pBase);
    // True when the failure of a call on the item settles it: it is gone,
    // or can never name a file (logged), or its drive or folder is not
    // there (logged, and the item left). False: it is there.
    bool Settled(const char* pszPath, DWORD dwError);
    // Schedules the path's deletion at the restart; false when the restart
    // list did not take it (the item is then left).
    bool Schedule(const char* pszPath);
    bool OnlyScheduledIn(const char* pszFolder) const;
    // An item that stays, with the reason: logged, and noted once.
    void Left(const char* pszPath, DWORD dwError);

    CNameSet m_scheduled;
    CNameSet m_removed;
    bool m_bRestartNeeded = false;
    // Calls visit(name) for each item that stayed and is still neither
    // removed nor scheduled.
    template <typename Visit>
    void ForEachStillLeft(Visit visit) const;

    CNameSet m_left;
    // The items that stayed, one a line, in their order.
    CString m_strLeft;

    // The files deleted through the folder watched (null: none), whose
    // names are yet to be looked after: their paths one a line in the order
    // of their deletions, and their names in the folder.
    CRemovalFolder* m_pDeletedIn = nullptr;
    CString m_strDeleted;
    CNameSet m_deletedNames;
    bool m_bEachAtOnce = false;
    // How many names must wait for the folder to be listed: a listing costs
    // Wine as much as 5 (a folder of a thousand files) to 16 (a few files)
    // looks for a missing name.
    int m_nListedFrom = 16;
};

// Removes the group folder and, while that succeeds, each parent in turn;
// the climb ends below the shell folder that holds the group (or the
// drive's root) and at a reparse point: a group, or a folder above it, that
// a user has made a link is the user's. Nothing happens to a folder that is
// itself a reparse point or is reached through one below the shell folder.
void RemoveEmptyFolderAndParents(const char* pszFolder);
