#include "common/Journal.h"

#include <aclapi.h>
#include <shlobj.h>
#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "framework/String.h"
#include "win/Handle.h"
#include "win/HeapBuffer.h"
#include "win/LocalMemory.h"

namespace {

const struct {
    HKEY root;
    const char* name;
} kJournalRoots[] = {
    {HKEY_LOCAL_MACHINE, "HKLM"},
    {HKEY_CURRENT_USER, "HKCU"},
    {HKEY_USERS, "HKU"},
    {HKEY_CLASSES_ROOT, "HKCR"},
};

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// True when the field holds what its kind says.
bool FieldFits(JournalField kind, const char* field)
{
    const size_t n = strlen(field);
    switch (kind) {
    case JournalField::Path:
        return n > 0 && n < MAX_PATH;
    case JournalField::PathOrEmpty:
        return n < MAX_PATH;
    case JournalField::Root:
        return JournalRootOfName(field) != nullptr;
    case JournalField::Key:
        return n > 0 && n < 512;
    case JournalField::Name:
        return n < 16384;
    case JournalField::Data: {
        if (strcmp(field, "-") == 0)
            return true;
        // A type of 1 to 8 hexadecimal digits, a colon, whole bytes.
        const char* colon = strchr(field, ':');
        if (!colon || colon == field || colon - field > 8)
            return false;
        for (const char* p = field; p < colon; ++p)
            if (!IsHex(*p))
                return false;
        size_t digits = 0;
        for (const char* p = colon + 1; *p; ++p, ++digits)
            if (!IsHex(*p))
                return false;
        return digits % 2 == 0;
    }
    case JournalField::Hex:
        if (n == 0 || n > 16)
            return false;
        for (const char* p = field; *p; ++p)
            if (!IsHex(*p))
                return false;
        return true;
    case JournalField::Security:
        if (n == 0 || n > 0xffff)
            return false;
        for (const char* p = field; *p; ++p)
            if (*p < 0x20 || *p > 0x7e)
                return false;
        return true;
    case JournalField::Number:
        if (n == 0 || n > 20)
            return false;
        for (const char* p = field; *p; ++p)
            if (*p < '0' || *p > '9')
                return false;
        return true;
    }
    return false;
}

}  // namespace

const JournalRecordKind kJournalRecordKinds[] = {
#define PTV_JOURNAL_KIND_FORMAT(name, code, fields, required, kept, undo, commit, order) \
    {JournalKind::name, code, fields, required, kept},
    PTV_JOURNAL_KINDS(PTV_JOURNAL_KIND_FORMAT)
#undef PTV_JOURNAL_KIND_FORMAT
};

const char* JournalRootName(HKEY hRoot)
{
    for (const auto& r : kJournalRoots)
        if (r.root == hRoot)
            return r.name;
    return nullptr;
}

HKEY JournalRootOfName(const char* pszName)
{
    for (const auto& r : kJournalRoots)
        if (strcmp(r.name, pszName) == 0)
            return r.root;
    return nullptr;
}

const JournalRecordKind* FindJournalRecordKind(const char* pszCode)
{
    for (const JournalRecordKind& kind : kJournalRecordKinds)
        if (strcmp(kind.code, pszCode) == 0)
            return &kind;
    return nullptr;
}

CJournalText::Result CJournalText::Read(HANDLE hFile, const char* pszMore)
{
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(hFile, &size))
        return kUnreadable;
    if (size.QuadPart > kMaxJournalBytes)
        return kTooLarge;
    const DWORD cb = static_cast<DWORD>(size.QuadPart);
    const DWORD more = pszMore ? static_cast<DWORD>(strlen(pszMore)) : 0;
    if (more > kMaxJournalBytes - cb)
        return kTooLarge;
    if (!m_text.Resize(cb + more + 1))
        return kUnreadable;
    LARGE_INTEGER start = {};
    DWORD read = 0;
    if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN) || !ReadFile(hFile, m_text.Get(), cb, &read, nullptr) ||
        read != cb)
        return kUnreadable;
    if (more)
        memcpy(m_text.Get() + cb, pszMore, more);
    return Cut(cb + more);
}

