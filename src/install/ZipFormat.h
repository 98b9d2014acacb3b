// The ZIP format of the release package: an archive appended to an
// executable, as scripts/package/package.py writes it, and the reading of
// its central directory that both of its readers share: the package's own
// program (scripts/package/sfx/sfx.cpp, built apart from the setup by
// package.py with src/ on its include path) and the setup's reader of the
// package (install/PackageArchive.cpp). Header-only and of <windows.h>
// alone, so that the package's program takes nothing else of the setup.
#pragma once
#include <windows.h>

namespace zip {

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
// are in the ZIP64 end record, which package.py writes right before its
// locator, which lies right before the end record.
const WORD kZip64Extra = 0x0001;
const DWORD kMax32 = 0xFFFFFFFF;
const DWORD kZip64EndSignature = 0x06064b50;
const DWORD kZip64LocatorSignature = 0x07064b50;
const DWORD kZip64EndSize = 56, kZip64LocatorSize = 20;

inline WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD Dword(const BYTE* p) { return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16; }
inline ULONGLONG Qword(const BYTE* p) { return Dword(p) | static_cast<ULONGLONG>(Dword(p + 4)) << 32; }

// Reads cb bytes at the offset (a positional read: threads share the
// handle); a short read fails with ERROR_HANDLE_EOF.
inline bool ReadAt(HANDLE file, ULONGLONG offset, void* pBuffer, DWORD cb)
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

// An entry's extra fields, one after the other, up to the first that runs
// beyond their end.
class ExtraFields {
public:
    ExtraFields(const BYTE* pExtra, WORD cb) : m_pExtra(pExtra), m_cb(cb) {}
    // Moves to the next field: false at the end, or at a field that runs
    // beyond it.
    bool Next()
    {
        const DWORD at = m_next;
        if (at + 4 > m_cb)
            return false;
        m_tag = Word(m_pExtra + at);
        m_len = Word(m_pExtra + at + 2);
        if (at + 4 + m_len > m_cb)
            return false;
        m_pData = m_pExtra + at + 4;
        m_next = at + 4 + m_len;
        return true;
    }
    WORD Tag() const { return m_tag; }
    WORD Length() const { return m_len; }
    const BYTE* Data() const { return m_pData; }

private:
    const BYTE* m_pExtra;
    DWORD m_cb;
    DWORD m_next = 0;
    WORD m_tag = 0, m_len = 0;
    const BYTE* m_pData = nullptr;
};

// The values of an entry's fields that hold kMax32 (the size, the packed
// size, the local header's offset), from its ZIP64 extra field. False when
// one is marked and the field does not hold it.
inline bool ReadZip64Values(const BYTE* extra, WORD n, ULONGLONG& size, ULONGLONG& packed, ULONGLONG& local)
{
    ULONGLONG* const marked[] = {size == kMax32 ? &size : nullptr, packed == kMax32 ? &packed : nullptr,
                                 local == kMax32 ? &local : nullptr};
    if (!marked[0] && !marked[1] && !marked[2])
        return true;
    for (ExtraFields field(extra, n); field.Next();) {
        if (field.Tag() != kZip64Extra)
            continue;
        DWORD used = 0;
        for (ULONGLONG* value : marked) {
            if (!value)
                continue;
            if (used + 8 > field.Length())
                return false;
            *value = Qword(field.Data() + used);
            used += 8;
        }
        return true;
    }
    return false;
}

// The last-write time of the NTFS extra field, which the package writes:
// exact and in UTC, where the record's own DOS time is local and in steps
// of two seconds. False when the entry has no such field.
inline bool ReadNtfsTime(const BYTE* extra, WORD n, FILETIME& written)
{
    for (ExtraFields field(extra, n); field.Next();) {
        const BYTE* data = field.Data();
        if (field.Tag() == kNtfsExtra && field.Length() >= 4 + 4 + 24 && Word(data + 4) == 1 && Word(data + 6) >= 24) {
            written.dwLowDateTime = Dword(data + 8);
            written.dwHighDateTime = Dword(data + 12);
            return true;
        }
    }
    return false;
}

// Where the archive appended to the executable of this size lies: after
// the image's last section (imageEnd) and before a signature, the
// certificate table (dataEnd). False for a file that is no such executable
// or leaves no room for an end record.
inline bool FindAppendedArchive(HANDLE file, ULONGLONG fileSize, ULONGLONG& imageEnd, ULONGLONG& dataEnd)
{
    BYTE head[4096];
    if (fileSize < sizeof head || !ReadAt(file, 0, head, sizeof head))
        return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > sizeof head)
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(head + dos->e_lfanew);
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const BYTE*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    if (reinterpret_cast<const BYTE*>(section + nt->FileHeader.NumberOfSections) > head + sizeof head)
        return false;
    imageEnd = 0;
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
    dataEnd = fileSize;
    const IMAGE_DATA_DIRECTORY& signature = dirs[IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (signature.Size && signature.VirtualAddress < dataEnd)
        dataEnd = signature.VirtualAddress;   // a file offset for this directory
    return dataEnd >= imageEnd + kEndSize;
}

// The central directory, as the end records give it.
struct Directory {
    ULONGLONG at;       // its file offset
    ULONGLONG size;     // its length in bytes (at most kMax32)
    ULONGLONG count;    // its entries
    ULONGLONG offset;   // its offset as the archive records it, from the archive's start
    ULONGLONG base;     // the archive's start in the file: where the executable ends
};

enum class Status { Ok, Damaged, NoMemory };

namespace detail {

// The directory that the end record (at endAt) names, or the ZIP64 end
// record before the locator, when there is one.
inline bool ReadEndRecords(HANDLE file, ULONGLONG imageEnd, ULONGLONG endAt, const BYTE* end, const BYTE* locator,
                           Directory& dir)
{
    ULONGLONG count = Word(end + 10), dirSize = Dword(end + 12), dirOffset = Dword(end + 16);
    if (Word(end + 4) != 0 || Word(end + 6) != 0 || Word(end + 8) != count)
        return false;
    // The directory ends where the end records begin.
    ULONGLONG dirEnd = endAt;
    if (locator) {
        if (Dword(locator + 4) != 0 || Dword(locator + 16) > 1 || endAt < imageEnd + kZip64LocatorSize + kZip64EndSize)
            return false;
        dirEnd = endAt - kZip64LocatorSize - kZip64EndSize;
        BYTE record[kZip64EndSize];
        if (!ReadAt(file, dirEnd, record, kZip64EndSize) || Dword(record) != kZip64EndSignature ||
            Qword(record + 4) != kZip64EndSize - 12 || Dword(record + 16) != 0 || Dword(record + 20) != 0 ||
            Qword(record + 24) != Qword(record + 32))
            return false;
        count = Qword(record + 32);
        dirSize = Qword(record + 40);
        dirOffset = Qword(record + 48);
    }
    // Every entry takes kEntrySize bytes at least.
    if (dirEnd < dirSize || dirEnd - dirSize < imageEnd || dirSize > kMax32 || count > dirSize / kEntrySize)
        return false;
    // The archive's offsets count from its own start, wherever the
    // executable ends.
    const ULONGLONG dirAt = dirEnd - dirSize;
    if (dirAt < dirOffset)
        return false;
    const ULONGLONG base = dirAt - dirOffset;
    // The locator's offset of the ZIP64 end record counts from there too.
    if (locator && Qword(locator + 8) != dirEnd - base)
        return false;
    dir = {dirAt, dirSize, count, dirOffset, base};
    return true;
}

}  // namespace detail

// Finds the central directory of the archive between imageEnd and dataEnd
// (FindAppendedArchive) by its end record, which lies in the last 64 KB
// and a comment, with a ZIP64 locator before it; the signing tool pads the
// file to 8 bytes before the signature.
inline Status FindDirectory(HANDLE file, ULONGLONG imageEnd, ULONGLONG dataEnd, Directory& dir)
{
    const DWORD tailMax = kZip64LocatorSize + kEndSize + 0xFFFF + 8;
    const DWORD tailSize = static_cast<DWORD>(dataEnd - imageEnd < tailMax ? dataEnd - imageEnd : tailMax);
    BYTE* tail = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, tailSize));
    if (!tail)
        return Status::NoMemory;
    Status status = Status::Damaged;
    if (ReadAt(file, dataEnd - tailSize, tail, tailSize)) {
        for (DWORD at = tailSize - kEndSize + 1; at-- > 0;) {
            const BYTE* end = tail + at;
            if (Dword(end) != kEndSignature || at + kEndSize + Word(end + 20) > tailSize)
                continue;
            // A ZIP64 locator right before it leads to the ZIP64 end record.
            const BYTE* locator = at >= kZip64LocatorSize ? end - kZip64LocatorSize : nullptr;
            const bool zip64 = locator && Dword(locator) == kZip64LocatorSignature;
            if (detail::ReadEndRecords(file, imageEnd, dataEnd - tailSize + at, end, zip64 ? locator : nullptr, dir))
                status = Status::Ok;
            break;
        }
    }
    HeapFree(GetProcessHeap(), 0, tail);
    return status;
}

