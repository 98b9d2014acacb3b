// Executing the manifest: its folder records and its copy records, with the
// rules for 64-bit Windows and for libraries that the system already has.
#pragma once

// Reads the manifest once, top to bottom, and executes as met:
// "File Copy: " records; "File Copy x64: " records on 64-bit Windows only;
// "File Copy ind: " records only when the system folder has no library of
// that name (the source file is renamed to "<name>.toinst" during the
// question, so that the copy beside the setup program does not answer it;
// the library is mapped as a data file by its full path, so no code of it
// runs, and the current folder and PATH do not count);
// "Make Dir: " records, which create one folder inside g_strInstallDir (not
// its parents). Copies go from g_strSourceDir to g_strInstallDir; a plain
// name or pattern through InstallFileSet, "source > target" through
// InstallFile. Failures leave their item out; nothing is reported. A
// manifest that cannot be opened installs nothing.
void ProcessManifest(const char* pszManifestPath);

// Installs every file that the pattern (a name or wildcard pattern relative
// to the source folder, with an optional subfolder part before its last
// backslash) finds, into the same relative place under the target folder,
// and returns how many were installed. When the pattern finds something and
// the target folder is missing, it is created with its parents; the
// subfolder of a pattern is not created. The first file that cannot be put
// in place ends the set.
// Files whose target does not exist yet are copied by a few worker
// threads, with exactly the results of copying the set file by file.
int InstallFileSet(const char* pszPattern, const char* pszTargetFolder, const char* pszSourceFolder);

// True when one of the names is another's aside or staging name ("x.old",
// "x.old2" or "x.new" beside "x", in any case). Putting an existing target
// in place creates and deletes those names, so their order against the
// copies of new files matters: InstallFileSet installs such a set strictly
// one file after the other (as it does when this check finds no memory).
bool NamesMeetDerivedNames(const char* const* ppNames, int nCount);

// How many copy workers InstallFileSet starts for a set: -1 (the default)
// follows the processors; 0 installs on the calling thread alone.
void SetCopyWorkers(int nWorkers);

// Creates the folder and every missing folder above it (slashes count as
// backslashes; blanks and separators around the path are ignored for the
// parents). Failures are left to the copies that follow.
void CreateFolderWithParents(const char* pszFolder);
