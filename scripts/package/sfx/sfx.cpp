// The program of the release package, Pictavo6Setup.exe: this executable
// with the package folder appended to it as a ZIP archive (each file stored
// or deflated on its own, so that files unpack independently), written by
// scripts/package/package.py, which also links in the resources (icon,
// version, the manifest that asks for administrator rights).
//
// When run it:
//   1. makes a fresh folder in the user's temporary folder (a name from
//      GetTempFileName, made with CreateDirectory, which fails on a name
//      that exists: a folder someone else planted is never used);
//   2. unpacks the files of the archive's top folder into it (the setup,
//      its manifest, the product, the agreement) and checks every other
//      file's length and CRC-32 without writing it, on several threads
//      (files are independent, and under Wine and on Windows alike a thread
//      spends most of a small file waiting for the system);
//   3. sets "sfxname" to its own full path (the setup takes Pictavo6.ini and
//      Pictavo6.reg from beside the package), "sfxarchive" to the same path
//      (the setup reads the files it did not unpack from its archive and
//      writes them straight into the install folder: the payload's bytes
//      are written once) and "sfxdir" to its own current folder, the folder
//      the user started in (the setup takes relative paths of its command
//      line from there);
//   4. starts "<folder>\setup.exe" -install <arguments>, the arguments being
//      the raw rest of its own command line, in that folder as the current
//      directory, and waits for it;
//   5. removes the folder (waiting up to 10 seconds for a program that the
//      setup started there, then leaving the rest to the next restart) and
//      ends with the setup's exit code.
// The folder has a marker beside it, "<folder>.owner", that names the
// process that made it (its id and start time); it goes with the folder.
// A run that is killed leaves both behind, and the next start of a package
// (before step 1) removes every such folder whose process is gone: only
// folders that bear the marker, never anything through a link (a link in
// one, or in its place, is left as it is, and with it its folder).
// The marker stands beside the folder, not in it: the setup's manifest
// patterns would copy it into the product folder.
//
// Exit code 2 when the package could not make its folder, found its
// archive damaged (a broken or partial download), could not write a file
// or could not start the setup. Exit code 112 (the system's "disk full")
// when the temporary folder's drive has less room than what it unpacks
// there, which it counts before it unpacks anything. It says why in a
// message box, unless an argument is "-s" or "-passive" (any case), which
// make the setup's run silent too; nothing else of it is ever shown. A run without
// room also says so in the setup's log, when the arguments name one
// ("-log FILE").
#include <windows.h>
#include <shellapi.h>

#include <zlib.h>

namespace {

const wchar_t kCaption[] = L"Pictavo 6 Setup";
// Its own exit codes (scripts/package/exit_codes.py has every code of the
// package and the setup, with what each means).
const DWORD kPackageFailed = 2;
const DWORD kNoRoom = ERROR_DISK_FULL;

// Not a system error: what a worker reports for a damaged archive.
const DWORD kDamaged = 0xE0000001;

// The read and write unit of the unpacking, per thread.
const DWORD kChunk = 1 << 20;
// A program that the setup left running in the folder is waited for this
// many times 100 ms before the folder is left to the next restart.
const int kRemoveTries = 100;

// ZIP records (APPNOTE): the end of the central directory, a central
// directory entry, a local header; the NTFS extra field with exact times.
const DWORD kEndSignature = 0x06054b50;
const DWORD kEntrySignature = 0x02014b50;
const DWORD kLocalSignature = 0x04034b50;
const DWORD kEndSize = 22, kEntrySize = 46, kLocalSize = 30;
const WORD kStored = 0, kDeflated = 8;
const WORD kEncrypted = 1;
const WORD kNtfsExtra = 0x000a;
// package.py's own extra field of a deflated file: the CRC-32 of its packed
// bytes, which checks the download without inflating.
const WORD kPackedCrcExtra = 0x7050;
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

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16; }
ULONGLONG Qword(const BYTE* p) { return Dword(p) | static_cast<ULONGLONG>(Dword(p + 4)) << 32; }

void* Alloc(SIZE_T n) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n); }
void Free(void* p)
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}

// A growing wide string on the process heap; out of memory shows as an
// empty string, which the callers treat as a failure.
class Text {
public:
    static const size_t kMaxText = 1 << 20;

    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { Free(p_); }

