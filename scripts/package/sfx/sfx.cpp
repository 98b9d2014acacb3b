// The program of the release package, Pictavo6Setup.exe: this executable
// with the package folder appended to it as a ZIP archive (each file stored
// or deflated on its own, so that files unpack independently), written by
// scripts/package/package.py, which also links in the resources (icon,
// version, the manifest that asks for administrator rights).
//
// When run it:
//   1. makes a fresh folder in the user's temporary folder (a name from
//      GetTempFileName, made with CreateDirectory, which fails on a name
//      that exists: a folder someone else planted is never used). The
//      setup's calls take ANSI paths, so the folder is named as they can
//      open it: by the temporary folder's own name, else its short names,
//      else (where it has none) it goes into the system's temporary folder
//      (TemporaryBase);
//   2. unpacks the files of the archive's top folder into it (the setup,
//      its manifest, the product, the agreement) and checks every other
//      file's length and CRC-32 without writing it, on several threads
//      (files are independent, and under Wine and on Windows alike a thread
//      spends most of a small file waiting for the system);
//   3. sets "sfxname" to its own full path by a name that the setup can
//      open (the setup takes Pictavo6.ini and Pictavo6.reg from beside the
//      package; where the package's folder has no such name, they are
//      copied into a second folder of the package's own, and "sfxname"
//      names the package in it), "sfxarchive" to the same path
//      (the setup reads the files it did not unpack from its archive and
//      writes them straight into the install folder: the payload's bytes
//      are written once) and "sfxdir" to its own current folder, the folder
//      the user started in (the setup takes relative paths of its command
//      line from there);
//   4. starts "<folder>\setup.exe" -install <arguments>, the arguments being
//      the raw rest of its own command line, in that folder as the current
//      directory, and waits for it;
//   5. removes its folders (waiting up to 10 seconds for a program that the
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
// (a full disk), could not read a settings file beside it that it had to
// copy, or could not start the setup. Exit code 112 (the system's "disk full")
// when the temporary folder's drive has less room than what it unpacks
// there, which it counts before it unpacks anything. It says why in a
// message box, unless an argument is "-s" or "-passive" (any case), which
// make the setup's run silent too; nothing else of it is ever shown. Its messages
// are in the language that the setup would choose (the language given with
// "-lang", else the first of the user's preferred interface languages that
// the system's code page shows, else English); the log's line stays
// English. A run without room also says so in the setup's log, when the
// arguments name one ("-log FILE").
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <zlib.h>

#include "install/ZipFormat.h"

namespace {

void* Alloc(SIZE_T n) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n); }
void Free(void* p)
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}

// The package's own messages, in each language of the setup (the setup's
// table of languages, src/common/Language.cpp, says the same tags and code
// pages): %1, %2 and %3 stand for the texts filled in, in that order.
struct Messages {
    const wchar_t* caption;
    const wchar_t* failed;          // no message could be made
    const wchar_t* ownFile;         // %1: the system's reason
    const wchar_t* damaged;
    const wchar_t* readOwn;         // %1: the system's reason
    const wchar_t* makeFolder;      // %1: the system's reason
    const wchar_t* noRoom;          // %1: the temporary folder, %2: needed, %3: free
    const wchar_t* unpackFolder;    // %1: the folder, %2: the system's reason
    const wchar_t* startUnpacking;  // %1: the system's reason
    const wchar_t* damagedEntry;    // %1: the file
    const wchar_t* unpackFile;      // %1: the file, %2: the system's reason
    const wchar_t* startSetup;      // %1: the setup, %2: the system's reason
    const wchar_t* damagedFile;     // the reason for a damaged file
    const wchar_t* kilobytes;       // %1: the number
};

struct Language {
    const wchar_t* tag;
    LANGID id;
    UINT codePage;   // the ANSI code page that the setup needs for it; 0: any
    Messages texts;
};

