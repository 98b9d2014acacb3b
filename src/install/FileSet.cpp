#include "install/FileSet.h"

#include <windows.h>
#include <string.h>

#include "install/CopyPool.h"
#include "install/InstallNames.h"
#include "install/Paths.h"
#include "install/Progress.h"
#include "install/Transaction.h"
#include "uninstall/RestartOps.h"
#include "win/Handle.h"

namespace {

// A set of file names as the file system compares them: without regard to
// letter case. Open addressing over the lower-cased names.
class CNameSet {
public:
    // False when memory runs out.
    bool Reserve(int nNames)
    {
        int capacity = 64;
        while (capacity < 2 * nNames)
            capacity *= 2;
        if (!m_slots.Resize(static_cast<size_t>(capacity)))
            return false;
        for (int i = 0; i < capacity; ++i)
            m_slots.Get()[i] = kEmpty;
        m_nCapacity = capacity;
        m_nCount = 0;
        return true;
    }
    // Adds the name; false when it was there already (or memory runs out,
    // which the caller cannot tell apart: a name then counts as taken).
    bool Add(const char* pszName)
    {
        if (2 * (m_nCount + 1) > m_nCapacity && !Grow())
            return false;
        CString folded = Fold(pszName);
        size_t slot = Find(folded);
        if (m_slots.Get()[slot] != kEmpty)
            return false;
        size_t offset = m_cbText;
        size_t length = static_cast<size_t>(folded.GetLength()) + 1;
        if (m_cbText + length > m_cbCapacity) {
            size_t grown = (m_cbText + length) * 2 + 256;
            if (!m_text.Resize(grown))
                return false;
            m_cbCapacity = grown;
        }
        memcpy(m_text.Get() + offset, folded.GetString(), length);
        m_cbText += length;
        m_slots.Get()[slot] = offset;
        ++m_nCount;
        return true;
    }
    bool Contains(const char* pszName) const
    {
        return m_nCapacity && m_slots.Get()[Find(Fold(pszName))] != kEmpty;
    }

private:
    static const size_t kEmpty = static_cast<size_t>(-1);

    static CString Fold(const char* pszName)
    {
        CString folded(pszName);
        if (!folded.IsEmpty()) {
            CharLowerBuffA(folded.GetBuffer(), static_cast<DWORD>(folded.GetLength()));
            folded.ReleaseBuffer(folded.GetLength());
        }
        return folded;
    }
    size_t Find(const CString& folded) const
    {
        unsigned hash = 2166136261u;   // FNV-1a
        for (const char* p = folded; *p; ++p)
            hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
        size_t mask = static_cast<size_t>(m_nCapacity) - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            size_t offset = m_slots.Get()[slot];
            if (offset == kEmpty || strcmp(m_text.Get() + offset, folded) == 0)
                return slot;
        }
    }
    bool Grow()
    {
        win::HeapBuffer<size_t> old;
        old.Reset(m_slots.Release());
        int oldCapacity = m_nCapacity;
        int capacity = oldCapacity ? oldCapacity * 2 : 64;
        m_slots = win::HeapBuffer<size_t>(static_cast<size_t>(capacity));
        if (!m_slots)
            return false;
        for (int i = 0; i < capacity; ++i)
            m_slots.Get()[i] = kEmpty;
        m_nCapacity = capacity;
        size_t mask = static_cast<size_t>(capacity) - 1;
        for (int i = 0; i < oldCapacity; ++i) {
            size_t offset = old.Get()[i];
            if (offset == kEmpty)
                continue;
            unsigned hash = 2166136261u;
            for (const char* p = m_text.Get() + offset; *p; ++p)
                hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
            size_t slot = hash & mask;
            while (m_slots.Get()[slot] != kEmpty)
                slot = (slot + 1) & mask;
            m_slots.Get()[slot] = offset;
        }
        return true;
    }

    win::HeapBuffer<size_t> m_slots;
    int m_nCapacity = 0, m_nCount = 0;
    win::HeapBuffer<char> m_text;
    size_t m_cbText = 0, m_cbCapacity = 0;
};