    // Texts here are paths and messages: far below the bound, which keeps
    // the size arithmetic from overflowing.
    Text& Add(const wchar_t* s, size_t n)
    {
        if (n > kMaxText || !Reserve(n_ + n + 1))
            return *this;
        CopyMemory(p_ + n_, s, n * sizeof(wchar_t));
        n_ += n;
        p_[n_] = 0;
        return *this;
    }
    Text& Add(const wchar_t* s) { return Add(s, lstrlenW(s)); }
    Text& AddNumber(DWORD v)
    {
        wchar_t buf[16];
        wsprintfW(buf, L"%lu", v);
        return Add(buf);
    }
    // The system's text for an error code, without its line end.
    Text& AddError(DWORD error)
    {
        if (error == kDamaged)
            return Add(L"the file is damaged");
        wchar_t* msg = nullptr;
        DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
        while (n > 0 && (msg[n - 1] == L'\r' || msg[n - 1] == L'\n' || msg[n - 1] == L' ' || msg[n - 1] == L'.'))
            --n;
        if (n > 0)
            Add(msg, n);
        else
            Add(L"error ").AddNumber(error);
        if (msg)
            LocalFree(msg);
        return *this;
    }
    void Truncate(size_t n)
    {
        if (p_ && n < n_) {
            n_ = n;
            p_[n] = 0;
        }
    }
    const wchar_t* Get() const { return p_ ? p_ : L""; }
    wchar_t* Buffer() { return p_; }
    size_t Length() const { return n_; }
    bool Ok() const { return p_ != nullptr; }

private:
    bool Reserve(size_t n)
    {
        if (n <= cap_)
            return true;
        if (n > 2 * kMaxText)
            return false;
        size_t cap = cap_ ? cap_ * 2 : 256;
        while (cap < n)
            cap *= 2;
        wchar_t* p = static_cast<wchar_t*>(Alloc(cap * sizeof(wchar_t)));
        if (!p)
            return false;
        if (p_)
            CopyMemory(p, p_, (n_ + 1) * sizeof(wchar_t));
        Free(p_);
        p_ = p;
        cap_ = cap;
        return true;
    }
    wchar_t* p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

// A kernel handle that closes itself.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h)
    {
        Close();
        h_ = h;
    }
    void Close()
    {
        if (Valid()) {
            DWORD error = GetLastError();
            CloseHandle(h_);
            SetLastError(error);
        }
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

// Loads by name search the system folder only: the package runs with
// administrator rights from a download folder, where a file named like a
// system library could otherwise be loaded in its place.
void RestrictLibrarySearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    auto setDllDirectory =
        reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
    if (setDllDirectory)
        setDllDirectory(L"");
}

// The raw rest of the command line after the program's own name, as the
// system's rules for argument 0 end it (a quoted name at its closing quote,
// else at the first blank or tab), without the blanks that separate it.
const wchar_t* RawArguments(const wchar_t* line)
{
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// Whether an argument is "-s" or "-passive" in any case: the setup's
// silent run, or its run that shows the progress alone, which the
// package's own messages must not hold up either.
bool IsSilent()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool silent = false;
    for (int i = 1; argv && i < argc; ++i)
        silent = silent || lstrcmpiW(argv[i], L"-s") == 0 || lstrcmpiW(argv[i], L"-passive") == 0;
    if (argv)
        LocalFree(argv);
    return silent;
}

DWORD Fail(bool silent, const Text& message)
{
    if (!silent)
        MessageBoxW(nullptr, message.Ok() ? message.Get() : L"Setup failed.", kCaption,
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return kPackageFailed;
}

// One file or folder of the archive.
struct Entry {
    wchar_t* name;        // relative path with backslashes
    ULONGLONG local;      // file offset of its local header
    DWORD crc;
    ULONGLONG packed, size;
    WORD method;
    bool folder;
    bool hasTime;
    FILETIME written;
    bool hasPackedCrc;
    DWORD packedCrc;      // CRC-32 of the packed bytes (deflated files)
};

// The archive appended to the package's executable.
class Archive {
public:
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive()
    {
        for (DWORD i = 0; entries_ && i < count_; ++i)
            Free(entries_[i].name);
        Free(entries_);
    }

    // Reads the archive's directory from the package's own file; a system
    // error, kDamaged, or 0.
    DWORD Open(const wchar_t* path)
    {
        Handle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file.Valid())
            return GetLastError();
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file.Get(), &size))
            return GetLastError();
        // The executable's own image ends after its last section; a
        // signature (the certificate table) follows the archive.
        BYTE head[4096];
        if (!ReadAt(file.Get(), 0, head, sizeof head))
            return kDamaged;
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
            static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > sizeof head)
            return kDamaged;
        auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(head + dos->e_lfanew);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        if (reinterpret_cast<const BYTE*>(section + nt->FileHeader.NumberOfSections) > head + sizeof head)
            return kDamaged;
        ULONGLONG imageEnd = 0;
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (section[i].PointerToRawData + static_cast<ULONGLONG>(section[i].SizeOfRawData) > imageEnd)
                imageEnd = section[i].PointerToRawData + static_cast<ULONGLONG>(section[i].SizeOfRawData);
        ULONGLONG dataEnd = size.QuadPart;
        const IMAGE_DATA_DIRECTORY& signature = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
        if (signature.Size && signature.VirtualAddress < dataEnd)
            dataEnd = signature.VirtualAddress;  // a file offset for this directory
        if (dataEnd < imageEnd + kEndSize)
            return kDamaged;

        // The end record lies in the last 64 KB and a comment, with a ZIP64
        // locator before it; the signing tool pads the file to 8 bytes
        // before the signature.
        const DWORD tailMax = kZip64LocatorSize + kEndSize + 0xFFFF + 8;
        DWORD tailSize = static_cast<DWORD>(dataEnd - imageEnd < tailMax ? dataEnd - imageEnd : tailMax);
        BYTE* tail = static_cast<BYTE*>(Alloc(tailSize));
        if (!tail)
            return ERROR_NOT_ENOUGH_MEMORY;
        DWORD result = kDamaged;
        if (ReadAt(file.Get(), dataEnd - tailSize, tail, tailSize)) {
            for (DWORD at = tailSize - kEndSize + 1; at-- > 0;) {
                const BYTE* end = tail + at;
                if (Dword(end) != kEndSignature || at + kEndSize + Word(end + 20) > tailSize)
                    continue;
                // A ZIP64 locator right before it leads to the ZIP64 end record.
                const BYTE* locator = at >= kZip64LocatorSize ? end - kZip64LocatorSize : nullptr;
                const bool zip64 = locator && Dword(locator) == kZip64LocatorSignature;
                result = ReadDirectory(file.Get(), imageEnd, dataEnd - tailSize + at, end, zip64 ? locator : nullptr);
                break;
            }
        }
        Free(tail);
        if (result == 0)
            dataEnd_ = dataEnd;
        return result;
    }

    DWORD Count() const { return count_; }
    const Entry& operator[](DWORD i) const { return entries_[i]; }
    ULONGLONG DataEnd() const { return dataEnd_; }

    static bool ReadAt(HANDLE file, ULONGLONG offset, void* buf, DWORD n)
    {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        return ReadFile(file, buf, n, &got, &at) && got == n;
    }