CJournalText::Result CJournalText::Parse(const char* pText, DWORD cb)
{
    if (cb > kMaxJournalBytes)
        return kTooLarge;
    if (!m_text.Resize(cb + 1))
        return kUnreadable;
    memcpy(m_text.Get(), pText, cb);
    return Cut(cb);
}

CJournalText::Result CJournalText::Cut(DWORD cb)
{
    char* text = m_text.Get();
    text[cb] = 0;
    m_nLines = m_nDamaged = m_nUnknown = 0;
    int lines = 0;
    for (DWORD i = 0; i < cb; ++i)
        lines += text[i] == '\n';
    if (!m_fields.Resize(lines ? lines : 1) || !m_lineKinds.Resize(lines ? lines : 1) ||
        !m_notUnderstood.Resize(lines ? lines : 1))
        return kUnreadable;
    // Only whole lines count: a last line without its line end was cut by a
    // write that did not complete. A zero byte ends a line's text where it
    // stands (the file holds none of its own).
    char* line = text;
    for (DWORD i = 0; i < cb; ++i) {
        if (text[i] != '\n')
            continue;
        text[i] = 0;
        FieldList& fields = m_fields.Get()[m_nLines];
        for (const char*& f : fields)
            f = nullptr;
        const bool tooLong = &text[i] - line > static_cast<ptrdiff_t>(kMaxRecordBytes);
        char* p = line;
        for (int n = 0; n < kMaxFields && p; ++n) {
            fields[n] = p;
            char* tab = strchr(p, '\t');
            if (tab)
                *tab++ = 0;
            p = tab;
        }
        const JournalRecordKind* kind = nullptr;
        bool notUnderstood = false;
        if (m_nLines > 0) {
            const char* code = fields[0];
            kind = !tooLong ? FindJournalRecordKind(code) : nullptr;
            bool fits = kind != nullptr;
            for (int f = 0; fits && kind->fields[f]; ++f) {
                const char* field = fields[f + 1];
                if (!field)
                    fits = f >= kind->required;
                else
                    fits = FieldFits(static_cast<JournalField>(kind->fields[f]), field);
                if (!field)
                    break;
            }
            if (!fits) {
                // A code that no kind has, of a kind's form: a letter, or
                // "!" and a letter for one that must be understood.
                const bool mustUnderstand = code[0] == '!';
                const char* letter = mustUnderstand ? code + 1 : code;
                if (kind || tooLong || !letter[0] || letter[1]) {
                    ++m_nDamaged;
                    Diag("a damaged journal record (line %d) is passed over", m_nLines + 1);
                } else if (mustUnderstand) {
                    ++m_nUnknown;
                    notUnderstood = true;
                    Diag("a journal record of a kind this setup does not know and must not pass over (\"%s\", "
                         "line %d): the undo stops there",
                         code, m_nLines + 1);
                } else {
                    ++m_nUnknown;
                    Diag("a journal record of a kind this setup does not know (\"%s\", line %d) is passed over",
                         code, m_nLines + 1);
                }
                kind = nullptr;
            }
        }
        m_notUnderstood.Get()[m_nLines] = notUnderstood;
        m_lineKinds.Get()[m_nLines++] = kind;
        line = &text[i + 1];
    }
    if (m_nLines == 0)
        return strncmp(text, kJournalHeader, strlen(text)) == 0 ? kNoRecords : kNotAJournal;
    const FieldList& header = m_fields.Get()[0];
    if (strcmp(header[0], kJournalMark) != 0)
        return kNotAJournal;
    if (!header[1] || strcmp(header[1], kJournalVersion) != 0)
        return kNewerVersion;
    return kRead;
}

bool CJournalText::HasCommit() const
{
    for (int i = 1; i < m_nLines; ++i)
        if (Is(i, JournalKind::Commit))
            return true;
    return false;
}

