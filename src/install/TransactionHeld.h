// The kept files whose handles a run's transaction holds: a file that an
// upgrade replaces is renamed to its kept name through a handle with delete
// access, and that handle stays open until the commit deletes the file
// through it (one open and one close fewer per file than a deletion by
// name). The journal stays the truth: a process that dies closes them, and
// the next start finds the kept files by the journal as before. The undo
// closes them before it renames a kept file back. Only the transaction's
// functions (install/Transaction.h) touch it; the run's journal owns it.
#pragma once
#include <windows.h>
#include "common/NameSet.h"
#include "win/HeapBuffer.h"

class CHeldKeptFiles {
public:
    CHeldKeptFiles() = default;
    ~CHeldKeptFiles() { CloseAll(); }
    CHeldKeptFiles(const CHeldKeptFiles&) = delete;
    CHeldKeptFiles& operator=(const CHeldKeptFiles&) = delete;

    // How many are held now (given up ones aside).
    int Count() const { return m_nOpen; }
    // Takes the handle of the file that now bears the kept path; closes it
    // at once when it cannot be held (memory, or the path held already).
    void Hold(const char* pszKept, HANDLE hFile);
    // The handle held for the kept path, now the caller's; null when none.
    HANDLE Take(const char* pszKept);
    // Closes every handle held.
    void CloseAll();

private:
    CNameSet m_names;              // the kept paths, in the order held
    win::HeapBuffer<HANDLE> m_handles;   // by the order of m_names; null: given up
    int m_nCount = 0, m_nCapacity = 0, m_nOpen = 0;
};
