#include "common/LogReplay.h"

#include <windows.h>
#include <string.h>
#include "common/Diagnostics.h"
#include "common/FileErrors.h"
#include "common/InstallNames.h"
#include "common/LogFormat.h"
#include "common/Paths.h"
#include "common/PlacedList.h"
#include "common/Removal.h"
#include "common/RestartOps.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/RegKey.h"

namespace {

// The folder that a pattern's entries are deleted in, open for that: the
// folders of consecutive records are mostly one, which is opened and checked
// once for them all. They are the product folder's (the folder replayed
// against) or its subfolders: the product folder and what lies below it
// must be reached through no link.
class CSearchFolder {
public:
    explicit CSearchFolder(const char* pszProductFolder)
        : m_base(CRemovalBase::Within(*pszProductFolder ? pszProductFolder : "."))
    {
    }
    // The folder open for removal; when it is not, *pError says why.
    CRemovalFolder& Open(const CString& folder, DWORD* pError)
    {
        if (!m_bOpened || m_strFolder != folder) {
            m_dwError = m_folder.Open(folder, m_base) ? ERROR_SUCCESS : GetLastError();
            m_strFolder = folder;
            m_bOpened = true;
        }
        *pError = m_dwError;
        return m_folder;
    }

private:
    CRemovalBase m_base;
    CRemovalFolder m_folder;
    CString m_strFolder;
    bool m_bOpened = false;
    DWORD m_dwError = ERROR_SUCCESS;
};

// True for a name that a search would find as it is spelled: not empty, no
// wildcard, no tilde (a short name), and no dot or blank at its end (which
// the system drops). The bytes looked for are below 0x40, which no second
// byte of a double-byte character is, but for the tilde: such a byte only
// sends a name to the search.
bool IsPlainName(const char* pszName)
{
    const size_t n = strlen(pszName);
    return n > 0 && !strpbrk(pszName, "*?~") && pszName[n - 1] != '.' && pszName[n - 1] != ' ';
}

// True (and logged, unless the visitor only counts) when a record's path
// can never name a file or folder (bNamesNoFile): nothing was ever made
// there, so there is nothing to remove.
bool NamesNothingToRemove(const char* pszPath, bool bNamesNoFile, const CReplayVisitor& visitor)
{
    if (!bNamesNoFile)
        return false;
    if (!visitor.OnlyCounts())
        Diag("nothing to remove: %s can never name a file or folder (a device name, or a character that no name "
             "may hold), so nothing was made there",
             pszPath);
    return true;
}

// An item of a record (pszItem) whose way (pszChecked: the item, or the
// folder it is looked for in) could not be opened for its removal, for
// dwError: it stays when that is there (reached through a link, or its way
// cannot be checked), and so it does when its drive or a folder of its way
// is not there. One that is gone has nothing left.
void NotReached(const char* pszChecked, const char* pszItem, DWORD dwError, CReplayVisitor& visitor)
{
    if (GetFileAttributesA(pszChecked) != INVALID_FILE_ATTRIBUTES)
        visitor.Unreachable(pszItem, dwError);
    else
        LeftWhereMissing(pszChecked, pszItem, visitor);
}

void ForEachEntryIn(const char* pszPattern, const char* pszFolder, CReplayVisitor& visitor, CSearchFolder& searched)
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
    CString search = base + pattern;
    if (search.GetLength() >= MAX_PATH || NamesNothingToRemove(search, PathNamesDevice(pszPattern), visitor))
        return;
    const CString entryBase = base + pattern.Left(subfolderLength);
    // The folder is opened and checked once, before its search (a subfolder
    // that is a link, or one on the way to it, refuses it); its files are
    // deleted through that handle, so that a link put in its place or above
    // it afterwards leads nowhere. Its path goes without the
    // separator (the current folder for an empty one).
    CString folderPath = entryBase;
    if (EndsWithSeparator(folderPath) && !IsBareDrive(folderPath.Left(folderPath.GetLength() - 1)))
        folderPath.Truncate(folderPath.GetLength() - 1);
    DWORD openError = ERROR_SUCCESS;
    CRemovalFolder& folder = searched.Open(folderPath.IsEmpty() ? CString(".") : folderPath, &openError);
    if (!folder.IsOpen()) {
        // A folder that is gone holds nothing of the record's; one that is
        // there but cannot be reached keeps what the record names, and so
        // does one on a drive that is not there.
        NotReached(folderPath.IsEmpty() ? "." : static_cast<const char*>(folderPath), search, openError, visitor);
        return;
    }
    // A plain name finds that one entry: for a visitor that only deletes,
    // its attributes are read by its path, which costs the file system one
    // lookup where a search of the folder costs three requests. (The search
    // stays for what only it reads as the system does: wildcards, a short
    // name, a name that ends in a dot or blank; and it gives the name as
    // the folder spells it.)
    const char* name = static_cast<const char*>(pattern) + subfolderLength;
    if (visitor.TakesNamesAsRecorded() && IsPlainName(name)) {
        const DWORD attributes = GetFileAttributesA(search);
        if (attributes != INVALID_FILE_ATTRIBUTES)
            visitor.Entry(search, attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, folder);
        return;
    }
    win::FindFile find;
    if (!find.Open(search))
        return;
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
        visitor.Entry(entry, attributes, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, folder);
    } while (find.Next());
}

