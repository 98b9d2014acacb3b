// Progress of an installation run for a window that shows it. The wizard
// gives the run's context (install/InstallContext.h) its observer; a silent
// run gives none, and then the run counts and reports nothing.
//
// The run calls OnInstallStart once before the first copy and OnFilePlaced
// as payload files go in place. A wait of the run's thread (on worker
// threads, for example) calls KeepAlive while it waits, so that the window
// goes on answering; the window's handlers may then pause or cancel the run
// through its context.
#pragma once

class CInstallObserver {
public:
    // Before the first copy: how many files the run will put in place.
    virtual void OnInstallStart(int nTotal) = 0;
    // nDone files are in place so far; pszFolder and pszName name the last
    // of them (the folder it went into and its name there).
    virtual void OnFilePlaced(int nDone, const char* pszFolder, const char* pszName) = 0;
    // Lets the window repaint and answer messages without starting any
    // new action.
    virtual void KeepAlive() = 0;

protected:
    ~CInstallObserver() = default;
};

// The number of files that the manifest's copy records will put in place
// from the source folder (g_strSourceDir): each file that a name or
// pattern finds (folders left out), one file for each "source > target"
// record and each "File Copy ind: " record, the "File Copy x64: " records
// only on 64-bit Windows. 0 when the manifest cannot be opened.
int CountManifestCopies(const char* pszManifestPath);
