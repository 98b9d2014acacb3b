// All or nothing: the record of the changes that one installation run makes
// to the machine, so that a run that fails, or a process that dies half-way,
// leaves the machine as it was.
//
// Every change is recorded before it is made, in a journal file on disk:
// the records are collected in memory and written with one flushed write
// (RecordsToDisk) before the changes they describe, once per batch (a file
// set, the registry values, the shortcuts), not once per file. A file that
// the run replaces or removes is not destroyed: it is renamed aside on its
// own volume (its "kept" name) until the run commits, and the new content
// then written under the name (or, where the old file is in use, under a
// temporary name beside it, staged for the restart).
//
// CommitInstallTransaction ends a run that did its job: the kept files go
// (or, when in use, at the next restart) and the journal with them; its
// folder stays.
// UndoInstallTransaction reads the journal back and undoes every change in
// reverse order: kept files return under their names with their attributes,
// new files and folders go, registry values get their earlier data back,
// restart operations of the run are taken back. A journal that a dead
// process left is finished by FinishInterruptedInstallations, at the next
// start of the setup or the uninstaller: undone, or, when its run had
// committed, committed to the end.
//
// The journals lie in a folder of their own in the machine's application
// data folder, created so that only administrators and the system may write
// in it: its records tell an administrator's process what to delete and
// rename. It stays while the product is installed, and goes with the
// uninstall, or with an undo that leaves no installation of the product.
#pragma once
#include <windows.h>
#include "framework/String.h"
#include "win/Handle.h"

class CInstallContext;
class CUndoOutcome;

// Starts the run's transaction: creates its journal. False when the journal
// cannot be made (the failure is noted in the run's context: the run must
// not change anything).
bool BeginInstallTransaction(CInstallContext& run);

// True between BeginInstallTransaction and the commit or undo.
bool IsInstallTransactionActive(const CInstallContext& run);

// Records of changes about to be made, in the run's transaction (nothing
// outside one); they reach the disk with the next RecordsToDisk. Paths are
// full paths.
//
// A folder that does not exist yet and will be created.
void RecordNewFolder(CInstallContext& run, const char* pszFolder);
// A file that does not exist yet and will be created (directly under its
// name, or through a rename onto it).
void RecordNewFile(CInstallContext& run, const char* pszTarget);
// A file recorded by RecordNewFile that turned out to exist before the run
// reached it: it is not the run's, and its undo must not delete it.
void RecordNotNew(CInstallContext& run, const char* pszTarget);
// A file recorded by RecordNewFile or RecordReplacedFile that the run has
// made now: its
// identity, so that the undo deletes it only while it is this very file
// (not one that a user made under the name since). pszMadeAt: where the
// file is now, when the run made it under another name of the same folder
// and renames it to pszPath once this record is on disk (a rename keeps the
// identity), so that the file never bears the name unknown.
void RecordMadeFile(CInstallContext& run, const char* pszPath, const char* pszMadeAt = nullptr);
// An existing file that will be replaced: it is renamed to pszKept and the
// new content (written whole under pszTemp beside it first) renamed onto
// its name, or (when it is in use) the new content stays under pszTemp for
// the restart. cbNew and pNewWritten: the size and last-write time that
// the new file gets, by which the undo knows the run's file under the name
// (or null, when the run records the file's identity with RecordMadeFile
// before it gives it the name). The undo removes what of the run stands
// under the names and puts the kept file back; a file that is not known to
// be the run's (one the user saved there since) stays, and the kept file
// goes beside it.
void RecordReplacedFile(CInstallContext& run, const char* pszTarget, const char* pszTemp, const char* pszKept,
                        ULONGLONG cbNew = 0, const FILETIME* pNewWritten = nullptr);
// An existing file that will be removed: it is renamed to pszKept.
void RecordRemovedFile(CInstallContext& run, const char* pszTarget, const char* pszKept);
// An existing file (not the run's) to which lines will be appended; undo
// cuts it back to its present size.
void RecordAppendedFile(CInstallContext& run, const char* pszPath);
// A registry value about to be written (or a key about to be created):
// its present data, or that it is missing, is recorded for the undo. Keys
// on the path that do not exist yet are recorded as created.
void RecordRegistryValue(CInstallContext& run, HKEY hRoot, const char* pszKey, const char* pszValueName);
// The same for several values of one key (one look at the key).
void RecordRegistryValues(CInstallContext& run, HKEY hRoot, const char* pszKey, const char* const* ppValueNames,
                          int nValues);
// A restart operation about to be scheduled (pszNewPath null: a deletion).
void RecordRestartOperation(CInstallContext& run, const char* pszExistingPath, const char* pszNewPath);
// Pending restart operations (of another program) about to be taken off the
// restart list: the undo puts them back, in their order, each on its route.
void RecordTakenRestartOperations(CInstallContext& run, const class CRestartOpList& ops);
// A folder to remove when the run commits, when it is empty by then (and,
// with bParents, each parent while that succeeds): the group folder of an
// earlier installation, which still holds its kept shortcuts until then,
// or a folder of an earlier copy that this run removes, in or being the
// product folder given (no link may lead there from that folder on).
// Folders without their parents go last first.
void RecordFolderRemovalAtCommit(CInstallContext& run, const char* pszFolder, bool bParents = true,
                                 const char* pszProductFolder = nullptr);

