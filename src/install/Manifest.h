// Executing the manifest: its folder records and its copy records, with the
// rules for 64-bit Windows and for libraries that the system already has.
#pragma once
#include "framework/String.h"

class CCopyPool;
class CInstallContext;

// Reads the manifest once, top to bottom, and executes as met:
// "File Copy: " records; "File Copy x64: " records on 64-bit Windows only;
// "File Copy ind: " records only when the system folder has no library of
// that name (the source file is renamed to "<name>.toinst", kHiddenSourceSuffix during the
// question, so that the copy beside the setup program does not answer it;
// the library is mapped as a data file by its full path, so no code of it
// runs, and the current folder and PATH do not count);
// "Make Dir: " records, which create one folder inside g_strInstallDir (not
// its parents: a folder whose parent is missing is not made, and the log
// says so; a folder that cannot be made for any other cause fails the run
// with that folder and cause). Copies go from g_strSourceDir to g_strInstallDir; a plain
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
void ProcessManifest(CInstallContext& run, const char* pszManifestPath, CCopyPool* pPool);

// The longest name, relative to the install folder, that the manifest at
// the path would place (the copy records' targets, a pattern's files as
// the source folder g_strSourceDir holds them, the "Make Dir: " folders,
// the install log and the list of placed files), whatever kind of Windows
// the records are meant for; an empty text when the manifest cannot be read.
CString LongestPlacedName(const char* pszManifestPath);

// Calls the function with each name, relative to the install folder, that
// the manifest at the path would place, as LongestPlacedName takes them
// (with the install log and the list of placed files). False when the
// manifest cannot be read.
bool ForEachPlacedName(const char* pszManifestPath, void (*pfnName)(void* pContext, const CString& name),
                       void* pContext);
template <typename Fn>
bool ForEachPlacedName(const char* pszManifestPath, Fn fn)
{
    return ForEachPlacedName(
        pszManifestPath, [](void* context, const CString& name) { (*static_cast<Fn*>(context))(name); }, &fn);
}
