#include "install/PackageArchive.h"

#include <windows.h>
#include <zlib.h>
#include <stdlib.h>
#include <string.h>

#include "common/InstallNames.h"
#include "common/Paths.h"
#include "install/Inflate.h"
#include "win/HeapBuffer.h"

namespace {

// ZIP records (APPNOTE): the end of the central directory, a central
// directory entry, a local header; the NTFS extra field with exact times.
const DWORD kEndSignature = 0x06054b50;
const DWORD kEntrySignature = 0x02014b50;
const DWORD kLocalSignature = 0x04034b50;
const DWORD kEndSize = 22, kEntrySize = 46, kLocalSize = 30;
const WORD kStored = 0, kDeflated = 8;
const WORD kEncrypted = 1;
const WORD kNtfsExtra = 0x000a;
// ZIP64, for values beyond their fields: a 32-bit field that holds kMax32
// has its value in the entry's ZIP64 extra field (the size, the packed
// size and the local header's offset, in this order, each only when its
// field is marked); the end record's counts and place of the directory
// are in the ZIP64 end record, which the package's builder writes right
// before its locator, which lies right before the end record.
const WORD kZip64Extra = 0x0001;
const DWORD kMax32 = 0xFFFFFFFF;
const DWORD kZip64EndSignature = 0x06064b50;
const DWORD kZip64LocatorSignature = 0x07064b50;
const DWORD kZip64EndSize = 56, kZip64LocatorSize = 20;
// The packed bytes of an archive file are read in pieces of this size.
const DWORD kInputChunk = 64 * 1024;

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16; }
ULONGLONG Qword(const BYTE* p) { return Dword(p) | static_cast<ULONGLONG>(Dword(p + 4)) << 32; }

// CRC-32 four bytes at a time: the byte table and three more that carry a
// byte's effect over one, two and three further bytes.
// The run's archive and the folder it completes.
const CPackageArchive* s_pArchive = nullptr;
CString s_strArchiveFolder;
// The archive that the environment names for the run (the release
// package's), open as long as the process lives.
CPackageArchive s_runArchive;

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
    if (lstrcmpW(w, L"*.*") == 0) {
        w[1] = 0;
        return;
    }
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

bool Match(const wchar_t* p, const wchar_t* n, const wchar_t* lastDot)
{
    for (;; ++p) {
        switch (*p) {
        case 0:
            return *n == 0;
        case L'*':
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
        case L'>':
            if (*n && *n != L'.')
                ++n;
            continue;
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
    DWORD crc;
    ULONGLONG size;
    bool stopped;
};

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

bool ReadFileAt(HANDLE file, ULONGLONG offset, void* pBuffer, DWORD cb)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, pBuffer, cb, &got, &at))
        return false;
    if (got != cb) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

int FillPacked(void* pContext, BYTE* pBuffer, DWORD cb)
{
    PackedInput& in = *static_cast<PackedInput*>(pContext);
    const DWORD n = in.left < cb ? static_cast<DWORD>(in.left) : cb;
    if (n == 0)
        return 0;
    if (!ReadFileAt(in.file, in.at, pBuffer, n))
        return -1;
    in.at += n;
    in.left -= n;
    return static_cast<int>(n);
}

// The values of an entry's fields that hold kMax32 (the size, the packed
// size, the local header's offset), from its ZIP64 extra field. False when
// one is marked and the field does not hold it.
bool ReadZip64Values(const BYTE* extra, WORD n, ULONGLONG& size, ULONGLONG& packed, ULONGLONG& local)
{
    ULONGLONG* const marked[] = {size == kMax32 ? &size : nullptr, packed == kMax32 ? &packed : nullptr,
                                 local == kMax32 ? &local : nullptr};
    if (!marked[0] && !marked[1] && !marked[2])
        return true;
    for (DWORD at = 0; at + 4 <= n;) {
        const WORD tag = Word(extra + at), len = Word(extra + at + 2);
        if (at + 4 + len > n)
            return false;
        if (tag == kZip64Extra) {
            DWORD used = 0;
            for (ULONGLONG* value : marked) {
                if (!value)
                    continue;
                if (used + 8 > len)
                    return false;
                *value = Qword(extra + at + 4 + used);
                used += 8;
            }
            return true;
        }
        at += 4 + len;
    }
    return false;
}

}  // namespace

