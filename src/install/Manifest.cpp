#include "install/Manifest.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/LogFormat.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "install/FileSet.h"
#include "install/InstallContext.h"
#include "install/InstallFaults.h"
#include "install/PackageArchive.h"
#include "install/Transaction.h"
#include "win/Handle.h"

namespace {

// Adds the files of a copy record to the batch. A record that finds
// nothing to copy is nothing to do (stored packages rely on that), and the
// log says so.
void CopyRecord(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const ManifestFolders& folders,
                const char* pszLine, const char* pszArgument)
{
    CString source, target;
    if (SplitCopyArgument(pszArgument, source, target)) {
        if (!AddFile(batch, run, pPool, source, folders.source, folders.install, target) && !run.Failed())
            Diag("\"%s\": no file %s in the package: nothing copied", pszLine,
                 JoinPath(folders.source, source).GetString());
    } else if (AddFileSet(batch, run, pPool, pszArgument, folders.install, folders.source) == 0 && !run.Failed()) {
        Diag("\"%s\": finds no file in the package: nothing copied", pszLine);
    }
}

// True when the system folder has a library of this name. The copy beside
// the setup program is renamed for the length of the question, so that it
// cannot answer it. The library is mapped as a data file from the system
// folder by its full path: no code of it runs, and a file of that name in
// the current folder or in a folder on PATH, which a load by name would
// find and run with the installer's rights, does not count.
bool SystemHasLibrary(const char* pszSourceFolder, const char* pszArgument)
{
    CString name, ignored;
    if (!SplitCopyArgument(pszArgument, name, ignored))
        name = pszArgument;
    CString source = JoinPath(pszSourceFolder, name);
    CString hidden = source + kHiddenSourceSuffix;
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

// Executes one record of the manifest; lines of other kinds are inert here.
// The files of copy records are added to the batch, which goes in place at
// the manifest's end (or earlier, when a later record names a file again).
void ExecuteRecord(CFileBatch& batch, CInstallContext& run, CCopyPool* pPool, const ManifestFolders& folders,
                   const char* pszLine, bool is64Bit)
{
    const char* argument = nullptr;
    const RecordKind* kind = FindRecordKind(pszLine, &argument);
    if (!kind)
        return;
    switch (kind->install) {
    case InstallAction::Copy:
    case InstallAction::CopyOn64BitWindows:
        if (CopiesOn(*kind, is64Bit))
            CopyRecord(batch, run, pPool, folders, pszLine, argument);
        else
            Diag("\"%s\": for 64-bit Windows only: nothing copied", pszLine);
        break;
    case InstallAction::CopyUnlessSystemHas:
        if (!SystemHasLibrary(folders.source, argument))
            CopyRecord(batch, run, pPool, folders, pszLine, argument);
        else
            Diag("\"%s\": the system folder has this library: nothing copied", pszLine);
        break;
    case InstallAction::MakeFolder: {
        // Recorded before the manifest's first record, made one level at a
        // time. A folder whose parent no earlier record made is not made
        // (the package's checker warns of it; copies into it fail); any
        // other cause fails the run here, with its own error, before a copy
        // into the folder would fail for want of it.
        const CString folder = JoinPath(folders.install, argument);
        if (!INSTALL_FAULT("folder creation") && CreateDirectoryA(folder, nullptr))
            break;
        const DWORD error = GetLastError();
        if (FolderExists(folder))
            break;
        if (error == ERROR_PATH_NOT_FOUND)
            Diag("\"%s\": its parent folder is not there: not made", pszLine);
        else
            run.NoteFailure(folder, error);
        break;
    }
    case InstallAction::SetAside:   // before the manifest, over an earlier installation
    case InstallAction::None:
        break;
    }
}

// True for a copy record that installs the uninstaller into the install
// folder itself ("File Copy: setup.exe > PtvUnInst.exe", or the plain
// name).
bool InstallsUninstaller(const char* pszLine)
{
    const char* argument = nullptr;
    const RecordKind* kind = FindRecordKind(pszLine, &argument);
    if (!kind || kind->install != InstallAction::Copy)
        return false;
    CString source, target;
    if (!SplitCopyArgument(argument, source, target))
        target = argument;
    return target.CompareNoCase(kUninstallExe) == 0;
}

}  // namespace

void ProcessManifest(CInstallContext& run, const char* pszManifestPath, const ManifestFolders& folders,
                     CCopyPool* pPool)
{
    CStepTransaction step(run);
    if (!step.Ready())
        return;
    bool is64Bit = Is64BitWindows();
    CLogReader manifest(pszManifestPath);
    // The folders of the "Make Dir: " records that are not there yet are
    // recorded at once, with one write; each is made when its record comes.
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (kind && kind->install == InstallAction::MakeFolder) {
            CString folder = JoinPath(folders.install, argument);
            if (!FolderExists(folder))
                RecordNewFolder(run, folder);
        }
    }
    if (!RecordsToDisk(run))
        return;
    manifest.Rewind();
    // The uninstaller goes first, in place before anything else: a run that
    // is killed half-way leaves the uninstaller of this version, which
    // finishes the run's undo before it removes anything.
    while (manifest.ReadLine() && !run.Failed()) {
        if (InstallsUninstaller(manifest.Line())) {
            CFileBatch first;
            ExecuteRecord(first, run, pPool, folders, manifest.Line(), is64Bit);
            if (first.Count() && !run.Failed())
                InstallFileBatch(first, run, pPool);
            break;
        }
    }
    manifest.Rewind();
    // Every other file of the manifest in one batch: one plan, one write of
    // the records, the copy workers busy from the first file to the last.
    CFileBatch batch;
    bool uninstallerDone = false;
    while (!run.Failed() && manifest.ReadLine()) {
        const char* line = manifest.Line();
        if (!uninstallerDone && InstallsUninstaller(line)) {
            uninstallerDone = true;
            continue;
        }
        ExecuteRecord(batch, run, pPool, folders, line, is64Bit);
    }
    if (batch.Count() && !run.Failed())
        InstallFileBatch(batch, run, pPool);
}

