/*
 * Serves a package's files from a zip archive appended to an executable, between the end of its
 * image and its signature, as if they lay in the package folder. Open reads the archive's
 * directory into entries whose names are kept both in the system code page and folded to
 * upper-case UTF-16. One archive per run is registered with the folder it completes;
 * FindPackageFile and CPackageSearch look in that folder first, and a folder file hides the
 * archive's file of the same name. Read streams one entry, stored or inflated, to a callback in
 * chunks, and checks its size and CRC at the end.
 */
#include "install/PackageArchive.h"

#include <windows.h>
#include <zlib.h>
#include <stdlib.h>
#include <string.h>

#include "common/InstallNames.h"
#include "common/Paths.h"
#include "install/Inflate.h"
#include "install/ZipFormat.h"
#include "win/HeapBuffer.h"

namespace {

// The packed bytes of an archive file are read in pieces of this size.
const DWORD kInputChunk = 64 * 1024;

// The run's archive and the folder it completes.
const CPackageArchive* s_pArchive = nullptr;
// Empty while no archive is registered; PackageArchiveOf compares folders against it with
// SameFolder.
CString s_strArchiveFolder;
// The archive that the environment names for the run (the release
// package's), open as long as the process lives.
CPackageArchive s_runArchive;

// Trailing slashes and backslashes are trimmed and case is ignored, so "C:\Pkg\" and "c:\PKG" are
// the same folder; separators inside the path are compared as they stand.
bool SameFolder(const char* a, const char* b)
{
    CString x(a), y(b);
    x.TrimRight("\\/");
    y.TrimRight("\\/");
    return x.CompareNoCase(y) == 0;
}

// The text in the system code page as UTF-16, slashes made backslashes and
// letters upper case: the form names are matched in. Null when memory runs
// out.
wchar_t* Fold(const char* psz, int cb = -1)
{
    // The first call measures and the second converts. With cb of -1, n counts the terminator;
    // with an explicit length there is none, so w[n] supplies it. A text that fails to convert
    // yields an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, psz, cb, nullptr, 0);
    wchar_t* w = static_cast<wchar_t*>(malloc((static_cast<size_t>(n) + 1) * sizeof(wchar_t)));
    if (!w)
        return nullptr;
    MultiByteToWideChar(CP_ACP, 0, psz, cb, w, n);
    w[n] = 0;
    for (int i = 0; i < n; ++i)
        if (w[i] == L'/')
            w[i] = L'\\';
    CharUpperBuffW(w, static_cast<DWORD>(n));
    return w;
}

// Index of the last backslash, or -1 without one: "SUB\A.DLL" gives 3, so its name starts at 4.
int LastBackslash(const wchar_t* w)
{
    int last = -1;
    for (int i = 0; w[i]; ++i)
        if (w[i] == L'\\')
            last = i;
    return last;
}

// The pattern as FindFirstFile hands it to the file system: "*.*" is "*";
// "?" matches one character or none before a dot or at the end ('>'); a
// "*" before a dot stops at the name's last dot ('<'); a dot before a
// wildcard or at the end also matches the end ('"').
void TranslatePattern(wchar_t* w)
{
    // Cutting "*.*" to "*" lets it match names without any dot as well.
    if (lstrcmpW(w, L"*.*") == 0) {
        w[1] = 0;
        return;
    }
    // Each character is judged by its successor before that successor is rewritten. For example,
    // "A?.?" becomes A>">, "*.TXT" becomes <.TXT, and "FILE." ends in '"'.
    for (int i = 0; w[i]; ++i) {
        const wchar_t next = w[i + 1];
        if (w[i] == L'?')
            w[i] = L'>';
        else if (w[i] == L'*' && next == L'.')
            w[i] = L'<';
        else if (w[i] == L'.' && (next == L'?' || next == L'*' || next == 0))
            w[i] = L'"';
    }
}

// Backtracking matcher over a translated pattern and a folded name; lastDot points at the name's
// last dot (null when it has none) and bounds '<'.
bool Match(const wchar_t* p, const wchar_t* n, const wchar_t* lastDot)
{
    for (;; ++p) {
        switch (*p) {
        case 0:
            return *n == 0;
        case L'*':
            // The rest of the pattern is tried at every position of the name, the empty end
            // included.
            for (const wchar_t* s = n;; ++s) {
                if (Match(p + 1, s, lastDot))
                    return true;
                if (!*s)
                    return false;
            }
        case L'<':
            // Up to the name's last dot, never over it.
            for (const wchar_t* s = n;; ++s) {
                if (Match(p + 1, s, lastDot))
                    return true;
                if (!*s || s == lastDot)
                    return false;
            }
        // Consumes one character unless at a dot or the end, so "A>" matches both "A" and "AB".
        case L'>':
            if (*n && *n != L'.')
                ++n;
            continue;
        // A dot or the end of the name; "FILE"" matches "FILE" and "FILE.".
        case L'"':
            if (*n == L'.')
                ++n;
            else if (*n)
                return false;
            continue;
        case L'?':
            if (!*n)
                return false;
            ++n;
            continue;
        default:
            // Both sides are already folded, so a plain comparison ignores case.
            if (*p != *n)
                return false;
            ++n;
            continue;
        }
    }
}

// What an archive read hands on: each chunk checked into the CRC, then to
// the caller.
struct ReadJob {
    const CPackageArchive* archive;
    bool (*chunk)(void*, const char*, DWORD);
    void* context;
    // Running CRC and byte count, compared with the directory's values once the entry is read.
    DWORD crc;
    ULONGLONG size;
    // Set when the caller's callback declines a chunk, so Read can tell a stop from a failure.
    bool stopped;
};

// The chunk callback for both stored and inflated reads: updates CRC and size first, then hands
// the chunk on.
bool Checked(void* pContext, const BYTE* pData, DWORD cb)
{
    ReadJob& job = *static_cast<ReadJob*>(pContext);
    job.crc = Crc32(job.crc, pData, cb);
    job.size += cb;
    if (!job.chunk(job.context, reinterpret_cast<const char*>(pData), cb)) {
        job.stopped = true;
        return false;
    }
    return true;
}

// The packed bytes of one file, read piece by piece.
struct PackedInput {
    HANDLE file;
    ULONGLONG at;
    ULONGLONG left;
};

// Supplies packed bytes to the inflater: the count delivered, 0 once the entry's packed length is
// used up, -1 when the read fails. It never reads past the entry's packed bytes.
int FillPacked(void* pContext, BYTE* pBuffer, DWORD cb)
{
    PackedInput& in = *static_cast<PackedInput*>(pContext);
    const DWORD n = in.left < cb ? static_cast<DWORD>(in.left) : cb;
    if (n == 0)
        return 0;
    if (!zip::ReadAt(in.file, in.at, pBuffer, n))
        return -1;
    in.at += n;
    in.left -= n;
    return static_cast<int>(n);
}

}  // namespace