// One entry of the central directory, as read and checked: a file or
// folder stored or deflated, not encrypted, its ZIP64 values in place.
struct Entry {
    WORD method;             // kStored or kDeflated
    WORD dosTime, dosDate;   // local, in steps of two seconds
    DWORD crc;
    ULONGLONG packed, size;
    ULONGLONG local;         // the file offset of its local header
    const char* name;        // UTF-8, '/' between parts and after a folder's
    WORD nameLength;
    const BYTE* extra;
    WORD extraLength;
    DWORD recordSize;        // the entry's bytes in the directory
};

// Reads the entry at the offset of the directory's bytes (Directory.size
// of them). False for one that does not check out.
inline bool ReadEntry(const BYTE* directory, const Directory& dir, DWORD at, Entry& entry)
{
    const BYTE* e = directory + at;
    if (at + kEntrySize > dir.size || Dword(e) != kEntrySignature)
        return false;
    const WORD nameLen = Word(e + 28), extraLen = Word(e + 30), commentLen = Word(e + 32);
    if (at + kEntrySize + nameLen + extraLen + commentLen > dir.size)
        return false;
    entry.method = Word(e + 10);
    entry.dosTime = Word(e + 12);
    entry.dosDate = Word(e + 14);
    entry.crc = Dword(e + 16);
    entry.packed = Dword(e + 20);
    entry.size = Dword(e + 24);
    ULONGLONG local = Dword(e + 42);
    entry.name = reinterpret_cast<const char*>(e + kEntrySize);
    entry.nameLength = nameLen;
    entry.extra = e + kEntrySize + nameLen;
    entry.extraLength = extraLen;
    entry.recordSize = kEntrySize + nameLen + extraLen + commentLen;
    if (!ReadZip64Values(entry.extra, extraLen, entry.size, entry.packed, local) || (Word(e + 8) & kEncrypted) ||
        (entry.method != kStored && entry.method != kDeflated) ||
        (entry.method == kStored && entry.packed != entry.size) || local >= dir.offset)
        return false;
    entry.local = dir.base + local;
    return true;
}