const Language kLanguages[] = {
    {L"en-US", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0,
     {L"Pictavo 6 Setup", L"Setup failed.", L"Setup could not find its own file: %1",
      L"This download is damaged or incomplete. Please download it again.",
      L"Setup could not read its own file: %1", L"Setup could not make a folder in the temporary folder: %1",
      L"There is not enough free space in the temporary folder %1 to unpack Setup: it needs %2, and %3 is free. "
      L"Please free some space on that drive and start Setup again.",
      L"Setup could not unpack the folder %1: %2", L"Setup could not start its unpacking: %1",
      L"This download is damaged or incomplete (%1). Please download it again.", L"Setup could not unpack %1: %2",
      L"Setup could not start %1: %2", L"the file is damaged", L"%1 KB"}},
    {L"de-DE", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), 1252,
     {L"Pictavo 6-Setup", L"Das Setup ist fehlgeschlagen.", L"Setup konnte seine eigene Datei nicht finden: %1",
      L"Dieser Download ist beschädigt oder unvollständig. Bitte laden Sie ihn erneut herunter.",
      L"Setup konnte seine eigene Datei nicht lesen: %1",
      L"Setup konnte im temporären Ordner keinen Ordner anlegen: %1",
      L"Im temporären Ordner %1 ist nicht genug Speicherplatz frei, um Setup zu entpacken: Benötigt werden %2, "
      L"frei sind %3. Bitte geben Sie auf diesem Laufwerk Speicherplatz frei und starten Sie Setup erneut.",
      L"Setup konnte den Ordner %1 nicht entpacken: %2", L"Setup konnte das Entpacken nicht starten: %1",
      L"Dieser Download ist beschädigt oder unvollständig (%1). Bitte laden Sie ihn erneut herunter.",
      L"Setup konnte %1 nicht entpacken: %2", L"Setup konnte %1 nicht starten: %2", L"die Datei ist beschädigt",
      L"%1 KB"}},
    {L"fr-FR", MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), 1252,
     {L"Installation de Pictavo 6", L"L'installation a échoué.",
      L"Le programme d'installation n'a pas trouvé son propre fichier : %1",
      L"Ce téléchargement est endommagé ou incomplet. Veuillez le télécharger à nouveau.",
      L"Le programme d'installation n'a pas pu lire son propre fichier : %1",
      L"Le programme d'installation n'a pas pu créer de dossier dans le dossier temporaire : %1",
      L"Il n'y a pas assez d'espace libre dans le dossier temporaire %1 pour décompresser le programme "
      L"d'installation : il faut %2, et %3 sont libres. Libérez de l'espace sur ce lecteur et relancez "
      L"l'installation.",
      L"Le programme d'installation n'a pas pu décompresser le dossier %1 : %2",
      L"Le programme d'installation n'a pas pu lancer la décompression : %1",
      L"Ce téléchargement est endommagé ou incomplet (%1). Veuillez le télécharger à nouveau.",
      L"Le programme d'installation n'a pas pu décompresser %1 : %2",
      L"Le programme d'installation n'a pas pu lancer %1 : %2", L"le fichier est endommagé", L"%1 Ko"}},
    {L"es-ES", MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), 1252,
     {L"Instalación de Pictavo 6", L"Error en la instalación.",
      L"El programa de instalación no encontró su propio archivo: %1",
      L"Esta descarga está dañada o incompleta. Vuelva a descargarla.",
      L"El programa de instalación no pudo leer su propio archivo: %1",
      L"El programa de instalación no pudo crear una carpeta en la carpeta temporal: %1",
      L"No hay espacio libre suficiente en la carpeta temporal %1 para descomprimir la instalación: se necesitan "
      L"%2 y hay %3 libres. Libere espacio en esa unidad y vuelva a iniciar la instalación.",
      L"El programa de instalación no pudo descomprimir la carpeta %1: %2",
      L"El programa de instalación no pudo empezar a descomprimir: %1",
      L"Esta descarga está dañada o incompleta (%1). Vuelva a descargarla.",
      L"El programa de instalación no pudo descomprimir %1: %2",
      L"El programa de instalación no pudo iniciar %1: %2", L"el archivo está dañado", L"%1 KB"}},
    {L"ja-JP", MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), 932,
     {L"Pictavo 6 セットアップ", L"セットアップに失敗しました。",
      L"セットアップは自身のファイルを見つけられませんでした: %1",
      L"このダウンロードは破損しているか不完全です。もう一度ダウンロードしてください。",
      L"セットアップは自身のファイルを読み取れませんでした: %1",
      L"セットアップは一時フォルダーにフォルダーを作成できませんでした: %1",
      L"一時フォルダー %1 には、セットアップを展開するのに十分な空き領域がありません: 必要な領域は %2、"
      L"空き領域は %3 です。そのドライブの空き領域を増やしてから、セットアップをもう一度起動してください。",
      L"セットアップはフォルダー %1 を展開できませんでした: %2", L"セットアップは展開を開始できませんでした: %1",
      L"このダウンロードは破損しているか不完全です (%1)。もう一度ダウンロードしてください。",
      L"セットアップは %1 を展開できませんでした: %2", L"セットアップは %1 を起動できませんでした: %2",
      L"ファイルが破損しています", L"%1 KB"}},
    {L"zh-CN", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), 936,
     {L"Pictavo 6 安装程序", L"安装失败。", L"安装程序找不到其自身的文件：%1", L"此下载已损坏或不完整。请重新下载。",
      L"安装程序无法读取其自身的文件：%1", L"安装程序无法在临时文件夹中创建文件夹：%1",
      L"临时文件夹 %1 中没有足够的可用空间来解压安装程序：需要 %2，可用 %3。请释放该驱动器上的一些空间，"
      L"然后重新启动安装程序。",
      L"安装程序无法解压文件夹 %1：%2", L"安装程序无法开始解压：%1", L"此下载已损坏或不完整（%1）。请重新下载。",
      L"安装程序无法解压 %1：%2", L"安装程序无法启动 %1：%2", L"文件已损坏", L"%1 KB"}},
    {L"ko-KR", MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), 949,
     {L"Pictavo 6 설치", L"설치하지 못했습니다.", L"설치 프로그램이 자신의 파일을 찾을 수 없습니다: %1",
      L"다운로드한 파일이 손상되었거나 불완전합니다. 다시 다운로드하십시오.",
      L"설치 프로그램이 자신의 파일을 읽을 수 없습니다: %1",
      L"설치 프로그램이 임시 폴더에 폴더를 만들 수 없습니다: %1",
      L"임시 폴더 %1에 설치 프로그램의 압축을 풀 여유 공간이 부족합니다. 필요한 공간은 %2이고 사용 가능한 "
      L"공간은 %3입니다. 해당 드라이브의 공간을 확보한 후 설치 프로그램을 다시 시작하십시오.",
      L"설치 프로그램이 %1 폴더의 압축을 풀 수 없습니다: %2", L"설치 프로그램이 압축 풀기를 시작할 수 없습니다: %1",
      L"다운로드한 파일이 손상되었거나 불완전합니다(%1). 다시 다운로드하십시오.",
      L"설치 프로그램이 %1의 압축을 풀 수 없습니다: %2", L"설치 프로그램이 %1을(를) 시작할 수 없습니다: %2",
      L"파일이 손상되었습니다", L"%1 KB"}},
};