DWORD Crc32(DWORD crc, const void* pData, size_t cb)
{
    // zlib's, in pieces that its length type holds.
    const Bytef* p = static_cast<const Bytef*>(pData);
    uLong value = crc;
    while (cb) {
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
    return ReadFileAt(m_file.Get(), offset, pBuffer, cb);
}

DWORD CPackageArchive::Open(const wchar_t* pszPath)
{
    Close();
    m_file.Reset(CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_RANDOM_ACCESS, nullptr));
    if (!m_file)
        return GetLastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file.Get(), &size))
        return GetLastError();
    // The executable's image ends after its last section; a signature (the
    // certificate table) follows the archive.
    BYTE head[4096];
    if (size.QuadPart < static_cast<LONGLONG>(sizeof head) || !ReadAt(0, head, sizeof head))
        return ERROR_FILE_CORRUPT;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > sizeof head)
        return ERROR_FILE_CORRUPT;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(head + dos->e_lfanew);
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const BYTE*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    if (reinterpret_cast<const BYTE*>(section + nt->FileHeader.NumberOfSections) > head + sizeof head)
        return ERROR_FILE_CORRUPT;
    ULONGLONG imageEnd = 0;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const ULONGLONG end = section[i].PointerToRawData + static_cast<ULONGLONG>(section[i].SizeOfRawData);
        if (end > imageEnd)
            imageEnd = end;
    }
    // The certificate table's entry: the same place in the 32-bit and the
    // 64-bit optional header, counted from the end of its data directories.
    const bool is64 = nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    const IMAGE_DATA_DIRECTORY* dirs =
        is64 ? reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt)->OptionalHeader.DataDirectory
             : nt->OptionalHeader.DataDirectory;
    ULONGLONG dataEnd = static_cast<ULONGLONG>(size.QuadPart);
    const IMAGE_DATA_DIRECTORY& signature = dirs[IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (signature.Size && signature.VirtualAddress < dataEnd)
        dataEnd = signature.VirtualAddress;   // a file offset for this directory
    if (dataEnd < imageEnd + kEndSize)
        return ERROR_FILE_CORRUPT;

    // The end record lies in the last 64 KB and a comment, with a ZIP64
    // locator before it; the signing tool pads the file to 8 bytes before
    // the signature.
    const DWORD tailMax = kZip64LocatorSize + kEndSize + 0xFFFF + 8;
    const DWORD tailSize = static_cast<DWORD>(dataEnd - imageEnd < tailMax ? dataEnd - imageEnd : tailMax);
    win::HeapBuffer<BYTE> tail(tailSize);
    if (!tail)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!ReadAt(dataEnd - tailSize, tail.Get(), tailSize))
        return ERROR_FILE_CORRUPT;
    for (DWORD at = tailSize - kEndSize + 1; at-- > 0;) {
        const BYTE* end = tail.Get() + at;
        if (Dword(end) != kEndSignature || at + kEndSize + Word(end + 20) > tailSize)
            continue;
        // A ZIP64 locator right before it leads to the ZIP64 end record.
        const BYTE* locator = at >= kZip64LocatorSize ? end - kZip64LocatorSize : nullptr;
        const bool zip64 = locator && Dword(locator) == kZip64LocatorSignature;
        const DWORD result = ReadDirectory(imageEnd, dataEnd - tailSize + at, end, zip64 ? locator : nullptr);
        if (result == 0)
            m_dataEnd = dataEnd;
        return result;
    }
    return ERROR_FILE_CORRUPT;
}