bool ForEachPlacedName(const char* pszManifestPath, const char* pszSourceFolder,
                       void (*pfnName)(void* pContext, const CString& name), void* pContext)
{
    CLogReader manifest(pszManifestPath);
    if (!manifest.IsOpen())
        return false;
    pfnName(pContext, kPlacedListName);
    pfnName(pContext, kInstallLogName);
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (!kind)
            continue;
        if (kind->removal == RemovalAction::RecordFolder) {
            pfnName(pContext, argument);
            continue;
        }
        if (kind->install != InstallAction::Copy && kind->install != InstallAction::CopyOn64BitWindows &&
            kind->install != InstallAction::CopyUnlessSystemHas)
            continue;
        CString source, target;
        if (SplitCopyArgument(argument, source, target)) {
            pfnName(pContext, target);
            continue;
        }
        // A pattern places the files it finds in its subfolder.
        const CString pattern(argument);
        const CString subfolder = pattern.Left(FindLastSeparator(pattern) + 1);
        CPackageSearch find;
        if (!find.Open(pszSourceFolder, pattern))
            continue;
        do {
            if (!find.IsDotEntry() && !(find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                pfnName(pContext, subfolder + find.Data().cFileName);
        } while (find.Next());
    }
    return true;
}

CString LongestPlacedName(const char* pszManifestPath, const char* pszSourceFolder)
{
    CString longest;
    auto consider = [&longest](const CString& name) {
        if (name.GetLength() > longest.GetLength())
            longest = name;
    };
    if (!ForEachPlacedName(pszManifestPath, pszSourceFolder, consider))
        return CString();
    return longest;
}

bool ForEachCopiedFile(const char* pszManifestPath, const char* pszSourceFolder, bool is64BitWindows,
                       void (*pfnFile)(void* pContext, const CopiedFile& file), void* pContext)
{
    CLogReader manifest(pszManifestPath);
    if (!manifest.IsOpen())
        return false;
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (!kind || !(CopiesOn(*kind, is64BitWindows) || kind->install == InstallAction::CopyUnlessSystemHas))
            continue;
        CString source, target;
        if (SplitCopyArgument(argument, source, target)) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            const PackageEntry* entry = nullptr;
            if (!FindPackageFile(pszSourceFolder, source, data, &entry))
                continue;
            const CString path = JoinPath(pszSourceFolder, source);
            pfnFile(pContext, {path, target, (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                               data.dwFileAttributes, data.ftLastWriteTime, entry});
            continue;
        }
        // A pattern: its files go into the subfolder before its last
        // backslash, as AddFileSet places them.
        const CString pattern(argument);
        const int lastBackslash = FindLastSeparator(pattern, kBackslash);
        const CString subfolder = pattern.Left(lastBackslash + 1);
        const CString search = JoinPath(pszSourceFolder, pattern);
        const CString sourceSide = lastBackslash >= 0 ? search.Left(FindLastSeparator(search, kBackslash) + 1)
                                                      : JoinPath(pszSourceFolder, "");
        CPackageSearch find;
        if (!find.Open(pszSourceFolder, pattern))
            continue;
        do {
            const WIN32_FIND_DATAA& d = find.Data();
            if (find.IsDotEntry() || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            pfnFile(pContext, {sourceSide + d.cFileName, subfolder + d.cFileName,
                               (static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow, d.dwFileAttributes,
                               d.ftLastWriteTime, find.Entry()});
        } while (find.Next());
    }
    return true;
}
