#include "install/Manifest.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "app/Probes.h"
#include "app/SetupState.h"
#include "install/CopyPool.h"
#include "install/FileReplace.h"
#include "install/InstallNames.h"
#include "install/LogFormat.h"
#include "install/Paths.h"
#include "install/Progress.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"

namespace {

void CopyRecord(const char* pszArgument)
{
    CString source, target;
    if (SplitCopyArgument(pszArgument, source, target)) {
        if (InstallFile(source, g_strSourceDir, g_strInstallDir, target))
            ReportFilePlaced(g_strInstallDir, target.IsEmpty() ? source : target);
    } else {
        InstallFileSet(pszArgument, g_strInstallDir, g_strSourceDir);
    }
}

// True when the system folder has a library of this name. The copy beside
// the setup program is renamed for the length of the question, so that it
// cannot answer it. The library is mapped as a data file from the system
// folder by its full path: no code of it runs, and a file of that name in
// the current folder or in a folder on PATH, which a load by name would
// find and run with the installer's rights, does not count.
bool SystemHasLibrary(const char* pszArgument)
{
    CString name, ignored;
    if (!SplitCopyArgument(pszArgument, name, ignored))
        name = pszArgument;
    CString source = JoinPath(g_strSourceDir, name);
    CString hidden = source + ".toinst";
    BOOL renamed = MoveFileA(source, hidden);
    bool found = false;
    char system[MAX_PATH] = "";
    UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH && IsContainedRelativeName(name)) {
        // A library that is not there is an answer, not an error to show.
        UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        win::ScopedLibrary library(LoadLibraryExA(JoinPath(system, name), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        SetErrorMode(oldMode);
        found = library.IsValid();
    }
    if (renamed)
        MoveFileA(hidden, source);
    return found;
}

// Copy workers per set: -1 follows the processors, 0 copies on the calling
// thread alone.
int s_nCopyWorkers = -1;

// The names of a search's entries, in its order, packed into one growing
// buffer. Add returns false when memory runs out.
class CNameList {
public:
    bool Add(const char* pszName)
    {
        size_t length = strlen(pszName) + 1;
        if (!Reserve(m_text, m_cbText + length, m_cbTextCapacity) ||
            !Reserve(m_offsets, m_nCount + 1, m_nOffsetsCapacity))
            return false;
        memcpy(m_text.Get() + m_cbText, pszName, length);
        m_offsets.Get()[m_nCount++] = m_cbText;
        m_cbText += length;
        return true;
    }
    int Count() const { return static_cast<int>(m_nCount); }
    // The names, valid until the next Add; null when memory runs out.
    const char* const* Names()
    {
        if (!m_names.Resize(m_nCount ? m_nCount : 1))
            return nullptr;
        for (size_t i = 0; i < m_nCount; ++i)
            m_names.Get()[i] = m_text.Get() + m_offsets.Get()[i];
        return m_names.Get();
    }

private:
    template <typename T>
    static bool Reserve(win::HeapBuffer<T>& buffer, size_t needed, size_t& capacity)
    {
        if (needed <= capacity)
            return true;
        size_t grown = needed < 64 ? 64 : needed * 2;
        if (!buffer.Resize(grown))
            return false;
        capacity = grown;
        return true;
    }

    win::HeapBuffer<char> m_text;
    win::HeapBuffer<size_t> m_offsets;
    win::HeapBuffer<const char*> m_names;
    size_t m_cbText = 0, m_cbTextCapacity = 0;
    size_t m_nCount = 0, m_nOffsetsCapacity = 0;
};

int CompareNames(const void* a, const void* b)
{
    return lstrcmpiA(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// The names that putting a file in place may create beside its target.
const char* const kDerivedSuffixes[] = {kAsideSuffix, kSecondAsideSuffix, kStagingSuffix};

// The length of the name without the derived-name suffix that it ends with
// (in either case, as the file system matches names), or 0 when it ends
// with none.
size_t StemLength(const char* pszName)
{
    for (const char* suffix : kDerivedSuffixes)
        if (EndsWithExtension(pszName, suffix))
            return strlen(pszName) - strlen(suffix);
    return 0;
}

}  // namespace

bool NamesMeetDerivedNames(const char* const* ppNames, int nCount)
{
    // Most sets have no entry named like a derived name: one look at the
    // end of each name settles them (a comparison of names by the rules of
    // the language is slow, and the copy workers wait for this check).
    int i = 0;
    while (i < nCount && !StemLength(ppNames[i]))
        ++i;
    if (i == nCount)
        return false;

    win::HeapBuffer<const char*> buffer(nCount);
    const char** sorted = buffer.Get();
    if (!sorted)
        return true;
    memcpy(sorted, ppNames, sizeof(char*) * nCount);
    qsort(sorted, nCount, sizeof(char*), CompareNames);
    for (; i < nCount; ++i) {
        size_t stem = StemLength(ppNames[i]);
        if (!stem)
            continue;
        CString base(ppNames[i], static_cast<int>(stem));
        const char* key = base;
        if (bsearch(&key, sorted, nCount, sizeof(char*), CompareNames))
            return true;
    }
    return false;
}

namespace {

// Installs the entries with the result of installing them one after the
// other, in their order: targets that do not exist yet are copied by the
// workers, in any order; every other entry takes InstallFile's road here,
// in its turn. At the first entry that cannot be put in place the set ends,
// and the new files that workers copied for entries after it are removed
// again (they did not exist before), as if they had never been reached.
int InstallInParallel(const char* const* ppNames, int nCount, const CString& sourceSide, const CString& targetSide,
                      CCopyPool& pool)
{
    pool.Begin(ppNames, nCount, sourceSide, targetSide);
    for (int i = 0; i < nCount; ++i) {
        if (pool.Wait(i) == NewFileCopy::Created || InstallFile(ppNames[i], sourceSide, targetSide, nullptr)) {
            ReportFilePlaced(targetSide, ppNames[i]);
            continue;
        }
        pool.End();
        for (int j = i + 1; j < nCount; ++j) {
            if (!pool.Created(j))
                continue;
            CString target = JoinPath(targetSide, ppNames[j]);
            DWORD attributes = GetFileAttributesA(target);
            if (attributes != INVALID_FILE_ATTRIBUTES)
                ClearReadOnlyAndHidden(target, attributes);
            DeleteFileA(target);
        }
        return i;
    }
    pool.End();
    return nCount;
}

// The copy workers of the manifest that is being executed: its sets share
// them. Null outside ProcessManifest.
CCopyPool* s_pManifestPool = nullptr;

}  // namespace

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
        CreateDirectoryA(work.Left(p), nullptr);
    CreateDirectoryA(pszFolder, nullptr);
}

int InstallFileSet(const char* pszPattern, const char* pszTargetFolder, const char* pszSourceFolder)
{
    CString search = JoinPath(pszSourceFolder, pszPattern);
    win::FindFile find;
    if (!find.Open(search))
        return 0;
    if (!FolderExists(pszTargetFolder))
        CreateFolderWithParents(pszTargetFolder);

    CString sourceSide(pszSourceFolder), targetSide(pszTargetFolder);
    CString pattern(pszPattern);
    int lastBackslash = FindLastSeparator(pattern, kBackslash);
    if (lastBackslash >= 0) {
        sourceSide = search.Left(FindLastSeparator(search, kBackslash));
        targetSide = JoinPath(pszTargetFolder, pattern.Left(lastBackslash));
    }

    // The entries in the order of the search; the search ends before the
    // first copy, which changes nothing about what it yields (it reads the
    // source side, the copies write the target side).
    CNameList entries;
    bool listed = true;
    do {
        if (!find.IsDotEntry())
            listed = entries.Add(find.Data().cFileName);
    } while (listed && find.Next());
    const int n = entries.Count();
    const char* const* names = listed ? entries.Names() : nullptr;

    int count = 0;
    int workers = s_nCopyWorkers < 0 ? CopyWorkerCount() : s_nCopyWorkers;
    if (!names) {
        // No memory for the list: one file after the other, as the search
        // yields them.
        if (!find.Open(search))
            return 0;
        do {
            if (find.IsDotEntry())
                continue;
            if (!InstallFile(find.Data().cFileName, sourceSide, targetSide, nullptr))
                break;
            ++count;
            ReportFilePlaced(targetSide, find.Data().cFileName);
        } while (find.Next());
        return count;
    }
    find.Close();
    if (workers > 0 && n >= 2 && !NamesMeetDerivedNames(names, n)) {
        if (s_pManifestPool)
            return InstallInParallel(names, n, sourceSide, targetSide, *s_pManifestPool);
        CCopyPool pool(workers);
        return InstallInParallel(names, n, sourceSide, targetSide, pool);
    }
    for (; count < n; ++count) {
        if (!InstallFile(names[count], sourceSide, targetSide, nullptr))
            break;
        ReportFilePlaced(targetSide, names[count]);
    }
    return count;
}

void SetCopyWorkers(int nWorkers)
{
    s_nCopyWorkers = nWorkers;
}

void ProcessManifest(const char* pszManifestPath)
{
    bool is64Bit = Is64BitWindows();
    // One set of workers for all the manifest's sets; they end with it.
    CCopyPool pool(s_nCopyWorkers < 0 ? CopyWorkerCount() : s_nCopyWorkers);
    s_pManifestPool = &pool;
    CLogReader manifest(pszManifestPath);
    while (manifest.ReadLine()) {
        const char* line = manifest.Line();
        const char* argument;
        if ((argument = RecordArgument(line, kRecFileCopy))) {
            CopyRecord(argument);
        } else if ((argument = RecordArgument(line, kRecFileCopyX64))) {
            if (is64Bit)
                CopyRecord(argument);
        } else if ((argument = RecordArgument(line, kRecFileCopyInd))) {
            if (!SystemHasLibrary(argument))
                CopyRecord(argument);
        } else if ((argument = RecordArgument(line, kRecMakeDir))) {
            CreateDirectoryA(JoinPath(g_strInstallDir, argument), nullptr);
        }
    }
    s_pManifestPool = nullptr;
}