private:
    // Reads the directory that the end record (at endAt) names, or the ZIP64
    // end record before the locator, when there is one.
    DWORD ReadDirectory(HANDLE file, ULONGLONG imageEnd, ULONGLONG endAt, const BYTE* end, const BYTE* locator)
    {
        ULONGLONG count = Word(end + 10), dirSize = Dword(end + 12), dirOffset = Dword(end + 16);
        if (Word(end + 4) != 0 || Word(end + 6) != 0 || Word(end + 8) != count)
            return kDamaged;
        // The directory ends where the end records begin.
        ULONGLONG dirEnd = endAt;
        if (locator) {
            if (Dword(locator + 4) != 0 || Dword(locator + 16) > 1 ||
                endAt < imageEnd + kZip64LocatorSize + kZip64EndSize)
                return kDamaged;
            dirEnd = endAt - kZip64LocatorSize - kZip64EndSize;
            BYTE record[kZip64EndSize];
            if (!ReadAt(file, dirEnd, record, kZip64EndSize) || Dword(record) != kZip64EndSignature ||
                Qword(record + 4) != kZip64EndSize - 12 || Dword(record + 16) != 0 || Dword(record + 20) != 0 ||
                Qword(record + 24) != Qword(record + 32))
                return kDamaged;
            count = Qword(record + 32);
            dirSize = Qword(record + 40);
            dirOffset = Qword(record + 48);
        }
        // Every entry takes kEntrySize bytes at least.
        if (dirEnd < dirSize || dirEnd - dirSize < imageEnd || dirSize > kMax32 || count > dirSize / kEntrySize)
            return kDamaged;
        // The archive's offsets count from its own start, which lies
        // wherever the executable ends.
        const ULONGLONG dirAt = dirEnd - dirSize;
        if (dirAt < dirOffset)
            return kDamaged;
        const ULONGLONG base = dirAt - dirOffset;
        // The locator's offset of the ZIP64 end record counts from there too.
        if (locator && Qword(locator + 8) != dirEnd - base)
            return kDamaged;
        const ULONGLONG entriesSize = sizeof(Entry) * (count ? count : 1);
        if (entriesSize > static_cast<SIZE_T>(-1))
            return ERROR_NOT_ENOUGH_MEMORY;
        BYTE* dir = static_cast<BYTE*>(Alloc(dirSize ? static_cast<SIZE_T>(dirSize) : 1));
        entries_ = static_cast<Entry*>(Alloc(static_cast<SIZE_T>(entriesSize)));
        if (!dir || !entries_) {
            Free(dir);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        DWORD result = ReadAt(file, dirAt, dir, static_cast<DWORD>(dirSize)) ? 0 : kDamaged;
        DWORD at = 0;
        for (; result == 0 && count_ < count; ++count_) {
            const BYTE* e = dir + at;
            if (at + kEntrySize > dirSize || Dword(e) != kEntrySignature) {
                result = kDamaged;
                break;
            }
            const WORD nameLen = Word(e + 28), extraLen = Word(e + 30), commentLen = Word(e + 32);
            if (at + kEntrySize + nameLen + extraLen + commentLen > dirSize) {
                result = kDamaged;
                break;
            }
            Entry& entry = entries_[count_];
            entry.method = Word(e + 10);
            entry.crc = Dword(e + 16);
            entry.packed = Dword(e + 20);
            entry.size = Dword(e + 24);
            ULONGLONG local = Dword(e + 42);
            const BYTE* extra = e + kEntrySize + nameLen;
            if (!ReadZip64Values(extra, extraLen, entry.size, entry.packed, local) || (Word(e + 8) & kEncrypted) ||
                (entry.method != kStored && entry.method != kDeflated) ||
                (entry.method == kStored && entry.packed != entry.size) || local >= dirOffset) {
                result = kDamaged;
                break;
            }
            entry.local = base + local;
            result = SetName(entry, reinterpret_cast<const char*>(e + kEntrySize), nameLen);
            ReadExtra(entry, extra, extraLen);
            at += kEntrySize + nameLen + extraLen + commentLen;
        }
        Free(dir);
        return result;
    }

    // A relative name inside the folder, never one that leaves it: no
    // drive, no root, no "." or ".." part, no empty part.
    static DWORD SetName(Entry& entry, const char* utf8, WORD n)
    {
        entry.folder = n > 0 && utf8[n - 1] == '/';
        if (entry.folder)
            --n;
        if (n == 0)
            return kDamaged;
        int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, nullptr, 0);
        if (wide <= 0)
            return kDamaged;
        entry.name = static_cast<wchar_t*>(Alloc((wide + 1) * sizeof(wchar_t)));
        if (!entry.name)
            return ERROR_NOT_ENOUGH_MEMORY;
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, n, entry.name, wide);
        int partStart = 0;
        for (int i = 0; i <= wide; ++i) {
            wchar_t& c = entry.name[i];
            if (c == L'/')
                c = L'\\';
            if (c == L':' || (c != 0 && c < 32))
                return kDamaged;
            if (c == L'\\' || c == 0) {
                const wchar_t* part = entry.name + partStart;
                const int len = i - partStart;
                if (len == 0 || (len == 1 && part[0] == L'.') || (len == 2 && part[0] == L'.' && part[1] == L'.'))
                    return kDamaged;
                partStart = i + 1;
            }
        }
        return 0;
    }

    // The values of an entry's fields that hold kMax32 (the size, the
    // packed size, the local header's offset), from its ZIP64 extra field.
    // False when one is marked and the field does not hold it.
    static bool ReadZip64Values(const BYTE* extra, WORD n, ULONGLONG& size, ULONGLONG& packed, ULONGLONG& local)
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

    // The last-write time of the NTFS extra field, which the package
    // writes: exact and in UTC, where the record's own DOS time is local
    // and in steps of two seconds; and the CRC-32 of a deflated file's
    // packed bytes.
    static void ReadExtra(Entry& entry, const BYTE* extra, WORD n)
    {
        for (DWORD at = 0; at + 4 <= n;) {
            const WORD tag = Word(extra + at), len = Word(extra + at + 2);
            if (at + 4 + len > n)
                return;
            if (tag == kNtfsExtra && len >= 4 + 4 + 24 && Word(extra + at + 8) == 1 && Word(extra + at + 10) >= 24) {
                entry.written.dwLowDateTime = Dword(extra + at + 12);
                entry.written.dwHighDateTime = Dword(extra + at + 16);
                entry.hasTime = true;
            }
            if (tag == kPackedCrcExtra && len == 4) {
                entry.packedCrc = Dword(extra + at + 4);
                entry.hasPackedCrc = true;
            }
            at += 4 + len;
        }
    }

    Entry* entries_ = nullptr;
    DWORD count_ = 0;
    ULONGLONG dataEnd_ = 0;
};

