#include "uninstall/LogReplay.h"

#include <windows.h>
#include <string.h>
#include "app/Diagnostics.h"
#include "install/InstallNames.h"
#include "install/LogFormat.h"
#include "install/Paths.h"
#include "install/PlacedList.h"
#include "uninstall/RestartOps.h"
#include "win/Handle.h"

namespace {

// True when a folder on the way from the base (a folder with its separator,
// or empty) to the first `length` characters of the relative name is a
// reparse point: each folder at a separator, then the name's part itself.
bool PassesReparsePoint(const CString& base, const CString& name, int length)
{
    for (int i = FindNextSeparator(name, (int)(CharNextA(name) - name)); i >= 0 && i < length;
         i = FindNextSeparator(name, i + 1)) {
        if (IsReparsePoint(base + name.Left(i)))
            return true;
    }
    return length > 0 && IsReparsePoint(base + name.Left(length));
}

bool IsBareDrive(const CString& path)
{
    return path.GetLength() == 2 && path[1] == ':';
}

}  // namespace

void ForEachMatchingEntry(const char* pszPattern, const char* pszFolder, CReplayVisitor& visitor)
{
    if (!IsContainedRelativeName(pszPattern))
        return;
    CString base(pszFolder);
    if (!base.IsEmpty() && !EndsWithSeparator(pszFolder))
        base += '\\';
    CString pattern(pszPattern);
    // The subfolder part, separator included: entries are found in it and
    // deleted there.
    int subfolderLength = FindLastSeparator(pattern) + 1;
    if (subfolderLength > 0 && PassesReparsePoint(base, pattern, subfolderLength - 1))
        return;
    CString search = base + pattern;
    if (search.GetLength() >= MAX_PATH)
        return;
    win::FindFile find;
    if (!find.Open(search))
        return;
    CString entryBase = base + pattern.Left(subfolderLength);
    do {
        const WIN32_FIND_DATAA& data = find.Data();
        CString entry = entryBase + data.cFileName;
        if (entry.GetLength() >= MAX_PATH)
            continue;
        // The search has read the attributes of the entries it found ("."
        // and ".." are read again: they stand for the folder and its
        // parent).
        DWORD attributes = find.IsDotEntry() ? GetFileAttributesA(entry) : data.dwFileAttributes;
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        visitor.Entry(entry, attributes, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    } while (find.Next());
}

namespace {

bool IsGone(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

// A folder that the removal may take: not a drive, not a reparse point.
bool IsRemovableFolder(const CString& folder)
{
    return !folder.IsEmpty() && !IsBareDrive(folder) && !IsReparsePoint(folder);
}

// Passes on only the entries of a copy record that the installation's list
// names; their names relative to the folder replayed against are looked up.
class CPlacedOnly : public CReplayVisitor {
public:
    CPlacedOnly(const CPlacedList* pPlaced, const char* pszFolder, CReplayVisitor& next)
        : m_pPlaced(pPlaced), m_strFolder(pszFolder), m_next(next)
    {
    }
    void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint) override
    {
        const char* relative = RelativeToFolder(pszPath, m_strFolder);
        if (relative && m_pPlaced->Contains(relative))
            m_next.Entry(pszPath, dwAttributes, bReparsePoint);
    }
    void Link(const char* pszPath) override { m_next.Link(pszPath); }
    void GroupFolder(const char* pszFolder) override { m_next.GroupFolder(pszFolder); }
    void RecordFolder(const char* pszFolder) override { m_next.RecordFolder(pszFolder); }

private:
    const CPlacedList* m_pPlaced;
    CString m_strFolder;
    CReplayVisitor& m_next;
};

}  // namespace

void CRemoval::Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint)
{
    // Writing back attributes that lack both bits would change nothing
    // and cost a round trip to the file system per file, and the
    // attributes of a link would be written to what it points to.
    if (!bReparsePoint && (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
        ClearReadOnlyAndHidden(pszPath, dwAttributes);
    // A folder that a pattern found is no file of a record.
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return;
    Delete(pszPath);
}

void CRemoval::Link(const char* pszPath)
{
    Delete(pszPath);
}

void CRemoval::Delete(const char* pszPath)
{
    if (DeleteFileA(pszPath)) {
        Diag("removed %s", pszPath);
        return;
    }
    const DWORD error = GetLastError();
    if (IsGone(error))
        return;
    DiagFailure("removing (left to the restart)", pszPath, error);
    Schedule(pszPath);
}

void CRemoval::GroupFolder(const char* pszFolder)
{
    for (CString folder(pszFolder); IsRemovableFolder(folder) && RemoveFolder(folder);)
        folder = GetParentFolder(folder);
}

void CRemoval::RecordFolder(const char* pszFolder)
{
    RemoveFolder(pszFolder);
}

void CRemoval::RemoveFile(const char* pszPath)
{
    DWORD attributes = GetFileAttributesA(pszPath);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        Entry(pszPath, attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
}

bool CRemoval::RemoveFolder(const char* pszFolder)
{
    if (RemoveDirectoryA(pszFolder))
        return true;
    if (IsGone(GetLastError()) || !OnlyScheduledIn(pszFolder))
        return false;
    Diag("the folder %s goes at the restart, after its files", pszFolder);
    Schedule(pszFolder);
    return true;
}

void CRemoval::Schedule(const char* pszPath)
{
    ScheduleDeleteAtRestart(pszPath);
    m_scheduled.Add(pszPath);
    m_bRestartNeeded = true;
}

bool CRemoval::OnlyScheduledIn(const char* pszFolder) const
{
    win::FindFile find;
    if (!find.Open(JoinPath(pszFolder, "*")))
        return false;
    do {
        if (!find.IsDotEntry() && !m_scheduled.Contains(JoinPath(pszFolder, find.Data().cFileName)))
            return false;
    } while (find.Next());
    return true;
}

void DeleteMatchingFiles(const char* pszPattern, const char* pszFolder)
{
    CRemoval removal;
    ForEachMatchingEntry(pszPattern, pszFolder, removal);
}

void RemoveEmptyFolderAndParents(const char* pszFolder)
{
    for (CString folder(pszFolder); IsRemovableFolder(folder) && RemoveDirectoryA(folder);)
        folder = GetParentFolder(folder);
}

void VisitLinksAndFolders(const char* pszLogPath, CReplayVisitor& visitor)
{
    CLogReader log(pszLogPath);
    if (!log.IsOpen())
        return;
    while (log.ReadLine()) {
        const char* path = nullptr;
        const RecordKind* kind = FindRecordKind(log.Line(), &path);
        if (kind && kind->removal == RemovalAction::Link && EndsWithExtension(path, kLinkExtension))
            visitor.Link(path);
    }
    log.Rewind();
    while (log.ReadLine()) {
        const char* path = nullptr;
        const RecordKind* kind = FindRecordKind(log.Line(), &path);
        if (kind && kind->removal == RemovalAction::GroupFolder)
            visitor.GroupFolder(path);
    }
}

void VisitFileRecords(const char* pszLogPath, const char* pszFolder, const char* pszSinglePrefix,
                      CReplayVisitor& visitor, const CPlacedList* pPlaced)
{
    CLogReader log(pszLogPath);
    if (!log.IsOpen())
        return;
    CString base(pszFolder);
    if (!base.IsEmpty() && !EndsWithSeparator(pszFolder))
        base += '\\';
    CPlacedOnly placedOnly(pPlaced, base, visitor);
    while (log.ReadLine()) {
        const RecordKind* kind = FindRecordKind(log.Line());
        if (!kind || !RemovesFiles(*kind) || (pszSinglePrefix && strcmp(kind->prefix, pszSinglePrefix) != 0))
            continue;
        CReplayVisitor& target = pPlaced && RemovesPlacedFilesOnly(*kind) ? placedOnly : visitor;
        ForEachMatchingEntry(RemovalName(log.Line(), kind->prefix), pszFolder, target);
    }
}

void VisitRecordFolders(const char* pszLogPath, const char* pszFolder, CReplayVisitor& visitor)
{
    CLogReader log(pszLogPath);
    CString base = JoinPath(pszFolder, "");
    while (log.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(log.Line(), &argument);
        if (!kind || kind->removal != RemovalAction::RecordFolder)
            continue;
        CString name(argument);
        if (IsContainedRelativeName(name) && !PassesReparsePoint(base, name, name.GetLength()))
            visitor.RecordFolder(base + name);
    }
}

void ReplayLinksAndFolders(const char* pszLogPath)
{
    CRemoval removal;
    VisitLinksAndFolders(pszLogPath, removal);
}

void ReplayFileRecords(const char* pszLogPath, const char* pszFolder, const char* pszSinglePrefix,
                       const CPlacedList* pPlaced)
{
    CRemoval removal;
    VisitFileRecords(pszLogPath, pszFolder, pszSinglePrefix, removal, pPlaced);
    VisitRecordFolders(pszLogPath, pszFolder, removal);
}
