// File operations carried out at the next start of Windows.
//
// The two schedules ask the system's delayed file operations first
// (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT) and, when that fails, add
// a line to the section "rename" of WININIT.INI in the Windows folder.
// Either way requests are carried out in the order in which they were made,
// so a deletion scheduled before a rename onto the same path makes room
// for it.
#pragma once
#include "framework/String.h"

// The file is deleted at the next start of Windows. False when neither route
// took the request (GetLastError may say why).
bool ScheduleDeleteAtRestart(const char* pszPath);

// The existing file is moved onto the new path (replacing a file there) at
// the next start of Windows. False when neither route took the request
// (GetLastError may say why).
bool ScheduleRenameAtRestart(const char* pszExistingPath, const char* pszNewPath);

// The file that a rename waiting for the next start of Windows will move
// onto the path (the last such request, on either route), or an empty text
// when none will. The path is compared as a full path, without regard to
// letter case.
CString PendingRenameOnto(const char* pszNewPath);

// True when any rename (not a deletion) waits for the next start of
// Windows, on either route (the system's delayed operations or WININIT.INI):
// a quick test before asking PendingRenameOnto about many files.
bool AnyRenameAtRestartPending();

// Takes back a request made by ScheduleDeleteAtRestart (null new path) or
// ScheduleRenameAtRestart, on either route: the last matching request is
// removed and the others keep their order. Paths are compared as full
// paths, without regard to letter case. True when there is no such request
// any more (also when there was none); false when the list cannot be
// written.
bool CancelAtRestart(const char* pszExistingPath, const char* pszNewPath);

// The mark in front of the target of a rename that replaces a file, as the
// system's list marks it.
constexpr char kReplacingRenameMark = '!';

// Pending operations taken out of the restart list (TakePendingAtRestart),
// in the order in which they were to be carried out: each a source and a
// target (empty for a deletion; kReplacingRenameMark in front for a rename
// that replaces a file), and the route it was on.
class CRestartOpList {
public:
    int Count() const { return m_nCount; }
    // The operation at the index: false when there is none.
    bool Get(int nIndex, CString& source, CString& target, bool& bWininit) const;
    void Add(const char* pszSource, const char* pszTarget, bool bWininit);

private:
    // "W" or "S", the source and the target, each ending in a line feed
    // (no path holds one).
    CString m_strOps;
    int m_nCount = 0;
};

// What a caller of TakePendingAtRestart may say about the operations that
// concern its path, on each route, before the route's list is written back.
class CRestartOpFilter {
public:
    // True when the operation is taken: its source (full path) and its
    // target (empty for a deletion; full path, without the mark of a
    // replacing rename). Without a filter every such operation is taken.
    virtual bool Takes(const char* pszSource, const char* pszTarget) = 0;
    // The operations about to be taken from one route, before its list is
    // written back: false leaves that route as it is (and makes
    // TakePendingAtRestart return false). A caller records them here.
    virtual bool Taking(const CRestartOpList& ops) = 0;

protected:
    ~CRestartOpFilter() = default;
};

// The one operation on the restart list: takes out of it, on both routes
// (the system's PendingFileRenameOperations and the section "rename" of
// WININIT.INI), every pending operation that would delete, rename over or
// rename away the path or anything below it (its source or its target is
// the path or lies below it, by full paths without regard to letter case)
// and that the filter, when one is given, takes, and appends them to
// *pTaken in their order. The others keep theirs. One read and at most one
// write of each route. A caller puts back what it does not cancel with
// PutBackAtRestart. False when a list could not be written back, or the
// filter refused (what was taken from it then stays in it and is not in
// *pTaken).
bool TakePendingAtRestart(const char* pszPath, CRestartOpList* pTaken, CRestartOpFilter* pFilter = nullptr);

// Schedules the operations again, in their order, each on its route (a
// WININIT.INI line stays a line; the system's list is asked first for the
// others, as the schedules do). With bUnlessPending, an operation that its
// route holds already is passed over: one that was recorded as taken but
// never was (the taking process died before it wrote the list back).
// False when an operation could not be put back on either route: each such
// one is named in the diagnostics log and added to *pFailed (when given),
// and GetLastError says why the last one failed.
bool PutBackAtRestart(const CRestartOpList& ops, bool bUnlessPending = false, CRestartOpList* pFailed = nullptr);