DWORD Crc32(DWORD crc, const void* pData, size_t cb)
{
    // zlib's, in pieces that its length type holds.
    const Bytef* p = static_cast<const Bytef*>(pData);
    uLong value = crc;
    while (cb) {
        // crc32 takes its length as uInt, so large inputs go in pieces of at most 1 GiB, each
        // continuing the previous value; 3 GiB takes three calls.
        const uInt piece = cb > 0x40000000u ? 0x40000000u : static_cast<uInt>(cb);
        value = crc32(value, p, piece);
        p += piece;
        cb -= piece;
    }
    return static_cast<DWORD>(value);
}

bool MatchesFilePattern(const wchar_t* pszFoldedPattern, const wchar_t* pszFoldedName)
{
    const size_t n = static_cast<size_t>(lstrlenW(pszFoldedPattern));
    wchar_t buffer[MAX_PATH + 1];
    // The copy is needed because TranslatePattern rewrites in place; a pattern longer than
    // MAX_PATH matches nothing.
    if (n > MAX_PATH)
        return false;
    memcpy(buffer, pszFoldedPattern, (n + 1) * sizeof(wchar_t));
    TranslatePattern(buffer);
    const wchar_t* lastDot = nullptr;
    for (const wchar_t* c = pszFoldedName; *c; ++c)
        if (*c == L'.')
            lastDot = c;
    return Match(buffer, pszFoldedName, lastDot);
}

// ---------------------------------------------------------------------------

CPackageArchive::~CPackageArchive()
{
    Close();
}

// Frees the strings of entries 0 to m_nCount-1; ReadDirectory counts an entry as soon as its
// pointers are stored, so a partly read directory is freed too. Open calls this first, so opening
// again releases the previous archive.
void CPackageArchive::Close()
{
    for (int i = 0; i < m_nCount; ++i) {
        free(const_cast<wchar_t*>(m_entries[i].folded));
        free(const_cast<char*>(m_entries[i].name));
    }
    free(m_entries);
    m_entries = nullptr;
    m_nCount = 0;
    m_dataEnd = 0;
    m_file.Reset();
}

bool CPackageArchive::ReadAt(ULONGLONG offset, void* pBuffer, DWORD cb) const
{
    return zip::ReadAt(m_file.Get(), offset, pBuffer, cb);
}