// A package whose setup.exe reads its folder alone (a setup of before it
// read the payload from the archive) is built with SFX_UNPACK_ALL by
// package.py: it unpacks the whole archive, folders first, and names no
// archive.
#ifdef SFX_UNPACK_ALL
const bool kUnpackAll = true;
#else
const bool kUnpackAll = false;
#endif

// Whether the package unpacks the file: every file of the archive's top
// folder (the setup, its manifest, the product, the agreement); the setup
// reads the others from the archive itself.
bool IsUnpacked(const Entry& entry)
{
    for (const wchar_t* c = entry.name; *c && !kUnpackAll; ++c)
        if (*c == L'\\')
            return false;
    return true;
}

// The unpacking, shared by its worker threads: they take the files in
// turn; the first failure stops them all.
struct Unpacking {
    const wchar_t* package;
    const wchar_t* folder;
    const Archive* archive;
    volatile LONG next;
    volatile LONG failed;
    DWORD failedEntry;
    DWORD error;
};

class Worker {
public:
    explicit Worker(Unpacking& job) : job_(job) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        if (inflating_)
            inflateEnd(&z_);
        Free(in_);
        Free(out_);
    }

    void Run()
    {
        HANDLE file = CreateFileW(job_.package, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return Failed(0, GetLastError());
        Handle own(file);
        in_ = static_cast<BYTE*>(Alloc(kChunk));
        out_ = static_cast<BYTE*>(Alloc(kChunk));
        if (!in_ || !out_)
            return Failed(0, ERROR_NOT_ENOUGH_MEMORY);
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
            return Failed(0, ERROR_NOT_ENOUGH_MEMORY);
        inflating_ = true;
        const Archive& archive = *job_.archive;
        for (;;) {
            const DWORD i = static_cast<DWORD>(InterlockedIncrement(&job_.next) - 1);
            if (i >= archive.Count() || job_.failed)
                return;
            if (archive[i].folder)
                continue;
            DWORD error = Unpack(own.Get(), archive[i], IsUnpacked(archive[i]));
            if (error)
                return Failed(i, error);
        }
    }

private:
    void Failed(DWORD entry, DWORD error)
    {
        if (InterlockedCompareExchange(&job_.failed, 1, 0) == 0) {
            job_.failedEntry = entry;
            job_.error = error;
        }
    }

    // With write, unpacks the file into the folder, its length and CRC-32
    // checked; else checks it without writing: a deflated file by the
    // CRC-32 of its packed bytes (the setup checks the content's as it
    // inflates), which needs no inflating.
    DWORD Unpack(HANDLE package, const Entry& entry, bool write)
    {
        BYTE local[kLocalSize];
        if (!Archive::ReadAt(package, entry.local, local, kLocalSize) || Dword(local) != kLocalSignature)
            return kDamaged;
        ULONGLONG at = entry.local + kLocalSize + Word(local + 26) + Word(local + 28);
        if (at > job_.archive->DataEnd() || entry.packed > job_.archive->DataEnd() - at)
            return kDamaged;

        Handle file;
        if (write) {
            Text path;
            path.Add(job_.folder).Add(L"\\").Add(entry.name);
            if (!path.Ok())
                return ERROR_NOT_ENOUGH_MEMORY;
            // A new file in a new folder: one that exists means two entries
            // of one name.
            file.Reset(CreateFileW(path.Get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            if (!file.Valid())
                return GetLastError();
        }

        uLong crc = crc32(0, nullptr, 0);
        ULONGLONG left = entry.packed, written = 0;
        if (!write && entry.method == kDeflated) {
            if (!entry.hasPackedCrc)
                return kDamaged;
            while (left > 0) {
                const DWORD n = left < kChunk ? static_cast<DWORD>(left) : kChunk;
                if (!Archive::ReadAt(package, at, in_, n))
                    return kDamaged;
                crc = crc32(crc, in_, n);
                at += n;
                left -= n;
            }
            return crc == entry.packedCrc ? 0 : kDamaged;
        }
        if (entry.method == kStored) {
            while (left > 0) {
                const DWORD n = left < kChunk ? static_cast<DWORD>(left) : kChunk;
                if (!Archive::ReadAt(package, at, in_, n))
                    return kDamaged;
                crc = crc32(crc, in_, n);
                DWORD error = Write(file.Get(), in_, n);
                if (error)
                    return error;
                at += n;
                left -= n;
                written += n;
            }
        } else {
            inflateReset(&z_);
            int status = Z_OK;
            while (status != Z_STREAM_END) {
                if (z_.avail_in == 0) {
                    if (left == 0)
                        return kDamaged;  // the stream ends early
                    const DWORD n = left < kChunk ? static_cast<DWORD>(left) : kChunk;
                    if (!Archive::ReadAt(package, at, in_, n))
                        return kDamaged;
                    z_.next_in = in_;
                    z_.avail_in = n;
                    at += n;
                    left -= n;
                }
                z_.next_out = out_;
                z_.avail_out = kChunk;
                status = inflate(&z_, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END)
                    return kDamaged;
                const DWORD n = kChunk - z_.avail_out;
                if (written + n > entry.size)
                    return kDamaged;
                crc = crc32(crc, out_, n);
                DWORD error = Write(file.Get(), out_, n);
                if (error)
                    return error;
                written += n;
            }
            z_.avail_in = 0;
        }
        if (written != entry.size || crc != entry.crc)
            return kDamaged;
        if (write && entry.hasTime && !SetFileTime(file.Get(), nullptr, nullptr, &entry.written))
            return GetLastError();
        file.Close();
        return 0;
    }

    // Nothing to write while the file is only checked.
    static DWORD Write(HANDLE file, const BYTE* p, DWORD n)
    {
        DWORD done = 0;
        if (file && n > 0 && (!WriteFile(file, p, n, &done, nullptr) || done != n))
            return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        return 0;
    }

    Unpacking& job_;
    BYTE* in_ = nullptr;
    BYTE* out_ = nullptr;
    z_stream z_ = {};
    bool inflating_ = false;
};

DWORD WINAPI WorkerThread(void* job)
{
    Worker worker(*static_cast<Unpacking*>(job));
    worker.Run();
    return 0;
}

// One more thread than processors, at most 8: while one waits for the
// system, another inflates.
DWORD WorkerCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    DWORD n = info.dwNumberOfProcessors + 1;
    return n > 8 ? 8 : n;
}

// Unpacks the files of the archive's top folder into the folder and checks
// every other file (its length and CRC-32) without writing it, on the
// workers: the setup writes those straight from the archive into the
// install folder, and a damaged download must show before it changes
// anything. With kUnpackAll, the folders first and then every file. 0, or
// the failure with the entry's name in message.
DWORD Unpack(const wchar_t* package, const wchar_t* folder, const Archive& archive, Text& message)
{
    for (DWORD i = 0; kUnpackAll && i < archive.Count(); ++i) {
        if (!archive[i].folder)
            continue;
        Text path;
        path.Add(folder).Add(L"\\").Add(archive[i].name);
        if (!CreateDirectoryW(path.Get(), nullptr)) {
            const DWORD error = GetLastError();
            message.Add(L"Setup could not unpack the folder ").Add(archive[i].name).Add(L": ").AddError(error);
            return error;
        }
    }
    Unpacking job = {};
    job.package = package;
    job.folder = folder;
    job.archive = &archive;
    HANDLE threads[8];
    DWORD started = 0;
    const DWORD workers = WorkerCount();
    for (; started < workers; ++started) {
        threads[started] = CreateThread(nullptr, 0, WorkerThread, &job, 0, nullptr);
        if (!threads[started])
            break;
    }
    if (started == 0) {
        const DWORD error = GetLastError();
        message.Add(L"Setup could not start its unpacking: ").AddError(error);
        return error;
    }
    WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    for (DWORD i = 0; i < started; ++i)
        CloseHandle(threads[i]);
    if (!job.failed)
        return 0;
    if (job.error == kDamaged)
        message.Add(L"This download is damaged or incomplete (")
            .Add(archive[job.failedEntry].name)
            .Add(L"). Please download it again.");
    else
        message.Add(L"Setup could not unpack ").Add(archive[job.failedEntry].name).Add(L": ").AddError(job.error);
    return job.error;
}

// The bytes that unpacking writes into the folder: each file it unpacks
// (and, unpacking everything, each folder), rounded up to the allocation
// unit of the folder's drive, as the drive gives them room. The free
// space of the drive for this user (quotas count) in free; false when it
// cannot be read (then nothing is refused).
bool RoomToUnpack(const wchar_t* folder, const Archive& archive, ULONGLONG& needed, ULONGLONG& free)
{
    wchar_t root[MAX_PATH + 1];
    DWORD unit = 0, sectorsPerUnit = 0, bytesPerSector = 0, freeUnits = 0, units = 0;
    if (GetVolumePathNameW(folder, root, ARRAYSIZE(root)) &&
        GetDiskFreeSpaceW(root, &sectorsPerUnit, &bytesPerSector, &freeUnits, &units))
        unit = sectorsPerUnit * bytesPerSector;
    needed = 0;
    for (DWORD i = 0; i < archive.Count(); ++i) {
        const Entry& e = archive[i];
        if (e.folder ? !kUnpackAll : !IsUnpacked(e))
            continue;
        const ULONGLONG size = e.folder ? unit : e.size;
        needed += unit ? (size + unit - 1) / unit * unit : size;
    }
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr))
        return false;
    free = available.QuadPart;
    return true;
}