// The language of the package's messages: the setup's rule, so that the
// package and the setup it starts speak alike. The language given with
// "-lang" (which the setup is passed too) when the system's code page shows
// it, else English; without it the first of the user's preferred interface
// languages that has a language here and whose code page is the system's,
// else English. A tag names a language by the whole tag, else by its
// primary language, where Simplified and Traditional Chinese never stand
// in for each other.
bool SameSubtag(const wchar_t* a, int na, const wchar_t* b, int nb)
{
    return na == nb && CompareStringOrdinal(a, na, b, nb, TRUE) == CSTR_EQUAL;
}

bool IsTraditionalChinese(const wchar_t* tag)
{
    bool traditional = false, script = false;
    for (const wchar_t* p = tag; *p;) {
        const wchar_t* end = p;
        while (*end && *end != L'-' && *end != L'_')
            ++end;
        const int n = static_cast<int>(end - p);
        if (p != tag && !script) {
            if (SameSubtag(p, n, L"Hant", 4))
                traditional = script = true;
            else if (SameSubtag(p, n, L"Hans", 4))
                script = true;
            else if (SameSubtag(p, n, L"TW", 2) || SameSubtag(p, n, L"HK", 2) || SameSubtag(p, n, L"MO", 2))
                traditional = true;
        }
        p = *end ? end + 1 : end;
    }
    return traditional;
}