DWORD CPackageArchive::Open(const wchar_t* pszPath)
{
    Close();
    // Shared for reading only: others cannot open the file for writing while the archive is open.
    m_file.Reset(CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_RANDOM_ACCESS, nullptr));
    if (!m_file)
        return GetLastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file.Get(), &size))
        return GetLastError();
    // The executable's image ends after its last section; a signature (the
    // certificate table) follows the archive.
    ULONGLONG imageEnd = 0, dataEnd = 0;
    // imageEnd and dataEnd bound the archive: the executable's image ends before it, the signature
    // begins after it.
    if (!zip::FindAppendedArchive(m_file.Get(), static_cast<ULONGLONG>(size.QuadPart), imageEnd, dataEnd))
        return ERROR_FILE_CORRUPT;
    zip::Directory dir;
    switch (zip::FindDirectory(m_file.Get(), imageEnd, dataEnd, dir)) {
    case zip::Status::NoMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    case zip::Status::Damaged:
        return ERROR_FILE_CORRUPT;
    case zip::Status::Ok:
        break;
    }
    const DWORD result = ReadDirectory(dir);
    // m_dataEnd is set only when the whole directory was read.
    if (result == 0)
        m_dataEnd = dataEnd;
    return result;
}

DWORD CPackageArchive::ReadDirectory(const zip::Directory& dir)
{
    // Guards the multiplication in the calloc below against wrapping.
    if (dir.count * sizeof(PackageEntry) > static_cast<SIZE_T>(-1))
        return ERROR_NOT_ENOUGH_MEMORY;
    // At least one byte and one entry are allocated, so null means no memory even for an empty
    // directory.
    win::HeapBuffer<BYTE> bytes(dir.size ? static_cast<SIZE_T>(dir.size) : 1);
    m_entries =
        static_cast<PackageEntry*>(calloc(dir.count ? static_cast<SIZE_T>(dir.count) : 1, sizeof(PackageEntry)));
    if (!bytes || !m_entries)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!ReadAt(dir.at, bytes.Get(), static_cast<DWORD>(dir.size)))
        return ERROR_FILE_CORRUPT;
    DWORD at = 0;
    for (DWORD i = 0; i < dir.count; ++i) {
        zip::Entry record;
        if (!zip::ReadEntry(bytes.Get(), dir, at, record))
            return ERROR_FILE_CORRUPT;
        // m_nCount is the next free slot and grows right after the name pointers are stored,
        // before they are checked, so Close frees whatever was allocated.
        PackageEntry& entry = m_entries[m_nCount];
        entry.archive = this;
        entry.method = record.method;
        entry.crc = record.crc;
        entry.packed = record.packed;
        entry.size = record.size;
        entry.local = record.local;
        const int wide = zip::NameLength(record, entry.folder);
        // wide excludes the terminator; name holds wide characters plus one for it.
        if (wide <= 0 || wide > MAX_PATH)
            return ERROR_FILE_CORRUPT;
        wchar_t name[MAX_PATH + 1];
        if (!zip::ReadName(record, entry.folder, name, wide))
            return ERROR_FILE_CORRUPT;
        // With -1 as the length, ansi includes the terminator.
        const int ansi = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        char* narrow = static_cast<char*>(malloc(ansi > 0 ? static_cast<size_t>(ansi) : 1));
        wchar_t* folded = static_cast<wchar_t*>(malloc((static_cast<size_t>(wide) + 1) * sizeof(wchar_t)));
        entry.name = narrow;
        entry.folded = folded;
        ++m_nCount;
        if (!narrow || !folded || ansi <= 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, ansi, nullptr, nullptr);
        memcpy(folded, name, (static_cast<size_t>(wide) + 1) * sizeof(wchar_t));
        // Upper-cased in place so that Find can compare it with the output of Fold.
        CharUpperBuffW(folded, static_cast<DWORD>(wide));

        // The exact time of the NTFS extra field, else the record's own
        // DOS time (local).
        if (!zip::ReadNtfsTime(record.extra, record.extraLength, entry.written)) {
            FILETIME local;
            if (!DosDateTimeToFileTime(record.dosDate, record.dosTime, &local) ||
                !LocalFileTimeToFileTime(&local, &entry.written))
                entry.written = {};
        }
        at += record.recordSize;
    }
    return 0;
}