// Sets an existing folder's access list (its DACL; not that of a link in
// its place) to that of the security descriptor text given, protected
// from the parent folder's inheritance. Recorded first and on disk before
// the change (with RecordsToDisk): the folder's access list before, and the
// one the run gives it, so that the undo sets the earlier one back while
// the folder still has the run's (else it leaves the folder alone). False
// when it failed (noted in the run's context): the folder keeps its own.
bool SetFolderSecurity(CInstallContext& run, const char* pszFolder, const char* pszSecurity);

// Writes the records collected since the last call with one flushed write.
// False when they could not be written: the failure is noted in the run's
// context, and the changes must not be made.
bool RecordsToDisk(CInstallContext& run);

// Kept files that the run renamed aside through a handle (opened with
// delete access) stay open until the commit deletes them through it, up to
// this many at once (the rest are closed at once and deleted by name): an
// upgrade of any size cannot exhaust the handles of the process (under
// Wine, each held file is a descriptor of the prefix's server).
constexpr int kMaxHeldKeptFiles = 2048;
// How many more kept files the run's transaction may hold open now.
int HeldKeptFilesRoom(const CInstallContext& run);
// Hands the run's transaction the handle of the file that the run has just
// renamed to its kept name pszKept: held until the commit deletes the file
// through it, or closed before the undo renames it back. Closed at once
// outside a transaction, or when the transaction cannot hold it.
void HoldKeptFile(CInstallContext& run, const char* pszKept, HANDLE hFile);
// The cap on kept files held at once (kMaxHeldKeptFiles unless set; 0
// holds none), for the tests of an upgrade beyond it.
void SetHeldKeptFilesLimit(int nLimit);

// Deletes a file through a handle of it that has delete access, and closes
// the handle. False (GetLastError says why) when the file could not be
// marked for deletion, a read-only one for example: it is still there.
bool DeleteHeldFile(HANDLE hFile);

// Deletes files several at a time (the copy workers): for each path,
// whether it went. phHeld (null: none), for each path, a handle of that
// file to delete it through (DeleteHeldFile), or null; every handle given
// is closed. What did not go, the commit takes on itself.
class CFileDeleter {
public:
    virtual void DeleteFiles(const char* const* ppPaths, HANDLE* phHeld, int nPaths, bool* pbDeleted) = 0;

protected:
    ~CFileDeleter() = default;
};

// Ends the run's transaction after a successful run: writes the commit
// record (flushed), then removes the kept files (through the deleter when
// one is given; scheduling those in use for deletion at the next restart)
// and the folders recorded for removal at commit, then the journal. False
// when the commit record could not be written (the failure is noted in the
// run's context, the journal is cut back to the records before it): the
// run has not committed, the transaction stays open, and the caller undoes
// it.
bool CommitInstallTransaction(CInstallContext& run, CFileDeleter* pDeleter = nullptr);

// Ends the run's transaction after a failure: undoes its changes in
// reverse order from the journal on disk. True when everything was undone
// (the journal is then gone); false when something could not be put back
// (the journal keeps the steps that failed, and only them, so that the
// next start tries them again). The undo's outcome goes to the run's
// context (run.UndoOutcome(), install/InstallContext.h): the first item
// that could not be put back and why, and where it moved this process's
// own program file.
bool UndoInstallTransaction(CInstallContext& run);

// How long FinishInterruptedInstallations waits for a journal that another
// program holds open.
constexpr DWORD kJournalWaitMs = 10000;

// Finishes the journals that runs whose process has ended left behind,
// newest first: undone, or committed when the run had committed; each is
// named in the diagnostics log with what became of it. The caller holds
// the setup lock, so no other run is going on: a journal that another
// program holds open is waited for (dwWaitMs at most), never passed over.
// When one could not be opened or read (kJournalUnread), or not undone
// completely (kStepsLeft: it keeps the steps that failed), the outcome's
// FailedItem and FailedError say what and why (MissingFolder: the drive or
// folder that is not there, when that is why), its Journal names that
// journal, and the older ones are left for the next start. A step whose
// item is gone, or can never name a file (a device name), is finished; one
// whose item is held open, or lies on a drive or below a folder that is not
// there, waits (common/FileErrors.h). When an undo had to move this process's own program
// file out of the way (the uninstaller that a killed run had put in place,
// running now), the outcome's OwnImageMovedTo says where it is now, for the
// deletion of the uninstaller. The outcome is the caller's, set anew by
// each call. The journal of this process's own run (pOwnRun, when one is
// going on) is left alone.
enum class Recovery { kComplete, kStepsLeft, kJournalUnread };
Recovery FinishInterruptedInstallations(CUndoOutcome& outcome, DWORD dwWaitMs = kJournalWaitMs,
                                        const CInstallContext* pOwnRun = nullptr);

