// Executing the manifest: its folder records and its copy records, with the
// rules for 64-bit Windows and for libraries that the system already has.
#pragma once
#include "framework/String.h"

class CCopyPool;
class CInstallContext;
struct PackageEntry;

// The folders that the manifest's records name relative to: the package
// folder that the copies come from, and the install folder that they and
// the "Make Dir: " folders go into.
struct ManifestFolders {
    const char* source;
    const char* install;
};

// Reads the manifest once, top to bottom, and executes as met:
// "File Copy: " records; "File Copy x64: " records on 64-bit Windows only;
// "File Copy ind: " records only when the system folder has no library of
// that name (the source file is renamed to "<name>.toinst", kHiddenSourceSuffix during the
// question, so that the copy beside the setup program does not answer it;
// the library is mapped as a data file by its full path, so no code of it
// runs, and the current folder and PATH do not count);
// "Make Dir: " records, which create one folder inside folders.install (not
// its parents: a folder whose parent is missing is not made, and the log
// says so; a folder that cannot be made for any other cause fails the run
// with that folder and cause). Copies go from folders.source to folders.install; a plain
// name or pattern through InstallFileSet, "source > target" through
// InstallFile. The record that installs the uninstaller (PtvUnInst.exe in
// the install folder) goes first, so that a run killed half-way leaves the
// uninstaller that finishes its undo. The files go in place on the pool's
// workers, which all the manifest's batches share (null: one after the
// other on the calling thread, with the same result). Everything is
// recorded in the run's transaction (outside one, the call is a
// transaction of its own); the first file that cannot be put in place
// notes the failure in the run's context and ends the manifest. A manifest
// that cannot be opened installs nothing.
void ProcessManifest(CInstallContext& run, const char* pszManifestPath, const ManifestFolders& folders,
                     CCopyPool* pPool);

// The longest name, relative to the install folder, that the manifest at
// the path would place (the copy records' targets, a pattern's files as
// the source folder holds them, the "Make Dir: " folders,
// the install log and the list of placed files), whatever kind of Windows
// the records are meant for; an empty text when the manifest cannot be read.
CString LongestPlacedName(const char* pszManifestPath, const char* pszSourceFolder);

// Calls the function with each name, relative to the install folder, that
// the manifest at the path would place, as LongestPlacedName takes them
// (with the install log and the list of placed files). False when the
// manifest cannot be read.
bool ForEachPlacedName(const char* pszManifestPath, const char* pszSourceFolder,
                       void (*pfnName)(void* pContext, const CString& name), void* pContext);
template <typename Fn>
bool ForEachPlacedName(const char* pszManifestPath, const char* pszSourceFolder, Fn fn)
{
    return ForEachPlacedName(
        pszManifestPath, pszSourceFolder,
        [](void* context, const CString& name) { (*static_cast<Fn*>(context))(name); }, &fn);
}

// One file that a copy record of the manifest puts in place.
struct CopiedFile {
    const char* source;      // its full path in the package folder (a name of the archive for its files)
    const char* target;      // its place, relative to the install folder
    ULONGLONG size;          // the source's size, attributes and last-write time,
    DWORD attributes;        // as the package's search gives them
    FILETIME written;
    const PackageEntry* entry;   // the package's archive's file, or null for the folder's
};

// Calls the function with each file that the copy records of the manifest
// at the path put in place from the package folder, in the manifest's
// order, as ProcessManifest executes them on this kind of Windows
// (is64BitWindows): a pattern's files as the package's search finds them
// (its subfolder before the last backslash), a single file only when the
// package has it, and a "File Copy ind: " record as if the system had no
// library of that name (the question is not asked). A target that records
// name twice comes twice. False when the manifest cannot be read.
bool ForEachCopiedFile(const char* pszManifestPath, const char* pszSourceFolder, bool is64BitWindows,
                       void (*pfnFile)(void* pContext, const CopiedFile& file), void* pContext);
template <typename Fn>
bool ForEachCopiedFile(const char* pszManifestPath, const char* pszSourceFolder, bool is64BitWindows, Fn fn)
{
    return ForEachCopiedFile(
        pszManifestPath, pszSourceFolder, is64BitWindows,
        [](void* context, const CopiedFile& file) { (*static_cast<Fn*>(context))(file); }, &fn);
}
