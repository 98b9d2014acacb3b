// The list of the files that an installation placed, which it keeps beside
// the install log (kPlacedListName, common/InstallNames.h): one name a
// line, relative to the product folder ("Samples\one.txt"), in the system
// code page, lines ending in carriage return and line feed. After the
// names, the folders that installations made above the product folder (for
// C:\New\Sub\Pictavo, C:\New and C:\New\Sub when neither was there), each
// as a full path on a line of its own: no name relative to the product
// folder is a full path, so the two kinds are told apart by their form.
//
// The removal side asks it before a copy record's name or pattern deletes
// anything: a wildcard record ("File Copy: Samples\*.txt") finds the files
// that the user saved beside the product's as well, and only those on the
// list are the installation's. Names compare as the file system compares
// them (letter case aside), and a slash counts as a backslash.
#pragma once
#include "common/NameSet.h"
#include "framework/String.h"

class CPlacedList {
public:
    enum LoadResult {
        kMissing,      // no list: an installation of an earlier version
        kLoaded,
        kUnreadable,   // there, but it could not be read: the list is empty
    };
    // Replaces the names with those of the file.
    LoadResult Load(const char* pszPath);

    // Adds a name relative to the product folder; false when it is listed
    // already or memory ran out (the caller cannot tell these apart: the
    // name counts as listed).
    bool Add(const char* pszRelative);
    bool Contains(const char* pszRelative) const;
    int Count() const { return m_nCount; }
    // The names, one a line (each ending in carriage return and line
    // feed), in the order in which they were added.
    const CString& Text() const { return m_strText; }

    // Adds a folder that an installation made above the product folder, by
    // its full path (a slash counts as a backslash, a trailing separator is
    // dropped); false when it is listed already, or is no full path.
    bool AddFolderAbove(const char* pszFolder);
    // Those folders, one a line as Text has them, in the order added.
    const CString& FoldersAbove() const { return m_strFolders; }

    // The file's text: the names, then the folders above.
    CString FileText() const { return m_strText + m_strFolders; }

private:
    CNameSet m_names;
    CString m_strText;
    int m_nCount = 0;
    CNameSet m_folders;
    CString m_strFolders;
};

// Calls visit(line) for each line of a text of the list (Text or
// FoldersAbove), without its line end.
template <typename Visit>
void ForEachListLine(const CString& text, Visit visit)
{
    for (int start = 0; start < text.GetLength();) {
        int end = text.Find("\r\n", start);
        if (end < 0)
            end = text.GetLength();
        visit(text.Mid(start, end - start));
        start = end + 2;
    }
}

// The name of a file relative to a folder when the path lies in it as the
// texts stand (the folder, a separator unless the folder ends with one,
// the rest); null otherwise. For paths made by joining a name to that very
// folder text, as the installation and the removal make them.
const char* RelativeToFolder(const char* pszPath, const char* pszFolder);