// Copy workers per run: -1 follows the processors, 0 copies on the calling
// thread alone.
int s_nCopyWorkers = -1;
// The workers of the run that is going on, shared by its batches.
CCopyPool* s_pRunPool = nullptr;

// The bytes put in place since the last reset.
ULONGLONG s_ullPlacedBytes = 0;

// The calling thread's copy buffer, for batches without workers and for
// the rare roads.
char s_copyBuffer[kCopyBufferSize];

// The first name "<name><suffix>", "<name><suffix>2", ... that is not taken;
// it is taken from now on.
CString TakeFreeName(CNameSet& taken, const char* pszName, const char* pszSuffix)
{
    CString name = CString(pszName) + pszSuffix;
    for (int n = 2; !taken.Add(name) && n < 100000; ++n)
        name.Format("%s%s%d", pszName, pszSuffix, n);
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------

size_t CFileBatch::AddText(const char* psz)
{
    size_t length = strlen(psz) + 1;
    if (m_cbText + length > m_cbTextCapacity) {
        size_t grown = (m_cbText + length) * 2 + 1024;
        if (!m_text.Resize(grown))
            return kNone;
        m_cbTextCapacity = grown;
    }
    size_t offset = m_cbText;
    memcpy(m_text.Get() + offset, psz, length);
    m_cbText += length;
    return offset;
}

bool CFileBatch::Add(const char* pszSource, const char* pszTarget, const char* pszName, const char* pszFolder,
                     ULONGLONG cbSize, DWORD dwAttributes, const FILETIME& written)
{
    if (m_nCount == 0)
        m_strFolder = pszFolder;
    if (m_nCount == m_nCapacity) {
        int grown = m_nCapacity ? m_nCapacity * 2 : 16;
        if (!m_items.Resize(static_cast<size_t>(grown)))
            return false;
        m_nCapacity = grown;
    }
    Item item = {AddText(pszSource), AddText(pszTarget), AddText(pszName), kNone, kNone, kNone,
                 cbSize,                                dwAttributes, written};
    if (item.source == kNone || item.target == kNone || item.name == kNone)
        return false;
    m_items.Get()[m_nCount++] = item;
    return true;
}

bool CFileBatch::Plan()
{
    // Names in the folder now, and those of the batch: the temporary and
    // kept names must be none of them.
    CNameSet existing, folders, taken, batch;
    if (!existing.Reserve(m_nCount) || !folders.Reserve(4) || !taken.Reserve(2 * m_nCount) ||
        !batch.Reserve(m_nCount)) {
        NoteInstallFailure(m_strFolder, ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    win::FindFile find;
    if (find.Open(JoinPath(m_strFolder, "*"))) {
        do {
            if (find.IsDotEntry())
                continue;
            existing.Add(find.Data().cFileName);
            taken.Add(find.Data().cFileName);
            if (find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.Add(find.Data().cFileName);
        } while (find.Next());
    }
    find.Close();
    for (int i = 0; i < m_nCount; ++i)
        taken.Add(Text(m_items.Get()[i].name));

    m_bDuplicates = false;
    for (int i = 0; i < m_nCount; ++i) {
        Item& item = m_items.Get()[i];
        const char* name = Text(item.name);
        const char* target = Text(item.target);
        // A second file of the batch with the same target replaces the
        // first, as it would one file after the other.
        bool again = !batch.Add(name);
        m_bDuplicates = m_bDuplicates || again;
        if (!again && !existing.Contains(name)) {
            RecordNewFile(target);
            continue;
        }
        if (!again && folders.Contains(name)) {
            // A folder bears the file's name: the file cannot go there,
            // and the folder is not the run's to move.
            NoteInstallFailure(target, ERROR_ACCESS_DENIED);
            return false;
        }
        item.temp = AddText(JoinPath(m_strFolder, TakeFreeName(taken, name, kStagingSuffix)));
        item.kept = AddText(JoinPath(m_strFolder, TakeFreeName(taken, name, kAsideSuffix)));
        if (item.temp == kNone || item.kept == kNone) {
            NoteInstallFailure(target, ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        RecordReplacedFile(target, Text(item.temp), Text(item.kept));
    }

    // A replacement that an earlier setup staged for the restart would put
    // its older file over the new one: it is found now, and refreshed when
    // the file is in place.
    if (AnyRenameAtRestartPending()) {
        for (int i = 0; i < m_nCount; ++i) {
            Item& item = m_items.Get()[i];
            CString staging = PendingRenameOnto(Text(item.target));
            if (!staging.IsEmpty())
                item.staged = AddText(staging);
        }
    }

    if (!m_placements.Resize(static_cast<size_t>(m_nCount ? m_nCount : 1))) {
        NoteInstallFailure(m_strFolder, ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    for (int i = 0; i < m_nCount; ++i) {
        const Item& item = m_items.Get()[i];
        m_placements.Get()[i] = {Text(item.source), Text(item.target), Text(item.temp), Text(item.kept),
                                 item.attributes,   item.written};
    }
    return RecordsToDisk();
}

namespace {

// A target planned as new that existed when its turn came (another program
// made it, or the same target came twice): it is not the run's, and takes
// the road of an existing target, recorded before.
PlaceResult PlaceOverAppearedTarget(const FilePlacement& planned, DWORD* pError, bool* pbSourceSide)
{
    CString temp = FreeNameBeside(planned.target, kStagingSuffix);
    CString kept = FreeNameBeside(planned.target, kAsideSuffix);
    RecordNotNew(planned.target);
    RecordReplacedFile(planned.target, temp, kept);
    if (!RecordsToDisk()) {
        *pError = InstallFailedError();
        return PlaceResult::Failed;
    }
    FilePlacement replacing = {planned.source, planned.target, temp, kept, planned.attributes, planned.written};
    return PlaceFile(replacing, s_copyBuffer, sizeof s_copyBuffer, pError, pbSourceSide);
}

// What the calling thread does with one file's result; false when the
// batch ends in failure.
bool Settle(const CFileBatch& batch, int i, PlaceResult result, DWORD error, bool sourceSide, int& placed)
{
    const FilePlacement& p = batch.Placements()[i];
    if (result == PlaceResult::TargetAppeared)
        result = PlaceOverAppearedTarget(p, &error, &sourceSide);
    switch (result) {
    case PlaceResult::Placed:
        if (batch.StagedReplacement(i) && !RefreshStagedReplacement(p, batch.StagedReplacement(i)))
            return false;
        break;
    case PlaceResult::InUse:
        if (!StageForRestart(p))
            return false;
        break;
    case PlaceResult::SourceMissing:
        // The file went away since the search found it: a record that
        // finds no file has nothing to do.
        return true;
    default:
        if (!InstallFailed())
            NoteInstallFailure(sourceSide ? p.source : p.target, error);
        return false;
    }
    ++placed;
    s_ullPlacedBytes += batch.Size(i);
    int slash = FindLastSeparator(p.target);
    ReportFilePlaced(CString(p.target, slash), p.target + slash + 1);
    return true;
}

}  // namespace

int InstallFileBatch(CFileBatch& batch, CCopyPool* pPool)
{
    if (!batch.Plan())
        return 0;
    const int n = batch.Count();
    int placed = 0;
    if (pPool && n >= 2 && !batch.HasDuplicateTargets()) {
        pPool->Begin(batch.Placements(), n);
        for (int i = 0; i < n; ++i) {
            DWORD error = 0;
            bool sourceSide = false;
            PlaceResult result = pPool->Wait(i, &error, &sourceSide);
            // No worker could start: the file's road is taken here.
            if (result == PlaceResult::Failed && error == 0)
                result = PlaceFile(batch.Placements()[i], s_copyBuffer, sizeof s_copyBuffer, &error, &sourceSide);
            if (!Settle(batch, i, result, error, sourceSide, placed))
                break;
        }
        // After a failure the workers stop taking files; what they did is
        // recorded and goes with the run's undo.
        pPool->End();
        return placed;
    }
    for (int i = 0; i < n; ++i) {
        DWORD error = 0;
        bool sourceSide = false;
        PlaceResult result = PlaceFile(batch.Placements()[i], s_copyBuffer, sizeof s_copyBuffer, &error, &sourceSide);
        if (!Settle(batch, i, result, error, sourceSide, placed))
            break;
    }
    return placed;
}

// ---------------------------------------------------------------------------

CStepTransaction::CStepTransaction()
{
    if (IsInstallTransactionActive())
        return;
    m_bOwn = true;
    ClearInstallFailure();
    m_bReady = BeginInstallTransaction();
}

CStepTransaction::~CStepTransaction()
{
    if (!m_bOwn || !IsInstallTransactionActive())
        return;
    if (InstallFailed())
        UndoInstallTransaction();
    else
        CommitInstallTransaction();
}

bool CreateRecordedFolder(const char* pszFolder)
{
    if (FolderExists(pszFolder))
        return true;
    RecordNewFolder(pszFolder);
    if (!RecordsToDisk())
        return false;
    return CreateDirectoryA(pszFolder, nullptr) != FALSE;
}

void CreateFolderWithParents(const char* pszFolder)
{
    CString work(pszFolder);
    work.Replace('/', '\\');
    // Leading backslashes stay: they make the path a root or network path,
    // and without them the parents would be created in the current folder.
    work.TrimLeft(" \t\r\n");
    work.TrimRight(" \t\r\n\\");
    for (int p = FindNextSeparator(work, (int)(CharNextA(work) - work), kBackslash); p >= 1;
         p = FindNextSeparator(work, p + 1, kBackslash))
        CreateRecordedFolder(work.Left(p));
    CreateRecordedFolder(pszFolder);
}

int InstallFileSet(const char* pszPattern, const char* pszTargetFolder, const char* pszSourceFolder)
{
    CString search = JoinPath(pszSourceFolder, pszPattern);
    win::FindFile find;
    if (!find.Open(search))
        return 0;

    CString sourceSide(pszSourceFolder), targetSide(pszTargetFolder);
    CString pattern(pszPattern);
    int lastBackslash = FindLastSeparator(pattern, kBackslash);
    if (lastBackslash >= 0) {
        sourceSide = search.Left(FindLastSeparator(search, kBackslash));
        targetSide = JoinPath(pszTargetFolder, pattern.Left(lastBackslash));
    }

    // The package's own folder: every file is where it belongs.
    if (IsSameFileOrFolder(sourceSide, targetSide)) {
        int count = 0;
        do {
            const WIN32_FIND_DATAA& d = find.Data();
            if (!find.IsDotEntry() && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ++count;
                CountPlacedBytes((static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
                ReportFilePlaced(targetSide, d.cFileName);
            }
        } while (find.Next());
        return count;
    }

    // The files in the order of the search; the search ends before the
    // first copy (it reads the source side, the copies write the target
    // side).
    CFileBatch batch;
    bool listed = true;
    do {
        if (find.IsDotEntry() || (find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const WIN32_FIND_DATAA& d = find.Data();
        listed = batch.Add(JoinPath(sourceSide, d.cFileName), JoinPath(targetSide, d.cFileName), d.cFileName,
                           targetSide, (static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow,
                           d.dwFileAttributes, d.ftLastWriteTime);
    } while (listed && find.Next());
    find.Close();
    if (batch.Count() == 0)
        return 0;

    CStepTransaction step;
    if (!step.Ready())
        return 0;
    if (!listed) {
        NoteInstallFailure(targetSide, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!FolderExists(pszTargetFolder))
        CreateFolderWithParents(pszTargetFolder);
    if (s_pRunPool)
        return InstallFileBatch(batch, s_pRunPool);
    CCopyPool pool(ConfiguredCopyWorkers());
    return InstallFileBatch(batch, ConfiguredCopyWorkers() > 0 ? &pool : nullptr);
}

ULONGLONG PlacedBytes()
{
    return s_ullPlacedBytes;
}

void ResetPlacedBytes()
{
    s_ullPlacedBytes = 0;
}

void CountPlacedBytes(ULONGLONG cbSize)
{
    s_ullPlacedBytes += cbSize;
}

void SetCopyWorkers(int nWorkers)
{
    s_nCopyWorkers = nWorkers;
}

int ConfiguredCopyWorkers()
{
    return s_nCopyWorkers < 0 ? CopyWorkerCount() : s_nCopyWorkers;
}

void SetRunCopyPool(CCopyPool* pPool)
{
    s_pRunPool = pPool;
}
