#include "install/Transaction.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

#include "app/Diagnostics.h"
#include "app/Probes.h"
#include "install/InstallNames.h"
#include "install/NameSet.h"
#include "install/Paths.h"
#include "uninstall/LogReplay.h"
#include "uninstall/Removal.h"
#include "uninstall/RestartOps.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/RegKey.h"

// The journal is a text file in the system code page, one record a line,
// its fields separated by tabs (no path, key or value name of the run holds
// a tab or a line end):
//   PTVJOURNAL 1          the first line
//   D folder              a folder created
//   F target              a file created
//   f target              ... that turned out to be there before: not ours
//   R target temp kept    a file replaced through a temporary copy
//   X target kept         a file removed (renamed to its kept name)
//   A path size time      a file appended to, of that size and last-write
//                         time before
//   K root key            a registry key created
//   V root key name data  a registry value written: "-" when it was
//                         missing, else its type and data in hexadecimal
//   P existing new        a restart operation scheduled (new empty: delete)
//   M folder              a folder to remove at commit, with its parents
//   N folder              a folder to remove at commit, alone (last first)
//   C                     the run committed: finish the commit, never undo

namespace {

const char kJournalHeader[] = "PTVJOURNAL\t1";
const char kJournalPattern[] = "*.jnl";
// Only administrators and the system may write in the journals' folder, and
// it does not inherit the looser rights of the folder above it.
const char kJournalFolderSecurity[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// The run's transaction.
bool s_bActive = false;
win::ScopedFile s_journal;
CString s_strJournalPath;
CString s_strPending;          // records not yet on disk
CString s_strCreatedKeys;      // "root\tkey\n" of keys recorded as created

// The run's first failure, and the undo's.
CString s_strFailedItem;
DWORD s_dwFailedError = 0;
bool s_bFailed = false;
CString s_strUndoFailedItem;
DWORD s_dwUndoFailedError = 0;
// Where an undo moved this process's own program file, or empty.
CString s_strOwnImageMovedTo;

// ---------------------------------------------------------------------------
// The journals' folder

// The machine's application data folder, as the shell folders of the
// machine name it (the setup reads every shell folder there).
CString CommonAppDataFolder()
{
    CString folder = ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, kCommonAppDataValue);
    if (folder.IsEmpty()) {
        char path[MAX_PATH] = "";
        if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
            folder = path;
    }
    if (EndsWithSeparator(folder))
        folder.Truncate(folder.GetLength() - 1);
    return folder;
}

CString JournalFolder()
{
    CString base = CommonAppDataFolder();
    return base.IsEmpty() ? base : JoinPath(base, kJournalFolderName);
}

// The user this process runs as.
bool ProcessUser(win::HeapBuffer<BYTE>& user)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    win::ScopedHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    return size && user.Resize(size) && GetTokenInformation(token, TokenUser, user.Get(), size, &size);
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return IsWellKnownSid(sid, type) != FALSE;
}

// True when the folder may hold journals: its owner is the Administrators
// group, the system or the user this process runs as, and no one else may
// add, delete or change anything in it. A folder that another user could
// write might hold records that make an administrator's process delete or
// rename files of that user's choosing. (A program of the same user
// without elevation is not kept out: Windows does not treat elevation as
// a boundary between one user's programs.)
bool IsTrustedFolder(const char* pszFolder)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(pszFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    win::HeapBuffer<BYTE> self;
    PSID user = ProcessUser(self) ? reinterpret_cast<TOKEN_USER*>(self.Get())->User.Sid : nullptr;
    auto trusted = [user](PSID sid) {
        return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) ||
               (user && EqualSid(sid, user));
    };
    bool ok = owner && trusted(owner) && dacl;
    const DWORD kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                           FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
            ok = false;
            break;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & kWriting) && !trusted(reinterpret_cast<PSID>(&ace->SidStart)))
            ok = false;
    }
    LocalFree(sd);
    return ok;
}

