// Progress of an installation run for a window that shows it. The wizard
// sets an observer before it starts the run and removes it afterwards; a
// silent run sets none, and then every call here does nothing (no count,
// no report).
//
// The engine calls BeginInstallProgress once before the first copy and
// ReportFilePlaced for every payload file put in place. A wait of the
// user-interface thread (on worker threads, for example) calls
// KeepInstallAlive while it waits, so that the window goes on answering.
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

// Sets (or with null removes) the observer. Its calls come on the thread
// that set it.
void SetInstallObserver(CInstallObserver* pObserver);

// The number of files that the manifest's copy records will put in place
// from the source folder (g_strSourceDir): each file that a name or
// pattern finds (folders left out), one file for each "source > target"
// record and each "File Copy ind: " record, the "File Copy x64: " records
// only on 64-bit Windows. 0 when the manifest cannot be opened.
int CountManifestCopies(const char* pszManifestPath);

// With an observer: counts the manifest's copies, adds the manifest itself
// (the run copies it as the install log) and tells the observer.
void BeginInstallProgress(const char* pszManifestPath);

// A file has been put in place in the folder under the name. Safe on any
// thread; the observer hears of it on its own thread, at once there or at
// its next KeepInstallAlive.
void ReportFilePlaced(const char* pszFolder, const char* pszName);

// For waits of the observer's thread: passes on the files placed by other
// threads and keeps the window alive.
void KeepInstallAlive();

// The window may hold the run while it asks the user whether to cancel:
// the copy workers take no further file until it lets go, and the run's own
// thread is held in the question anyway. Any thread may ask.
void PauseInstall(bool bPause);
// Blocks a copy worker while the run is held.
void WaitWhilePaused();
// The user cancelled: the run stops at its next file (or step), notes the
// cancel as its failure (ERROR_CANCELLED) and is undone.
void RequestInstallCancel();
bool InstallCancelRequested();
// Forgets a cancel and a pause (a new run).
void ResetInstallCancel();
