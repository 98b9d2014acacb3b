// The installation journal's format: its record kinds, and the reader that
// takes a journal back from disk.
//
// A journal is a text file in the system code page, one record a line
// (ending in a line feed), its fields separated by tabs (no path, key or
// value name of a run holds a tab or a line end). The first line is
// "PTVJOURNAL", a tab and the format's version, 1. Every other line is a
// record: its kind's code and its fields. The kinds are the rows of
// PTV_JOURNAL_KINDS below (docs/journal.md describes each).
//
// The version rule: a journal is a stored file, which an older setup may
// meet after a newer one was killed, and must still undo. The version
// stays 1; a kind's fields are only ever appended after the existing ones
// (a reader takes the fields it knows and passes over the rest). A new kind
// that an older reader may pass over without harm has a one-letter code; a
// new kind whose undo an older reader must not leave out (the records
// before it would be undone over a change that stays) has a code of "!"
// and a letter: a reader that does not know it stops its undo there, says
// so, and keeps that record and those before it for a setup that knows it.
// A reader passes over a damaged record (too few fields, a field too long
// or not of its form, a code of another form), says so, and undoes the
// others.
#pragma once
#include <windows.h>
#include "framework/String.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"

// What one field of a record holds, as the reader checks it.
enum class JournalField : char {
    Path = 'p',       // a full path that fits MAX_PATH, not empty
    PathOrEmpty = 'q',
    Root = 'r',       // HKLM, HKCU, HKU or HKCR
    Key = 'k',        // a registry key path, not empty
    Name = 'n',       // a registry value name; empty: the default value
    Data = 'd',       // "-", or a type and hexadecimal bytes
    Number = 'u',     // decimal digits
    Hex = 'x',        // 1 to 16 hexadecimal digits
    Security = 's',   // a security descriptor's text, not empty, printable characters
};

// The record kinds: everything about a kind in its row, the one place that
// a new kind is added. A row is
//   X(name, code, fields, required, kept, undo, commit, commitOrder)
// name:     the kind in JournalKind;
// code:     its code, the record's first field: a letter, or "!" and a
//           letter for a kind that a reader must understand (see the
//           version rule above);
// fields:   the letters of JournalField, one for each field after the code;
// required: how many of them a record must have (the others are optional);
// kept:     the field (counted from 1) that names a kept file, which the
//           undo puts back and the commit deletes; 0 for none;
// undo:     the function of the undo walk that takes the change back
//           (nullptr: the record only informs the undo of others);
// commit:   the function that the commit calls with the record's fields
//           (nullptr: nothing beyond deleting the kept file);
// commitOrder: InOrder (first record first) or LastFirst.
// The reader of this layer takes the first five columns; the
// installation's transaction (install/) defines the functions and takes
// the rest (install/TransactionParts.h).
#define PTV_JOURNAL_KINDS(X)                                                                                 \
    /* a folder made: removed when empty */                                                                  \
    X(NewFolder, "D", "p", 1, 0, UndoNewFolder, nullptr, InOrder)                                            \
    /* a file made: deleted while it is the run's own */                                                     \
    X(NewFile, "F", "p", 1, 0, UndoNewFile, nullptr, InOrder)                                                \
    /* a file of an F record that was there before the run: its F is not undone */                           \
    X(NotNew, "f", "p", 1, 0, nullptr, nullptr, InOrder)                                                     \
    /* the identity (volume serial number, file index) of a file that the run made */                        \
    X(MadeFile, "I", "pxx", 3, 0, nullptr, nullptr, InOrder)                                                 \
    /* a file replaced: target, temporary name, kept name [, new size, new write time] */                    \
    X(ReplacedFile, "R", "pppuu", 3, 3, UndoReplacedFile, nullptr, InOrder)                                  \
    /* a file removed: target, kept name */                                                                  \
    X(RemovedFile, "X", "pp", 2, 2, UndoRemovedFile, nullptr, InOrder)                                       \
    /* a file appended to: its size [, write time] before */                                                 \
    X(AppendedFile, "A", "puu", 2, 0, UndoAppendedFile, nullptr, InOrder)                                    \
    /* a registry key made: deleted when empty */                                                            \
    X(NewKey, "K", "rk", 2, 0, UndoNewKey, nullptr, InOrder)                                                 \
    /* a registry value written: its data before ("-": missing) */                                           \
    X(RegistryValue, "V", "rknd", 4, 0, UndoRegistryValue, nullptr, InOrder)                                 \
    /* a restart operation requested: existing path [, new path] */                                          \
    X(RestartOperation, "P", "pq", 1, 0, UndoRestartOperation, nullptr, InOrder)                             \
    /* another program's restart operation taken off the list: source, target, route */                      \
    X(TakenRestartOperation, "T", "pqu", 3, 0, UndoTakenRestartOperations, nullptr, InOrder)                 \
    /* a folder to remove at the commit when empty, with its parents [, the product folder] */               \
    X(FolderRemovalWithParents, "M", "pq", 1, 0, nullptr, RemoveFolderWithParentsAtCommit, InOrder)          \
    /* a folder to remove at the commit when empty, alone [, the product folder] */                          \
    X(FolderRemovalAlone, "N", "pq", 1, 0, nullptr, RemoveFolderAloneAtCommit, LastFirst)                    \
    /* the run committed */                                                                                  \
    X(Commit, "C", "", 0, 0, nullptr, nullptr, InOrder)                                                      \
    /* a folder's access list changed: the folder, its text before, the text the run gave it */              \
    X(FolderSecurity, "!S", "pss", 3, 0, UndoFolderSecurity, nullptr, InOrder)

