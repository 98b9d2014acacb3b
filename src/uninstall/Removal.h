// Removal that cannot be steered: what the uninstall (and the replay of an
// earlier installation) removes is opened without following a link at its
// end, checked through that handle to be what the record names, reached
// without passing through a link (a junction or symbolic link put in place
// after the installation would lead anywhere), and removed through the same
// handle (its delete disposition), so that a link swapped in between the
// check and the removal is never followed.
#pragma once
#include <windows.h>

// Deletes the file at the full path: only a file (not a folder) whose path
// leads to it without passing through a link; a read-only or hidden one
// loses those attributes first. False when nothing was deleted (missing, a
// folder, reached through a link, in use, no access); GetLastError says why.
bool DeleteFileUnsteered(const char* pszPath);

// Removes the empty folder at the full path, on the same terms. False when
// it stays (not empty, missing, reached through a link, no access).
bool RemoveFolderUnsteered(const char* pszPath);

// A folder opened for the removal of its entries: held open, and checked
// once to be reached without passing through a link. Its entries are then
// opened through the folder's handle, never by their full path, so that no
// link swapped in for the folder or above it afterwards is followed.
class CRemovalFolder {
public:
    // Opens and checks the folder; IsOpen says whether that succeeded.
    explicit CRemovalFolder(const char* pszFolder);
    CRemovalFolder() = default;
    ~CRemovalFolder();
    // Closes the folder held, then opens and checks this one: true when
    // that succeeded.
    bool Open(const char* pszFolder);
    void Close();
    CRemovalFolder(const CRemovalFolder&) = delete;
    CRemovalFolder& operator=(const CRemovalFolder&) = delete;
    bool IsOpen() const { return m_hFolder != INVALID_HANDLE_VALUE; }

    // Deletes the entry of that name (no folder part) as a file, as
    // DeleteFileUnsteered does; an entry that is itself a link is deleted as
    // the link. The attributes are those that the folder's search read. An
    // entry that the open led elsewhere (Wine follows a link to a file even
    // when told not to) is left: false, with ERROR_CANT_RESOLVE_FILENAME.
    bool DeleteEntry(const char* pszName, DWORD dwAttributes);

private:
    HANDLE m_hFolder = INVALID_HANDLE_VALUE;
    // The folder's own path with its volume, as its handle gives it, which
    // the path of an entry opened through it must continue.
    WCHAR m_path[MAX_PATH + 64] = {};
    size_t m_pathLength = 0;
};