// The journals' folder, made when it is missing. Empty (and the failure
// noted when bCreate) when there is none that can be trusted.
CString OpenJournalFolder(bool bCreate)
{
    CString folder = JournalFolder();
    if (folder.IsEmpty()) {
        if (bCreate)
            NoteInstallFailure("the application data folder", ERROR_PATH_NOT_FOUND);
        return folder;
    }
    if (!FolderExists(folder)) {
        if (!bCreate)
            return CString();
        PSECURITY_DESCRIPTOR sd = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorA(kJournalFolderSecurity, SDDL_REVISION_1, &sd,
                                                             nullptr);
        SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
        BOOL made = CreateDirectoryA(folder, sd ? &sa : nullptr);
        DWORD error = GetLastError();
        LocalFree(sd);
        if (!made && error != ERROR_ALREADY_EXISTS) {
            NoteInstallFailure(folder, error);
            return CString();
        }
    }
    if (!IsTrustedFolder(folder)) {
        if (bCreate)
            NoteInstallFailure(folder, ERROR_ACCESS_DENIED);
        return CString();
    }
    return folder;
}

// ---------------------------------------------------------------------------
// Records

void AddRecord(char kind, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr,
               const char* d = nullptr)
{
    if (!s_bActive)
        return;
    s_strPending += kind;
    const char* fields[] = {a, b, c, d};
    for (const char* field : fields) {
        if (!field)
            break;
        s_strPending += '\t';
        s_strPending += field;
    }
    s_strPending += '\n';
}

const char* RootName(HKEY hRoot)
{
    if (hRoot == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (hRoot == HKEY_CURRENT_USER)
        return "HKCU";
    if (hRoot == HKEY_USERS)
        return "HKU";
    if (hRoot == HKEY_CLASSES_ROOT)
        return "HKCR";
    return nullptr;
}

HKEY RootKey(const char* pszName)
{
    if (strcmp(pszName, "HKLM") == 0)
        return HKEY_LOCAL_MACHINE;
    if (strcmp(pszName, "HKCU") == 0)
        return HKEY_CURRENT_USER;
    if (strcmp(pszName, "HKU") == 0)
        return HKEY_USERS;
    if (strcmp(pszName, "HKCR") == 0)
        return HKEY_CLASSES_ROOT;
    return nullptr;
}

const char kHexDigits[] = "0123456789abcdef";

CString ToHex(const BYTE* pData, DWORD cb)
{
    CString text;
    char* out = text.GetBufferSetLength(static_cast<int>(cb * 2));
    for (DWORD i = 0; i < cb; ++i) {
        out[2 * i] = kHexDigits[pData[i] >> 4];
        out[2 * i + 1] = kHexDigits[pData[i] & 15];
    }
    text.ReleaseBuffer(static_cast<int>(cb * 2));
    return text;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// ---------------------------------------------------------------------------
// Reading a journal back

// A journal's text, cut into records (lines) and fields (at tabs) in place,
// once, when it is read.
class CJournalText {
public:
    static const int kMaxFields = 5;
    using FieldList = const char* [kMaxFields];

    bool Read(HANDLE hFile)
    {
        LARGE_INTEGER size = {};
        if (!GetFileSizeEx(hFile, &size) || size.QuadPart > 0x10000000)
            return false;
        DWORD cb = static_cast<DWORD>(size.QuadPart);
        if (!m_text.Resize(cb + 1))
            return false;
        LARGE_INTEGER start = {};
        DWORD read = 0;
        if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN) ||
            !ReadFile(hFile, m_text.Get(), cb, &read, nullptr) || read != cb)
            return false;
        m_text.Get()[cb] = 0;
        int lines = 0;
        for (DWORD i = 0; i < cb; ++i)
            lines += m_text.Get()[i] == '\n';
        if (!m_fields.Resize(lines ? lines : 1))
            return false;
        // A last line without its line end was cut by a failed write: it is
        // left out.
        m_nLines = 0;
        char* line = m_text.Get();
        for (char* p = line; *p; ++p) {
            if (*p != '\n')
                continue;
            *p = 0;
            Split(line, m_fields.Get()[m_nLines++]);
            line = p + 1;
        }
        return m_nLines > 0 && strcmp(m_fields.Get()[0][0], "PTVJOURNAL") == 0 && m_fields.Get()[0][1] &&
               strcmp(m_fields.Get()[0][1], "1") == 0;
    }
    int Count() const { return m_nLines; }
    // The fields of line i; those the line lacks are null.
    const FieldList& Fields(int i) const { return m_fields.Get()[i]; }
    // True for line i of that one-letter kind.
    bool Is(int i, char kind) const
    {
        const char* k = Fields(i)[0];
        return k && k[0] == kind && !k[1];
    }
    bool HasCommit() const
    {
        for (int i = 0; i < m_nLines; ++i)
            if (Is(i, 'C'))
                return true;
        return false;
    }

private:
    static void Split(char* line, FieldList& fields)
    {
        for (const char*& f : fields)
            f = nullptr;
        char* p = line;
        for (int n = 0; n < kMaxFields && p; ++n) {
            fields[n] = p;
            char* tab = strchr(p, '\t');
            if (tab)
                *tab++ = 0;
            p = tab;
        }
    }

    win::HeapBuffer<char> m_text;
    win::HeapBuffer<FieldList> m_fields;
    int m_nLines = 0;
};