// True when the folder is the base's own, or can be opened for removal: it
// is there, below the base, is no reparse point and is reached through none.
bool IsReachedWithoutLink(const char* pszFolder, const CRemovalBase& base)
{
    return base.IsBase(pszFolder) || CRemovalFolder(pszFolder, base).IsOpen();
}

// The base of a shortcut's or group's path: the deepest of the shell
// folders that can hold the product's shortcuts (all users', the current
// user's and those of every profile loaded: Programs, Desktop, Startup)
// that it lies below, or else its drive's root, from which no link is
// taken as it is. *pInShellFolder tells which.
CRemovalBase ShellFolderBase(const char* pszPath, bool* pInShellFolder = nullptr)
{
    CString deepest;
    auto consider = [&](const win::RegKey& shellFolders, const char* const (&values)[3]) {
        for (const char* value : values) {
            char folder[win::kRegValueSize];
            shellFolders.QueryString(value, folder);
            if (folder[0] && (int)strlen(folder) > deepest.GetLength() && LiesBelow(pszPath, folder))
                deepest = folder;
        }
    };
    static const char* const kUserValues[3] = {kProgramsValue, kDesktopValue, kStartupValue};
    static const char* const kCommonValues[3] = {kCommonProgramsValue, kCommonDesktopValue, kCommonStartupValue};
    {
        win::RegKey shellFolders;
        if (shellFolders.Open(HKEY_CURRENT_USER, kShellFoldersKey, KEY_QUERY_VALUE) == ERROR_SUCCESS)
            consider(shellFolders, kUserValues);
    }
    {
        win::RegKey shellFolders;
        if (shellFolders.Open(HKEY_LOCAL_MACHINE, kShellFoldersKey, KEY_QUERY_VALUE) == ERROR_SUCCESS)
            consider(shellFolders, kCommonValues);
    }
    // Only where the current user's and the machine's folders do not hold
    // it: the profiles cost a look each.
    if (deepest.IsEmpty())
        win::ForEachUserHive([&](win::RegKey& hive) {
            win::RegKey shellFolders;
            if (shellFolders.Open(hive, kShellFoldersKey, KEY_QUERY_VALUE) == ERROR_SUCCESS)
                consider(shellFolders, kUserValues);
        });
    if (pInShellFolder)
        *pInShellFolder = !deepest.IsEmpty();
    if (deepest.IsEmpty()) {
        char root[MAX_PATH];
        if (GetVolumePathNameA(pszPath, root, MAX_PATH))
            deepest = root;
    }
    return CRemovalBase::Below(deepest);
}

}  // namespace

