// The package as the setup's source: its folder, plus the files of the
// release package's archive that its program did not unpack. The program
// of the download file (scripts/package/sfx) unpacks only the files of the
// archive's top folder (the setup, the manifest, the product, the
// agreement) and names its own file in kArchiveEnvVar; the setup then
// writes every other payload file straight from the archive into the
// install folder, so that the payload's bytes are written once.
//
// A search of a pattern, the size, attributes and time of a file and its
// content work alike on the folder's files and the archive's: a file of
// the folder hides an archive file of the same relative name. The content
// of an archive file is read stored or inflated and its CRC-32 checked; a
// mismatch is a failed read of the source (ERROR_CRC).
#pragma once
#include <windows.h>
#include "common/NameSet.h"
#include "framework/String.h"
#include "install/ZipFormat.h"
#include "win/Handle.h"

// One file of the package's archive.
class CPackageArchive;
struct PackageEntry {
    const CPackageArchive* archive;   // the archive that holds it
    const wchar_t* folded;   // relative path, backslashes, upper case: for matching
    const char* name;        // relative path in the system code page, as the folder would have it
    ULONGLONG local;         // offset of its local header in the archive's file
    DWORD crc;
    ULONGLONG packed, size;
    WORD method;             // 0 stored, 8 deflated
    bool folder;
    FILETIME written;
};

// The archive of a package, opened read-only for the run; its files are
// read by any number of threads at once (positional reads of one handle).
class CPackageArchive {
public:
    CPackageArchive() = default;
    ~CPackageArchive();
    CPackageArchive(const CPackageArchive&) = delete;
    CPackageArchive& operator=(const CPackageArchive&) = delete;

    // Opens the archive appended to the executable at the path (the release
    // package): 0, or ERROR_FILE_CORRUPT for an archive that does not
    // check out, or the system's error.
    DWORD Open(const wchar_t* pszPath);
    void Close();
    int Count() const { return m_nCount; }
    const PackageEntry& Entry(int i) const { return m_entries[i]; }
    // The file of this relative path (letter case aside; slashes count as
    // backslashes), or null.
    const PackageEntry* Find(const char* pszRelative) const;
    // Hands each chunk of the entry's content, in order, to pfnChunk (which
    // returns false to stop), and checks its length and CRC-32. The caller's
    // buffer holds the chunks (at least 128 KB). False: a failed read
    // (ERROR_CRC for content that does not check out) with *pbStopped false,
    // or pfnChunk stopped it (its error left as it set it), *pbStopped true.
    bool Read(const PackageEntry& entry, char* pBuffer, DWORD cbBuffer,
              bool (*pfnChunk)(void* pContext, const char* pData, DWORD cbData), void* pContext,
              bool* pbStopped) const;

private:
    // Reads the entries of the archive's central directory.
    DWORD ReadDirectory(const zip::Directory& dir);
    bool ReadAt(ULONGLONG offset, void* pBuffer, DWORD cb) const;

    win::ScopedFile m_file;
    PackageEntry* m_entries = nullptr;
    int m_nCount = 0;
    ULONGLONG m_dataEnd = 0;
};

// The archive that completes the folder as the package's source, for the
// run (null: the folder alone). The setup sets it at its start from
// kArchiveEnvVar (OpenPackageArchiveFromEnvironment).
void SetPackageArchive(const CPackageArchive* pArchive, const char* pszFolder);
const CPackageArchive* PackageArchiveOf(const char* pszFolder);
// The file of the package folder pszFolder by its relative name: the
// folder's own (a folder of that name is no file, and hides the archive's),
// else the archive's (*ppEntry), with its size, attributes and last-write
// time as the folder's search would give them. False when the package has
// no file of that name.
bool FindPackageFile(const char* pszFolder, const char* pszName, WIN32_FILE_ATTRIBUTE_DATA& data,
                     const PackageEntry** ppEntry);
// Opens the archive that the package's program names in kArchiveEnvVar,
// for the folder, and takes the variable out of the environment, so that
// no program the setup starts inherits it. False when the variable is not
// set; a named archive that cannot be opened is noted as the package's
// damage (*pError).
bool OpenPackageArchiveFromEnvironment(const char* pszFolder, DWORD* pError);

// A search of a name or wildcard pattern (Windows' rules: "*.*" is every
// file, letter case aside, "?" one character) relative to a folder, as
// FindFirstFile does, over the folder's entries and then the archive's files
// of the same folder that the folder does not have (when the folder is the
// package's). Data() reads like FindFirstFile's; Entry() is the archive's
// file, or null for one of the folder.
class CPackageSearch {
public:
    bool Open(const char* pszFolder, const char* pszPattern);
    bool Next();
    const WIN32_FIND_DATAA& Data() const { return m_pEntry ? m_data : m_find.Data(); }
    const PackageEntry* Entry() const { return m_pEntry; }
    bool IsDotEntry() const { return !m_pEntry && m_find.IsDotEntry(); }

private:
    bool NextFromArchive();
    win::FindFile m_find;
    const CPackageArchive* m_pArchive = nullptr;
    bool m_bInFolder = false;
    CNameSet m_seen;
    win::HeapBuffer<wchar_t> m_folded;   // the folded pattern: subfolder and name
    int m_nNameAt = 0;            // where the name part starts in m_folded
    int m_nNext = 0;
    const PackageEntry* m_pEntry = nullptr;
    WIN32_FIND_DATAA m_data = {};
};

// Whether a name matches a pattern, both folded to upper case, by
// FindFirstFile's rules. For the tests as well.
bool MatchesFilePattern(const wchar_t* pszFoldedPattern, const wchar_t* pszFoldedName);

// CRC-32 (ZIP's) of the bytes, continued from crc (0 to start).
DWORD Crc32(DWORD crc, const void* pData, size_t cb);