void CJournalText::AppendLine(int i, CString& text) const
{
    const FieldList& fields = Fields(i);
    for (int f = 0; f < kMaxFields && fields[f]; ++f) {
        if (f)
            text += '\t';
        text += fields[f];
    }
}

// ---------------------------------------------------------------------------
// The journals' folder

namespace {

// The name suffix of a folder that stood where the journals' folder goes
// and was not ours.
const char kForeignSuffix[] = ".foreign";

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
bool IsTrustedFolder(HANDLE hFolder)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    win::ScopedSecurityDescriptor sd;
    if (GetSecurityInfo(hFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, sd.Receive()) != ERROR_SUCCESS)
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
    return ok;
}

// The folder itself, not what a link in its place leads to, held so that
// nobody can rename, remove or replace it while the handle is open (no
// delete sharing): the journals below it are then the ones that were
// checked. Empty when it cannot be opened, or it is a link or no folder, or
// others may write in it.
win::ScopedFile PinTrustedFolder(const char* pszFolder)
{
    DWORD attributes = GetFileAttributesA(pszFolder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return win::ScopedFile();
    win::ScopedFile folder(CreateFileA(pszFolder, READ_CONTROL | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD opened = folder ? HandleAttributes(folder.Get()) : INVALID_FILE_ATTRIBUTES;
    if (opened == INVALID_FILE_ATTRIBUTES || (opened & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(opened & FILE_ATTRIBUTE_DIRECTORY) || !IsTrustedFolder(folder.Get()))
        return win::ScopedFile();
    return folder;
}

}  // namespace

CString JournalFolder()
{
    CString base = CommonAppDataFolder();
    return base.IsEmpty() ? base : JoinPath(base, kJournalFolderName);
}

CString OpenJournalFolder(bool bCreate, win::ScopedFile& pin, JournalFolderFailure* pFailure)
{
    auto fail = [pFailure](const char* pszItem, DWORD dwError) {
        if (pFailure) {
            pFailure->item = pszItem;
            pFailure->error = dwError;
        }
    };
    CString folder = JournalFolder();
    if (folder.IsEmpty()) {
        if (bCreate)
            fail("the application data folder", ERROR_PATH_NOT_FOUND);
        return folder;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
            if (!bCreate)
                return CString();
            const win::ScopedSecurityDescriptor sd = win::SecurityDescriptorFromText(kSetupFolderSecurity);
            SECURITY_ATTRIBUTES sa = {sizeof sa, sd.Get(), FALSE};
            const BOOL made = CreateDirectoryA(folder, sd ? &sa : nullptr);
            const DWORD error = GetLastError();
            if (!made && error != ERROR_ALREADY_EXISTS) {
                fail(folder, error);
                return CString();
            }
        }
        pin = PinTrustedFolder(folder);
        if (pin)
            return folder;
        if (!bCreate) {
            Diag("not read, the journals' folder is not the setup's own: %s", folder.GetString());
            return CString();
        }
        const CString aside = FreeNameBeside(folder, kForeignSuffix);
        // A link is renamed itself, not what it leads to (a rename does not
        // follow a reparse point).
        if (!MoveFileExA(folder, aside, 0)) {
            const DWORD error = GetLastError();
            fail(folder, error);
            DiagFailure("renaming aside a journals' folder that is not the setup's own", folder, error);
            return CString();
        }
        Diag("a journals' folder that is not the setup's own (made by another user, or a link) is renamed to %s",
             aside.GetString());
    }
    fail(folder, ERROR_ACCESS_DENIED);
    return CString();
}

CString JournalFolderToRemove()
{
    win::ScopedFile pin;
    CString folder = OpenJournalFolder(false, pin);
    if (folder.IsEmpty())
        return folder;
    win::FindFile find;
    if (find.Open(JoinPath(folder, kJournalPattern))) {
        do {
            if (!(find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                Diag("kept the journals' folder %s: the journal %s is left in it for the next start",
                     folder.GetString(), find.Data().cFileName);
                return CString();
            }
        } while (find.Next());
    }
    return folder;
}