// A linear scan over file entries only; folder entries never match. "sub/a.dll" folds to
// "SUB\A.DLL", so case and slash direction do not matter.
const PackageEntry* CPackageArchive::Find(const char* pszRelative) const
{
    wchar_t* folded = Fold(pszRelative);
    if (!folded)
        return nullptr;
    const PackageEntry* found = nullptr;
    for (int i = 0; i < m_nCount && !found; ++i)
        if (!m_entries[i].folder && lstrcmpW(m_entries[i].folded, folded) == 0)
            found = &m_entries[i];
    free(folded);
    return found;
}

bool CPackageArchive::Read(const PackageEntry& entry, char* pBuffer, DWORD cbBuffer,
                           bool (*pfnChunk)(void*, const char*, DWORD), void* pContext, bool* pbStopped) const
{
    *pbStopped = false;
    BYTE local[zip::kLocalSize];
    if (!ReadAt(entry.local, local, zip::kLocalSize)) {
        // A local header lying past the end of the file means a damaged archive, reported as a CRC
        // error.
        if (GetLastError() == ERROR_HANDLE_EOF)
            SetLastError(ERROR_CRC);
        return false;
    }
    const ULONGLONG data = zip::DataOffset(entry.local, local);
    // The header must carry its signature, the data must start within the archive, and the packed
    // length must fit before dataEnd (the subtraction avoids overflow). The buffer needs two input
    // chunks, 128 KiB.
    if (zip::Dword(local) != zip::kLocalSignature || data > m_dataEnd || entry.packed > m_dataEnd - data ||
        cbBuffer < 2 * kInputChunk) {
        SetLastError(ERROR_CRC);
        return false;
    }
    ReadJob job = {this, pfnChunk, pContext, 0, 0, false};
    BYTE* buffer = reinterpret_cast<BYTE*>(pBuffer);
    bool ok = true;
    if (entry.method == zip::kStored) {
        ULONGLONG at = data;
        for (ULONGLONG left = entry.packed; ok && left > 0;) {
            const DWORD n = left < cbBuffer ? static_cast<DWORD>(left) : cbBuffer;
            ok = ReadAt(at, buffer, n) && Checked(&job, buffer, n);
            at += n;
            left -= n;
        }
    } else {
        // The last piece of the buffer takes the packed bytes; the rest is
        // the window that the output is inflated into.
        PackedInput packed = {m_file.Get(), data, entry.packed};
        // The last 64 KiB of the buffer take packed input and the rest is the inflate window: a
        // 256 KiB buffer leaves a 192 KiB window.
        const InflateInput input = {FillPacked, &packed, buffer + cbBuffer - kInputChunk, kInputChunk};
        const InflateResult result = Inflate(input, buffer, cbBuffer - kInputChunk, Checked, &job);
        ok = result == InflateResult::Done;
        if (result == InflateResult::Damaged)
            SetLastError(ERROR_CRC);
    }
    // Checked before ok, so a stop by the caller is reported as a stop and not as damage.
    if (job.stopped) {
        *pbStopped = true;
        return false;
    }
    if (!ok) {
        // A failure without a more specific error, or one ending at the end of the file, is
        // reported as damage.
        if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == 0)
            SetLastError(ERROR_CRC);
        return false;
    }
    if (job.size != entry.size || job.crc != entry.crc) {
        SetLastError(ERROR_CRC);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

void SetPackageArchive(const CPackageArchive* pArchive, const char* pszFolder)
{
    s_pArchive = pArchive;
    // With a null archive the folder is cleared, so PackageArchiveOf answers null for any folder.
    s_strArchiveFolder = pArchive ? pszFolder : "";
}

const CPackageArchive* PackageArchiveOf(const char* pszFolder)
{
    return s_pArchive && SameFolder(pszFolder, s_strArchiveFolder) ? s_pArchive : nullptr;
}

bool FindPackageFile(const char* pszFolder, const char* pszName, WIN32_FILE_ATTRIBUTE_DATA& data,
                     const PackageEntry** ppEntry)
{
    *ppEntry = nullptr;
    // A directory of that name in the folder answers false; the archive is not consulted for it.
    if (GetFileAttributesExA(JoinPath(pszFolder, pszName), GetFileExInfoStandard, &data))
        return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Not in the folder: the package's archive may have it.
    const CPackageArchive* archive = PackageArchiveOf(pszFolder);
    const PackageEntry* entry = archive ? archive->Find(pszName) : nullptr;
    if (!entry)
        return false;
    // The archive's entry is described as an archive-attributed file, its 64-bit size split into
    // the high and low halves.
    data = {};
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    data.ftLastWriteTime = entry->written;
    data.nFileSizeLow = static_cast<DWORD>(entry->size);
    data.nFileSizeHigh = static_cast<DWORD>(entry->size >> 32);
    *ppEntry = entry;
    return true;
}

bool OpenPackageArchiveFromEnvironment(const char* pszFolder, DWORD* pError)
{
    *pError = 0;
    // The package's path as it is (it may hold characters beyond the
    // system's code page).
    wchar_t name[32];
    MultiByteToWideChar(CP_ACP, 0, kArchiveEnvVar, -1, name, 32);
    // Without the variable there is no archive for the run: false, with no error.
    if (GetEnvironmentVariableW(name, nullptr, 0) == 0)
        return false;
    // 32768 characters is the most an environment variable can hold.
    win::HeapBuffer<wchar_t> path(32768);
    if (!path) {
        *pError = ERROR_NOT_ENOUGH_MEMORY;
        return true;
    }
    const DWORD n = GetEnvironmentVariableW(name, path.Get(), 32768);
    if (n == 0)
        return false;
    // Removed once read, so processes this one starts later do not inherit it.
    SetEnvironmentVariableW(name, nullptr);
    // A result of the buffer's size or more means the value did not fit.
    if (n >= 32768) {
        *pError = ERROR_FILENAME_EXCED_RANGE;
        return true;
    }
    *pError = s_runArchive.Open(path.Get());
    if (*pError == 0)
        SetPackageArchive(&s_runArchive, pszFolder);
    return true;
}

// ---------------------------------------------------------------------------

bool CPackageSearch::Open(const char* pszFolder, const char* pszPattern)
{
    m_pEntry = nullptr;
    m_nNext = 0;
    m_pArchive = PackageArchiveOf(pszFolder);
    m_bInFolder = m_find.Open(JoinPath(pszFolder, pszPattern));
    if (!m_pArchive)
        return m_bInFolder;
    m_folded.Reset(Fold(pszPattern));
    const int slash = m_folded ? LastBackslash(m_folded.Get()) : -1;
    // Length of the pattern's folder part, up to and including its last backslash: "SUB\*.DLL"
    // gives 4.
    m_nNameAt = slash + 1;
    if (!m_folded || !m_seen.Reserve(64)) {
        // m_seen needs memory to hide archive files behind folder files, so without it only the
        // folder is searched.
        m_pArchive = nullptr;   // without memory, the folder alone
        return m_bInFolder;
    }
    if (m_bInFolder) {
        // The folder's first find is recorded, so an archive file of the same name is skipped
        // later.
        m_seen.Add(m_find.Data().cFileName);
        return true;
    }
    return NextFromArchive();
}

bool CPackageSearch::Next()
{
    // Folder results come first, then the archive's entries that no folder file hides.
    if (m_bInFolder) {
        if (m_find.Next()) {
            if (m_pArchive)
                m_seen.Add(m_find.Data().cFileName);
            return true;
        }
        m_bInFolder = false;
        m_find.Close();
    }
    return m_pArchive && NextFromArchive();
}

bool CPackageSearch::NextFromArchive()
{
    const wchar_t* pattern = m_folded.Get();
    const int folderLength = m_nNameAt;
    for (; m_nNext < m_pArchive->Count(); ++m_nNext) {
        const PackageEntry& e = m_pArchive->Entry(m_nNext);
        // The entry must be a file in exactly the pattern's subfolder and match its name part: for
        // "SUB\*.DLL", "SUB\A.DLL" passes, while "SUB\X\B.DLL" fails because its last backslash is
        // at 5, not 3.
        if (e.folder || LastBackslash(e.folded) + 1 != folderLength ||
            (folderLength && memcmp(e.folded, pattern, static_cast<size_t>(folderLength) * sizeof(wchar_t)) != 0) ||
            !MatchesFilePattern(pattern + folderLength, e.folded + folderLength))
            continue;
        const char* name = e.name + FindLastSeparator(e.name, kBackslash) + 1;
        // A file of the folder hides the archive's of the same name.
        if (m_seen.Index(name) >= 0)
            continue;
        // Advanced before returning, so the next call resumes after this entry.
        ++m_nNext;
        m_pEntry = &e;
        m_data = {};
        m_data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        m_data.ftLastWriteTime = e.written;
        m_data.ftCreationTime = e.written;
        m_data.ftLastAccessTime = e.written;
        m_data.nFileSizeLow = static_cast<DWORD>(e.size);
        m_data.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
        // At most MAX_PATH-1 characters of the name are kept, plus the terminator.
        lstrcpynA(m_data.cFileName, name, MAX_PATH);
        return true;
    }
    // At the end no entry is current.
    m_pEntry = nullptr;
    return false;
}
