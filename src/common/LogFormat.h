// The line format of the manifest and the install logs: reading lines,
// appending records, matching record prefixes (InstallNames.h) and the two
// splits of a file record's argument, one for copying and one for removal.
//
// A line ends with a line feed; the files are read and written in text mode,
// so a writer puts carriage return and line feed. A record is a line that
// begins, at its first character, with a record prefix; every other line is
// inert, whatever it holds.
#pragma once
#include <stdio.h>
#include "common/InstallNames.h"
#include "framework/String.h"
#include "win/StdioFile.h"

// What the installation does with a record of the manifest.
enum class InstallAction {
    None,                  // nothing
    Copy,                  // copies the file or pattern it names
    CopyOn64BitWindows,    // the same, on 64-bit Windows only
    CopyUnlessSystemHas,   // the same, unless the system folder has a library of that name
    MakeFolder,            // creates the folder it names in the install folder
    SetAside,              // over an earlier installation: keeps what it names aside until the commit
};

// What the uninstall (and the replay of an earlier installation) does with
// a record of an install log.
enum class RemovalAction {
    None,            // nothing
    PlacedMatches,   // deletes the matches of its name or pattern in the product folder that the
                     // installation's list of placed files names (every match without a list)
    Matches,         // deletes every match of its name or pattern in the product folder
    Link,            // deletes the shortcut at the full path it names
    GroupFolder,     // removes the folder at the full path it names, then each parent this empties
    RecordFolder,    // removes the product's subfolder it names when that is empty
};

// What a record counts for in the progress of the installation.
enum class ProgressCount {
    None,
    CopiedFiles,   // each file that it copies on this Windows
    One,           // one step, whatever it copies
};

// One kind of record: its prefix and what each part of the program does
// with it.
struct RecordKind {
    const char* prefix;
    InstallAction install;
    RemovalAction removal;
    ProgressCount progress;
};

// Every kind of record. The manifest's processing, the progress count, the
// uninstall's replay and the set-aside of an upgrade all go by this table;
// the release package's checker is tested against it. A line that begins
// with none of the prefixes is inert.
inline constexpr RecordKind kRecordKinds[] = {
    {kRecFileCopy, InstallAction::Copy, RemovalAction::PlacedMatches, ProgressCount::CopiedFiles},
    {kRecFileCopyX64, InstallAction::CopyOn64BitWindows, RemovalAction::PlacedMatches, ProgressCount::CopiedFiles},
    {kRecFileCopyInd, InstallAction::CopyUnlessSystemHas, RemovalAction::PlacedMatches, ProgressCount::One},
    {kRecFileOverwrite, InstallAction::None, RemovalAction::Matches, ProgressCount::None},
    {kRecFileDel, InstallAction::SetAside, RemovalAction::Matches, ProgressCount::None},
    {kRecMakeDir, InstallAction::MakeFolder, RemovalAction::RecordFolder, ProgressCount::None},
    {kRecMadeDir, InstallAction::None, RemovalAction::GroupFolder, ProgressCount::None},
    {kRecShellLink, InstallAction::None, RemovalAction::Link, ProgressCount::None},
};

// The kind of record that the line is, with its argument (the text after
// the prefix) in *ppszArgument when given; null for an inert line.
const RecordKind* FindRecordKind(const char* pszLine, const char** ppszArgument = nullptr);

// The prefix of the one kind of record with that install action (the
// set-aside of an upgrade reads the records of SetAside).
const char* RecordPrefix(InstallAction action);

// True when the record's file removal is limited to what the installation
// placed: the copy records.
inline bool RemovesPlacedFilesOnly(const RecordKind& kind)
{
    return kind.removal == RemovalAction::PlacedMatches;
}

// True when the record deletes files in the product folder at the
// uninstall: the copy, overwrite and delete records.
inline bool RemovesFiles(const RecordKind& kind)
{
    return kind.removal == RemovalAction::PlacedMatches || kind.removal == RemovalAction::Matches;
}

// True when the installation copies what the record names on this Windows
// whatever the system folder holds.
inline bool CopiesOn(const RecordKind& kind, bool is64BitWindows)
{
    return kind.install == InstallAction::Copy || (kind.install == InstallAction::CopyOn64BitWindows && is64BitWindows);
}

// Size of the line buffer of every reader: at most 511 bytes of text,
// line feed included, per read.
constexpr int kLogLineSize = 512;

// Reads the next line of a file opened in text mode into a buffer of
// kLogLineSize bytes. A longer line is read in parts, each part coming back
// as a line of its own. Then every trailing character whose code is 32 or
// lower (blanks, tabs, the line end, other control characters) is removed,
// one at a time from the last, but never the first character of the line.
// Returns false at the end of the file (or when pFile is null).
bool ReadLogLine(FILE* pFile, char* pszLine);

// A log opened for reading in text mode, closed at scope exit. A file that
// cannot be opened reads as empty.
class CLogReader {
public:
    CLogReader() = default;
    explicit CLogReader(const char* pszPath) { Open(pszPath); }
    ~CLogReader() { Close(); }
    CLogReader(const CLogReader&) = delete;
    CLogReader& operator=(const CLogReader&) = delete;
    CLogReader(CLogReader&&) = default;
    CLogReader& operator=(CLogReader&&) = default;

    bool Open(const char* pszPath) { return m_file.Open(pszPath, "rt"); }
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.IsOpen(); }
    // The next line by ReadLogLine; false at the end.
    bool ReadLine() { return ReadLogLine(m_file.Get(), m_szLine); }
    const char* Line() const { return m_szLine; }
    // Back to the first line, for a second pass.
    void Rewind();

private:
    win::StdioFile m_file;
    char m_szLine[kLogLineSize] = {};
};

// Opens the file for appending in text mode (creating it when missing),
// writes the text and a line end, and closes it again, so nothing stays
// open between records. False (with the system's error code as the last
// error) when the record could not be written; the caller decides what a
// lost record means.
bool AppendLogLine(const char* pszPath, const char* pszText);

// The record's argument (the text after the prefix) when the line begins
// with the prefix, exactly and case-sensitively; else null.
const char* RecordArgument(const char* pszLine, const char* pszPrefix);

// Copy side of a file record's argument, taken unchanged after the prefix.
// With a ">" in it, the source name is the text before the first ">"
// without trailing white space, the target name the text after it without
// leading white space, and the result is true. Without one the argument is
// a plain name or pattern: false, and both outputs are left alone.
bool SplitCopyArgument(const char* pszArgument, CString& strSource, CString& strTarget);

// Removal side of a file record: the line (which begins with the prefix) is
// cut at the first " | ", the argument after the prefix is taken, and when
// it holds a ">" only the target name after the first ">", without leading
// white space, is kept. That is the name or pattern to delete; empty when
// nothing is left of it.
CString RemovalName(const char* pszLine, const char* pszPrefix);
