#include "install/DiskSpace.h"

#include <stdlib.h>
#include <string.h>

#include "common/InstallNames.h"
#include "common/LogFormat.h"
#include "common/NameSet.h"
#include "common/Paths.h"
#include "install/FileReplace.h"
#include "install/InstallContext.h"
#include "install/Manifest.h"
#include "install/PackageArchive.h"

PFN_GETDISKFREESPACEEXA g_pfnGetDiskFreeSpaceEx = GetDiskFreeSpaceExA;
PFN_GETDISKFREESPACEA g_pfnGetDiskFreeSpace = GetDiskFreeSpaceA;

namespace {

// The bounds of what the run writes beside the payload, measured against
// what it writes (docs/architecture.md, "Disk space"):
//
// A shortcut file (its target's item list and link information; 629 to
// 659 bytes measured).
const ULONGLONG kShortcutBytes = 4096;
// A new folder, where the volume's allocation unit is not known.
const ULONGLONG kFolderBytes = 4096;
// The shortcuts of the program group; the desktop and start-up folders get
// one each.
const int kGroupShortcuts = 4;
// The records that the run appends to the install log: a line end, the
// group folder's record and one record per shortcut, each at most a
// prefix and a full path.
const ULONGLONG kLogRecordBytes = 16 + MAX_PATH + 2;
const ULONGLONG kAppendedLogBytes = 2 + (1 + kGroupShortcuts + 2) * kLogRecordBytes;
// The journal: what does not grow with the payload (its header, the
// registry values of the product with their earlier data, the shortcuts'
// records, the restart operations that the run takes off the list and the
// folders removed at the commit), and for each payload file what its
// records take at most: the replacement of its target (the target, its
// temporary and its kept name) and the set-aside of an earlier
// installation's file of the same name (its name and kept name), each name
// with a suffix and a number of a few digits (measured for 2,003 files of
// about 70 characters: 153 KB for a first installation, 460 KB for an
// upgrade that replaced every file, under this bound's 853 KB).
const ULONGLONG kJournalBaseBytes = 32 * 1024;
const ULONGLONG kJournalNameBytes = 12;
const ULONGLONG kJournalNamesPerFile = 5;

ULONGLONG RoundUp(ULONGLONG cb, DWORD unit)
{
    return unit ? (cb + unit - 1) / unit * unit : cb;
}

// The deepest folder of the path that exists (the path itself when it is
// a folder), or empty when none does (a drive that is not there).
CString DeepestExistingFolder(const char* pszPath)
{
    for (CString folder(pszPath); IsFullPath(folder) || IsBareDrive(folder); folder = GetParentFolder(folder)) {
        if (IsBareDrive(folder))
            folder += '\\';
        if (FolderExists(folder))
            return folder;
    }
    return CString();
}

// The number of folders that creating the folder makes: those of its path
// that do not exist, down from the deepest one that does.
int MissingFolders(const char* pszFolder)
{
    const CString existing = DeepestExistingFolder(pszFolder);
    int missing = 0;
    for (CString folder(pszFolder); IsFullPath(folder) && !EqualsNoCase(JoinPath(folder, ""), JoinPath(existing, ""));
         folder = GetParentFolder(folder))
        ++missing;
    return missing;
}

ULONGLONG FileSize(const char* pszPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// What a search of a folder says of one entry.
struct Existing {
    ULONGLONG size;
    FILETIME written;
    DWORD attributes;
};

// The entries of one folder as one search of it gives them.
class CFolderEntries {
public:
    // False when memory runs out; a folder that cannot be searched has no
    // entries.
    bool Load(const char* pszFolder)
    {
        m_nCount = 0;
        if (!m_names.Reserve(64))
            return false;
        win::FindFile find;
        if (!find.Open(JoinPath(pszFolder, "*")))
            return true;
        do {
            const WIN32_FIND_DATAA& d = find.Data();
            if (find.IsDotEntry() || !m_names.Add(d.cFileName))
                continue;
            if (m_nCount == m_nCapacity) {
                const int grown = m_nCapacity ? 2 * m_nCapacity : 64;
                if (!m_found.Resize(static_cast<size_t>(grown)))
                    return false;
                m_nCapacity = grown;
            }
            m_found.Get()[m_nCount++] = {(static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow,
                                         d.ftLastWriteTime, d.dwFileAttributes};
        } while (find.Next());
        return true;
    }
    // The entry of that name, or null.
    const Existing* Find(const char* pszName) const
    {
        const int i = m_names.Index(pszName);
        return i >= 0 && i < m_nCount ? &m_found.Get()[i] : nullptr;
    }

private:
    CNameSet m_names;
    win::HeapBuffer<Existing> m_found;
    int m_nCount = 0, m_nCapacity = 0;
};

}  // namespace

// One file that the run writes into the install folder: texts as offsets
// into m_strText.
struct CSpaceCount::Item {
    int source, folder, name;
    ULONGLONG size;
    DWORD attributes;
    FILETIME written;
    const PackageEntry* entry;
    bool again;       // an earlier record wrote the same target
    bool unsure;      // the target may hold its bytes already
    int volume;
};

int CSpaceCount::VolumeOf(const char* pszPlace)
{
    const CString existing = DeepestExistingFolder(pszPlace);
    char root[MAX_PATH] = "";
    CString volume = GetVolumePathNameA(existing.IsEmpty() ? pszPlace : static_cast<const char*>(existing), root,
                                        MAX_PATH)
                         ? CString(root)
                         : existing;
    volume = JoinPath(volume, "");
    for (int i = 0; i < m_nVolumes; ++i)
        if (EqualsNoCase(m_volumes[i].root, volume))
            return i;
    // More places than volumes cannot be; the last one takes the rest.
    if (m_nVolumes == kMaxVolumes)
        return kMaxVolumes - 1;
    VolumeSpace& v = m_volumes[m_nVolumes];
    v = VolumeSpace();
    v.root = volume;
    DWORD sectorsPerUnit = 0, bytesPerSector = 0, freeUnits = 0, units = 0;
    if (g_pfnGetDiskFreeSpace(volume, &sectorsPerUnit, &bytesPerSector, &freeUnits, &units))
        v.unit = sectorsPerUnit * bytesPerSector;
    ULARGE_INTEGER available = {}, total = {}, free = {};
    v.freeKnown = !existing.IsEmpty() && g_pfnGetDiskFreeSpaceEx(existing, &available, &total, &free);
    v.free = v.freeKnown ? available.QuadPart : 0;
    return m_nVolumes++;
}

void CSpaceCount::AddFile(int volume, ULONGLONG cb)
{
    m_volumes[volume].needed += RoundUp(cb, m_volumes[volume].unit);
}

void CSpaceCount::AddFolders(const char* pszFolder, int nMore)
{
    const int missing = MissingFolders(pszFolder) + nMore;
    if (missing == 0)
        return;
    VolumeSpace& v = m_volumes[VolumeOf(pszFolder)];
    v.needed += static_cast<ULONGLONG>(missing) * (v.unit ? v.unit : kFolderBytes);
}

bool CSpaceCount::AddItem(const char* pszSource, const char* pszTarget, ULONGLONG cbSize, DWORD dwAttributes,
                          const FILETIME& written, const PackageEntry* pEntry)
{
    if (m_nItems == m_nCapacity) {
        const int grown = m_nCapacity ? 2 * m_nCapacity : 64;
        if (!m_items.Resize(static_cast<size_t>(grown)))
            return false;
        m_nCapacity = grown;
    }
    const int slash = FindLastSeparator(pszTarget, kBackslash);
    Item& item = m_items.Get()[m_nItems];
    item = {};
    item.source = m_strText.GetLength();
    m_strText.Append(pszSource, static_cast<int>(strlen(pszSource)) + 1);
    item.folder = m_strText.GetLength();
    m_strText.Append(pszTarget, slash);
    m_strText.Append("", 1);
    item.name = m_strText.GetLength();
    m_strText.Append(pszTarget + slash + 1, static_cast<int>(strlen(pszTarget + slash + 1)) + 1);
    item.size = cbSize;
    item.attributes = dwAttributes;
    item.written = written;
    item.entry = pEntry;
    ++m_nItems;
    return true;
}

namespace {

// An item's place in the order by target folder.
struct ByFolder {
    const char* folder;
    int item;
};

// The items by their target folder, then in the order the run writes them.
int CompareByFolder(const void* a, const void* b)
{
    const ByFolder& x = *static_cast<const ByFolder*>(a);
    const ByFolder& y = *static_cast<const ByFolder*>(b);
    const int byFolder = CompareNoCase(x.folder, y.folder);
    return byFolder ? byFolder : x.item - y.item;
}

}  // namespace

bool CSpaceCount::CountItems()
{
    // The items of one folder together: one search of each folder tells
    // which targets exist, and with which size, time and attributes.
    win::HeapBuffer<ByFolder> order(static_cast<size_t>(m_nItems ? m_nItems : 1));
    if (!order)
        return false;
    for (int i = 0; i < m_nItems; ++i)
        order.Get()[i] = {Text(m_items.Get()[i].folder), i};
    qsort(order.Get(), static_cast<size_t>(m_nItems), sizeof(ByFolder), CompareByFolder);

    CFolderEntries entries;
    for (int k = 0; k < m_nItems;) {
        const char* folder = order.Get()[k].folder;
        int end = k + 1;
        while (end < m_nItems && EqualsNoCase(order.Get()[end].folder, folder))
            ++end;
        if (!entries.Load(folder))
            return false;
        const int volume = VolumeOf(folder);
        VolumeSpace& v = m_volumes[volume];
        for (; k < end; ++k) {
            Item& item = m_items.Get()[order.Get()[k].item];
            item.volume = volume;
            const ULONGLONG cost = RoundUp(item.size, v.unit);
            v.needed += cost;
            v.files += cost;
            // The first record that names a target meets what is there
            // now; a later one replaces the file that the earlier put in
            // place, which is kept aside until the commit.
            const Existing* e = item.again ? nullptr : entries.Find(Text(item.name));
            item.unsure = e && !(e->attributes & FILE_ATTRIBUTE_DIRECTORY) && e->size == item.size &&
                          CompareFileTime(&e->written, &item.written) == 0 &&
                          SameCopiedAttributes(e->attributes, item.attributes);
            if (item.unsure)
                v.unsure += cost;
        }
    }
    return true;
}

void CSpaceCount::Compare(int volume)
{
    VolumeSpace& v = m_volumes[volume];
    win::HeapBuffer<char> buffer(kCopyBufferSize);
    if (!buffer)
        return;
    for (int i = 0; i < m_nItems; ++i) {
        Item& item = m_items.Get()[i];
        if (!item.unsure || item.volume != volume)
            continue;
        const CString target = JoinPath(Text(item.folder), Text(item.name));
        const FilePlacement placement = {Text(item.source), target, nullptr, nullptr, item.attributes,
                                         item.written,      true,   item.entry};
        const ULONGLONG cost = RoundUp(item.size, v.unit);
        item.unsure = false;
        v.unsure -= cost;
        if (TargetHoldsSource(placement, buffer.Get(), kCopyBufferSize)) {
            v.needed -= cost;
            v.files -= cost;
        }
    }
}

bool CSpaceCount::Count(const SpaceRequest& r)
{
    m_nVolumes = 0;
    m_nItems = 0;
    m_strText.Empty();
    VolumeOf(r.installFolder);

    // The payload, the settings files and the install log, in the order
    // the run writes them; a target written again replaces the earlier.
    CNameSet targets;
    if (!targets.Reserve(256))
        return false;
    bool ok = true;
    ULONGLONG listBytes = 0, journalBytes = kJournalBaseBytes;
    const bool fromInstallFolder = IsSameFileOrFolder(r.sourceFolder, r.installFolder);
    auto add = [&](const char* pszSource, const char* pszRelative, ULONGLONG cbSize, DWORD dwAttributes,
                   const FILETIME& written, const PackageEntry* pEntry) {
        const CString target = JoinPath(r.installFolder, pszRelative);
        // A file of the package that already lies where it goes (the setup
        // runs from the install folder) is not written.
        if (fromInstallFolder && !pEntry && IsSameFileOrFolder(pszSource, target))
            return;
        const bool again = !targets.Add(target);
        if (!AddItem(pszSource, target, cbSize, dwAttributes, written, pEntry)) {
            ok = false;
            return;
        }
        m_items.Get()[m_nItems - 1].again = again;
        listBytes += strlen(pszRelative) + 2;
        journalBytes += kJournalNamesPerFile * (target.GetLength() + kJournalNameBytes);
    };
    auto copied = [&](const CopiedFile& f) { add(f.source, f.target, f.size, f.attributes, f.written, f.entry); };
    if (!ForEachCopiedFile(r.manifest, r.sourceFolder, r.is64BitWindows, copied))
        return true;
    const char* const settingsFiles[] = {kSettingsIni, kSettingsReg};
    for (const char* settings : settingsFiles) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        const CString path = r.settingsFolder && *r.settingsFolder ? JoinPath(r.settingsFolder, settings) : CString();
        if (!path.IsEmpty() && GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            add(path, settings, (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                data.dwFileAttributes, data.ftLastWriteTime, nullptr);
    }
    // The install log: the manifest's copy, then the records appended to
    // it (a log that the manifest already is only grows by those).
    const CString log = JoinPath(r.installFolder, kInstallLogName);
    const ULONGLONG manifestBytes = FileSize(r.manifest);
    VolumeSpace& install = m_volumes[0];
    if (IsSameFileOrFolder(r.manifest, log)) {
        install.needed +=
            RoundUp(manifestBytes + kAppendedLogBytes, install.unit) - RoundUp(manifestBytes, install.unit);
    } else {
        AddFile(0, manifestBytes + kAppendedLogBytes);
        listBytes += strlen(kInstallLogName) + 2;
    }
    if (!ok || !CountItems())
        return false;
    // The list of placed files, with the names of an earlier list that it
    // keeps.
    AddFile(0, listBytes + FileSize(JoinPath(r.installFolder, kPlacedListName)));

    // The folders that the run makes: the install folder with its parents,
    // and the "Make Dir: " folders that are not there.
    int newFolders = 0;
    CLogReader manifest(r.manifest);
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (kind && kind->install == InstallAction::MakeFolder && !FolderExists(JoinPath(r.installFolder, argument)))
            ++newFolders;
    }
    AddFolders(r.installFolder, newFolders);

    // The journal, in its folder.
    if (r.journalFolder && *r.journalFolder) {
        AddFolders(r.journalFolder);
        AddFile(VolumeOf(r.journalFolder), journalBytes);
    }
    // The shortcuts, and the group folder with the folders above it.
    struct Links {
        const char* folder;
        int count;
    } const links[] = {{r.groupFolder, kGroupShortcuts}, {r.desktopFolder, 1}, {r.startupFolder, 1}};
    for (const Links& l : links) {
        if (!l.folder || !*l.folder)
            continue;
        AddFolders(l.folder);
        const int volume = VolumeOf(l.folder);
        for (int i = 0; i < l.count; ++i)
            AddFile(volume, kShortcutBytes);
    }

    // A volume that is short only while the files that may be unchanged
    // count: they are compared, and the count is exact there.
    for (int i = 0; i < m_nVolumes; ++i) {
        const VolumeSpace& v = m_volumes[i];
        if (v.freeKnown && v.unsure && v.needed > v.free && v.needed - v.unsure <= v.free)
            Compare(i);
    }
    return true;
}

int CSpaceCount::ShortVolume() const
{
    for (int i = 0; i < m_nVolumes; ++i)
        if (!m_volumes[i].Fits())
            return i;
    return -1;
}