DWORD CPackageArchive::ReadDirectory(ULONGLONG imageEnd, ULONGLONG endAt, const BYTE* end, const BYTE* locator)
{
    ULONGLONG count = Word(end + 10), dirSize = Dword(end + 12), dirOffset = Dword(end + 16);
    if (Word(end + 4) != 0 || Word(end + 6) != 0 || Word(end + 8) != count)
        return ERROR_FILE_CORRUPT;
    // The directory ends where the end records begin.
    ULONGLONG dirEnd = endAt;
    if (locator) {
        if (Dword(locator + 4) != 0 || Dword(locator + 16) > 1 || endAt < imageEnd + kZip64LocatorSize + kZip64EndSize)
            return ERROR_FILE_CORRUPT;
        dirEnd = endAt - kZip64LocatorSize - kZip64EndSize;
        BYTE record[kZip64EndSize];
        if (!ReadAt(dirEnd, record, kZip64EndSize) || Dword(record) != kZip64EndSignature ||
            Qword(record + 4) != kZip64EndSize - 12 || Dword(record + 16) != 0 || Dword(record + 20) != 0 ||
            Qword(record + 24) != Qword(record + 32))
            return ERROR_FILE_CORRUPT;
        count = Qword(record + 32);
        dirSize = Qword(record + 40);
        dirOffset = Qword(record + 48);
    }
    // Every entry takes kEntrySize bytes at least.
    if (dirEnd < dirSize || dirEnd - dirSize < imageEnd || dirSize > kMax32 || count > dirSize / kEntrySize)
        return ERROR_FILE_CORRUPT;
    // The archive's offsets count from its own start, wherever the
    // executable ends.
    const ULONGLONG dirAt = dirEnd - dirSize;
    if (dirAt < dirOffset)
        return ERROR_FILE_CORRUPT;
    const ULONGLONG base = dirAt - dirOffset;
    // The locator's offset of the ZIP64 end record counts from there too.
    if (locator && Qword(locator + 8) != dirEnd - base)
        return ERROR_FILE_CORRUPT;
    if (count * sizeof(PackageEntry) > static_cast<SIZE_T>(-1))
        return ERROR_NOT_ENOUGH_MEMORY;
    win::HeapBuffer<BYTE> dir(dirSize ? static_cast<SIZE_T>(dirSize) : 1);
    m_entries = static_cast<PackageEntry*>(calloc(count ? static_cast<SIZE_T>(count) : 1, sizeof(PackageEntry)));
    if (!dir || !m_entries)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!ReadAt(dirAt, dir.Get(), static_cast<DWORD>(dirSize)))
        return ERROR_FILE_CORRUPT;
    DWORD at = 0;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* e = dir.Get() + at;
        if (at + kEntrySize > dirSize || Dword(e) != kEntrySignature)
            return ERROR_FILE_CORRUPT;
        const WORD nameLen = Word(e + 28), extraLen = Word(e + 30), commentLen = Word(e + 32);
        if (at + kEntrySize + nameLen + extraLen + commentLen > dirSize)
            return ERROR_FILE_CORRUPT;
        PackageEntry& entry = m_entries[m_nCount];
        entry.archive = this;
        entry.method = Word(e + 10);
        entry.crc = Dword(e + 16);
        entry.packed = Dword(e + 20);
        entry.size = Dword(e + 24);
        ULONGLONG local = Dword(e + 42);
        const BYTE* extra = e + kEntrySize + nameLen;
        if (!ReadZip64Values(extra, extraLen, entry.size, entry.packed, local) || (Word(e + 8) & kEncrypted) ||
            (entry.method != kStored && entry.method != kDeflated) ||
            (entry.method == kStored && entry.packed != entry.size) || local >= dirOffset)
            return ERROR_FILE_CORRUPT;
        entry.local = base + local;
        // A relative name inside the folder, never one that leaves it: no
        // drive, no root, no "." or ".." part, no empty part.
        const char* utf8 = reinterpret_cast<const char*>(e + kEntrySize);
        int n = nameLen;
        entry.folder = n > 0 && utf8[n - 1] == '/';
        if (entry.folder)
            --n;
        const int wide = n ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, nullptr, 0) : 0;
        if (wide <= 0 || wide > MAX_PATH)
            return ERROR_FILE_CORRUPT;
        wchar_t name[MAX_PATH + 1];
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, name, wide);
        name[wide] = 0;
        int partStart = 0;
        for (int k = 0; k <= wide; ++k) {
            wchar_t& c = name[k];
            if (c == L'/')
                c = L'\\';
            if (c == L':' || (c != 0 && c < 32))
                return ERROR_FILE_CORRUPT;
            if (c == L'\\' || c == 0) {
                const wchar_t* part = name + partStart;
                const int len = k - partStart;
                if (len == 0 || (len == 1 && part[0] == L'.') || (len == 2 && part[0] == L'.' && part[1] == L'.'))
                    return ERROR_FILE_CORRUPT;
                partStart = k + 1;
            }
        }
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
        CharUpperBuffW(folded, static_cast<DWORD>(wide));

        // The last-write time of the NTFS extra field, which the package
        // writes: exact and in UTC. Without it, the record's own DOS time
        // (local).
        bool timed = false;
        for (DWORD x = 0; x + 4 <= extraLen && !timed;) {
            const WORD tag = Word(extra + x), len = Word(extra + x + 2);
            if (x + 4 + len > extraLen)
                break;
            if (tag == kNtfsExtra && len >= 32 && Word(extra + x + 8) == 1 && Word(extra + x + 10) >= 24) {
                entry.written.dwLowDateTime = Dword(extra + x + 12);
                entry.written.dwHighDateTime = Dword(extra + x + 16);
                timed = true;
            }
            x += 4 + len;
        }
        if (!timed) {
            FILETIME local;
            if (!DosDateTimeToFileTime(Word(e + 14), Word(e + 12), &local) ||
                !LocalFileTimeToFileTime(&local, &entry.written))
                entry.written = {};
        }
        at += kEntrySize + nameLen + extraLen + commentLen;
    }
    return 0;
}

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
    BYTE local[kLocalSize];
    if (!ReadAt(entry.local, local, kLocalSize)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            SetLastError(ERROR_CRC);
        return false;
    }
    const ULONGLONG data = entry.local + kLocalSize + Word(local + 26) + Word(local + 28);
    if (Dword(local) != kLocalSignature || data > m_dataEnd || entry.packed > m_dataEnd - data ||
        cbBuffer < 2 * kInputChunk) {
        SetLastError(ERROR_CRC);
        return false;
    }
    ReadJob job = {this, pfnChunk, pContext, 0, 0, false};
    BYTE* buffer = reinterpret_cast<BYTE*>(pBuffer);
    bool ok = true;
    if (entry.method == kStored) {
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
        const InflateInput input = {FillPacked, &packed, buffer + cbBuffer - kInputChunk, kInputChunk};
        const InflateResult result = Inflate(input, buffer, cbBuffer - kInputChunk, Checked, &job);
        ok = result == InflateResult::Done;
        if (result == InflateResult::Damaged)
            SetLastError(ERROR_CRC);
    }
    if (job.stopped) {
        *pbStopped = true;
        return false;
    }
    if (!ok) {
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
    if (GetFileAttributesExA(JoinPath(pszFolder, pszName), GetFileExInfoStandard, &data))
        return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Not in the folder: the package's archive may have it.
    const CPackageArchive* archive = PackageArchiveOf(pszFolder);
    const PackageEntry* entry = archive ? archive->Find(pszName) : nullptr;
    if (!entry)
        return false;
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
    if (GetEnvironmentVariableW(name, nullptr, 0) == 0)
        return false;
    win::HeapBuffer<wchar_t> path(32768);
    if (!path) {
        *pError = ERROR_NOT_ENOUGH_MEMORY;
        return true;
    }
    const DWORD n = GetEnvironmentVariableW(name, path.Get(), 32768);
    if (n == 0)
        return false;
    SetEnvironmentVariableW(name, nullptr);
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
    m_nNameAt = slash + 1;
    if (!m_folded || !m_seen.Reserve(64)) {
        m_pArchive = nullptr;   // without memory, the folder alone
        return m_bInFolder;
    }
    if (m_bInFolder) {
        m_seen.Add(m_find.Data().cFileName);
        return true;
    }
    return NextFromArchive();
}

bool CPackageSearch::Next()
{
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
        if (e.folder || LastBackslash(e.folded) + 1 != folderLength ||
            (folderLength && memcmp(e.folded, pattern, static_cast<size_t>(folderLength) * sizeof(wchar_t)) != 0) ||
            !MatchesFilePattern(pattern + folderLength, e.folded + folderLength))
            continue;
        const char* name = e.name + FindLastSeparator(e.name, kBackslash) + 1;
        // A file of the folder hides the archive's of the same name.
        if (m_seen.Index(name) >= 0)
            continue;
        ++m_nNext;
        m_pEntry = &e;
        m_data = {};
        m_data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        m_data.ftLastWriteTime = e.written;
        m_data.ftCreationTime = e.written;
        m_data.ftLastAccessTime = e.written;
        m_data.nFileSizeLow = static_cast<DWORD>(e.size);
        m_data.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
        lstrcpynA(m_data.cFileName, name, MAX_PATH);
        return true;
    }
    m_pEntry = nullptr;
    return false;
}
