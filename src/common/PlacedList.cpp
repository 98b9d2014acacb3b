/*
 * Loads and builds the list of placed names and folders above the product folder. Each kind is
 * kept twice: in a CNameSet for case-blind lookup, and as text in the order added. Load clears
 * both kinds before reading. Each line goes to the folders if it is a full path, otherwise to the
 * names.
 */
#include "common/PlacedList.h"

#include <windows.h>
#include <string.h>

#include "common/LogFormat.h"
#include "common/Paths.h"

namespace {

// The form in which names are kept and compared: backslashes only.
CString Normalized(const char* pszRelative)
{
    CString name(pszRelative);
    name.Replace('/', '\\');
    return name;
}

}  // namespace

CPlacedList::LoadResult CPlacedList::Load(const char* pszPath)
{
    // Everything is cleared before the file is opened, so a missing or unreadable list leaves both
    // kinds empty.
    m_names.Reserve(64);
    m_strText.Empty();
    m_nCount = 0;
    m_folders.Reserve(4);
    m_strFolders.Empty();
    CLogReader list(pszPath);
    if (!list.IsOpen())
        return PathExists(pszPath) ? kUnreadable : kMissing;
    while (list.ReadLine()) {
        const char* line = list.Line();
        if (IsFullPath(line))
            AddFolderAbove(line);
        else if (line[0])
            Add(line);
    }
    return kLoaded;
}

bool CPlacedList::Add(const char* pszRelative)
{
    CString name = Normalized(pszRelative);
    // A duplicate, even in other letter case, leaves the count and text unchanged.
    if (!m_names.Add(name))
        return false;
    ++m_nCount;
    m_strText += name;
    m_strText += "\r\n";
    return true;
}

bool CPlacedList::AddFolderAbove(const char* pszFolder)
{
    CString folder = Normalized(pszFolder);
    // "C:\New\" and "C:\New" become one entry.
    if (EndsWithSeparator(folder, kBackslash))
        folder.Truncate(folder.GetLength() - 1);
    if (!IsFullPath(folder) || !m_folders.Add(folder))
        return false;
    m_strFolders += folder;
    m_strFolders += "\r\n";
    return true;
}

bool CPlacedList::Contains(const char* pszRelative) const
{
    return m_names.Contains(Normalized(pszRelative));
}

const char* RelativeToFolder(const char* pszPath, const char* pszFolder)
{
    size_t n = strlen(pszFolder);
    // The prefix compare is byte for byte and case-sensitive; an empty folder matches nothing.
    if (!n || strncmp(pszPath, pszFolder, n) != 0)
        return nullptr;
    const char* rest = pszPath + n;
    // The folder's own separator, or the one that joined the name to it.
    if (!EndsWithSeparator(pszFolder)) {
        if (*rest != '\\' && *rest != '/')
            return nullptr;
        ++rest;
    }
    // "C:\P\a.txt" in "C:\P" gives "a.txt"; "C:\P\" alone gives null.
    return *rest ? rest : nullptr;
}