// A size as a number of KB, rounded up, with the locale's grouping.
void AddKilobytes(Text& text, ULONGLONG bytes)
{
    wchar_t buffer[32], grouped[48];
    wchar_t* digits = buffer + ARRAYSIZE(buffer) - 1;
    *digits = 0;
    ULONGLONG n = (bytes + 1023) / 1024;
    do {
        *--digits = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    NUMBERFMTW format = {0, 0, 3, const_cast<wchar_t*>(L"."), const_cast<wchar_t*>(L","), 1};
    wchar_t separator[8];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, ARRAYSIZE(separator)))
        format.lpThousandSep = separator;
    text.Add(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, &format, grouped, ARRAYSIZE(grouped)) && *grouped
                 ? grouped
                 : digits)
        .Add(L" KB");
}

// Appends a line to the setup's log when the arguments name one ("-log
// FILE", the option in any case; a relative FILE from the current folder,
// the one the user started in), in the log's form: the time, the process,
// the text in the system code page.
void LogLine(const Text& line)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* file = nullptr;
    for (int i = 1; argv && i + 1 < argc; ++i)
        if (lstrcmpiW(argv[i], L"-log") == 0)
            file = argv[i + 1];
    if (file) {
        HANDLE log = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (log != INVALID_HANDLE_VALUE) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            Text stamped;
            wchar_t head[64];
            wsprintfW(head, L"%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId());
            stamped.Add(head).Add(line.Get()).Add(L"\r\n");
            const int n = WideCharToMultiByte(CP_ACP, 0, stamped.Get(), static_cast<int>(stamped.Length()), nullptr,
                                              0, nullptr, nullptr);
            char* bytes = static_cast<char*>(Alloc(n > 0 ? static_cast<SIZE_T>(n) : 1));
            DWORD written = 0;
            if (bytes && n > 0 &&
                WideCharToMultiByte(CP_ACP, 0, stamped.Get(), static_cast<int>(stamped.Length()), bytes, n, nullptr,
                                    nullptr))
                WriteFile(log, bytes, static_cast<DWORD>(n), &written, nullptr);
            Free(bytes);
            CloseHandle(log);
        }
    }
    if (argv)
        LocalFree(argv);
}