bool LeftWhereMissing(const char* pszChecked, const char* pszItem, CReplayVisitor& visitor)
{
    if (GetFileAttributesA(pszChecked) != INVALID_FILE_ATTRIBUTES)
        return false;
    CString missing;
    if (StateAfterFailure(pszChecked, GetLastError(), &missing) != ItemState::Missing)
        return false;
    if (!visitor.OnlyCounts())
        DiagMissing(pszItem, missing);
    visitor.Unreachable(pszItem, ERROR_PATH_NOT_FOUND);
    return true;
}

void ForEachMatchingEntry(const char* pszPattern, const char* pszFolder, CReplayVisitor& visitor)
{
    CSearchFolder searched(pszFolder);
    ForEachEntryIn(pszPattern, pszFolder, visitor, searched);
}

namespace {

// Passes on only the entries of a copy record that the installation's list
// names; their names relative to the folder replayed against are looked up.
class CPlacedOnly : public CReplayVisitor {
public:
    CPlacedOnly(const CPlacedList* pPlaced, const char* pszFolder, CReplayVisitor& next)
        : m_pPlaced(pPlaced), m_strFolder(pszFolder), m_next(next)
    {
    }
    void Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint, CRemovalFolder& folder) override
    {
        const char* relative = RelativeToFolder(pszPath, m_strFolder);
        if (relative && m_pPlaced->Contains(relative))
            m_next.Entry(pszPath, dwAttributes, bReparsePoint, folder);
    }
    void Link(const char* pszPath) override { m_next.Link(pszPath); }
    void GroupFolder(const char* pszFolder) override { m_next.GroupFolder(pszFolder); }
    void RecordFolder(const char* pszFolder, const char* pszProductFolder) override
    {
        m_next.RecordFolder(pszFolder, pszProductFolder);
    }
    // A record's item that cannot be reached may hide placed files: it
    // stays whatever the list says, and the removal must hear of it.
    void Unreachable(const char* pszPath, DWORD dwError) override { m_next.Unreachable(pszPath, dwError); }
    bool TakesNamesAsRecorded() const override { return m_next.TakesNamesAsRecorded(); }
    bool OnlyCounts() const override { return m_next.OnlyCounts(); }

private:
    const CPlacedList* m_pPlaced;
    CString m_strFolder;
    CReplayVisitor& m_next;
};

}  // namespace

void CRemoval::Entry(const char* pszPath, DWORD dwAttributes, bool bReparsePoint, CRemovalFolder& folder)
{
    // A folder that a pattern found is no file of a record: it only loses
    // read-only and hidden. Writing back attributes that lack both bits
    // would change nothing and cost a round trip to the file system, and
    // the attributes of a link would be written to what it points to.
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!bReparsePoint && (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
            ClearReadOnlyAndHidden(pszPath, dwAttributes);
        return;
    }
    // A file is opened through its folder's handle, which was checked to be
    // reached through no link, and deleted through its own.
    const char* name = pszPath + FindLastSeparator(pszPath) + 1;
    if (!folder.DeleteEntry(name, bReparsePoint ? dwAttributes | FILE_ATTRIBUTE_REPARSE_POINT : dwAttributes)) {
        Failed(pszPath, GetLastError(), nullptr);
        return;
    }
    if (m_bEachAtOnce) {
        Deleted(pszPath);
        return;
    }
    // Looked after when the replay leaves the folder.
    if (m_pDeletedIn && m_pDeletedIn != &folder)
        LookAfterDeletions(*m_pDeletedIn);
    if (!m_pDeletedIn) {
        m_pDeletedIn = &folder;
        folder.Watch(this);
    }
    m_strDeleted += pszPath;
    m_strDeleted += '\n';
    // A name beyond ASCII has no key: it is looked for itself.
    const CString key = CRemovalFolder::ListingKey(name);
    if (!key.IsEmpty())
        m_deletedNames.Add(key);
}

CRemoval::~CRemoval()
{
    if (m_pDeletedIn)
        LookAfterDeletions(*m_pDeletedIn);
}

void CRemoval::BeforeClose(CRemovalFolder& folder)
{
    LookAfterDeletions(folder);
}

