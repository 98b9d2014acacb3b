// The room that an installation needs on each volume it writes to (the
// install folder's, the journals' folder's, and those of the Start menu,
// the desktop and the start-up folder), against what each volume has free
// for the user who runs it. The destination page shows it, and the run is
// refused with it before anything changes, where a full drive would
// otherwise be found half-way and undone. (The wizard puts the figures
// into words: wizard/SpaceWords.h.)
//
// What the run writes is counted as the file system gives it room: each
// file rounded up to the volume's allocation unit. A payload file costs
// its full new size also where it replaces one: the earlier file is kept
// aside until the commit, so both lie on the disk at once; a file that an
// upgrade leaves as it is (the same bytes, time and attributes) costs
// nothing. Beside the payload: one allocation unit for each folder that the
// run makes (a new folder takes at most that), the install log (the
// manifest's copy and the records appended to it), the list of placed
// files, the run's journal and the shortcuts, each as a bound of what the
// run writes. Sizes and free space are 64-bit throughout: a file over 4 GB
// and a drive with more than 4 TB free count as they are.
#pragma once
#include <windows.h>
#include "framework/String.h"
#include "win/HeapBuffer.h"

struct PackageEntry;

// What one installation writes, and where: the setup state as the run
// will use it.
struct SpaceRequest {
    const char* manifest = nullptr;         // the manifest that the run executes
    const char* sourceFolder = nullptr;     // the package folder (with its archive, install/PackageArchive.h)
    const char* installFolder = nullptr;
    const char* journalFolder = nullptr;    // where the run's journal goes (made when missing)
    const char* settingsFolder = nullptr;   // where the run takes the settings files from; null: nowhere
    const char* groupFolder = nullptr;      // the program group, which gets the group's shortcuts
    const char* desktopFolder = nullptr;    // the desktop shortcut's folder; null: no desktop shortcut
    const char* startupFolder = nullptr;    // the start-up shortcut's folder; null: none
    bool is64BitWindows = false;            // whether the records for 64-bit Windows copy
};

// One volume that the run writes to, and what the run needs there.
struct VolumeSpace {
    CString root;             // as the system names it, with a trailing backslash: "C:\", "D:\Mounts\Data\"
    DWORD unit = 0;           // its allocation unit in bytes (0: not known; sizes are then not rounded)
    bool freeKnown = false;   // whether its free space could be read
    ULONGLONG free = 0;       // the bytes free for the user who runs the setup (quotas count)
    ULONGLONG needed = 0;     // all that the run writes there
    ULONGLONG files = 0;      // of that, the payload: the files of the manifest's copy records
    ULONGLONG unsure = 0;     // of that, files that an upgrade may leave as they are, not compared
    bool Fits() const { return !freeKnown || needed <= free; }
};

class CSpaceCount {
public:
    CSpaceCount() = default;
    CSpaceCount(const CSpaceCount&) = delete;
    CSpaceCount& operator=(const CSpaceCount&) = delete;

    // Counts what the request writes, from the manifest as the run
    // executes it (install/Manifest.h, ForEachCopiedFile) against the
    // package and the install folder as they are now, and reads each
    // volume's allocation unit and free space, on the deepest folder of
    // each place that exists (a mount point or a linked folder on the way
    // is a volume of its own). A file whose target has the source's size,
    // time and attributes may hold its bytes already: it is counted as
    // written (an upper bound, from sizes alone) while its volume has room
    // for that, and compared with its source (both read) only where the
    // comparison decides whether the run fits. False when memory runs out
    // (nothing can be said then).
    bool Count(const SpaceRequest& request);

    int VolumeCount() const { return m_nVolumes; }
    // Volume 0 is the install folder's.
    const VolumeSpace& Volume(int i) const { return m_volumes[i]; }
    // The first volume (the install folder's first) that has less free
    // than the run needs there, or -1 when every one has room (a volume
    // whose free space cannot be read refuses nothing).
    int ShortVolume() const;

private:
    struct Item;
    static const int kMaxVolumes = 6;
    int VolumeOf(const char* pszPlace);
    void AddFile(int volume, ULONGLONG cb);
    // The folder's missing folders and nMore, one allocation unit each.
    void AddFolders(const char* pszFolder, int nMore = 0);
    bool AddItem(const char* pszSource, const char* pszTarget, ULONGLONG cbSize, DWORD dwAttributes,
                 const FILETIME& written, const PackageEntry* pEntry);
    bool CountItems();
    void Compare(int volume);
    const char* Text(int offset) const { return m_strText.GetString() + offset; }

    VolumeSpace m_volumes[kMaxVolumes];
    int m_nVolumes = 0;
    CString m_strText;   // the items' paths, each ending in a zero byte
    win::HeapBuffer<Item> m_items;
    int m_nItems = 0, m_nCapacity = 0;
};

// The system's calls that read a volume's free space and its allocation
// unit (GetDiskFreeSpaceExA and GetDiskFreeSpaceA). The count calls them
// through these pointers, which a test of sizes that no test machine has
// (a drive with more than 4 TB free, allocation units that Wine does not
// give) replaces for its length.
using PFN_GETDISKFREESPACEEXA = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
using PFN_GETDISKFREESPACEA = BOOL(WINAPI*)(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
extern PFN_GETDISKFREESPACEEXA g_pfnGetDiskFreeSpaceEx;
extern PFN_GETDISKFREESPACEA g_pfnGetDiskFreeSpace;
