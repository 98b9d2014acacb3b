// The installation journal's format: its record kinds, and the reader that
// takes a journal back from disk.
//
// A journal is a text file in the system code page, one record a line
// (ending in a line feed), its fields separated by tabs (no path, key or
// value name of a run holds a tab or a line end). The first line is
// "PTVJOURNAL", a tab and the format's version, 1. Every other line is a
// record: a one-letter kind and its fields.
//
// | kind | fields                      | undo                                | commit              |
// |------|-----------------------------|-------------------------------------|---------------------|
// | D    | folder                      | removed when empty                  |                     |
// | F    | file                        | deleted, when it is the run's own   |                     |
// | f    | file                        | (the F record of it is not undone)  |                     |
// | I    | file, volume, index         | (the F or R record of it is undone  |                     |
// |      |                             | only while the file has this        |                     |
// |      |                             | identity)                           |                     |
// | R    | target, temp, kept          | temp deleted; the run's file under  | kept file deleted   |
// |      | [, size, write time]        | the name deleted, kept file put     |                     |
// |      |                             | back (beside a file not the run's)  |                     |
// | X    | target, kept                | kept file put back                  | kept file deleted   |
// | A    | file, size [, write time]   | cut back to that size and time      |                     |
// | K    | root, key                   | key deleted when empty              |                     |
// | V    | root, key, name, data       | earlier data put back ("-": delete) |                     |
// | P    | existing path, new path     | restart operation taken back        |                     |
// | T    | source, target, road        | restart operation put back (a run   |                     |
// |      |                             | of T records in its order)          |                     |
// | M    | folder                      |                                     | removed when empty, |
// |      |                             |                                     | with its parents    |
// | N    | folder [, product folder]   |                                     | removed alone       |
// | C    |                             | (never undone)                      | the run committed   |
//
// A registry root is HKLM, HKCU, HKU or HKCR; V's data is "-" for a value
// that was missing, else its type and its bytes in hexadecimal
// ("1:41420000"). P's new path is empty for a deletion. T is a pending
// restart operation of another program that the run took off the restart
// list before it put its files in place: its target is empty for a deletion,
// and its road is 0 for the system's list, 1 for a line of WININIT.INI, 2
// for a rename on the system's list that replaces a file. I's volume serial
// number and file index are hexadecimal; the run writes it after it made
// the file, before the file takes its name. R's size and write time
// (decimal, the write time as a FILETIME) are those of the file that the
// run puts under the name: a file there that has neither them nor the
// identity of an I record is not the run's (an older setup's R records
// have none, and leave the file under the name as it is). The undo walks the
// records last first; the commit first to last (N last first).
//
// The version rule: a journal is a stored file, which an older setup may
// meet after a newer one was killed, and must still undo. The version
// stays 1; a kind's fields are only ever appended after the existing ones
// (a reader takes the fields it knows and passes over the rest), and a new
// kind is one that an older reader may pass over without harm (it says so
// in the diagnostics log). A reader passes over a damaged record (too few
// fields, a field too long or not of its form), says so, and undoes the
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
};

class CJournalText;
// One undo's walk through a journal, last record first: the journal, what
// the walk has noted so far, and where its outcome goes. The installation's
// transaction (install/Transaction.cpp) defines it, with the undo of each
// kind; each undo makes its own.
struct UndoWalk;

// One kind of record: its letter, its fields (the letters of JournalField,
// the first `required` of them needed, the others optional), and what the
// undo and the commit do with it (null: nothing). The undo of a record is
// handed the walk and the record's line.
struct JournalRecordKind {
    char letter;
    const char* fields;
    int required;
    void (*undo)(UndoWalk& walk, int line);
    // The field (counted from 1) that names a kept file, which the commit
    // deletes; 0 for none.
    int keptField;
};

// The record kinds that a reader knows: a table of them, held by the layer
// that writes the records and undoes them (install/Transaction.h), and
// handed to the reader.
struct JournalRecordKinds {
    const JournalRecordKind* kinds;
    int count;

    // The kind of that letter, or null for a letter that no kind has.
    const JournalRecordKind* Find(char letter) const;
};

// A journal's text, cut into records (lines) and fields (at tabs) in place,
// once, when it is read. A damaged record is counted, named in the
// diagnostics log and left out: Is() is false for it, whatever its letter.
// A record whose kind is not in the table given is one of a kind that this
// reader does not know.
class CJournalText {
public:
    explicit CJournalText(const JournalRecordKinds& kinds) : m_kinds(kinds) {}

    // Fields of a record, the kind's letter first; those it lacks are null.
    static const int kMaxFields = 8;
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
    // True for line i of that one-letter kind (and not damaged).
    bool Is(int i, char kind) const { return Kind(i) && Kind(i)->letter == kind; }
    bool HasCommit() const;
    // Records passed over: damaged, or of a kind that this reader does not
    // know.
    int Damaged() const { return m_nDamaged; }
    int Unknown() const { return m_nUnknown; }
    // Line i as it was written (its fields joined with tabs again), without
    // its line end; fields past kMaxFields are lost.
    void AppendLine(int i, class CString& text) const;

private:
    Result Cut(DWORD cb);

    const JournalRecordKinds& m_kinds;
    win::HeapBuffer<char> m_text;
    win::HeapBuffer<FieldList> m_fields;
    win::HeapBuffer<const JournalRecordKind*> m_lineKinds;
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