int PrimaryLength(const wchar_t* tag)
{
    int n = 0;
    while (tag[n] && tag[n] != L'-' && tag[n] != L'_')
        ++n;
    return n;
}

int MatchLanguage(const wchar_t* tag)
{
    const int count = static_cast<int>(ARRAYSIZE(kLanguages));
    for (int i = 0; i < count; ++i)
        if (lstrcmpiW(tag, kLanguages[i].tag) == 0)
            return i;
    for (int i = 0; i < count; ++i) {
        const wchar_t* own = kLanguages[i].tag;
        if (SameSubtag(tag, PrimaryLength(tag), own, PrimaryLength(own)) &&
            (!SameSubtag(tag, PrimaryLength(tag), L"zh", 2) || IsTraditionalChinese(tag) == IsTraditionalChinese(own)))
            return i;
    }
    return -1;
}

bool Shown(int language)
{
    return language >= 0 && (kLanguages[language].codePage == 0 || kLanguages[language].codePage == GetACP());
}

int ChooseLanguage()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* requested = nullptr;
    for (int i = 1; argv && i + 1 < argc && !requested; ++i)
        if (lstrcmpiW(argv[i], L"-lang") == 0)
            requested = argv[i + 1];
    int chosen = -1;
    if (requested) {
        chosen = MatchLanguage(requested);
        chosen = Shown(chosen) ? chosen : 0;
    }
    if (argv)
        LocalFree(argv);
    if (chosen >= 0)
        return chosen;
    ULONG count = 0, size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return 0;
    wchar_t* names = static_cast<wchar_t*>(Alloc(size * sizeof(wchar_t)));
    chosen = 0;
    if (names && GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size)) {
        for (const wchar_t* name = names; *name; name += lstrlenW(name) + 1) {
            const int language = MatchLanguage(name);
            if (Shown(language)) {
                chosen = language;
                break;
            }
        }
    }
    Free(names);
    return chosen;
}

// The language chosen at the start of the run.
int g_language = 0;

const Messages& Texts() { return kLanguages[g_language].texts; }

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

// package.py's own extra field of a deflated file: the CRC-32 of its packed
// bytes, which checks the download without inflating.
const WORD kPackedCrcExtra = 0x7050;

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
    // The pattern with "%1", "%2" and "%3" replaced by a, b and c.
    Text& Fill(const wchar_t* pattern, const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"")
    {
        const wchar_t* values[] = {a, b, c};
        for (const wchar_t* p = pattern; *p; ++p) {
            if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'3') {
                Add(values[p[1] - L'1']);
                ++p;
            } else {
                Add(p, 1);
            }
        }
        return *this;
    }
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
            return Add(Texts().damagedFile);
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
        MessageBoxExW(nullptr, message.Ok() ? message.Get() : Texts().failed, Texts().caption,
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND, kLanguages[g_language].id);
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
        ULONGLONG imageEnd = 0, dataEnd = 0;
        if (!zip::FindAppendedArchive(file.Get(), size.QuadPart, imageEnd, dataEnd))
            return kDamaged;
        zip::Directory dir;
        const zip::Status status = zip::FindDirectory(file.Get(), imageEnd, dataEnd, dir);
        if (status != zip::Status::Ok)
            return status == zip::Status::NoMemory ? ERROR_NOT_ENOUGH_MEMORY : kDamaged;
        const DWORD result = ReadDirectory(file.Get(), dir);
        if (result == 0)
            dataEnd_ = dataEnd;
        return result;
    }

    DWORD Count() const { return count_; }
    const Entry& operator[](DWORD i) const { return entries_[i]; }
    ULONGLONG DataEnd() const { return dataEnd_; }

    static bool ReadAt(HANDLE file, ULONGLONG offset, void* buf, DWORD n) { return zip::ReadAt(file, offset, buf, n); }

