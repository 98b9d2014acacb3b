// Batches of payload files put in place within the installation's
// transaction: a file set (every file that a manifest record's name or
// pattern finds), or a single file. Each batch is planned first: which
// targets exist, the temporary and kept names beside those, the records of
// the transaction, written with one flushed write; then its files go in
// place, on the copy workers or one after the other, with the same result.
#pragma once
#include <windows.h>
#include "common/NameSet.h"
#include "framework/String.h"
#include "install/FileReplace.h"
#include "win/HeapBuffer.h"

class CCopyPool;
class CInstallContext;

// The files of one batch: one or more file sets and single files, in the
// order of their records; the files of one folder stand together.
class CFileBatch {
public:
    CFileBatch() = default;
    ~CFileBatch() { CloseHeld(); }
    CFileBatch(const CFileBatch&) = delete;
    CFileBatch& operator=(const CFileBatch&) = delete;

    // Adds a file: the full source path, the full target path, the
    // target's name and its folder, and the source's size, attributes and
    // last-write time as a search of its folder read them. False when
    // memory runs out.
    // pEntry: the source is this file of the package's archive.
    bool Add(const char* pszSource, const char* pszTarget, const char* pszName, const char* pszFolder,
             ULONGLONG cbSize, DWORD dwAttributes, const FILETIME& written, const PackageEntry* pEntry = nullptr);
    int Count() const { return m_nCount; }
    // True when a file of the batch has this target (letter case aside).
    bool HasTarget(const char* pszTarget) const;
    // Empties the batch.
    void Clear();

    // Plans the batch: for each folder, the existing targets (one search
    // of the folder), a temporary and a kept name beside each that no file
    // and no other name of the batch bears, and whether it may hold the new
    // content already; the records of all, written with one flushed write.
    // False (the failure noted) when a target is a folder or the records
    // cannot be written: nothing has been changed then. Failures are noted
    // in the run's context.
    bool Plan(CInstallContext& run);
    // After Plan: the placements, in the order of Add.
    const FilePlacement* Placements() const { return m_placements.Get(); }
    ULONGLONG Size(int i) const { return m_items.Get()[i].size; }
    // After Plan: the staging file of a replacement of file i's target
    // that an earlier setup staged for the restart, or null.
    const char* StagedReplacement(int i) const { return Text(m_items.Get()[i].staged); }
    // After file i is placed: the handle of its kept file that its
    // placement left (as many as the run's transaction has room for when
    // planned), now the caller's; null when none.
    HANDLE TakeHeld(int i);
    // Closes the kept files' handles that no one took.
    void CloseHeld();

private:
    struct Item {
        size_t source, target, name, folder, temp, kept, staged;   // offsets into m_text; kNone: no name
        ULONGLONG size;
        DWORD attributes;
        FILETIME written;
        bool compare;
        const PackageEntry* entry;
    };
    static const size_t kNone = static_cast<size_t>(-1);
    size_t AddText(const char* psz);
    const char* Text(size_t offset) const { return offset == kNone ? nullptr : m_text.Get() + offset; }
    // Plans the files first to end - 1, which share one folder.
    bool PlanFolder(CInstallContext& run, int first, int end);

    win::HeapBuffer<char> m_text;
    size_t m_cbText = 0, m_cbTextCapacity = 0;
    win::HeapBuffer<Item> m_items;
    int m_nCount = 0, m_nCapacity = 0;
    win::HeapBuffer<FilePlacement> m_placements;
    win::HeapBuffer<HANDLE> m_held;   // by placement; written by the copy workers, each its own
    int m_nHeld = 0;
    CNameSet m_targets;
};

// Plans the batch and puts its files in place: with the pool's workers when
// one is given and the batch allows it, else one after the other on the
// calling thread. A target in use is staged for the restart; a file whose
// source has vanished is left out. Returns the number of files placed;
// the first file that cannot be put in place notes the run's failure and
// ends the batch (what the batch did is undone with the run). Requires the
// run's transaction. The files placed count in the run's context, which
// also says whether the user cancelled (the copies then stop at their next
// chunk, and the batch ends); the batch's last progress is shown before it
// returns.
int InstallFileBatch(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool);

// Adds to the batch every file that InstallFileSet would install (and
// creates the target folder as it would); a file whose target the batch
// has already makes the batch so far go in place first (with pPool), so
// that the later one replaces it. A target subfolder that is missing notes
// the run's failure. Returns the number of files added or found in place.
int AddFileSet(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const char* pszPattern,
               const char* pszTargetFolder, const char* pszSourceFolder);