// ---------------------------------------------------------------------------
// Undo and commit steps

void NoteUndoFailure(const char* pszItem, DWORD dwError)
{
    DiagFailure("undoing", pszItem, dwError);
    if (s_strUndoFailedItem.IsEmpty()) {
        s_strUndoFailedItem = pszItem;
        s_dwUndoFailedError = dwError;
    }
}

bool IsGone(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

// Removes a file that the run made. One that cannot be deleted (a program
// of it runs, or another program holds it open) is renamed out of the way
// and deleted at the next restart, so that its name is free at once.
bool RemoveRunsFile(const char* pszPath)
{
    DWORD attributes = GetFileAttributesA(pszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return IsGone(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        NoteUndoFailure(pszPath, ERROR_DIRECTORY);
        return false;
    }
    ClearReadOnlyAndHidden(pszPath, attributes);
    if (DeleteFileA(pszPath))
        return true;
    for (int n = 1; n < 100; ++n) {
        CString aside;
        aside.Format("%s.del%d", pszPath, n);
        if (PathExists(aside))
            continue;
        if (MoveFileA(pszPath, aside)) {
            ScheduleDeleteAtRestart(aside);
            char self[MAX_PATH] = "";
            DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
            if (n > 0 && n < MAX_PATH && lstrcmpiA(self, pszPath) == 0)
                s_strOwnImageMovedTo = aside;
            return true;
        }
        break;
    }
    NoteUndoFailure(pszPath, GetLastError());
    return false;
}

// Puts a kept file back under its name.
void RestoreKept(const char* pszTarget, const char* pszKept)
{
    if (!PathExists(pszKept))
        return;
    if (!MoveFileA(pszKept, pszTarget))
        NoteUndoFailure(pszTarget, GetLastError());
}

void RestoreRegistryValue(const char* pszRoot, const char* pszKey, const char* pszName, const char* pszData)
{
    HKEY root = RootKey(pszRoot);
    if (!root || !pszKey || !pszData)
        return;
    const char* name = pszName && *pszName ? pszName : nullptr;
    win::RegKey key;
    LONG rc = key.Open(root, pszKey, KEY_SET_VALUE);
    if (strcmp(pszData, "-") == 0) {
        if (rc == ERROR_SUCCESS)
            rc = key.DeleteValue(name);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            NoteUndoFailure(CString(pszRoot) + "\\" + pszKey + "\\" + (name ? name : ""), rc);
        return;
    }
    // "type:data"
    const char* colon = strchr(pszData, ':');
    if (!colon)
        return;
    DWORD type = strtoul(pszData, nullptr, 16);
    const char* hex = colon + 1;
    size_t cb = strlen(hex) / 2;
    win::HeapBuffer<BYTE> data(cb ? cb : 1);
    if (!data)
        return;
    for (size_t i = 0; i < cb; ++i)
        data.Get()[i] = static_cast<BYTE>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
    if (rc != ERROR_SUCCESS)
        rc = key.Create(root, pszKey, KEY_SET_VALUE);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key, name, 0, type, data.Get(), static_cast<DWORD>(cb));
    if (rc != ERROR_SUCCESS)
        NoteUndoFailure(CString(pszRoot) + "\\" + pszKey + "\\" + (name ? name : ""), rc);
}

// Cuts a file back to its earlier size, with its earlier last-write time.
void CutBack(const char* pszPath, const char* pszSize, const char* pszTime)
{
    win::ScopedFile file(CreateFileA(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    size.QuadPart = _strtoi64(pszSize, nullptr, 10);
    unsigned long long time = pszTime ? _strtoui64(pszTime, nullptr, 10) : 0;
    FILETIME written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    if (!file || !SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get()) ||
        (time && !SetFileTime(file.Get(), nullptr, nullptr, &written)))
        NoteUndoFailure(pszPath, GetLastError());
}

// True when a later record (met earlier in the reverse walk) said that the
// file was not the run's.
bool IsNotNew(const CJournalText& journal, int nLine, const char* pszTarget)
{
    for (int i = nLine + 1; i < journal.Count(); ++i)
        if (journal.Is(i, 'f') && journal.Fields(i)[1] && strcmp(journal.Fields(i)[1], pszTarget) == 0)
            return true;
    return false;
}

// Undoes every record, last first. True when nothing was left over.
bool UndoRecords(CJournalText& journal)
{
    s_strUndoFailedItem.Empty();
    s_dwUndoFailedError = 0;
    bool anyNotNew = false;
    for (int i = 1; i < journal.Count(); ++i)
        anyNotNew = anyNotNew || journal.Is(i, 'f');
    for (int i = journal.Count() - 1; i >= 1; --i) {
        const CJournalText::FieldList& f = journal.Fields(i);
        if (!f[0] || f[0][1])
            continue;
        switch (f[0][0]) {
        case 'D':
            if (f[1] && !RemoveDirectoryA(f[1])) {
                // Something that is not the run's has come into it: it
                // stays, and the folder with it.
                DWORD error = GetLastError();
                if (!IsGone(error) && error != ERROR_DIR_NOT_EMPTY)
                    NoteUndoFailure(f[1], error);
            }
            break;
        case 'F':
            if (f[1] && !(anyNotNew && IsNotNew(journal, i, f[1])))
                RemoveRunsFile(f[1]);
            break;
        case 'R':
            if (f[1] && f[2] && f[3]) {
                RemoveRunsFile(f[2]);
                if (PathExists(f[3]) && RemoveRunsFile(f[1]))
                    RestoreKept(f[1], f[3]);
            }
            break;
        case 'X':
            if (f[1] && f[2])
                RestoreKept(f[1], f[2]);
            break;
        case 'A':
            if (f[1] && f[2])
                CutBack(f[1], f[2], f[3]);
            break;
        case 'K':
            if (f[1] && f[2] && RootKey(f[1])) {
                LONG rc = RegDeleteKeyA(RootKey(f[1]), f[2]);
                // A key that holds someone else's subkey stays.
                if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_ACCESS_DENIED)
                    NoteUndoFailure(f[2], rc);
            }
            break;
        case 'V':
            RestoreRegistryValue(f[1], f[2], f[3], f[4]);
            break;
        case 'P':
            if (f[1] && !CancelAtRestart(f[1], f[2] && *f[2] ? f[2] : nullptr))
                NoteUndoFailure(f[1], GetLastError());
            break;
        default:
            break;
        }
    }
    return s_strUndoFailedItem.IsEmpty();
}

// The kept files go (those in use at the next restart), then the folders
// recorded for removal at commit: each with its parents while they are
// empty, then those to remove alone, last first.
void CommitRecords(CJournalText& journal)
{
    // The kept names of a folder are looked up with one search of it: a
    // file left as it was (it held the new bytes already) has none, and a
    // deletion of a name that is not there costs as much as one that is.
    CString listed;
    CNameSet present;
    for (int i = 1; i < journal.Count(); ++i) {
        const CJournalText::FieldList& f = journal.Fields(i);
        const char* kept = nullptr;
        if (journal.Is(i, 'R'))
            kept = f[3];
        else if (journal.Is(i, 'X'))
            kept = f[2];
        if (!kept)
            continue;
        int slash = FindLastSeparator(kept);
        CString folder(kept, slash > 0 ? slash : 0);
        if (folder != listed) {
            listed = folder;
            present.Reserve(64);
            win::FindFile find;
            if (find.Open(JoinPath(folder, "*"))) {
                do {
                    if (!find.IsDotEntry())
                        present.Add(find.Data().cFileName);
                } while (find.Next());
            }
        }
        if (!present.Contains(kept + slash + 1))
            continue;
        // Most kept files go with one request; a read-only one needs its
        // attribute cleared first.
        if (DeleteFileA(kept))
            continue;
        DWORD attributes = GetFileAttributesA(kept);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        ClearReadOnlyAndHidden(kept, attributes);
        if (!DeleteFileA(kept))
            ScheduleDeleteAtRestart(kept);
    }
    for (int i = 1; i < journal.Count(); ++i)
        if (journal.Is(i, 'M') && journal.Fields(i)[1])
            RemoveEmptyFolderAndParents(journal.Fields(i)[1]);
    // These folders come from an earlier installation's records: removed
    // without following a link that may have taken their place.
    for (int i = journal.Count() - 1; i >= 1; --i) {
        const CJournalText::FieldList& fields = journal.Fields(i);
        if (journal.Is(i, 'N') && fields[1])
            RemoveFolderUnsteered(fields[1], CRemovalBase::Within(fields[2] ? fields[2] : fields[1]));
    }
}

// Deletes a journal through a handle that has delete access.
void DeleteJournal(HANDLE hFile)
{
    FILE_DISPOSITION_INFO remove = {TRUE};
    SetFileInformationByHandle(hFile, FileDispositionInfo, &remove, sizeof remove);
}

void RemoveJournalFolderIfEmpty(const char* pszFolder)
{
    RemoveDirectoryA(pszFolder);
}

void EndTransaction()
{
    s_bActive = false;
    s_journal.Reset();
    s_strJournalPath.Empty();
    s_strPending.Empty();
    s_strCreatedKeys.Empty();
}

}  // namespace

