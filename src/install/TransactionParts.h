// What the units of the installation's transaction share, and no one else
// uses: the writing of records and the commit (install/Transaction.cpp),
// the undo (install/TransactionUndo.cpp) and the recovery of the journals
// that dead runs left (install/TransactionRecovery.cpp). The public
// interface is install/Transaction.h; the journal's format and its record
// kinds are common/Journal.h.
#pragma once
#include <windows.h>
#include "common/Journal.h"
#include "framework/String.h"

class CFileDeleter;
class CHeldKeptFiles;
class CUndoOutcome;
struct InstallJournal;

// The order in which the commit takes the records of a kind (the kinds'
// table, PTV_JOURNAL_KINDS).
enum class CommitOrder { InOrder, LastFirst };

// How a restart operation of another program that the run took off the
// restart list was on it: the last field of its record (TakenRestartOperation),
// by which the undo puts it back as it was.
enum class RestartRoute {
    SystemList = 0,            // the system's delayed operations
    Wininit = 1,               // a line of WININIT.INI
    SystemListReplacing = 2,   // the system's, a rename that replaces a file
};

// Undoes every record, last first, in a walk of its own. True when nothing
// was left over; otherwise the first failure is noted in the outcome, and
// the records whose undo failed are added to remaining (in the journal's
// order, one a line), for the next start.
bool UndoRecords(const CJournalText& journal, CUndoOutcome& outcome, CString& remaining);

// The kept files go (those in use at the next restart; those that the run
// holds through their handles, every one of which is closed), then each
// record that has a commit of its own, in its kind's order.
void CommitRecords(const CJournalText& journal, CFileDeleter* pDeleter, CHeldKeptFiles& held);

// Replaces a journal's records by those given (after its first line), in
// place through its handle: what is left to undo at the next start, and
// nothing that was undone already (its step would act on what a later run
// made).
void RewriteJournal(HANDLE hFile, const CString& records);

// Deletes a journal through a handle that has delete access.
void DeleteJournal(HANDLE hFile);

// The journals' folder stays while the product is installed: its next run
// finds it as it was made, with its protected security. After an undo that
// leaves no installation of the product (a first installation that failed
// or was cancelled, or a dead one's journal finished), nothing of the
// product is on the machine, and an empty folder goes with the rest.
void RemoveJournalFolderUnlessInstalled(const char* pszFolder);

// Closes the run's journal and forgets it.
void EndTransaction(InstallJournal& journal);

// A file's identity as the journal writes it: the volume's serial number
// and the file index, in hexadecimal. False when it cannot be opened.
bool FileIdentity(const char* pszPath, CString& volume, CString& index);

// A folder's access list as a security descriptor's text ("D:P(A;...)"),
// read through a handle of the folder itself: false (GetLastError says
// why; ERROR_DIRECTORY for a file or a link in its place) when it cannot
// be read.
bool ReadFolderSecurity(const char* pszFolder, CString& text);
// Gives a folder the access list of the text (protected from inheritance
// when the text says so), through a handle of the folder itself. False
// when it failed (GetLastError says why).
bool WriteFolderSecurity(const char* pszFolder, const char* pszText);

// Bytes as lowercase hexadecimal digits, two a byte.
CString ToHex(const BYTE* pData, DWORD cb);
