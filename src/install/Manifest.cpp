#include "install/Manifest.h"

#include <windows.h>
#include <algorithm>
#include <vector>

#include "app/SetupState.h"
#include "install/CopyPool.h"
#include "install/FileReplace.h"
#include "install/InstallNames.h"
#include "install/LogFormat.h"
#include "install/Paths.h"
#include "win/Handle.h"

namespace {

void CopyRecord(const char* pszArgument)
{
    CString source, target;
    if (SplitCopyArgument(pszArgument, source, target))
        InstallFile(source, g_strSourceDir, g_strInstallDir, target);
    else
        InstallFileSet(pszArgument, g_strInstallDir, g_strSourceDir);
}

// True when the system loads a library of this name without the copy that
// stands beside the setup program (the folder of the running program is the
// first place the library search looks).
bool SystemHasLibrary(const char* pszArgument)
{
    CString name, ignored;
    if (!SplitCopyArgument(pszArgument, name, ignored))
        name = pszArgument;
    CString source = JoinPath(g_strSourceDir, name);
    CString hidden = source + ".toinst";
    BOOL renamed = MoveFileA(source, hidden);
    // A library that is not there is an answer, not an error to show.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    win::ScopedLibrary library(LoadLibraryA(name));
    SetErrorMode(oldMode);
    if (renamed)
        MoveFileA(hidden, source);
    return library.IsValid();
}

// Copy workers per set: -1 follows the processors, 0 copies on the calling
// thread alone.
int s_nCopyWorkers = -1;

// True when one entry's name is another's aside or staging name ("x.old",
// "x.old2", "x.new" beside "x"). The replacement of an existing target
// creates and deletes those names, so their order against the copies of
// new files matters: such a set is installed strictly one file after the
// other.
bool NamesMeetDerivedNames(const std::vector<CString>& names)
{
    std::vector<const char*> sorted;
    sorted.reserve(names.size());
    for (const CString& name : names)
        sorted.push_back(name);
    auto less = [](const char* a, const char* b) { return lstrcmpiA(a, b) < 0; };
    std::sort(sorted.begin(), sorted.end(), less);
    for (const CString& name : names)
        for (const char* suffix : {".old", ".old2", ".new"})
            if (std::binary_search(sorted.begin(), sorted.end(), static_cast<const char*>(name + suffix), less))
                return true;
    return false;
}

// Installs the entries with the result of installing them one after the
// other, in their order: targets that do not exist yet are copied by the
// workers, in any order; every other entry takes InstallFile's road here,
// in its turn. At the first entry that cannot be put in place the set ends,
// and the new files that workers copied for entries after it are removed
// again (they did not exist before), as if they had never been reached.
int InstallInParallel(const std::vector<CString>& names, const CString& sourceSide, const CString& targetSide,
                      int workers)
{
    const int n = static_cast<int>(names.size());
    std::vector<CString> sources(n), targets(n);
    for (int i = 0; i < n; ++i) {
        sources[i] = JoinPath(sourceSide, names[i]);
        targets[i] = JoinPath(targetSide, names[i]);
    }
    CCopyPool pool(sources.data(), targets.data(), n, workers);
    for (int i = 0; i < n; ++i) {
        if (pool.Wait(i) == NewFileCopy::Created || InstallFile(names[i], sourceSide, targetSide, nullptr))
            continue;
        pool.Stop();
        for (int j = i + 1; j < n; ++j) {
            if (!pool.Created(j))
                continue;
            DWORD attributes = GetFileAttributesA(targets[j]);
            if (attributes != INVALID_FILE_ATTRIBUTES)
                ClearReadOnlyAndHidden(targets[j], attributes);
            DeleteFileA(targets[j]);
        }
        return i;
    }
    return n;
}

}  // namespace

void CreateFolderWithParents(const char* pszFolder)
{
    CString work(pszFolder);
    work.Replace('/', '\\');
    // Leading backslashes stay: they make the path a root or network path,
    // and without them the parents would be created in the current folder.
    work.TrimLeft(" \t\r\n");
    work.TrimRight(" \t\r\n\\");
    for (int p = work.Find('\\', 1); p >= 1; p = work.Find('\\', p + 1))
        CreateDirectoryA(work.Left(p), nullptr);
    CreateDirectoryA(pszFolder, nullptr);
}

bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return g_pfnIsWow64Process && g_pfnIsWow64Process(GetCurrentProcess(), &wow64) && wow64;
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
    int lastBackslash = pattern.ReverseFind('\\');
    if (lastBackslash >= 0) {
        sourceSide = search.Left(search.ReverseFind('\\'));
        targetSide = JoinPath(pszTargetFolder, pattern.Left(lastBackslash));
    }

    // The entries in the order of the search; the search ends before the
    // first copy, which changes nothing about what it yields (it reads the
    // source side, the copies write the target side).
    std::vector<CString> names;
    do {
        if (!find.IsDotEntry())
            names.push_back(find.Data().cFileName);
    } while (find.Next());
    find.Close();

    int workers = s_nCopyWorkers < 0 ? CopyWorkerCount() : s_nCopyWorkers;
    if (workers > 0 && names.size() >= 2 && !NamesMeetDerivedNames(names))
        return InstallInParallel(names, sourceSide, targetSide, workers);
    int count = 0;
    for (const CString& name : names) {
        if (!InstallFile(name, sourceSide, targetSide, nullptr))
            break;
        ++count;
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
}
