// Putting payload files in place without destroying anything before its
// replacement is complete, also over a read-only or hidden file and over a
// file in use (the running product, a loaded library). Works within the
// installation's transaction (install/Transaction.h): every change is
// recorded before it is made, and a replaced file is kept under another
// name until the run commits.
#pragma once
#include <windows.h>

class CInstallContext;
struct PackageEntry;

// One file that a batch puts in place, planned (and recorded) before the
// batch starts. Full paths.
struct FilePlacement {
    const char* source;   // the package's file
    const char* target;   // its place in the install folder
    const char* temp;     // the new content's temporary name beside an existing target; null: new target
    const char* kept;     // the existing target's name until the commit; null: new target
    DWORD attributes;     // the source's attributes and last-write time, as its folder's search
    FILETIME written;     // read them; attributes 0: not known, read from the file
    bool compare;         // the existing target may hold the content already: compare first
    const PackageEntry* entry;   // the source is this file of the package's archive; null: a file on disk
    HANDLE* held = nullptr;      // where the existing target's handle goes once it bears the kept name (the
                                 // caller hands it to the transaction); null: closed at once
};

// True when a file of the first attributes has those that a copy of a
// source with the second would get (read-only, hidden, system).
bool SameCopiedAttributes(DWORD dwTarget, DWORD dwSource);

// What PlaceFile did.
enum class PlaceResult {
    Placed,         // the target has the new content
    InUse,          // the existing target cannot be renamed: the new content waits in `temp`
    TargetAppeared, // a new target turned out to exist: nothing done
    SourceMissing,  // the source is gone: nothing done
    Failed,         // the source could not be read or the target not written
};

// The road of one planned file, for any thread: a new target is created
// (never over an existing file) and written; for an existing target the
// new content is written whole under its temporary name, the target is
// renamed to its kept name and the new file onto the target's name (a
// target in use, which cannot be renamed, keeps its new content under the
// temporary name instead: InUse). An existing target to compare that
// holds the source's bytes already is left as it is (nothing of it would
// change): Placed. The new file has the source's
// content, attributes and last-write time; a copy that fails half-way
// leaves no file. Touches no other file and schedules nothing; uses only
// the caller's buffer (kCopyBufferSize bytes is best). A placement with
// `held` leaves there, when it is Placed over an existing target, the open
// handle (with delete access) of the file that now bears the kept name:
// the caller's to hold or close. On Failed, *pError
// is the system's error and *pbSourceSide says whether reading the source
// failed.
// pRun (null: none): the run whose progress the copy shows as it goes
// (CopyProgress: its bytes with each chunk, and the file's end) and whose
// cancel it looks at with each chunk (every kCopyBufferSize bytes). A copy
// that the cancel stops fails with ERROR_CANCELLED and leaves what it
// wrote to the run's undo, which removes it with the run's other files (a
// large file takes a while to delete, and the undo does it anyway); a file
// that starts after the cancel is not begun.
PlaceResult PlaceFile(const FilePlacement& placement, char* pBuffer, DWORD cbBuffer, CInstallContext* pRun,
                      DWORD* pError, bool* pbSourceSide);

// True when the placement's existing target holds the source's bytes
// already, so that PlaceFile would leave it as it is (the question that
// `compare` asks). Reads both through the caller's buffer; false when
// either cannot be read.
bool TargetHoldsSource(const FilePlacement& placement, char* pBuffer, DWORD cbBuffer);

// The road of a planned file whose existing target is in use (PlaceFile
// gave InUse): its temporary copy becomes the staging file, and the
// target's deletion and the staging file's rename onto it are scheduled
// for the next restart, in that order. When a replacement of the target is
// already waiting for the restart (an earlier setup staged it), that
// staging file takes the new content instead and nothing more is
// scheduled: a second pair of requests would delete the target again after
// the first rename had put it in place. Recorded in the transaction. False
// (the failure noted) when the staging file cannot be put in place, or
// the restart list takes neither request (the file would never be replaced).
bool StageForRestart(CInstallContext& run, const FilePlacement& placement);

// A target placed over an earlier one may still have a replacement staged
// by an earlier setup (pszStaging waiting to be renamed onto it at the
// restart), which the restart would carry out over the newer file: the
// staging file takes the new content too, through the transaction. False
// (the failure noted) when it cannot.
bool RefreshStagedReplacement(CInstallContext& run, const FilePlacement& placement, const char* pszStaging);