// The length in UTF-16 of the entry's relative name, without the slash
// that ends a folder's (folder); 0 for an empty name or one that is not
// UTF-8.
inline int NameLength(const Entry& entry, bool& folder)
{
    int n = entry.nameLength;
    folder = n > 0 && entry.name[n - 1] == '/';
    if (folder)
        --n;
    return n ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, entry.name, n, nullptr, 0) : 0;
}

// Writes the entry's name (NameLength characters and the end) with
// backslashes. False for a name that is not relative inside the folder,
// never one that leaves it: a drive, a root, a "." or ".." part, an empty
// part, a control character.
inline bool ReadName(const Entry& entry, bool folder, wchar_t* name, int wide)
{
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, entry.name, entry.nameLength - (folder ? 1 : 0), name, wide);
    name[wide] = 0;
    int partStart = 0;
    for (int k = 0; k <= wide; ++k) {
        wchar_t& c = name[k];
        if (c == L'/')
            c = L'\\';
        if (c == L':' || (c != 0 && c < 32))
            return false;
        if (c == L'\\' || c == 0) {
            const wchar_t* part = name + partStart;
            const int len = k - partStart;
            if (len == 0 || (len == 1 && part[0] == L'.') || (len == 2 && part[0] == L'.' && part[1] == L'.'))
                return false;
            partStart = k + 1;
        }
    }
    return true;
}

// The file offset of an entry's data, after its local header (kLocalSize
// bytes read at localAt, its signature checked by the caller).
inline ULONGLONG DataOffset(ULONGLONG localAt, const BYTE* localHeader)
{
    return localAt + kLocalSize + Word(localHeader + 26) + Word(localHeader + 28);
}

}  // namespace zip