private:
    // Reads the entries of the archive's central directory.
    DWORD ReadDirectory(HANDLE file, const zip::Directory& dir)
    {
        const ULONGLONG entriesSize = sizeof(Entry) * (dir.count ? dir.count : 1);
        if (entriesSize > static_cast<SIZE_T>(-1))
            return ERROR_NOT_ENOUGH_MEMORY;
        BYTE* bytes = static_cast<BYTE*>(Alloc(dir.size ? static_cast<SIZE_T>(dir.size) : 1));
        entries_ = static_cast<Entry*>(Alloc(static_cast<SIZE_T>(entriesSize)));
        if (!bytes || !entries_) {
            Free(bytes);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        DWORD result = ReadAt(file, dir.at, bytes, static_cast<DWORD>(dir.size)) ? 0 : kDamaged;
        DWORD at = 0;
        for (; result == 0 && count_ < dir.count; ++count_) {
            zip::Entry record;
            if (!zip::ReadEntry(bytes, dir, at, record)) {
                result = kDamaged;
                break;
            }
            Entry& entry = entries_[count_];
            entry.method = record.method;
            entry.crc = record.crc;
            entry.packed = record.packed;
            entry.size = record.size;
            entry.local = record.local;
            result = SetName(entry, record);
            ReadExtra(entry, record.extra, record.extraLength);
            at += record.recordSize;
        }
        Free(bytes);
        return result;
    }

    // The entry's name, relative inside the folder.
    static DWORD SetName(Entry& entry, const zip::Entry& record)
    {
        const int wide = zip::NameLength(record, entry.folder);
        if (wide <= 0)
            return kDamaged;
        entry.name = static_cast<wchar_t*>(Alloc((wide + 1) * sizeof(wchar_t)));
        if (!entry.name)
            return ERROR_NOT_ENOUGH_MEMORY;
        return zip::ReadName(record, entry.folder, entry.name, wide) ? 0 : kDamaged;
    }

    // The exact time of the NTFS extra field, and the CRC-32 of a deflated
    // file's packed bytes.
    static void ReadExtra(Entry& entry, const BYTE* extra, WORD n)
    {
        entry.hasTime = zip::ReadNtfsTime(extra, n, entry.written);
        for (zip::ExtraFields field(extra, n); field.Next();) {
            if (field.Tag() == kPackedCrcExtra && field.Length() == 4) {
                entry.packedCrc = zip::Dword(field.Data());
                entry.hasPackedCrc = true;
            }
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
        BYTE local[zip::kLocalSize];
        if (!Archive::ReadAt(package, entry.local, local, zip::kLocalSize) || zip::Dword(local) != zip::kLocalSignature)
            return kDamaged;
        ULONGLONG at = zip::DataOffset(entry.local, local);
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
        if (!write && entry.method == zip::kDeflated) {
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
        if (entry.method == zip::kStored) {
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
            Text reason;
            message.Fill(Texts().unpackFolder, archive[i].name, reason.AddError(error).Get());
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
        Text reason;
        message.Fill(Texts().startUnpacking, reason.AddError(error).Get());
        return error;
    }
    WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    for (DWORD i = 0; i < started; ++i)
        CloseHandle(threads[i]);
    if (!job.failed)
        return 0;
    Text reason;
    if (job.error == kDamaged)
        message.Fill(Texts().damagedEntry, archive[job.failedEntry].name);
    else
        message.Fill(Texts().unpackFile, archive[job.failedEntry].name, reason.AddError(job.error).Get());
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

// A size as a number of KB, rounded up, in the language's words and with
// its number format.
void AddKilobytes(Text& text, ULONGLONG bytes, const Language& language)
{
    wchar_t buffer[32], grouped[48];
    wchar_t* digits = buffer + ARRAYSIZE(buffer) - 1;
    *digits = 0;
    ULONGLONG n = (bytes + 1023) / 1024;
    do {
        *--digits = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    const LCID locale = MAKELCID(language.id, SORT_DEFAULT);
    NUMBERFMTW format = {0, 0, 3, const_cast<wchar_t*>(L"."), const_cast<wchar_t*>(L","), 1};
    wchar_t separator[8];
    if (GetLocaleInfoW(locale, LOCALE_STHOUSAND, separator, ARRAYSIZE(separator)))
        format.lpThousandSep = separator;
    text.Fill(language.texts.kilobytes,
              GetNumberFormatW(locale, 0, digits, &format, grouped, ARRAYSIZE(grouped)) && *grouped ? grouped : digits);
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
void WriteOwnerMarker(const wchar_t* folder, SECURITY_ATTRIBUTES* security)
{
    ULONGLONG started = 0;
    Text marker;
    marker.Add(folder).Add(kOwnerSuffix);
    if (!marker.Ok() || !StartTime(GetCurrentProcess(), started))
        return;
    char text[48];
    const int n = wsprintfA(text, "%lu %08lx%08lx\r\n", GetCurrentProcessId(), static_cast<DWORD>(started >> 32),
                            static_cast<DWORD>(started));
    HANDLE file = CreateFileW(marker.Get(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Whether the system code page spells the text, as the setup asks it: the
// setup's ANSI calls can then name a path of it.
bool SpelledInCodePage(const wchar_t* text)
{
    if (GetACP() == CP_UTF8)
        return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr) > 0;
    BOOL lossy = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &lossy) > 0 && !lossy;
}

// The path by a name that the setup's ANSI calls can open: itself when the
// system code page spells it, else with each component that the code page
// cannot spell replaced by its short (8.3) name, when the volume keeps one
// and the code page spells that; the other components keep their names.
// False when a component has no such name (a volume without short names,
// a folder below one that cannot be listed).
bool AnsiName(const wchar_t* path, Text& name)
{
    const size_t length = lstrlenW(path);
    if (length >= MAX_PATH)
        return false;
    if (SpelledInCodePage(path)) {
        name.Add(path);
        return name.Ok();
    }
    Text result;
    for (size_t start = 0; start <= length;) {
        size_t end = start;
        while (end < length && path[end] != L'\\' && path[end] != L'/')
            ++end;
        wchar_t component[MAX_PATH];
        lstrcpynW(component, path + start, static_cast<int>(end - start) + 1);
        if (!SpelledInCodePage(component)) {
            wchar_t longPath[MAX_PATH], shortPath[MAX_PATH];
            lstrcpynW(longPath, path, static_cast<int>(end) + 1);
            const DWORD n = GetShortPathNameW(longPath, shortPath, MAX_PATH);
            if (n == 0 || n >= MAX_PATH)
                return false;
            const wchar_t* last = shortPath + n;
            while (last > shortPath && last[-1] != L'\\' && last[-1] != L'/')
                --last;
            if (!SpelledInCodePage(last))
                return false;
            lstrcpynW(component, last, MAX_PATH);
        }
        result.Add(component);
        if (end < length)
            result.Add(path + end, 1);
        start = end + 1;
    }
    if (!result.Ok() || result.Length() >= MAX_PATH)
        return false;
    name.Add(result.Get());
    return name.Ok();
}

bool IsFolder(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the package makes its folders, with a trailing backslash: the
// user's temporary folder by a name that the setup's ANSI calls can open
// (AnsiName). A user's temporary folder may be named in characters that
// the code page lacks (a Cyrillic or Chinese user name on a Western
// system); the setup, whose calls take ANSI paths, could read nothing in
// it. Where it is there but has no such name, the system's, the Windows
// folder's "Temp" (shared): every user may add to it, so the package's
// folders and markers there are made writable by administrators and the
// system alone, and only such are ever removed (IsPackagesOwn). A user's
// folder that is not there is no reason to go elsewhere: making the folder
// in it fails, as before.
bool TemporaryBase(Text& base, bool& shared, DWORD& error)
{
    wchar_t path[MAX_PATH + 8];
    shared = false;
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    if (n == 0 || n > MAX_PATH) {
        error = n ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
        return false;
    }
    if (AnsiName(path, base))
        return true;
    if (!IsFolder(path)) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    const UINT m = GetSystemWindowsDirectoryW(path, MAX_PATH);
    if (m == 0 || m >= MAX_PATH) {
        error = GetLastError();
        return false;
    }
    lstrcatW(path, path[m - 1] == L'\\' ? L"Temp\\" : L"\\Temp\\");
    shared = true;
    if (IsFolder(path) && AnsiName(path, base))
        return true;
    error = IsFolder(path) ? ERROR_NO_UNICODE_TRANSLATION : ERROR_PATH_NOT_FOUND;
    return false;
}

// The security of the package's folders and markers in the shared
// temporary folder: administrators and the system alone, nothing
// inherited from the folder above.
const wchar_t kSharedSecurity[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// Whether the file or folder is one that the package made in the shared
// temporary folder: its owner is the Administrators group, the system or
// the user this process runs as, and no one else may write, delete or
// change it. One that another user made (a folder with a marker naming a
// process that is gone) is never emptied.
bool IsPackagesOwn(const wchar_t* path)
{
    HANDLE h = CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD got = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &sd);
    CloseHandle(h);
    if (got != ERROR_SUCCESS)
        return false;
    alignas(TOKEN_USER) BYTE userBuffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    PSID user = nullptr;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size))
            user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
        CloseHandle(token);
    }
    auto trusted = [user](PSID sid) {
        return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
               (user && EqualSid(sid, user));
    };
    bool own = owner && trusted(owner) && dacl;
    const DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                           FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; own && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
            own = false;
            break;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & kWriting) && !trusted(reinterpret_cast<PSID>(&ace->SidStart)))
            own = false;
    }
    LocalFree(sd);
    return own;
}

// Removes the folders of packages whose run was killed: each "ptv*.tmp"
// folder in the base folder with a marker whose process is gone. A folder
// in use (a program the setup started still runs there) stays with its
// marker, for the next start. In the shared temporary folder, a marker or
// folder that is not the package's own stays too.
void RemoveAbandonedFolders(const Text& base, bool shared)
{
    Text path;
    path.Add(base.Get());
    const size_t length = path.Length();
    // The base folder's own name, against which each marker is checked
    // before it goes.
    Text baseOwn;
    if (!path.Ok() || !OwnNameOf(path.Get(), baseOwn))
        return;
    if (baseOwn.Length() && baseOwn.Get()[baseOwn.Length() - 1] == L'\\')
        baseOwn.Truncate(baseOwn.Length() - 1);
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
        path.Truncate(length);
        path.Add(found.cFileName);
        if (!path.Ok() || (shared && !IsPackagesOwn(path.Get())) || OwnerRunning(path.Get()))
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
            if ((shared && !IsPackagesOwn(folder.Get())) || !RemoveTree(folder, false))
                continue;
        }
        if (baseOwn.Ok())
            DeleteEntry(path.Get(), baseOwn, found.cFileName, found.dwFileAttributes);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// A new folder of the package's own in the base folder: a fresh name from
// GetTempFileName, made with CreateDirectory, which fails on a name that
// exists (a folder or link planted there is never used); in the shared
// temporary folder with its own security, as its marker.
bool MakeFolder(const Text& base, bool shared, Text& folder, DWORD& error)
{
    wchar_t name[MAX_PATH + 1];
    error = 0;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (shared &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(kSharedSecurity, SDDL_REVISION_1, &sd, nullptr)) {
        error = GetLastError();
        return false;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    bool made = false;
    for (int tries = 0; tries < 100 && !made; ++tries) {
        // A fresh name, as an empty file that makes way for the folder.
        if (!GetTempFileNameW(base.Get(), L"ptv", 0, name)) {
            error = GetLastError();
            break;
        }
        DeleteFileW(name);
        made = CreateDirectoryW(name, sd ? &sa : nullptr) != FALSE;
        if (!made)
            error = GetLastError();
    }
    if (made) {
        folder.Add(name);
        if (folder.Ok())
            WriteOwnerMarker(name, sd ? &sa : nullptr);
        made = folder.Ok();
    }
    if (sd)
        LocalFree(sd);
    return made;
}

// The settings files that the setup takes over from beside the package.
const wchar_t* const kSettingsFiles[] = {L"Pictavo6.ini", L"Pictavo6.reg"};

// The value of "sfxname": the package's own path by a name that the
// setup's ANSI calls can open, so that it finds the settings files beside
// it. Where the package's folder has no such name, the settings files
// that lie beside the package are copied into a new folder of the
// package's own (settings), and the value names the package's file in it.
// False when a settings file that is there cannot be copied: the setup
// would install without it.
bool PackageNameForSetup(const wchar_t* self, const Text& base, bool shared, Text& name, Text& settings,
                         Text& message)
{
    if (AnsiName(self, name))
        return true;
    DWORD error = 0;
    if (!MakeFolder(base, shared, settings, error)) {
        message.Fill(Texts().makeFolder, Text().AddError(error).Get());
        return false;
    }
    const wchar_t* fileName = self;
    for (const wchar_t* c = self; *c; ++c)
        if (*c == L'\\')
            fileName = c + 1;
    for (const wchar_t* settingsFile : kSettingsFiles) {
        Text source, target;
        source.Add(self, static_cast<size_t>(fileName - self)).Add(settingsFile);
        target.Add(settings.Get()).Add(L"\\").Add(settingsFile);
        if (!source.Ok() || !target.Ok() || GetFileAttributesW(source.Get()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!CopyFileW(source.Get(), target.Get(), TRUE)) {
            message.Add(L"Setup could not read ").Add(source.Get()).Add(L": ").AddError(GetLastError());
            return false;
        }
    }
    name.Add(settings.Get()).Add(L"\\").Add(SpelledInCodePage(fileName) ? fileName : L"Pictavo6Setup.exe");
    return name.Ok();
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
// so that the next start of a package finishes the removal. An empty path
// (no folder was made) is nothing to remove.
void RemoveFolder(Text& folder)
{
    if (!folder.Length())
        return;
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
    g_language = ChooseLanguage();
    Text message;

    static wchar_t self[32768];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, ARRAYSIZE(self));
    if (selfLength == 0 || selfLength >= ARRAYSIZE(self))
        return Fail(silent, message.Fill(Texts().ownFile, Text().AddError(GetLastError()).Get()));

    Archive archive;
    DWORD error = archive.Open(self);
    if (error == kDamaged)
        return Fail(silent, message.Add(Texts().damaged));
    if (error)
        return Fail(silent, message.Fill(Texts().readOwn, Text().AddError(error).Get()));

    // The setup's calls take ANSI paths: its folder, and what it reads
    // beside the package, must have names that they can open.
    Text base;
    bool shared = false;
    if (!TemporaryBase(base, shared, error))
        return Fail(silent, message.Add(L"Setup could not find a temporary folder that it can use: ").AddError(error));
    RemoveAbandonedFolders(base, shared);
    Text folder;
    if (!MakeFolder(base, shared, folder, error))
        return Fail(silent, message.Fill(Texts().makeFolder, Text().AddError(error).Get()));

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
        // The log in English, the message in the run's language.
        const Language* languages[] = {&kLanguages[0], &kLanguages[g_language]};
        for (const Language* language : languages) {
            Text neededText, freeText;
            AddKilobytes(neededText, needed, *language);
            AddKilobytes(freeText, free, *language);
            message.Truncate(0);
            message.Fill(language->texts.noRoom, temp.Get(), neededText.Get(), freeText.Get());
            if (language == languages[0])
                LogLine(message);
        }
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

    Text packageName, settings;
    if (!PackageNameForSetup(self, base, shared, packageName, settings, message)) {
        RemoveFolder(settings);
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
    SetEnvironmentVariableW(L"sfxname", packageName.Get());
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
        RemoveFolder(settings);
        RemoveFolder(folder);
        return Fail(silent, message.Fill(Texts().startSetup, setup.Get(), Text().AddError(error).Get()));
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD exitCode = kPackageFailed;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    RemoveFolder(settings);
    RemoveFolder(folder);
    return static_cast<int>(exitCode);
}