// The marker beside a folder of the package's own.
const wchar_t kOwnerSuffix[] = L".owner";
// The names GetTempFileName gives with the package's prefix, and their
// markers.
const wchar_t kMarkerPattern[] = L"ptv*.tmp.owner";

// The start time of the process, as its marker records it; false when it
// cannot be read.
bool StartTime(HANDLE process, ULONGLONG& time)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return false;
    time = static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
    return true;
}

// Writes the marker beside the folder: this process's id and start time.
// A marker that cannot be written only means that a killed run's folder
// stays.
void WriteOwnerMarker(const wchar_t* folder)
{
    ULONGLONG started = 0;
    Text marker;
    marker.Add(folder).Add(kOwnerSuffix);
    if (!marker.Ok() || !StartTime(GetCurrentProcess(), started))
        return;
    char text[48];
    const int n = wsprintfA(text, "%lu %08lx%08lx\r\n", GetCurrentProcessId(), static_cast<DWORD>(started >> 32),
                            static_cast<DWORD>(started));
    HANDLE file = CreateFileW(marker.Get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
}

// Whether the process that the marker names still runs: the same id and
// the same start time (an id is reused once its process is gone). A marker
// that cannot be read, or a process that cannot be asked, counts as
// running: its folder is left alone.
bool OwnerRunning(const wchar_t* marker)
{
    HANDLE file = CreateFileW(marker, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    char text[48] = {};
    DWORD n = 0;
    const BOOL read = ReadFile(file, text, sizeof text - 1, &n, nullptr);
    CloseHandle(file);
    if (!read)
        return true;
    // "<id> <16 hex digits>"
    DWORD pid = 0;
    ULONGLONG started = 0;
    const char* p = text;
    if (*p < '0' || *p > '9')
        return true;
    for (; *p >= '0' && *p <= '9'; ++p)
        pid = pid * 10 + static_cast<DWORD>(*p - '0');
    if (*p++ != ' ')
        return true;
    for (int i = 0; i < 16; ++i, ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return true;
        started = started << 4 | static_cast<ULONGLONG>(digit);
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;   // no such process: gone
    ULONGLONG time = 0;
    const bool same = StartTime(process, time) && time == started &&
                      WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return same;
}

bool RemoveTree(Text& path, bool atRestart, const Text* parent = nullptr, const wchar_t* entry = nullptr);
bool DeleteEntry(const wchar_t* path, const Text& folder, const wchar_t* entry, DWORD attributes);
bool OwnNameOf(const wchar_t* path, Text& name);

// Removes the folders of packages whose run was killed: each "ptv*.tmp"
// folder in the temporary folder with a marker whose process is gone. A
// folder in use (a program the setup started still runs there) stays with
// its marker, for the next start.
void RemoveAbandonedFolders()
{
    wchar_t temp[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, temp))
        return;
    Text path;
    path.Add(temp);
    const size_t base = path.Length();
    // The temporary folder's own name, against which each marker is
    // checked before it goes.
    Text tempOwn;
    if (!path.Ok() || !OwnNameOf(path.Get(), tempOwn))
        return;
    if (tempOwn.Length() && tempOwn.Get()[tempOwn.Length() - 1] == L'\\')
        tempOwn.Truncate(tempOwn.Length() - 1);
    path.Add(kMarkerPattern);
    if (!path.Ok())
        return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW(path.Get(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        path.Truncate(base);
        path.Add(found.cFileName);
        if (!path.Ok() || OwnerRunning(path.Get()))
            continue;
        // The folder: the marker's name without its suffix.
        Text folder;
        folder.Add(path.Get(), path.Length() - (ARRAYSIZE(kOwnerSuffix) - 1));
        const DWORD attributes = GetFileAttributesW(folder.Get());
        if (!folder.Ok())
            continue;
        // Only a real folder is emptied; a link in its place is not
        // followed, and neither it nor its marker is touched.
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            if (!RemoveTree(folder, false))
                continue;
        }
        if (tempOwn.Ok())
            DeleteEntry(path.Get(), tempOwn, found.cFileName, found.dwFileAttributes);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// A new folder of the package's own in the temporary folder.
bool MakeFolder(Text& folder, DWORD& error)
{
    wchar_t temp[MAX_PATH + 1], name[MAX_PATH + 1];
    error = 0;
    if (!GetTempPathW(MAX_PATH + 1, temp)) {
        error = GetLastError();
        return false;
    }
    for (int tries = 0; tries < 100; ++tries) {
        // A fresh name, as an empty file that makes way for the folder.
        if (!GetTempFileNameW(temp, L"ptv", 0, name)) {
            error = GetLastError();
            return false;
        }
        DeleteFileW(name);
        if (CreateDirectoryW(name, nullptr)) {
            folder.Add(name);
            if (folder.Ok())
                WriteOwnerMarker(name);
            return folder.Ok();
        }
        error = GetLastError();
    }
    return false;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's own name (the NT path) of what the handle stands for.
bool OwnName(HANDLE h, Text& name)
{
    wchar_t buffer[1024];
    const DWORD n = GetFinalPathNameByHandleW(h, buffer, ARRAYSIZE(buffer), FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    if (n == 0 || n >= ARRAYSIZE(buffer))
        return false;
    name.Add(buffer, n);
    return name.Ok();
}

// The own name of the file or folder at the path, opened as itself.
bool OwnNameOf(const wchar_t* path, Text& name)
{
    HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = OwnName(h, name);
    CloseHandle(h);
    return ok;
}

// Whether an own name is the folder's own name, a separator and the entry's
// name (letter case aside): the entry itself, not what a link at it leads
// to.
bool IsEntryOf(const Text& own, const Text& folder, const wchar_t* entry)
{
    const size_t n = lstrlenW(entry);
    return own.Length() == folder.Length() + 1 + n && own.Get()[folder.Length()] == L'\\' &&
           CompareStringOrdinal(own.Get(), static_cast<int>(folder.Length()), folder.Get(),
                                static_cast<int>(folder.Length()), TRUE) == CSTR_EQUAL &&
           CompareStringOrdinal(own.Get() + folder.Length() + 1, static_cast<int>(n), entry, static_cast<int>(n),
                                TRUE) == CSTR_EQUAL;
}

// Deletes the file entry of the folder (whose own name is given) when the
// handle opened at its name stands for that entry itself. Windows opens a
// link as the link; Wine follows a link to a file (and its removal of a
// link to a folder removes that folder when it is empty), so what the
// handle stands for is checked, and a link is never removed here: nothing
// is ever removed through one.
bool DeleteEntry(const wchar_t* path, const Text& folder, const wchar_t* entry, DWORD attributes)
{
    HANDLE h = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    Text own;
    bool ok = !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && OwnName(h, own) && IsEntryOf(own, folder, entry);
    if (ok && (attributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO info = {};
        info.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
        if (!info.FileAttributes)
            info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    ok = ok && SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(h);
    return ok;
}

// Removes the folder's content and the folder, or, with atRestart, has the
// system remove what is left at the next restart. Whether it is gone. A
// folder or file is entered or removed only when it is the entry itself,
// by the system's own name; a link inside stays (and with it the folder).
// parent and entry: the own name of the folder above and this folder's
// name in it, which this folder's own name must match (null for the top).
bool RemoveTree(Text& path, bool atRestart, const Text* parent, const wchar_t* entry)
{
    Text own;
    if (!OwnNameOf(path.Get(), own) || (parent && !IsEntryOf(own, *parent, entry)))
        return GetFileAttributesW(path.Get()) == INVALID_FILE_ATTRIBUTES;
    const size_t length = path.Length();
    path.Add(L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW(path.Get(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    bool gone = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t* n = found.cFileName;
            if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)))
                continue;
            path.Truncate(length);
            path.Add(L"\\").Add(n);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                gone = false;   // a link: left as it is
                continue;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                gone = RemoveTree(path, atRestart, &own, n) && gone;
                continue;
            }
            if (!DeleteEntry(path.Get(), own, n, found.dwFileAttributes)) {
                gone = false;
                if (atRestart)
                    MoveFileExW(path.Get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    path.Truncate(length);
    if (!RemoveDirectoryW(path.Get())) {
        if (GetFileAttributesW(path.Get()) == INVALID_FILE_ATTRIBUTES)
            return gone;
        if (atRestart)
            MoveFileExW(path.Get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return false;
    }
    return gone;
}

// A program that the setup started and that outlives it (the web browser
// after a refused setup) runs with the folder as its current directory, and
// the folder cannot go while it does.
// The marker goes with the folder; a folder left to the restart keeps it,
// so that the next start of a package finishes the removal.
void RemoveFolder(Text& folder)
{
    Text marker;
    marker.Add(folder.Get()).Add(kOwnerSuffix);
    for (int tries = 0; tries < kRemoveTries; ++tries) {
        if (RemoveTree(folder, false)) {
            if (marker.Ok())
                DeleteFileW(marker.Get());
            return;
        }
        Sleep(100);
    }
    RemoveTree(folder, true);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    RestrictLibrarySearch();
    const bool silent = IsSilent();
    Text message;

    static wchar_t self[32768];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, ARRAYSIZE(self));
    if (selfLength == 0 || selfLength >= ARRAYSIZE(self))
        return Fail(silent, message.Add(L"Setup could not find its own file: ").AddError(GetLastError()));

    Archive archive;
    DWORD error = archive.Open(self);
    if (error == kDamaged)
        return Fail(silent, message.Add(L"This download is damaged or incomplete. Please download it again."));
    if (error)
        return Fail(silent, message.Add(L"Setup could not read its own file: ").AddError(error));

    RemoveAbandonedFolders();
    Text folder;
    if (!MakeFolder(folder, error))
        return Fail(silent, message.Add(L"Setup could not make a folder in the temporary folder: ").AddError(error));

    // Room for what it unpacks, before anything is unpacked.
    ULONGLONG needed = 0, free = 0;
    if (RoomToUnpack(folder.Get(), archive, needed, free) && needed > free) {
        Text temp;
        temp.Add(folder.Get());
        for (size_t n = temp.Length(); n > 0; --n)
            if (temp.Get()[n - 1] == L'\\') {
                temp.Truncate(n - 1);
                break;
            }
        message.Add(L"There is not enough free space in the temporary folder ").Add(temp.Get());
        message.Add(L" to unpack Setup: it needs ");
        AddKilobytes(message, needed);
        message.Add(L", and ");
        AddKilobytes(message, free);
        message.Add(L" is free. Please free some space on that drive and start Setup again.");
        LogLine(message);
        Text code;
        LogLine(code.Add(L"exit code ").AddNumber(kNoRoom));
        RemoveFolder(folder);
        Fail(silent, message);
        return kNoRoom;
    }

    if (Unpack(self, folder.Get(), archive, message) != 0) {
        RemoveFolder(folder);
        return Fail(silent, message);
    }

    Text setup;
    setup.Add(folder.Get()).Add(L"\\setup.exe");
    Text command;
    command.Add(L"\"").Add(setup.Get()).Add(L"\" -install");
    const wchar_t* arguments = RawArguments(GetCommandLineW());
    if (*arguments)
        command.Add(L" ").Add(arguments);
    SetEnvironmentVariableW(L"sfxname", self);
    if (!kUnpackAll)
        SetEnvironmentVariableW(L"sfxarchive", self);
    wchar_t current[MAX_PATH];
    DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current);
    if (currentLength > 0 && currentLength < MAX_PATH)
        SetEnvironmentVariableW(L"sfxdir", current);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!setup.Ok() || !command.Ok() ||
        !CreateProcessW(setup.Get(), command.Buffer(), nullptr, nullptr, FALSE, 0, nullptr, folder.Get(), &si,
                        &pi)) {
        error = GetLastError();
        RemoveFolder(folder);
        return Fail(silent, message.Add(L"Setup could not start ").Add(setup.Get()).Add(L": ").AddError(error));
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD exitCode = kPackageFailed;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    RemoveFolder(folder);
    return static_cast<int>(exitCode);
}