// ---------------------------------------------------------------------------

bool BeginInstallTransaction()
{
    EndTransaction();
    CString folder = OpenJournalFolder(true);
    if (folder.IsEmpty())
        return false;
    // A fresh name: the process's id and the time; taken names are passed
    // over (CREATE_NEW never opens an existing journal).
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        CString name;
        name.Format("%lx-%08lx%08lx-%d.jnl", static_cast<unsigned long>(GetCurrentProcessId()),
                    static_cast<unsigned long>(now.dwHighDateTime), static_cast<unsigned long>(now.dwLowDateTime),
                    attempt);
        CString path = JoinPath(folder, name);
        // Shared for reading only: a recovery of another process cannot
        // open it while this run holds it, which is how it knows the run
        // is still going on.
        HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            NoteInstallFailure(path, GetLastError());
            return false;
        }
        s_journal.Reset(h);
        s_strJournalPath = path;
        s_bActive = true;
        s_strPending = kJournalHeader;
        s_strPending += '\n';
        return RecordsToDisk();
    }
    NoteInstallFailure(folder, ERROR_FILE_EXISTS);
    return false;
}

bool IsInstallTransactionActive()
{
    return s_bActive;
}

void RecordNewFolder(const char* pszFolder) { AddRecord('D', pszFolder); }
void RecordNewFile(const char* pszTarget) { AddRecord('F', pszTarget); }
void RecordNotNew(const char* pszTarget) { AddRecord('f', pszTarget); }
void RecordReplacedFile(const char* pszTarget, const char* pszTemp, const char* pszKept)
{
    AddRecord('R', pszTarget, pszTemp, pszKept);
}
void RecordRemovedFile(const char* pszTarget, const char* pszKept) { AddRecord('X', pszTarget, pszKept); }
void RecordFolderRemovalAtCommit(const char* pszFolder, bool bParents, const char* pszProductFolder)
{
    AddRecord(bParents ? 'M' : 'N', pszFolder, pszProductFolder);
}