void CRemoval::LookAfterDeletions(CRemovalFolder& folder)
{
    folder.Watch(nullptr);
    m_pDeletedIn = nullptr;
    const CString deleted = m_strDeleted;
    m_strDeleted.Empty();
    // One mark for each name (a name deleted twice has one).
    const CNameSet& names = m_deletedNames;
    win::HeapBuffer<bool> listed = win::HeapBuffer<bool>::Zeroed(static_cast<size_t>(names.Count()) + 1);
    win::HeapBuffer<bool> beyondAscii = win::HeapBuffer<bool>::Zeroed(CRemovalFolder::kMaxListedName + 1);
    const bool read = names.Count() >= m_nListedFrom && listed && beyondAscii &&
                      folder.MarkListed(names, listed.Get(), beyondAscii.Get());
    for (int start = 0; start < deleted.GetLength();) {
        const int end = deleted.Find('\n', start);
        const CString path = deleted.Mid(start, end - start);
        start = end + 1;
        const char* name = static_cast<const char*>(path) + FindLastSeparator(path) + 1;
        const CString key = CRemovalFolder::ListingKey(name);
        const int index = read && !key.IsEmpty() ? names.Index(key) : -1;
        // A name that the listing cannot rule out is looked for itself.
        const size_t length = static_cast<size_t>(key.GetLength());
        const bool maybeListed = index < 0 || listed.Get()[index] || length > CRemovalFolder::kMaxListedName ||
                                 beyondAscii.Get()[length];
        AfterDeletion(path, LookAfterDeletion(path, maybeListed), true);
    }
    m_deletedNames.Reserve(0);
}

void CRemoval::Link(const char* pszPath)
{
    RemoveFile(pszPath, ShellFolderBase(pszPath));
}

void CRemoval::RemoveFile(const char* pszPath, const CRemovalBase& base)
{
    if (DeleteFileUnsteered(pszPath, base))
        Deleted(pszPath);
    else
        Failed(pszPath, GetLastError(), &base);
}

bool CRemoval::Deleted(const char* pszPath, bool bOwn)
{
    return AfterDeletion(pszPath, LookAfterDeletion(pszPath), bOwn);
}

bool CRemoval::AfterDeletion(const char* pszPath, DeletionResult result, bool bOwn)
{
    switch (result) {
    case DeletionResult::Gone:
        Diag("removed %s", pszPath);
        m_removed.Add(pszPath);
        return true;
    case DeletionResult::Pending:
        // The system removes it when the program that holds it closes it;
        // the restart is the latest, and deletes it should it be there still.
        Diag("deleted, and still there while another program holds it open: %s goes when that program closes it, "
             "at the latest at the restart",
             pszPath);
        if (Schedule(pszPath))
            return true;
        if (bOwn)
            Left(pszPath, ERROR_DELETE_PENDING);
        return false;
    case DeletionResult::NotCarriedOut:
        break;
    }
    if (bOwn) {
        Diag("the system accepted the deletion of %s, and it is still there with nobody holding it: the right to "
             "delete it is lacking",
             pszPath);
        Left(pszPath, ERROR_ACCESS_DENIED);
    }
    return false;
}

bool CRemoval::Settled(const char* pszPath, DWORD dwError)
{
    CString missing;
    switch (StateAfterFailure(pszPath, dwError, &missing)) {
    case ItemState::Gone:
        return true;
    case ItemState::NeverAFile:
        NamesNothingToRemove(pszPath, true, *this);
        return true;
    case ItemState::Missing:
        DiagMissing(pszPath, missing);
        Left(pszPath, ERROR_PATH_NOT_FOUND);
        return true;
    case ItemState::There:
        break;
    }
    return false;
}

void CRemoval::Failed(const char* pszPath, DWORD dwError, const CRemovalBase* pBase)
{
    if (Settled(pszPath, dwError))
        return;
    // The restart deletes by path: only a file whose folder is reached
    // through no link is left to it. (A file that is in use may have been
    // refused before its path could be checked; without a base, its
    // folder's handle was checked.)
    if (IsInUseError(dwError) && (!pBase || IsReachedWithoutLink(GetParentFolder(pszPath), *pBase))) {
        DiagFailure("removing (left to the restart)", pszPath, dwError);
        if (Schedule(pszPath))
            return;
    }
    Left(pszPath, dwError);
}

