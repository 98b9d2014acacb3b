#include "uninstall/LogReplay.h"

#include <windows.h>
#include <string.h>
#include "app/Diagnostics.h"
#include "install/InstallNames.h"
#include "install/LogFormat.h"
#include "install/Paths.h"
#include "win/Handle.h"

namespace {

const char* const kFileRecordPrefixes[] = {
    kRecFileCopy, kRecFileCopyX64, kRecFileCopyInd, kRecFileOverwrite, kRecFileDel,
};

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

// Removes one "Make Dir: " folder inside the folder, when it is empty.
void RemoveRecordFolder(const char* pszFolder, const char* pszName)
{
    CString name(pszName);
    if (!IsContainedRelativeName(name) || PassesReparsePoint(JoinPath(pszFolder, ""), name, name.GetLength()))
        return;
    RemoveDirectoryA(JoinPath(pszFolder, name));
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

// The uninstall's removals: each at once.
class CDeletingVisitor : public CReplayVisitor {
    static void Removed(const char* pszPath, bool bDeleted, DWORD dwAttributes)
    {
        if (!DiagnosticsOn() || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        if (bDeleted)
            Diag("removed %s", pszPath);
        else if (GetLastError() != ERROR_FILE_NOT_FOUND)
            DiagFailure("removing (it stays)", pszPath, GetLastError());
    }

public:
    void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint) override
    {
        // Writing back attributes that lack both bits would change nothing
        // and cost a round trip to the file system per file, and the
        // attributes of a link would be written to what it points to.
        if (!bReparsePoint && (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
            ClearReadOnlyAndHidden(pszPath, dwAttributes);
        Removed(pszPath, DeleteFileA(pszPath) != FALSE, dwAttributes);
    }
    void Link(const char* pszPath) override { Removed(pszPath, DeleteFileA(pszPath) != FALSE, 0); }
    void GroupFolder(const char* pszFolder) override { RemoveEmptyFolderAndParents(pszFolder); }
};

}  // namespace

void DeleteMatchingFiles(const char* pszPattern, const char* pszFolder)
{
    CDeletingVisitor deleting;
    ForEachMatchingEntry(pszPattern, pszFolder, deleting);
}

void RemoveEmptyFolderAndParents(const char* pszFolder)
{
    for (CString folder(pszFolder);
         !folder.IsEmpty() && !IsBareDrive(folder) && !IsReparsePoint(folder) && RemoveDirectoryA(folder);)
        folder = GetParentFolder(folder);
}

void VisitLinksAndFolders(const char* pszLogPath, CReplayVisitor& visitor)
{
    CLogReader log(pszLogPath);
    if (!log.IsOpen())
        return;
    while (log.ReadLine()) {
        const char* path = RecordArgument(log.Line(), kRecShellLink);
        if (path && EndsWithExtension(path, kLinkExtension))
            visitor.Link(path);
    }
    log.Rewind();
    while (log.ReadLine()) {
        if (const char* path = RecordArgument(log.Line(), kRecMadeDir))
            visitor.GroupFolder(path);
    }
}

void VisitFileRecords(const char* pszLogPath, const char* pszFolder, const char* pszSinglePrefix,
                      CReplayVisitor& visitor)
{
    const char* const* prefixes = kFileRecordPrefixes;
    size_t prefixCount = sizeof kFileRecordPrefixes / sizeof kFileRecordPrefixes[0];
    if (pszSinglePrefix) {
        prefixes = &pszSinglePrefix;
        prefixCount = 1;
    }
    CLogReader log(pszLogPath);
    while (log.ReadLine()) {
        for (size_t i = 0; i < prefixCount; ++i) {
            if (RecordArgument(log.Line(), prefixes[i]))
                ForEachMatchingEntry(RemovalName(log.Line(), prefixes[i]), pszFolder, visitor);
        }
    }
}

void ReplayLinksAndFolders(const char* pszLogPath)
{
    CDeletingVisitor deleting;
    VisitLinksAndFolders(pszLogPath, deleting);
}

void ReplayFileRecords(const char* pszLogPath, const char* pszFolder, const char* pszSinglePrefix)
{
    CDeletingVisitor deleting;
    VisitFileRecords(pszLogPath, pszFolder, pszSinglePrefix, deleting);
    CLogReader log(pszLogPath);
    while (log.ReadLine()) {
        if (const char* name = RecordArgument(log.Line(), kRecMakeDir))
            RemoveRecordFolder(pszFolder, name);
    }
}