enum class JournalKind {
#define PTV_JOURNAL_KIND_NAME(name, code, fields, required, kept, undo, commit, order) name,
    PTV_JOURNAL_KINDS(PTV_JOURNAL_KIND_NAME)
#undef PTV_JOURNAL_KIND_NAME
    Count
};

// A kind's format: its row's first columns.
struct JournalRecordKind {
    JournalKind kind;
    const char* code;
    const char* fields;
    int required;
    int keptField;

    // True for a kind that a reader must understand: one that does not
    // know it stops its undo there.
    bool MustBeUnderstood() const { return code[0] == '!'; }
};

// The formats of the kinds, in the order of JournalKind.
extern const JournalRecordKind kJournalRecordKinds[static_cast<int>(JournalKind::Count)];
inline const JournalRecordKind& JournalFormat(JournalKind kind) { return kJournalRecordKinds[static_cast<int>(kind)]; }

// The kind of that code, or null for a code that no kind has.
const JournalRecordKind* FindJournalRecordKind(const char* pszCode);

// The registry roots that records name, by their short names ("HKLM",
// "HKCU", "HKU", "HKCR"): the name of a root (null for any other), and the
// root of a name (null for a name of none).
const char* JournalRootName(HKEY hRoot);
HKEY JournalRootOfName(const char* pszName);

// A journal's text, cut into records (lines) and fields (at tabs) in place,
// once, when it is read. A damaged record is counted, named in the
// diagnostics log and left out: Kind() is null for it, whatever its code.
// So is a record of a kind that this reader does not know; NotUnderstood()
// tells one that it must not pass over.
class CJournalText {
public:
    // Fields of a record, the kind's code first; those it lacks are null.
    static constexpr int kMaxFields = 8;
    using FieldList = const char* [kMaxFields];
    // A journal larger than this is not read at all.
    static const DWORD kMaxJournalBytes = 0x10000000;
    // A record longer than this is damaged (the largest registry value
    // that the setup writes or keeps is a small fraction of it).
    static const DWORD kMaxRecordBytes = 1 << 20;

    enum Result {
        kRead,
        kNoRecords,      // empty, or cut before its first line was on disk
        kNotAJournal,    // another first line
        kNewerVersion,   // a version that this reader does not know
        kUnreadable,     // the read failed, or memory ran out
        kTooLarge,
    };

    // Reads the file from its start, and takes the records given after it
    // (whole lines, or null).
    Result Read(HANDLE hFile, const char* pszMore = nullptr);
    // Takes the text given (cb bytes; a copy is made).
    Result Parse(const char* pText, DWORD cb);

    int Count() const { return m_nLines; }
    // The fields of line i (line 0 is the header).
    const FieldList& Fields(int i) const { return m_fields.Get()[i]; }
    // The kind of line i; null for a damaged or unknown record.
    const JournalRecordKind* Kind(int i) const { return m_lineKinds.Get()[i]; }
    // True for line i of that kind (and not damaged).
    bool Is(int i, JournalKind kind) const { return Kind(i) && Kind(i)->kind == kind; }
    // True for line i of a kind that this reader does not know and must
    // understand (its code is "!" and a letter).
    bool NotUnderstood(int i) const { return m_notUnderstood.Get()[i]; }
    bool HasCommit() const;
    // Records passed over: damaged, or of a kind that this reader does not
    // know (NotUnderstood ones among them).
    int Damaged() const { return m_nDamaged; }
    int Unknown() const { return m_nUnknown; }
    // Line i as it was written (its fields joined with tabs again), without
    // its line end; fields past kMaxFields are lost.
    void AppendLine(int i, class CString& text) const;

private:
    Result Cut(DWORD cb);

    win::HeapBuffer<char> m_text;
    win::HeapBuffer<FieldList> m_fields;
    win::HeapBuffer<const JournalRecordKind*> m_lineKinds;
    win::HeapBuffer<bool> m_notUnderstood;
    int m_nLines = 0;
    int m_nDamaged = 0;
    int m_nUnknown = 0;
};

// The journal's first line: its mark, a tab and the format's version.
#define PTV_JOURNAL_MARK "PTVJOURNAL"
#define PTV_JOURNAL_VERSION "1"
constexpr char kJournalMark[] = PTV_JOURNAL_MARK;
constexpr char kJournalVersion[] = PTV_JOURNAL_VERSION;
constexpr char kJournalHeader[] = PTV_JOURNAL_MARK "\t" PTV_JOURNAL_VERSION;

// ---------------------------------------------------------------------------
// The journals' folder: below the machine's application data folder, made
// by the installation run with security that lets only administrators and
// the system write in it, and kept while the product is installed.

// The names of the journals in it.
constexpr char kJournalPattern[] = "*.jnl";

// Why a run could not have its journals' folder: the item and the system's
// error code, for the run to note as its failure.
struct JournalFolderFailure {
    CString item;
    DWORD error = 0;
};

// The journals' folder's path (below the machine's application data
// folder), whether it exists or not; empty when that folder is not known.
CString JournalFolder();

// The journals' folder, held open in pin (PinTrustedFolder). For a run
// (bCreate), made with its protected security when it is missing; a folder
// or link in its place that is not ours (a user made it first) is renamed
// aside, and the run is refused (why in *pFailure, when given) only when
// that fails. The recovery (not bCreate) reads no folder that is not ours.
// Empty when there is none to use.
CString OpenJournalFolder(bool bCreate, win::ScopedFile& pin, JournalFolderFailure* pFailure = nullptr);

// The journals' folder stays while the product is installed; the uninstall
// removes it. This gives its path when it is the setup's own and holds no
// journal: the caller removes it (when it is empty by then). Empty when
// there is none, when it is not the setup's own (someone else's folder is
// not the product's and stays), or when a journal is left in it: that is
// kept for the next start, which finishes it, and logged.
CString JournalFolderToRemove();