void CRemoval::Unreachable(const char* pszPath, DWORD dwError)
{
    Left(pszPath, dwError);
}

void CRemoval::LeftOver(const char* pszItem, DWORD dwError)
{
    Left(pszItem, dwError);
}

void CRemoval::Left(const char* pszPath, DWORD dwError)
{
    DiagFailure("removing (it stays)", pszPath, dwError);
    if (!m_left.Add(pszPath))
        return;
    m_strLeft += pszPath;
    m_strLeft += '\n';
}

template <typename Visit>
void CRemoval::ForEachStillLeft(Visit visit) const
{
    for (int start = 0; start < m_strLeft.GetLength();) {
        const int end = m_strLeft.Find('\n', start);
        const CString name = m_strLeft.Mid(start, end - start);
        start = end + 1;
        if (!m_removed.Contains(name) && !m_scheduled.Contains(name))
            visit(name);
    }
}

bool CRemoval::AnythingLeft() const
{
    bool left = false;
    ForEachStillLeft([&left](const CString&) { left = true; });
    return left;
}

CString CRemoval::LeftNames() const
{
    // The message names a few; the diagnostics log has them all.
    const int kNamed = 10;
    CString names;
    int count = 0;
    ForEachStillLeft([&](const CString& name) {
        if (count++ < kNamed) {
            names += name;
            names += '\n';
        }
    });
    if (count > kNamed) {
        CString more;
        more.Format("... and %d more", count - kNamed);
        names += more;
    } else if (!names.IsEmpty()) {
        names.Truncate(names.GetLength() - 1);
    }
    return names;
}

void CRemoval::GroupFolder(const char* pszFolder)
{
    // A group lies in a Start-menu or desktop folder; a record that names
    // a folder elsewhere on the disk (edited by hand) is not the product's
    // to remove.
    bool inShellFolder = false;
    const CRemovalBase base = ShellFolderBase(pszFolder, &inShellFolder);
    if (!inShellFolder) {
        Diag("kept %s: no Start-menu or desktop folder holds it", pszFolder);
        return;
    }
    for (CString folder(pszFolder); base.IsBelow(folder) && RemoveFolder(folder, base, folder == pszFolder);)
        folder = GetParentFolder(folder);
}

void CRemoval::RecordFolder(const char* pszFolder, const char* pszProductFolder)
{
    RemoveFolder(pszFolder, CRemovalBase::Within(pszProductFolder));
}

bool CRemoval::RemoveFolder(const char* pszFolder, const CRemovalBase& base, bool bOwn)
{
    if (RemoveFolderUnsteered(pszFolder, base))
        return Deleted(pszFolder, bOwn);
    // Only a folder that is still there, reached through no link, and
    // empty but for what is scheduled goes at the restart. (One that is
    // not empty was checked before its removal was tried; one in use may
    // have been refused before.) One that is gone has nothing left; one
    // whose drive is not there stays (when it is its own to remove).
    const DWORD error = GetLastError();
    if (!bOwn && StateAfterFailure(pszFolder, error) != ItemState::There)
        return false;
    if (bOwn && Settled(pszFolder, error))
        return false;
    const bool stays = error == ERROR_DIR_NOT_EMPTY || (IsInUseError(error) && IsReachedWithoutLink(pszFolder, base));
    if (!stays || !OnlyScheduledIn(pszFolder)) {
        if (error == ERROR_DIR_NOT_EMPTY)
            Diag("kept %s: it holds what is not the product's, or what is left", pszFolder);
        else if (bOwn)
            Left(pszFolder, error);
        return false;
    }
    Diag("the folder %s goes at the restart, after its files (error %lu)", pszFolder,
         static_cast<unsigned long>(error));
    if (Schedule(pszFolder))
        return true;
    if (bOwn)
        Left(pszFolder, error);
    return false;
}

