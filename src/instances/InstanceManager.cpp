/*
 * Keeps a list of process ids in a named, paging-file-backed mapping that every process using the
 * same instance name shares, guarded by a named mutex. Construction rounds the area sizes, creates
 * or opens the mapping under the list mutex, clears a newly created list and then enters the
 * current process; destruction removes it again. Every list operation goes through MapAndLock and
 * UnmapAndUnlock, so a view exists only while one runs. Adding and removing post a notification to
 * the window found for each other listed process.
 */
#include "instances/InstanceManager.h"

#include <string.h>

IMPLEMENT_DYNAMIC(COXInstanceManager, CObject)

namespace {

// Each kernel object's name is its prefix followed directly by the
// instance name; the names carry no namespace prefix.
const char kListMutexPrefix[] = "COXInstanceManager_InstanceList_Mutex_";
const char kAdditionalMutexPrefix[] = "COXInstanceManager_Additional_Mutex_";
const char kFileMapPrefix[] = "COXInstanceManager_FileMap_";

// The title of an instance window begins with the product word, in this
// case.
const char kTitlePrefix[] = "Pictavo";

// The prefix and the instance name are joined with nothing between, so two managers given the same
// instance name share the mutexes and the mapping.
CString ObjectName(const char* pszPrefix, const char* pszInstanceName)
{
    return CString(pszPrefix) + pszInstanceName;
}

// Rounds up to a multiple of the granularity: with 65536, a 4008-byte list area becomes 65536. An
// exact multiple stays as it is, and a granularity of zero leaves the size unchanged.
DWORD RoundUp(DWORD dwSize, DWORD dwGranularity)
{
    if (dwGranularity == 0)
        return dwSize;
    return (dwSize + dwGranularity - 1) / dwGranularity * dwGranularity;
}

struct WindowSearch {
    DWORD dwProcessId;
    HWND hWnd;
};

// This is the EnumWindows callback: returning TRUE moves on to the next window, while FALSE stops
// the enumeration once the match has been stored.
BOOL CALLBACK CheckInstanceWindow(HWND hWnd, LPARAM lParam)
{
    WindowSearch* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId != pSearch->dwProcessId)
        return TRUE;
    if (GetWindow(hWnd, GW_OWNER) != nullptr)
        return TRUE;
    if (GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
        return TRUE;
    char szTitle[512] = "";
    GetWindowTextA(hWnd, szTitle, sizeof(szTitle));
    // Only the prefix's length is compared (sizeof minus the terminator), so any longer title that
    // starts with the prefix matches.
    if (strncmp(szTitle, kTitlePrefix, sizeof(kTitlePrefix) - 1) != 0)
        return TRUE;
    pSearch->hWnd = hWnd;
    return FALSE;
}

}  // namespace

COXInstanceManager::COXInstanceManager(const char* pszInstanceName, DWORD dwAdditionalSize)
    : m_strInstanceName(pszInstanceName),
      m_dwListAreaSize(kInstanceListSize),
      m_dwAdditionalAreaSize(dwAdditionalSize),
      m_mutexInstanceList(FALSE, ObjectName(kListMutexPrefix, pszInstanceName)),
      m_mutexAdditional(FALSE, ObjectName(kAdditionalMutexPrefix, pszInstanceName))
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // Rounding both sizes makes the additional area begin at a multiple of the allocation
    // granularity, which a mapped view's offset must be.
    m_dwListAreaSize = RoundUp(m_dwListAreaSize, si.dwAllocationGranularity);
    m_dwAdditionalAreaSize = RoundUp(m_dwAdditionalAreaSize, si.dwAllocationGranularity);

    // Without the list mutex the list cannot be used safely; leaving the
    // mapping closed makes every operation fail.
    if (!m_mutexInstanceList.m_hObject)
        return;

    CString strMapName = ObjectName(kFileMapPrefix, pszInstanceName);
    // ResetInstanceList calls MapAndLock, which takes this mutex again on the same thread; this
    // works because the thread that owns a Windows mutex may acquire it again.
    CSingleLock lock(&m_mutexInstanceList, TRUE);
    m_fileMap.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0,
                                       m_dwListAreaSize + m_dwAdditionalAreaSize, strMapName));
    // A mapping that could not be created also gets here: the reset then
    // fails to map a view and does nothing.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        ResetInstanceList();
    lock.Unlock();

    // AddInstanceId takes the list lock itself, so the id is entered after the unlock; another
    // process may enter its own id in between.
    AddInstanceId(GetCurrentProcessId());
}

