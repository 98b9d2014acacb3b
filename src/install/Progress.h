// The work of an installation's copies, for the progress that the run's
// context shows (install/InstallContext.h, common/ProgressMeter.h): known
// before the first copy, so that the bar stands for the share of the work
// done.
#pragma once
#include <windows.h>

// Files and their bytes.
struct CopyWork {
    int files = 0;
    ULONGLONG bytes = 0;
    // The work in progress units: each file by its bytes and
    // kProgressPerItem.
    ULONGLONG Units() const;
};

// The copies that the manifest's records will make from the source folder
// (the package folder, with the package's archive), and the manifest itself,
// which the run copies as the install log: each file that a name or
// pattern finds (folders left out), one file for each "source > target"
// record and each "File Copy ind: " record, the "File Copy x64: " records
// only on 64-bit Windows; each by its size. None when the manifest cannot
// be opened.
CopyWork ManifestCopyWork(const char* pszManifestPath, const char* pszSourceFolder);