void RecordAppendedFile(const char* pszPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &data))
        return;
    CString size, time;
    size.Format("%I64u", (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    time.Format("%I64u", (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
    AddRecord('A', pszPath, size, time);
}

void RecordRestartOperation(const char* pszExistingPath, const char* pszNewPath)
{
    AddRecord('P', pszExistingPath, pszNewPath ? pszNewPath : "");
}

void RecordRegistryValue(HKEY hRoot, const char* pszKey, const char* pszValueName)
{
    RecordRegistryValues(hRoot, pszKey, &pszValueName, 1);
}

void RecordRegistryValues(HKEY hRoot, const char* pszKey, const char* const* ppValueNames, int nValues)
{
    const char* root = RootName(hRoot);
    if (!s_bActive || !root)
        return;
    // The keys on the path that are missing will be created: from the top,
    // so that the undo (last first) deletes the deepest first.
    CString path(pszKey);
    for (int p = 0; p >= 0;) {
        p = FindNextSeparator(path, p, kBackslash);
        CString level = p < 0 ? path : path.Left(p);
        if (p >= 0)
            ++p;
        CString entry = CString(root) + "\t" + level + "\n";
        if (s_strCreatedKeys.Find(entry) >= 0)
            continue;
        win::RegKey key;
        if (key.Open(hRoot, level, KEY_QUERY_VALUE) == ERROR_SUCCESS)
            continue;
        s_strCreatedKeys += entry;
        AddRecord('K', root, level);
    }
    win::RegKey key;
    bool opened = key.Open(hRoot, pszKey, KEY_QUERY_VALUE) == ERROR_SUCCESS;
    for (int i = 0; i < nValues; ++i) {
        const char* name = ppValueNames[i] && *ppValueNames[i] ? ppValueNames[i] : nullptr;
        CString data("-");
        // Most values fit the first buffer: one query each.
        BYTE small[512];
        DWORD type = 0, cb = sizeof small;
        LONG rc = opened ? RegQueryValueExA(key, name, nullptr, &type, small, &cb) : ERROR_FILE_NOT_FOUND;
        if (rc == ERROR_SUCCESS) {
            data.Format("%lx:", static_cast<unsigned long>(type));
            data += ToHex(small, cb);
        } else if (rc == ERROR_MORE_DATA) {
            win::HeapBuffer<BYTE> buffer(cb);
            if (buffer && RegQueryValueExA(key, name, nullptr, &type, buffer.Get(), &cb) == ERROR_SUCCESS) {
                data.Format("%lx:", static_cast<unsigned long>(type));
                data += ToHex(buffer.Get(), cb);
            }
        }
        AddRecord('V', root, pszKey, ppValueNames[i] ? ppValueNames[i] : "", data);
    }
}

bool RecordsToDisk()
{
    if (!s_bActive || s_strPending.IsEmpty())
        return true;
    DWORD written = 0;
    bool ok = WriteFile(s_journal.Get(), s_strPending.GetString(), static_cast<DWORD>(s_strPending.GetLength()),
                        &written, nullptr) &&
              written == static_cast<DWORD>(s_strPending.GetLength()) && FlushFileBuffers(s_journal.Get());
    if (!ok) {
        NoteInstallFailure(s_strJournalPath, GetLastError());
        return false;
    }
    s_strPending.Empty();
    return true;
}

void CommitInstallTransaction()
{
    if (!s_bActive)
        return;
    s_strPending += "C\n";
    // Without the commit on disk a later start would undo the run; the
    // kept files then stay until it does.
    if (RecordsToDisk()) {
        CJournalText journal;
        if (journal.Read(s_journal.Get()))
            CommitRecords(journal);
        DeleteJournal(s_journal.Get());
    }
    CString folder = GetParentFolder(s_strJournalPath);
    EndTransaction();
    RemoveJournalFolderIfEmpty(folder);
}

bool UndoInstallTransaction()
{
    if (!s_bActive)
        return true;
    // Records not yet on disk describe changes not yet made.
    s_strPending.Empty();
    CJournalText journal;
    bool undone = journal.Read(s_journal.Get()) && UndoRecords(journal);
    if (undone)
        DeleteJournal(s_journal.Get());
    CString folder = GetParentFolder(s_strJournalPath);
    EndTransaction();
    if (undone)
        RemoveJournalFolderIfEmpty(folder);
    return undone;
}

const char* UndoFailedItem() { return s_strUndoFailedItem; }
const char* OwnImageMovedTo() { return s_strOwnImageMovedTo.IsEmpty() ? nullptr : s_strOwnImageMovedTo.GetString(); }
DWORD UndoFailedError() { return s_dwUndoFailedError; }

bool FinishInterruptedInstallations()
{
    CString folder = OpenJournalFolder(false);
    if (folder.IsEmpty())
        return true;
    bool allUndone = true;
    win::FindFile find;
    if (find.Open(JoinPath(folder, kJournalPattern))) {
        do {
            if (find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            CString path = JoinPath(folder, find.Data().cFileName);
            // A run that still holds its journal is going on.
            win::ScopedFile file(CreateFileA(path, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             0, nullptr));
            if (!file)
                continue;
            CJournalText journal;
            if (!journal.Read(file.Get())) {
                // Not a journal, or one cut before its first record was on
                // disk: nothing was changed under it.
                DeleteJournal(file.Get());
                continue;
            }
            if (journal.HasCommit()) {
                CommitRecords(journal);
                DeleteJournal(file.Get());
            } else if (UndoRecords(journal)) {
                DeleteJournal(file.Get());
            } else {
                allUndone = false;
            }
        } while (find.Next());
    }
    find.Close();
    RemoveJournalFolderIfEmpty(folder);
    return allUndone;
}

void NoteInstallFailure(const char* pszItem, DWORD dwError)
{
    if (s_bFailed)
        return;
    s_bFailed = true;
    s_strFailedItem = pszItem;
    s_dwFailedError = dwError ? dwError : ERROR_GEN_FAILURE;
}

bool InstallFailed() { return s_bFailed; }
const char* InstallFailedItem() { return s_strFailedItem; }
DWORD InstallFailedError() { return s_dwFailedError; }

void ClearInstallFailure()
{
    s_bFailed = false;
    s_strFailedItem.Empty();
    s_dwFailedError = 0;
}

CString SystemErrorText(DWORD dwError)
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, dwError, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    CString result;
    if (n && text)
        result = text;
    LocalFree(text);
    result.TrimRight(" \t\r\n.");
    if (result.IsEmpty())
        result.Format("error %lu", static_cast<unsigned long>(dwError));
    return result;
}