COXInstanceManager::~COXInstanceManager()
{
    RemoveInstanceId(GetCurrentProcessId());
    // The views, the mapping and the mutexes close as members, in that order.
}

COXInstanceManager::ListArea* COXInstanceManager::MapAndLock()
{
    if (!m_listView.Map(m_fileMap.Get(), FILE_MAP_ALL_ACCESS, m_dwListAreaSize))
        return nullptr;
    // When the lock fails, the view is unmapped again so that a null return leaves nothing mapped
    // or held.
    if (!m_mutexInstanceList.Lock(INFINITE)) {
        m_listView.Unmap();
        return nullptr;
    }
    return static_cast<ListArea*>(m_listView.Get());
}

void COXInstanceManager::UnmapAndUnlock()
{
    m_listView.Unmap();
    m_mutexInstanceList.Unlock();
}

DWORD COXInstanceManager::ValidCount(const ListArea* pList)
{
    // A count written by another process may exceed the capacity: a stored 5000 is read as 1000.
    return pList->dwCount < kMaxInstances ? pList->dwCount : kMaxInstances;
}

DWORD COXInstanceManager::CountInstances()
{
    ListArea* pList = MapAndLock();
    if (!pList)
        return 0;
    DWORD dwCount = ValidCount(pList);
    UnmapAndUnlock();
    return dwCount;
}

BOOL COXInstanceManager::CopyInstanceIds(CDWordArray& ids)
{
    ListArea* pList = MapAndLock();
    if (!pList)
        return FALSE;
    DWORD dwCount = ValidCount(pList);
    ids.SetSize(dwCount);
    for (DWORD i = 0; i < dwCount; ++i)
        ids[i] = pList->adwIds[i];
    UnmapAndUnlock();
    return TRUE;
}

HWND COXInstanceManager::FindInstanceWindow(DWORD dwProcessId)
{
    WindowSearch search = { dwProcessId, nullptr };
    EnumWindows(CheckInstanceWindow, reinterpret_cast<LPARAM>(&search));
    return search.hWnd;
}

BOOL COXInstanceManager::AddInstanceId(DWORD dwProcessId)
{
    ListArea* pList = MapAndLock();
    if (!pList)
        return FALSE;
    BOOL bAdded = FALSE;
    DWORD dwCount = pList->dwCount;
    if (dwCount < kMaxInstances) {
        // The new id is not listed yet: the entering process is not told
        // about itself.
        for (DWORD i = 0; i < dwCount; ++i)
            PostMessageA(FindInstanceWindow(pList->adwIds[i]), IM_INSTANCE_ADDED, 0, dwProcessId);
        pList->adwIds[dwCount] = dwProcessId;
        pList->dwCount = dwCount + 1;
        bAdded = TRUE;
    }
    UnmapAndUnlock();
    return bAdded;
}

BOOL COXInstanceManager::RemoveInstanceId(DWORD dwProcessId)
{
    ListArea* pList = MapAndLock();
    if (!pList)
        return FALSE;
    BOOL bRemoved = FALSE;
    DWORD dwCount = ValidCount(pList);
    for (DWORD i = 0; i < dwCount; ++i) {
        if (pList->adwIds[i] != dwProcessId)
            continue;
        // Later entries shift down by one. Removing 20 from 10,20,30 moves 30 to index 1, zeroes
        // index 2 and sets the count to 2, so entries from the count on stay 0.
        memmove(&pList->adwIds[i], &pList->adwIds[i + 1], (dwCount - i - 1) * sizeof(DWORD));
        pList->adwIds[dwCount - 1] = 0;
        pList->dwCount = --dwCount;
        for (DWORD j = 0; j < dwCount; ++j)
            PostMessageA(FindInstanceWindow(pList->adwIds[j]), IM_INSTANCE_REMOVED, 0, dwProcessId);
        bRemoved = TRUE;
        break;
    }
    UnmapAndUnlock();
    return bRemoved;
}

BOOL COXInstanceManager::ResetInstanceList()
{
    ListArea* pList = MapAndLock();
    if (!pList)
        return FALSE;
    pList->dwInitialised = 1;
    pList->dwCount = 0;
    memset(pList->adwIds, 0, sizeof(pList->adwIds));
    UnmapAndUnlock();
    return TRUE;
}
