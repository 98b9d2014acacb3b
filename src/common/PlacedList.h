// The list of the files that an installation placed, which it keeps beside
// the install log (kPlacedListName, common/InstallNames.h): one name a
// line, relative to the product folder ("Samples\one.txt"), in the system
// code page, lines ending in carriage return and line feed.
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
    // The file's text: the names in the order in which they were added.
    const CString& Text() const { return m_strText; }

private:
    CNameSet m_names;
    CString m_strText;
    int m_nCount = 0;
};

// The name of a file relative to a folder when the path lies in it as the
// texts stand (the folder, a separator unless the folder ends with one,
// the rest); null otherwise. For paths made by joining a name to that very
// folder text, as the installation and the removal make them.
const char* RelativeToFolder(const char* pszPath, const char* pszFolder);