// The same for one file, as InstallFile names it: true when it was added
// or is in place already (the package's own folder); false when its source
// is missing or a folder, or on a failure (noted).
bool AddFile(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const char* pszName,
             const char* pszSourceFolder, const char* pszTargetFolder, const char* pszTargetName);

// Copies the file `pszName` (which may carry a relative subfolder part)
// from the source folder into the target folder, under `pszTargetName` or,
// when that is null or empty, under its own name. Either folder may end
// with a separator or not. Returns true when the file is in place, or
// staged to replace its target at the next restart.
//
// - Source and target the same file (the folders compared by identity, so
//   another spelling of a folder is the same folder) and no new name, or a
//   new name that is the source itself: nothing to do, true.
// - Source missing (or a folder): false; nothing is touched and no failure
//   is noted (a record that finds no file has nothing to do).
// - Otherwise the file goes through the transaction's placement (see
//   InstallFileBatch above); a file that cannot be put in
//   place notes the run's failure and gives false.
// Outside a run's transaction the call is a transaction of its own: on
// failure the target is as it was. Failures are noted in the run's context.
bool InstallFile(CInstallContext& run, const char* pszName, const char* pszSourceFolder, const char* pszTargetFolder,
                 const char* pszTargetName);

// Installs every file that the pattern (a name or wildcard pattern relative
// to the source folder, with an optional subfolder part before its last
// backslash) finds, into the same relative place under the target folder,
// and returns how many were installed. Folders that the pattern finds are
// not files of the set. When the pattern finds a file and the target
// folder is missing, it is created with its parents; the subfolder of a
// pattern is not created. Source and target folders that are one folder
// (by identity) install nothing and count every file. The files go in
// place on the pool's workers (null: one after the other on the calling
// thread, with the same result). Outside the run's transaction, the call is
// a transaction of its own.
int InstallFileSet(CInstallContext& run, const char* pszPattern, const char* pszTargetFolder,
                   const char* pszSourceFolder, CCopyPool* pPool);

// How many copy workers an installation starts for its batches: -1 (the
// default) follows the processors; 0 installs on the calling thread alone.
void SetCopyWorkers(int nWorkers);
// The workers that a run's pool starts, by that setting.
int ConfiguredCopyWorkers();

// Creates the folder unless it exists, recorded in the transaction first.
// False when it could not be made: the run's failure is noted, with the
// folder and the system's cause.
bool CreateRecordedFolder(CInstallContext& run, const char* pszFolder);

// Puts a file of this content in place within the run's transaction: a
// new file is recorded and created; an existing one that holds other bytes
// gets the content under a temporary name beside it, is kept aside until
// the commit, and the new file takes its place once its identity is in the
// journal (the undo removes only that file); one that holds these bytes
// already is left as it is. False (the failure noted) when it cannot.
bool WriteRecordedFile(CInstallContext& run, const char* pszPath, const char* pData, DWORD cbData);

// Creates the folder and every missing folder above it (slashes count as
// backslashes; blanks and separators around the path are ignored for the
// parents; the root of the path, a drive's or a network share's, is not
// made), each recorded. False at the first folder that cannot be made: the
// run's failure is noted with that folder and the system's cause, and what
// was made is undone with the run. pstrMadeAbove, when given, gets the
// folders made above the folder itself, one a line ("\r\n"), topmost first.
bool CreateFolderWithParents(CInstallContext& run, const char* pszFolder, CString* pstrMadeAbove = nullptr);
// Creates base\relative and each missing folder between the two, each
// recorded; the base and what is above it are not made. False at the first
// folder that cannot be made, which failed names, with the system's cause
// in error: the run's failure is not noted (what the folder was for decides
// whether the run can go on without it), unless its record could not be
// written.
bool CreateFoldersBelow(CInstallContext& run, const char* pszBase, const char* pszRelative, CString& failed,
                        DWORD& error);

// Runs a step outside any run's transaction as a transaction of its own:
// begun at construction, committed at destruction, or undone when the step
// noted a failure in the context. Inside a run's transaction it does
// nothing.
class CStepTransaction {
public:
    explicit CStepTransaction(CInstallContext& run);
    ~CStepTransaction();
    CStepTransaction(const CStepTransaction&) = delete;
    CStepTransaction& operator=(const CStepTransaction&) = delete;
    // False when the transaction could not be begun (the failure noted).
    bool Ready() const { return m_bReady; }

private:
    CInstallContext& m_run;
    bool m_bOwn = false;
    bool m_bReady = true;
};