bool CRemoval::Schedule(const char* pszPath)
{
    if (!ScheduleDeleteAtRestart(pszPath)) {
        DiagFailure("scheduling the removal at the restart", pszPath, GetLastError());
        return false;
    }
    m_scheduled.Add(pszPath);
    m_bRestartNeeded = true;
    return true;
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
    const CRemovalBase base = ShellFolderBase(pszFolder);
    for (CString folder(pszFolder); base.IsBelow(folder) && RemoveFolderUnsteered(folder, base);)
        folder = GetParentFolder(folder);
}

void VisitLinksAndFolders(const char* pszLogPath, CReplayVisitor& visitor)
{
    CLogReader log(pszLogPath);
    if (!log.IsOpen())
        return;
    // A shortcut or group reached through a link is not the one that the
    // installation made: what the link leads to is someone else's.
    while (log.ReadLine()) {
        const char* path = nullptr;
        const RecordKind* kind = FindRecordKind(log.Line(), &path);
        if (!kind || kind->removal != RemovalAction::Link || !EndsWithExtension(path, kLinkExtension) ||
            NamesNothingToRemove(path, NamesNoFile(path), visitor))
            continue;
        if (IsReachedWithoutLink(GetParentFolder(path), ShellFolderBase(path)))
            visitor.Link(path);
        else
            NotReached(path, path, ERROR_CANT_RESOLVE_FILENAME, visitor);
    }
    log.Rewind();
    while (log.ReadLine()) {
        const char* path = nullptr;
        const RecordKind* kind = FindRecordKind(log.Line(), &path);
        if (!kind || kind->removal != RemovalAction::GroupFolder ||
            NamesNothingToRemove(path, NamesNoFile(path), visitor))
            continue;
        if (IsReachedWithoutLink(path, ShellFolderBase(path))) {
            visitor.GroupFolder(path);
        } else if (IsReparsePoint(path)) {
            if (!visitor.OnlyCounts())
                Diag("kept %s: a link that a user made in place of the group", path);
        } else {
            NotReached(path, path, ERROR_CANT_RESOLVE_FILENAME, visitor);
        }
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
    CSearchFolder searched(pszFolder);
    while (log.ReadLine()) {
        const RecordKind* kind = FindRecordKind(log.Line());
        if (!kind || !RemovesFiles(*kind) || (pszSinglePrefix && strcmp(kind->prefix, pszSinglePrefix) != 0))
            continue;
        CReplayVisitor& target = pPlaced && RemovesPlacedFilesOnly(*kind) ? placedOnly : visitor;
        ForEachEntryIn(RemovalName(log.Line(), kind->prefix), pszFolder, target, searched);
    }
}

namespace {

// How deep a relative folder name lies: the number of its separators.
int Depth(const char* pszName)
{
    int depth = 0;
    for (int at = FindNextSeparator(pszName); at >= 0; at = FindNextSeparator(pszName, at + 1))
        ++depth;
    return depth;
}

// The relative name of a "Make Dir: " record that removal may take, or null.
const char* RecordFolderName(const char* pszLine)
{
    const char* argument = nullptr;
    const RecordKind* kind = FindRecordKind(pszLine, &argument);
    return kind && kind->removal == RemovalAction::RecordFolder && IsContainedRelativeName(argument) ? argument
                                                                                                     : nullptr;
}

}  // namespace

void VisitRecordFolders(const char* pszLogPath, const char* pszFolder, CReplayVisitor& visitor)
{
    CLogReader log(pszLogPath);
    if (!log.IsOpen())
        return;
    CString base = JoinPath(pszFolder, "");
    // Deepest first, whatever the log's order: a folder can go only after
    // its subfolders. One pass per depth; logs hold few such records.
    int deepest = -1;
    while (log.ReadLine())
        if (const char* name = RecordFolderName(log.Line()))
            if (Depth(name) > deepest)
                deepest = Depth(name);
    for (int depth = deepest; depth >= 0; --depth) {
        log.Rewind();
        while (log.ReadLine()) {
            const char* name = RecordFolderName(log.Line());
            if (name && Depth(name) == depth && !NamesNothingToRemove(base + name, NamesNoFile(base + name), visitor))
                visitor.RecordFolder(base + name, pszFolder);
        }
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
