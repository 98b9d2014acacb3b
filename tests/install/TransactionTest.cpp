// The installation's transaction: every kind of change undone from the
// journal on disk, the commit and a commit record that cannot be written,
// journals that a dead run left (finished at the next start, newest
// first, waited for while another program holds them), undo steps that
// check what they act on, damaged journals, and a journal folder that
// others could write (refused).
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Journal.h"
#include "common/RestartOps.h"
#include "install/CopyPool.h"
#include "install/EngineTest.h"
#include "install/FileSet.h"
#include "install/JournalFaults.h"
#include "install/Transaction.h"

using enginetest::SnapshotTree;

namespace {

const char kTestKey[] = "Software\\PtvJournalTest";
const char kUserShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The forms of the journal's records, as this test reads the format (apart
// from the reader's own table): a kind's code, its fields, and how many
// of them it needs (the others may be left off). A field is a full path
// ('p', not empty), a path or nothing ('q'), a registry root ('r'), a key
// path ('k', not empty), a value name ('n', empty for the default value),
// a value's data ('d': "-", or a type, a colon and whole bytes, all in
// hexadecimal), a decimal number ('u'), a hexadecimal one ('x') or a
// security descriptor's text ('s': printable characters, not empty).
struct RecordForm {
    std::string code;
    const char* fields;
    int required;
};
const RecordForm kRecordForms[] = {
    {"D", "p", 1},   {"F", "p", 1},    {"f", "p", 1},   {"I", "pxx", 3},  {"R", "pppuu", 3},
    {"X", "pp", 2},  {"A", "puu", 2},  {"K", "rk", 2},  {"V", "rknd", 4}, {"P", "pq", 1},
    {"T", "pqu", 3}, {"M", "pq", 1},   {"N", "pq", 1},  {"C", "", 0},     {"!S", "pss", 3},
};

const RecordForm* FormOf(const std::string& code)
{
    for (const RecordForm& form : kRecordForms)
        if (code == form.code)
            return &form;
    return nullptr;
}

bool AllOf(const std::string& text, const char* set)
{
    return text.find_first_not_of(set) == std::string::npos;
}

// True when the field holds what its kind of field may hold.
bool FieldIsSound(char kind, const std::string& field)
{
    const char* hex = "0123456789abcdef";
    switch (kind) {
    case 'p': return !field.empty() && field.size() < MAX_PATH;
    case 'q': return field.size() < MAX_PATH;
    case 'r': return field == "HKLM" || field == "HKCU" || field == "HKU" || field == "HKCR";
    case 'k': return !field.empty() && field.size() < 512;
    case 'n': return field.size() < 16384;
    case 'd': {
        if (field == "-")
            return true;
        const size_t colon = field.find(':');
        return colon != std::string::npos && colon >= 1 && colon <= 8 && AllOf(field.substr(0, colon), hex) &&
               AllOf(field.substr(colon + 1), hex) && (field.size() - colon - 1) % 2 == 0;
    }
    case 'u': return !field.empty() && field.size() <= 20 && AllOf(field, "0123456789");
    case 'x': return !field.empty() && field.size() <= 16 && AllOf(field, hex);
    case 's':
        return !field.empty() && field.size() <= 0xffff &&
               std::all_of(field.begin(), field.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    }
    return false;
}

// True when a record (a line without its line end) is one that the reader
// must take: a kind of the forms, with the fields it needs, each sound (the
// reader reads no more than eight fields, the letter's among them, and a
// zero byte ends the line).
bool RecordIsSound(std::string line)
{
    line = line.substr(0, line.find('\0'));
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos || fields.size() == 8)
            break;
        start = tab + 1;
    }
    const RecordForm* form = FormOf(fields[0]);
    if (!form)
        return false;
    for (int n = 0; form->fields[n]; ++n) {
        if (static_cast<size_t>(n + 1) >= fields.size())
            return n >= form->required;
        if (!FieldIsSound(form->fields[n], fields[n + 1]))
            return false;
    }
    return true;
}

// A sound value of each kind of field, that names the path given.
std::string SoundValue(char kind, const std::string& path)
{
    switch (kind) {
    case 'p': case 'q': return path;
    case 'r': return "HKCU";
    case 'k': return "Software\\PtvJournalTest";
    case 'n': return "Name";
    case 'd': return "1:4100";
    case 'u': return "0";
    case 'x': return "1f";
    case 's': return "D:P(A;OICI;FA;;;SY)";
    }
    return std::string();
}

// For every kind, the record one field short of what it needs, and the
// record with each of its fields empty in turn (the others sound), each
// with whether the reader must take it: a path or nothing and a value name
// may be empty.
struct Variant {
    std::string record;
    bool sound;
};
std::vector<Variant> ShortAndEmptyRecords(const std::string& path)
{
    std::vector<Variant> variants;
    for (const RecordForm& form : kRecordForms) {
        std::vector<std::string> values;
        for (const char* f = form.fields; *f; ++f)
            values.push_back(SoundValue(*f, path));
        auto join = [&form](const std::vector<std::string>& fields, size_t count) {
            std::string record = form.code;
            for (size_t i = 0; i < count; ++i)
                record += "\t" + fields[i];
            return record;
        };
        if (form.required > 0)
            variants.push_back({join(values, static_cast<size_t>(form.required - 1)), false});
        for (size_t i = 0; i < values.size(); ++i) {
            std::vector<std::string> empty = values;
            empty[i].clear();
            variants.push_back({join(empty, values.size()), form.fields[i] == 'q' || form.fields[i] == 'n'});
        }
    }
    return variants;
}

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
            overrides.push_back(
                std::make_unique<bench::ScopedRegValue>(HKEY_LOCAL_MACHINE, key, kCommonAppDataValue, appData.Path()));
        bench::RegDeleteTree(HKEY_CURRENT_USER, kTestKey);
    }
    void TearDown() override { bench::RegDeleteTree(HKEY_CURRENT_USER, kTestKey); }

    std::string Journals() const { return appData / kJournalFolderName; }

    // The context of the test's run (a test's loop makes a new one for each
    // run).
    CInstallContext run;

    // The files of the test's folder, the test key's values and the
    // restart operations on the test's files.
    std::vector<std::string> State() const
    {
        std::vector<std::string> state = SnapshotTree(dir.Path());
        for (const std::string& sub : {std::string(), std::string("\\Sub")})
            for (const std::string& name : bench::RegValueNames(HKEY_CURRENT_USER, kTestKey + sub)) {
                auto text = bench::RegReadString(HKEY_CURRENT_USER, kTestKey + sub, name);
                auto number = bench::RegReadDword(HKEY_CURRENT_USER, kTestKey + sub, name);
                state.push_back(sub + "[" + name + "] " +
                                (text ? *text : number ? std::to_string(*number) : std::string("?")));
            }
        if (bench::RegKeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\Sub"))
            state.push_back("key Sub");
        if (bench::Exists(dir / "Secured"))
            state.push_back("access of Secured " + FolderAccess(dir / "Secured"));
        for (const bench::PendingRename& p : bench::PendingRenames())
            if (_strnicmp(p.source.c_str(), dir.Path().c_str(), dir.Path().size()) == 0)
                state.push_back("pending " + p.source + " -> " + p.target);
        return state;
    }

    // An earlier state, then every kind of change recorded and made: the
    // transaction is left open.
    void MakeEveryKindOfChange() { MakeEveryKindOfChange(run); }
    void MakeEveryKindOfChange(CInstallContext& changing)
    {
        RecordEveryKindOfChange(changing);
        MakeTheRecordedChanges();
    }

    // The earlier state, and every kind of change recorded (on disk), none
    // made yet.
    void RecordEveryKindOfChange() { RecordEveryKindOfChange(run); }
    void RecordEveryKindOfChange(CInstallContext& run)
    {
        bench::WriteFile(dir / "replaced.dll", "old library");
        SetFileAttributesA((dir / "replaced.dll").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        bench::WriteFile(dir / "removed.txt", "removed");
        bench::WriteFile(dir / "log.txt", "line 1\r\n");
        bench::RegSetDword(HKEY_CURRENT_USER, kTestKey, "Number", 7);
        bench::RegSetString(HKEY_CURRENT_USER, kTestKey, "Text", "earlier");
        bench::MakeDirs(dir / "Secured");
        securedBefore = FolderAccess(dir / "Secured");
        before = State();

        ASSERT_TRUE(BeginInstallTransaction(run)) << run.FailedItem();
        const std::string folder = dir / "New Folder", file = dir / "New Folder\\new.dat";
        RecordNewFolder(run, folder.c_str());
        RecordNewFile(run, file.c_str());
        RecordReplacedFile(run, (dir / "replaced.dll").c_str(), (dir / "replaced.dll.new").c_str(),
                           (dir / "replaced.dll.old").c_str(), 11, &kNewLibraryTime);
        RecordRemovedFile(run, (dir / "removed.txt").c_str(), (dir / "removed.txt.old").c_str());
        RecordAppendedFile(run, (dir / "log.txt").c_str());
        RecordRegistryValue(run, HKEY_CURRENT_USER, kTestKey, "Number");
        RecordRegistryValue(run, HKEY_CURRENT_USER, kTestKey, "Text");
        RecordRegistryValue(run, HKEY_CURRENT_USER, (std::string(kTestKey) + "\\Sub").c_str(), "New");
        RecordRestartOperation(run, (dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str());
        ASSERT_TRUE(RecordsToDisk(run));
        // A folder's access list is recorded and changed in one call.
        ASSERT_TRUE(SetFolderSecurity(run, (dir / "Secured").c_str(), kRunsSecurity)) << run.FailedItem();
        runsAccess = FolderAccess(dir / "Secured");
        ASSERT_NE(runsAccess, securedBefore);
    }

    // The changes that the records describe.
    void MakeTheRecordedChanges()
    {
        const std::string folder = dir / "New Folder", file = dir / "New Folder\\new.dat";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        bench::WriteFile(file, "new");
        bench::WriteFile(dir / "replaced.dll.new", "new library");
        SetWriteTime(dir / "replaced.dll.new", kNewLibraryTime);
        ASSERT_TRUE(MoveFileA((dir / "replaced.dll").c_str(), (dir / "replaced.dll.old").c_str()));
        ASSERT_TRUE(MoveFileA((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str()));
        ASSERT_TRUE(MoveFileA((dir / "removed.txt").c_str(), (dir / "removed.txt.old").c_str()));
        bench::WriteFile(dir / "log.txt", "line 1\r\nline 2\r\n");
        bench::RegSetDword(HKEY_CURRENT_USER, kTestKey, "Number", 8);
        bench::RegSetString(HKEY_CURRENT_USER, kTestKey, "Text", "later");
        bench::RegSetString(HKEY_CURRENT_USER, std::string(kTestKey) + "\\Sub", "New", "value");
        bench::WriteFile(dir / "staged.new", "staged");
        ScheduleRenameAtRestart((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str());
        // (Once more, when an undo has set it back since.)
        SetFolderAccess(dir / "Secured", kRunsSecurity);
        ASSERT_NE(State(), before);
    }

    // The access list that the run gives a folder, and the test's own
    // reading and writing of a folder's access list (its DACL, as text).
    static constexpr char kRunsSecurity[] = "D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)";
    static std::string FolderAccess(const std::string& path)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                  nullptr, &sd) != ERROR_SUCCESS)
            return "(unreadable)";
        char* text = nullptr;
        EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                         &text, nullptr));
        const std::string access = text ? text : "";
        LocalFree(text);
        LocalFree(sd);
        return access;
    }
    static void SetFolderAccess(const std::string& path, const char* pszSecurity)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(pszSecurity, SDDL_REVISION_1, &sd, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        EXPECT_EQ(SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS))
            << path;
        LocalFree(sd);
    }

    // A journal as a run whose process died leaves it, begun the given
    // number of minutes ago.
    std::string PutJournal(const std::string& name, const std::string& records, int minutesAgo = 1) const
    {
        bench::MakeDirs(Journals());
        const std::string path = bench::Join(Journals(), name);
        bench::WriteFile(path, "PTVJOURNAL\t1\n" + records);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t = {{now.dwLowDateTime, now.dwHighDateTime}};
        t.QuadPart -= static_cast<ULONGLONG>(minutesAgo) * 60 * 10000000;
        FILETIME created = {t.LowPart, t.HighPart};
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        SetFileTime(h, &created, nullptr, nullptr);
        CloseHandle(h);
        return path;
    }

    // The restart operations on the test's files, on both roads, each road
    // in its order.
    std::vector<std::string> PendingOnTheTestFolder() const
    {
        std::vector<std::string> list;
        for (const bench::PendingRename& p : bench::PendingRenames())
            if (_strnicmp(p.source.c_str(), dir.Path().c_str(), dir.Path().size()) == 0)
                list.push_back(p.source +
                               (p.target.empty() ? " deleted" : (p.replaceExisting ? " onto! " : " onto ") + p.target));
        for (const auto& line : bench::WininitRenames())
            if (_strnicmp(line.second.c_str(), dir.Path().c_str(), dir.Path().size()) == 0)
                list.push_back("WININIT.INI " + line.first + "=" + line.second);
        return list;
    }

    // The user this process runs as, as a text.
    static std::string UserSid()
    {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        BYTE buffer[256];
        DWORD size = 0;
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
        CloseHandle(token);
        char* text = nullptr;
        std::string sid;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
            sid = text;
        LocalFree(text);
        return sid;
    }

    // The size and last-write time that the run gave the new file it put
    // in place of replaced.dll.
    static constexpr FILETIME kNewLibraryTime = {0x2a5b8000, 0x01d9c3e1};

    static void SetWriteTime(const std::string& path, const FILETIME& time)
    {
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &time)) << path;
        CloseHandle(h);
    }

    // The fields that an "R" record gives the file that its run put under
    // the name: a tab, its size, a tab, its last-write time.
    static std::string Stamp(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
        const unsigned long long time =
            (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime;
        return "\t" + std::to_string(data.nFileSizeLow) + "\t" + std::to_string(time);
    }

    // A file's identity as the journal's "I" record writes it.
    static std::string Identity(const std::string& path)
    {
        HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info = {};
        EXPECT_TRUE(GetFileInformationByHandle(h, &info)) << path;
        CloseHandle(h);
        char text[64];
        snprintf(text, sizeof text, "%lx\t%lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                 static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
        return text;
    }

    // Restart operations and the shell folder values are prefix-wide.
    bench::ScopedPrefixLock lock;
    // No installation of the product is registered unless a test says so.
    bench::ScopedRegKeyRemoved vendorKey{HKEY_LOCAL_MACHINE, kVendorKey};
    bench::ScopedRegKeyRemoved appPath{HKEY_LOCAL_MACHINE, kAppPathKey};
    bench::ScopedTempDir appData{"app data "};
    bench::ScopedTempDir dir{"journal test "};
    std::vector<std::unique_ptr<bench::ScopedRegValue>> overrides;
    std::vector<std::string> before;
    // The access list of the folder "Secured" before the run, and as the
    // run left it.
    std::string securedBefore, runsAccess;
};

TEST_F(TransactionTest, UndoPutsEveryKindOfChangeBack)
{
    MakeEveryKindOfChange();
    DeleteFileA((dir / "staged.new").c_str());
    EXPECT_TRUE(UndoInstallTransaction(run)) << run.UndoOutcome().FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(before, State()), std::vector<std::string>{});
    EXPECT_FALSE(bench::Exists(Journals())) << "the journal and its folder go";
    EXPECT_FALSE(IsInstallTransactionActive(run));
}

TEST_F(TransactionTest, CommitRemovesTheKeptFilesAndTheJournal)
{
    MakeEveryKindOfChange();
    CancelAtRestart((dir / "replaced.dll.new").c_str(), (dir / "replaced.dll").c_str());
    DeleteFileA((dir / "staged.new").c_str());
    CommitInstallTransaction(run);
    EXPECT_EQ(bench::ListDir(dir.Path()),
              (std::vector<std::string>{"log.txt", "New Folder", "replaced.dll", "Secured"}));
    EXPECT_EQ(bench::ReadFile(dir / "replaced.dll"), "new library");
    EXPECT_EQ(FolderAccess(dir / "Secured"), runsAccess);
    EXPECT_EQ(bench::RegReadDword(HKEY_CURRENT_USER, kTestKey, "Number"), 8u);
    EXPECT_EQ(bench::ListDir(Journals()), std::vector<std::string>{}) << "the folder stays with the installation";
}

// The journals' folder stays while the product is installed, with the
// security it was made with (administrators and the system alone, nothing
// inherited); an undo or a finished dead run that leaves no installation of
// the product removes it when it is empty.
TEST_F(TransactionTest, JournalFolderStaysWhileTheProductIsInstalled)
{
    CUndoOutcome recovered;
    enum End { kCommit, kUndo, kDeadRun };
    struct Case {
        const char* what;
        End end;
        bool installed;   // an installation of the product is registered afterwards
        bool stays;
    } cases[] = {
        {"committed", kCommit, false, true},
        {"a first installation undone", kUndo, false, false},
        {"an upgrade undone", kUndo, true, true},
        {"a dead first installation finished", kDeadRun, false, false},
        {"a dead upgrade finished", kDeadRun, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<bench::ScopedRegValue> installed;
        if (c.installed)
            installed = std::make_unique<bench::ScopedRegValue>(HKEY_LOCAL_MACHINE, kVendorKey, kPathValue,
                                                                dir / "Pictavo 6");
        if (c.end == kDeadRun) {
            PutJournal("1-0.jnl", "F\t" + (dir / "new.dll") + "\n");
            bench::WriteFile(dir / "new.dll", "the dead run's");
            EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        } else {
            ASSERT_TRUE(BeginInstallTransaction(run)) << run.FailedItem();
            RecordNewFile(run, (dir / "new.dll").c_str());
            ASSERT_TRUE(RecordsToDisk(run));
            bench::WriteFile(dir / "new.dll", "the run's");
            if (c.end == kCommit)
                EXPECT_TRUE(CommitInstallTransaction(run));
            else
                EXPECT_TRUE(UndoInstallTransaction(run)) << run.UndoOutcome().FailedItem();
        }
        EXPECT_EQ(bench::Exists(dir / "new.dll"), c.end == kCommit);
        ASSERT_EQ(bench::Exists(Journals()), c.stays);
        if (c.stays) {
            EXPECT_EQ(bench::ListDir(Journals()), std::vector<std::string>{}) << "no journal is left in it";
            if (c.end != kDeadRun) {
                // As the run made it: nobody but administrators, the
                // system and this user may write in it. (Wine gives a
                // new folder its default security, the user's and the
                // system's, whatever the call asks for.)
                PSECURITY_DESCRIPTOR sd = nullptr;
                PACL dacl = nullptr;
                ASSERT_EQ(GetNamedSecurityInfoA(Journals().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                nullptr, nullptr, &dacl, nullptr, &sd),
                          static_cast<DWORD>(ERROR_SUCCESS));
                ASSERT_TRUE(dacl);
                const std::string self = UserSid();
                for (DWORD i = 0; i < dacl->AceCount; ++i) {
                    ACCESS_ALLOWED_ACE* ace = nullptr;
                    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
                    char* text = nullptr;
                    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<PSID>(&ace->SidStart), &text));
                    const std::string trustee = text;
                    LocalFree(text);
                    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
                        EXPECT_TRUE(trustee == "S-1-5-18" || trustee == "S-1-5-32-544" || trustee == self) << trustee;
                    }
                }
                LocalFree(sd);
            }
        }
        // The next run finds the folder kept as its own.
        ASSERT_TRUE(BeginInstallTransaction(run)) << run.FailedItem();
        EXPECT_FALSE(bench::Exists(Journals() + ".foreign"));
        EXPECT_TRUE(UndoInstallTransaction(run));
        DeleteFileA((dir / "new.dll").c_str());
        RemoveDirectoryA(Journals().c_str());
    }
}

TEST_F(TransactionTest, JournalThatADeadRunLeftIsFinishedAtTheNextStart)
{
    CUndoOutcome recovered;
    // A journal on disk that no process holds: its run has ended without
    // a commit (undone) or after one (committed to the end).
    struct Case {
        const char* what;
        bool committed;
    } cases[] = {{"killed before its commit", false}, {"killed during its commit", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::WriteFile(dir / "app.exe", "old");
        bench::MakeDirs(Journals());
        bench::WriteFile(dir / "app.exe.new", "new");
        ASSERT_TRUE(MoveFileA((dir / "app.exe").c_str(), (dir / "app.exe.old").c_str()));
        ASSERT_TRUE(MoveFileA((dir / "app.exe.new").c_str(), (dir / "app.exe").c_str()));
        bench::WriteFile(dir / "added.dll", "added");
        std::string journal = "PTVJOURNAL\t1\nF\t" + (dir / "added.dll") + "\nR\t" + (dir / "app.exe") + "\t" +
                              (dir / "app.exe.new") + "\t" + (dir / "app.exe.old") + Stamp(dir / "app.exe") + "\n";
        if (c.committed)
            journal += "C\n";
        bench::WriteFile(bench::Join(Journals(), "1234-0.jnl"), journal);

        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        if (c.committed) {
            EXPECT_EQ(bench::ListDir(dir.Path()), (std::vector<std::string>{"added.dll", "app.exe"}));
            EXPECT_EQ(bench::ReadFile(dir / "app.exe"), "new");
        } else {
            EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"app.exe"});
            EXPECT_EQ(bench::ReadFile(dir / "app.exe"), "old");
        }
        EXPECT_FALSE(bench::Exists(Journals()));
        for (const std::string& name : bench::ListDir(dir.Path()))
            DeleteFileA((dir / name).c_str());
    }
}

TEST_F(TransactionTest, JournalOfThisProcesssOwnRunIsLeftAlone)
{
    CUndoOutcome recovered;
    bench::WriteFile(dir / "mine.txt", "being installed");
    ASSERT_TRUE(BeginInstallTransaction(run));
    RecordNewFile(run, (dir / "mine.txt").c_str());
    ASSERT_TRUE(RecordsToDisk(run));
    EXPECT_EQ(FinishInterruptedInstallations(recovered, 0, &run), Recovery::kComplete);
    EXPECT_TRUE(bench::IsFile(dir / "mine.txt")) << "a run that holds its journal is going on";
    EXPECT_EQ(bench::ListDir(Journals()).size(), 1u);
    CommitInstallTransaction(run);
    EXPECT_TRUE(bench::IsFile(dir / "mine.txt"));
}

// Each run's transaction is its own: a run whose context went with its
// transaction open (as if its process had died there) leaves its journal
// for the next start, and a later run in a new context neither sees its
// records nor ends its journal; the next start undoes the abandoned run
// alone.
TEST_F(TransactionTest, RunAbandonedWithItsTransactionOpenIsLeftToTheNextStart)
{
    CUndoOutcome recovered;
    {
        CInstallContext abandoned;
        ASSERT_TRUE(BeginInstallTransaction(abandoned)) << abandoned.FailedItem();
        RecordNewFile(abandoned, (dir / "abandoned.txt").c_str());
        ASSERT_TRUE(RecordsToDisk(abandoned));
        bench::WriteFile(dir / "abandoned.txt", "of the run that was abandoned");
    }
    ASSERT_TRUE(BeginInstallTransaction(run)) << run.FailedItem();
    RecordNewFile(run, (dir / "next.txt").c_str());
    ASSERT_TRUE(RecordsToDisk(run));
    bench::WriteFile(dir / "next.txt", "of the next run");
    EXPECT_EQ(bench::ListDir(Journals()).size(), 2u) << "each run has a journal of its own";
    ASSERT_TRUE(CommitInstallTransaction(run));
    EXPECT_EQ(bench::ListDir(Journals()).size(), 1u) << "the abandoned run's journal is left";

    EXPECT_EQ(FinishInterruptedInstallations(recovered, 0), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_FALSE(bench::Exists(dir / "abandoned.txt")) << "the abandoned run is undone";
    EXPECT_EQ(bench::ReadFile(dir / "next.txt"), "of the next run") << "the committed run is not";
    EXPECT_TRUE(!bench::Exists(Journals()) || bench::ListDir(Journals()).empty()) << "no journal is left";
}

TEST_F(TransactionTest, JournalFolderThatIsNotOursIsNeitherReadNorUsedButRenamedAside)
{
    CUndoOutcome recovered;
    // Someone made the folder first (writable by everyone), or put a link
    // in its place (to a folder that passes every check by its name), each
    // with a journal that would have an administrator's process delete a
    // file.
    bench::WriteFile(dir / "victim.txt", "someone's");
    const std::string planted = "PTVJOURNAL\t1\nF\t" + (dir / "victim.txt") + "\n";
    const std::string aside = Journals() + ".foreign";
    struct Case {
        const char* what;
        bool link;
    } cases[] = {{"a folder that others may write", false}, {"a link to a folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<bench::FolderLink> link;
        bench::ScopedTempDir target{"link target "};
        if (c.link) {
            // The target has the security of the setup's own folder.
            PSECURITY_DESCRIPTOR sd = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
                "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1, &sd, nullptr));
            SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
            const std::string protectedTarget = target / "protected";
            ASSERT_TRUE(CreateDirectoryA(protectedTarget.c_str(), &sa));
            LocalFree(sd);
            bench::WriteFile(bench::Join(protectedTarget, "planted.jnl"), planted);
            link = std::make_unique<bench::FolderLink>(Journals(), protectedTarget);
        } else {
            bench::MakeDirs(Journals());
            bench::WriteFile(bench::Join(Journals(), "planted.jnl"), planted);
            PSECURITY_DESCRIPTOR sd = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                             &sd, nullptr));
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
            ASSERT_EQ(SetNamedSecurityInfoA(&Journals()[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, dacl, nullptr),
                      static_cast<DWORD>(ERROR_SUCCESS));
            LocalFree(sd);
        }

        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete);
        EXPECT_EQ(bench::ReadFile(dir / "victim.txt"), "someone's");
        // A run renames it aside and makes its own; it refuses, naming the
        // folder, only when the rename fails (Wine cannot rename a Unix
        // link through the Windows calls).
        CInstallContext caseRun;
        if (!BeginInstallTransaction(caseRun)) {
            EXPECT_TRUE(c.link) << caseRun.FailedItem() << ": " << caseRun.FailedError();
            EXPECT_EQ(_stricmp(caseRun.FailedItem(), Journals().c_str()), 0) << caseRun.FailedItem();
            EXPECT_TRUE(GetFileAttributesA(Journals().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
            EXPECT_EQ(bench::ReadFile(dir / "victim.txt"), "someone's");
            continue;
        }
        EXPECT_TRUE(bench::Exists(aside));
        EXPECT_FALSE(GetFileAttributesA(Journals().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(bench::ListDir(Journals()).size(), 1u) << "the run's journal alone";
        EXPECT_TRUE(UndoInstallTransaction(caseRun));
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete);
        EXPECT_EQ(bench::ReadFile(dir / "victim.txt"), "someone's");

        if (link) {
            // The link goes back to its place for its removal.
            RemoveDirectoryA(Journals().c_str());
            ASSERT_TRUE(MoveFileA(aside.c_str(), Journals().c_str()));
            link.reset();
        } else {
            bench::RemoveTree(aside);
        }
        ASSERT_FALSE(bench::Exists(aside));
    }
}

TEST_F(TransactionTest, CommitRecordThatCannotBeWrittenLeavesTheRunToItsUndo)
{
    // The journals on a drive that is full when the commit record comes.
    bench::ScopedSmallDrive drive(128);
    SKIP_WITHOUT_SMALL_DRIVE(drive);
    overrides.clear();
    for (const char* key : {kShellFoldersKey, kUserShellFoldersKey})
        overrides.push_back(std::make_unique<bench::ScopedRegValue>(HKEY_LOCAL_MACHINE, key, kCommonAppDataValue,
                                                                    drive / "AppData"));
    bench::MakeDirs(drive / "AppData");
    const std::string journals = drive / ("AppData\\" + std::string(kJournalFolderName));
    bench::WriteFile(dir / "kept.txt", "earlier");
    before = State();

    ASSERT_TRUE(BeginInstallTransaction(run)) << run.FailedItem();
    RecordReplacedFile(run, (dir / "kept.txt").c_str(), (dir / "kept.txt.new").c_str(), (dir / "kept.txt.old").c_str(),
                       5, &kNewLibraryTime);
    RecordNewFile(run, (dir / "new.txt").c_str());
    ASSERT_TRUE(RecordsToDisk(run));
    // The journal is made to fill its last block of the drive exactly, with
    // harmless records of files that are not the run's; then the drive is
    // filled, so that the two bytes of the commit find no room.
    const std::string journal = bench::Join(journals, bench::ListDir(journals).at(0));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExA(journal.c_str(), GetFileExInfoStandard, &data));
    size_t missing = 4096 - data.nFileSizeLow % 4096;
    if (missing < 16)
        missing += 4096;
    while (missing) {
        // "f", a tab, the path, a line end.
        size_t take = missing > 200 && missing - 200 >= 16 ? 200 : missing;
        RecordNotNew(run, (dir / std::string(take - 3 - dir.Path().size() - 1, 'p')).c_str());
        missing -= take;
    }
    ASSERT_TRUE(RecordsToDisk(run));
    ASSERT_TRUE(GetFileAttributesExA(journal.c_str(), GetFileExInfoStandard, &data));
    ASSERT_EQ(data.nFileSizeLow % 4096, 0u);
    {
        HANDLE filler = CreateFileA((drive / "filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(filler, INVALID_HANDLE_VALUE);
        std::string block(4096, 'x');
        DWORD written = 0;
        while (WriteFile(filler, block.data(), 4096, &written, nullptr) && written == 4096) {
        }
        while (WriteFile(filler, "x", 1, &written, nullptr) && written == 1) {
        }
        CloseHandle(filler);
    }
    bench::WriteFile(dir / "kept.txt.new", "later");
    SetWriteTime(dir / "kept.txt.new", kNewLibraryTime);
    ASSERT_TRUE(MoveFileA((dir / "kept.txt").c_str(), (dir / "kept.txt.old").c_str()));
    ASSERT_TRUE(MoveFileA((dir / "kept.txt.new").c_str(), (dir / "kept.txt").c_str()));
    bench::WriteFile(dir / "new.txt", "new");

    EXPECT_FALSE(CommitInstallTransaction(run));
    EXPECT_EQ(run.FailedError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(IsInstallTransactionActive(run)) << "not committed: the caller undoes the run";
    const std::string text = bench::ReadFile(journal).value_or("");
    EXPECT_EQ(text.find("\nC"), std::string::npos) << "no commit record in the journal";
    EXPECT_TRUE(bench::IsFile(dir / "kept.txt.old")) << "the kept file stays until the undo";

    EXPECT_TRUE(UndoInstallTransaction(run)) << run.UndoOutcome().FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(before, State()), std::vector<std::string>{});
    EXPECT_FALSE(bench::Exists(journal));
}

TEST_F(TransactionTest, JournalHeldByAnotherProgramIsWaitedForNeverPassedOver)
{
    CUndoOutcome recovered;
    // A virus scanner or a backup tool has the journal of a dead run open.
    bench::WriteFile(dir / "added.dll", "the dead run's");
    const std::string journal = PutJournal("1-0.jnl", "F\t" + (dir / "added.dll") + "\n");
    {
        enginetest::HeldOpen holder(journal);
        EXPECT_EQ(FinishInterruptedInstallations(recovered, 300), Recovery::kJournalUnread);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), journal.c_str()), 0) << recovered.FailedItem();
        EXPECT_EQ(recovered.FailedError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(bench::IsFile(dir / "added.dll"));
        EXPECT_TRUE(bench::IsFile(journal)) << "kept for the next start, not passed over as if its run went on";
    }
    // Let go while the next start waits for it: then it is undone.
    enginetest::HeldOpen holder(journal);
    std::thread letGo([&holder] {
        Sleep(200);
        holder.Release();
    });
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    letGo.join();
    EXPECT_FALSE(bench::Exists(dir / "added.dll"));
    EXPECT_FALSE(bench::Exists(Journals()));
}

TEST_F(TransactionTest, JournalsAreUndoneNewestFirst)
{
    CUndoOutcome recovered;
    // Two runs replaced app.exe, one after the other, and both died (the
    // first one's journal was held when the second started, as earlier
    // setups allowed). The second run kept the first run's file.
    bench::WriteFile(dir / "app.exe.old1", "as before both runs");
    bench::WriteFile(dir / "app.exe.old2", "of the first run");
    bench::WriteFile(dir / "app.exe", "of the second run");
    const std::string app = dir / "app.exe";
    // The older journal has the name that a folder listing gives first.
    PutJournal("a-older.jnl", "R\t" + app + "\t" + app + ".new1\t" + app + ".old1" + Stamp(app + ".old2") + "\n", 10);
    PutJournal("b-newer.jnl", "R\t" + app + "\t" + app + ".new2\t" + app + ".old2" + Stamp(app) + "\n", 2);
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"app.exe"});
    EXPECT_EQ(bench::ReadFile(app), "as before both runs");
}

TEST_F(TransactionTest, UndoActsOnlyOnWhatItsRunLeft)
{
    CUndoOutcome recovered;
    const std::string link = dir / "Pictavo 6.lnk", kept = dir / "Pictavo 6.lnk.old";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;   // before the next start
        std::string records;
        std::vector<std::pair<std::string, std::string>> expected;   // after it
    } cases[] = {
        {"the run died after keeping the old shortcut aside; the user made a new one since",
         {{kept, "old shortcut"}, {link, "user's new shortcut"}},
         "X\t" + link + "\t" + kept + "\nF\t" + link + "\n",
         {{link, "user's new shortcut"}, {dir / "Pictavo 6 (2).lnk", "old shortcut"}}},
        {"the run died before it kept the user's file aside (or keeping it failed)",
         {{link, "user's own file"}},
         "X\t" + link + "\t" + kept + "\nF\t" + link + "\n",
         {{link, "user's own file"}}},
        {"the run made its shortcut and said so; it goes and the old one comes back",
         {{kept, "old shortcut"}, {link, "the run's shortcut"}},
         "X\t" + link + "\t" + kept + "\nF\t" + link + "\nI\t" + link + "\t{link}\n",
         {{link, "old shortcut"}}},
        {"the run made its shortcut and said so; the user has put a new one in its place since",
         {{kept, "old shortcut"}, {link, "user's new shortcut"}, {dir / "other.txt", "the run's, moved away"}},
         "X\t" + link + "\t" + kept + "\nF\t" + link + "\nI\t" + link + "\t{other}\n",
         {{link, "user's new shortcut"}, {dir / "Pictavo 6 (2).lnk", "old shortcut"},
          {dir / "other.txt", "the run's, moved away"}}},
        {"an upgrade died while it copied, its old shortcut kept aside; the user made a new one",
         {{kept, "old shortcut"}, {link, "user's new shortcut"}},
         "X\t" + link + "\t" + kept + "\nF\t" + (dir / "new.dll") + "\n",
         {{link, "user's new shortcut"}, {dir / "Pictavo 6 (2).lnk", "old shortcut"}}},
        {"the run made its shortcut over nothing; it goes",
         {{link, "the run's shortcut"}},
         "F\t" + link + "\n",
         {}},
        {"a group folder whose name no folder can have was never made",
         {{dir / "other.txt", "someone's"}},
         "D\t" + (dir / "Pic<>|\"*?tavo") + "\nD\t" + (dir / "missing\\below") + "\nF\t" +
             (dir / "Pic<>|\"*?tavo\\x.lnk") + "\n",
         {{dir / "other.txt", "someone's"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : c.files)
            bench::WriteFile(f.first, f.second);
        std::string records = c.records;
        for (const char* name : {"link", "other"}) {
            const std::string mark = std::string("{") + name + "}";
            if (records.find(mark) != std::string::npos)
                records.replace(records.find(mark), mark.size(), Identity(name == std::string("link") ? link : dir / "other.txt"));
        }
        PutJournal("1-0.jnl", records);
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        EXPECT_FALSE(bench::Exists(Journals()));
        std::vector<std::string> expected, found;
        for (const auto& f : c.expected)
            expected.push_back(f.first.substr(dir.Path().size() + 1) + ": " + f.second);
        for (const std::string& name : bench::ListDir(dir.Path()))
            found.push_back(name + ": " + bench::ReadFile(dir / name).value_or("?"));
        std::sort(expected.begin(), expected.end(),
                  [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
        EXPECT_EQ(found, expected);
        for (const std::string& name : bench::ListDir(dir.Path()))
            DeleteFileA((dir / name).c_str());
    }
}

// A replaced file's undo takes the file under the name away only when it is
// the run's: it has the size and last-write time that the record gives (the
// run writes its file whole before the file takes the name), or the
// identity that a later record gives. A file that the user saved under the
// name since the run died stays, and the earlier file goes back beside it
// under a free name, logged. An older setup's record has neither proof: a
// file under the name stays as well; where nothing bears the name, the
// earlier file comes back.
TEST_F(TransactionTest, ReplacedFileIsTakenBackOnlyWhenItIsTheRunsOwn)
{
    CUndoOutcome recovered;
    const std::string log = dir / "setup.log";
    const std::string ini = dir / "Pictavo6.ini", temp = ini + ".new", kept = ini + ".old";
    const std::string beside = dir / "Pictavo6 (2).ini", moved = dir / "moved.txt";
    enum Under { kRuns, kUsers, kNothing };
    enum Proof { kStamp, kIdentity, kNone };
    const struct Case {
        const char* what;
        Under under;
        Proof proof;
        bool earlierUnderTheName;   // else it goes beside what stays
    } cases[] = {
        {"the run's file, by its size and time", kRuns, kStamp, true},
        {"the user saved the file since (same size)", kUsers, kStamp, false},
        {"the run's file, by its identity", kRuns, kIdentity, true},
        {"the run's file moved away, the user's under the name", kUsers, kIdentity, false},
        {"an older setup's record, a file under the name", kRuns, kNone, false},
        {"an older setup's record, nothing under the name", kNothing, kNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::WriteFile(kept, "the earlier settings");
        bench::WriteFile(temp, "the run's, under its temporary name");
        std::string records = "R\t" + ini + "\t" + temp + "\t" + kept;
        std::string proofOfTheRun;
        if (c.under != kNothing) {
            // The run's file has the time of the package's file.
            bench::WriteFile(ini, "settings: run");
            SetWriteTime(ini, kNewLibraryTime);
            if (c.proof == kStamp)
                records += Stamp(ini);
            else if (c.proof == kIdentity)
                proofOfTheRun = "I\t" + ini + "\t" + Identity(ini) + "\n";
        }
        records += "\n" + proofOfTheRun;
        if (c.under == kUsers) {
            if (c.proof == kIdentity) {
                ASSERT_TRUE(MoveFileA(ini.c_str(), moved.c_str()));
            }
            bench::WriteFile(ini, "settings: you");
        }
        const std::optional<std::string> under = bench::ReadFile(ini);
        PutJournal("1-0.jnl", records);
        ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        CloseDiagnosticsLog();
        EXPECT_FALSE(bench::Exists(Journals()));
        EXPECT_FALSE(bench::Exists(temp)) << "the temporary name is the run's own";
        EXPECT_FALSE(bench::Exists(kept));
        const std::string said = bench::ReadFile(log).value_or("");
        if (c.earlierUnderTheName) {
            EXPECT_EQ(bench::ReadFile(ini), "the earlier settings");
            EXPECT_FALSE(bench::Exists(beside));
        } else {
            EXPECT_EQ(bench::ReadFile(ini), under) << "what bears the name stays";
            EXPECT_EQ(bench::ReadFile(beside), "the earlier settings");
            EXPECT_NE(said.find("not removed, not known to be the file that the run put in place: " + ini),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find(beside), std::string::npos) << said;
        }
        for (const std::string& name : bench::ListDir(dir.Path()))
            DeleteFileA((dir / name).c_str());
    }
}

// Each undo has its outcome to itself: a run whose undo failed still names
// what it left after a later run's undo in the same process, that later
// undo names nothing of it, and neither does a recovery that completes
// after one that did not.
TEST_F(TransactionTest, EachUndoHasItsOwnOutcome)
{
    const std::string held = dir / "held.dll", other = dir / "other.dll";
    CInstallContext failing;
    ASSERT_TRUE(BeginInstallTransaction(failing)) << failing.FailedItem();
    RecordNewFile(failing, held.c_str());
    ASSERT_TRUE(RecordsToDisk(failing));
    bench::WriteFile(held, "the failing run's");
    {
        enginetest::HeldOpen inUse(held);
        EXPECT_FALSE(UndoInstallTransaction(failing));
    }
    EXPECT_EQ(_stricmp(failing.UndoOutcome().FailedItem(), held.c_str()), 0) << failing.UndoOutcome().FailedItem();

    CInstallContext later;
    ASSERT_TRUE(BeginInstallTransaction(later)) << later.FailedItem();
    RecordNewFile(later, other.c_str());
    ASSERT_TRUE(RecordsToDisk(later));
    bench::WriteFile(other, "the later run's");
    EXPECT_TRUE(UndoInstallTransaction(later)) << later.UndoOutcome().FailedItem();
    EXPECT_STREQ(later.UndoOutcome().FailedItem(), "");
    EXPECT_EQ(later.UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(bench::Exists(other));
    EXPECT_EQ(_stricmp(failing.UndoOutcome().FailedItem(), held.c_str()), 0)
        << "the failed undo's outcome is its own: " << failing.UndoOutcome().FailedItem();
    EXPECT_EQ(failing.UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    // The next start finishes what the failing run left: first while the
    // file is held still, then once it is free, with the same outcome.
    CUndoOutcome recovered;
    {
        enginetest::HeldOpen inUse(held);
        EXPECT_EQ(FinishInterruptedInstallations(recovered, 0), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), held.c_str()), 0) << recovered.FailedItem();
    }
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_STREQ(recovered.FailedItem(), "");
    EXPECT_EQ(recovered.FailedError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(recovered.OwnImageMovedTo(), nullptr);
    EXPECT_FALSE(bench::Exists(held));
}

TEST_F(TransactionTest, StepThatCannotBeUndoneYetStaysAloneForTheNextStart)
{
    CUndoOutcome recovered;
    const std::string log = dir / "setup.log";
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    bench::WriteFile(dir / "held.dll", "the dead run's, in use");
    bench::WriteFile(dir / "free.dll", "the dead run's");
    bench::WriteFile(dir / "kept.txt.old", "the user's, kept");
    const std::string journal =
        PutJournal("1-0.jnl", "F\t" + (dir / "free.dll") + "\nF\t" + (dir / "held.dll") + "\nX\t" +
                                  (dir / "kept.txt") + "\t" + (dir / "kept.txt.old") + "\n");
    {
        enginetest::HeldOpen inUse(dir / "held.dll");
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), (dir / "held.dll").c_str()), 0) << recovered.FailedItem();
        EXPECT_EQ(recovered.FailedError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_FALSE(bench::Exists(dir / "free.dll"));
    EXPECT_EQ(bench::ReadFile(dir / "kept.txt"), "the user's, kept");
    EXPECT_EQ(bench::ReadFile(journal), "PTVJOURNAL\t1\nF\t" + (dir / "held.dll") + "\n")
        << "only the step that failed is left";
    // What a later run made under a name that was undone already stays.
    bench::WriteFile(dir / "free.dll", "a later run's");
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_FALSE(bench::Exists(dir / "held.dll"));
    EXPECT_EQ(bench::ReadFile(dir / "free.dll"), "a later run's");
    EXPECT_FALSE(bench::Exists(Journals()));
    // Each start says what became of the journal.
    CloseDiagnosticsLog();
    const std::string said = bench::ReadFile(log).value_or("");
    EXPECT_NE(said.find("not undone completely"), std::string::npos) << said;
    EXPECT_NE(said.find("is undone: " + journal), std::string::npos) << said;
}

// A step that waits keeps what the journal knows of its file: a dead run's
// shortcut (the earlier one kept aside, the run's proven by its identity)
// that another program holds when the next start comes. Its removal and the
// earlier shortcut's return wait, the earlier one is not put beside the
// run's, and the identity stays with the steps; once free, the start after
// takes the run's shortcut away and puts the earlier one back under its
// name.
TEST_F(TransactionTest, StepThatWaitsKeepsWhatItKnowsOfItsFile)
{
    CUndoOutcome recovered;
    const std::string link = dir / "Pictavo 6.lnk", kept = link + ".old", staged = dir / "~ptv0.tmp";
    bench::WriteFile(kept, "earlier shortcut");
    bench::WriteFile(link, "the run's shortcut");
    const std::string records = "X\t" + link + "\t" + kept + "\nF\t" + staged + "\nF\t" + link + "\nI\t" + link +
                                "\t" + Identity(link) + "\n";
    const std::string journal = PutJournal("1-0.jnl", records);
    {
        enginetest::HeldOpen inUse(link);
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), link.c_str()), 0) << recovered.FailedItem();
    }
    EXPECT_EQ(bench::ReadFile(journal), "PTVJOURNAL\t1\nX\t" + link + "\t" + kept + "\nF\t" + link + "\nI\t" + link +
                                            "\t" + Identity(link) + "\n")
        << "the steps that wait, with the identity of their file";
    EXPECT_EQ(bench::ListDir(dir.Path()), (std::vector<std::string>{"Pictavo 6.lnk", "Pictavo 6.lnk.old"}))
        << "nothing put beside the run's shortcut";
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"Pictavo 6.lnk"});
    EXPECT_EQ(bench::ReadFile(link), "earlier shortcut");
    EXPECT_FALSE(bench::Exists(Journals()));
}

// A dead run whose files lie on a drive that has gone away since (a drive
// link whose folder is gone, as a removed disk or a lost network share):
// "not found" there is no proof that the run's files are gone, so its steps
// wait, the outcome and the log name the drive, and the journal stays;
// once the drive is back, the next start undoes them.
TEST_F(TransactionTest, StepsOnADriveThatIsNotThereWaitUntilItComesBack)
{
    CUndoOutcome recovered;
    bench::ScopedDriveLink drive;
    const std::string log = dir / "setup.log";
    const std::string folder = drive / "Pictavo 6", added = drive / "Pictavo 6\\added.dll",
                      app = drive / "Pictavo 6\\app.exe", removed = drive / "Pictavo 6\\removed.txt",
                      link = drive / "Pictavo 6\\Pictavo 6.lnk";
    bench::MakeDirs(folder);
    bench::WriteFile(app + ".old", "old");
    bench::WriteFile(app, "new");
    bench::WriteFile(removed + ".old", "removed");
    bench::WriteFile(added, "added");
    bench::WriteFile(link + ".old", "earlier shortcut");
    bench::WriteFile(link, "the run's shortcut");
    bench::WriteFile(dir / "here.dll", "the dead run's, on a drive that is there");
    // A shortcut of the run, the earlier one kept aside: whether the
    // earlier one was ever moved is not known while its drive is away.
    const std::string records = "D\t" + folder + "\nF\t" + added + "\nR\t" + app + "\t" + app + ".new\t" + app +
                                ".old" + Stamp(app) + "\nX\t" + removed + "\t" + removed + ".old\nX\t" + link +
                                "\t" + link + ".old\nF\t" + link + "\nI\t" + link + "\t" + Identity(link) + "\nF\t" +
                                (dir / "here.dll") + "\n";
    const std::string journal = PutJournal("1-0.jnl", records);
    drive.TakeAway();

    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kStepsLeft);
    CloseDiagnosticsLog();
    EXPECT_EQ(_strnicmp(recovered.FailedItem(), drive.Root().c_str(), drive.Root().size()), 0)
        << recovered.FailedItem();
    EXPECT_EQ(_stricmp(recovered.MissingFolder(), drive.Root().c_str()), 0) << recovered.MissingFolder();
    EXPECT_EQ(_stricmp(recovered.Journal(), journal.c_str()), 0) << recovered.Journal();
    const std::string said = bench::ReadFile(log).value_or("");
    EXPECT_NE(said.find("the drive or folder " + drive.Root() + " is not there"), std::string::npos) << said;
    EXPECT_FALSE(bench::Exists(dir / "here.dll")) << "what can be undone is undone";
    EXPECT_TRUE(bench::IsFile(journal)) << "the steps on the missing drive wait in the journal";

    drive.BringBack();
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ListDir(folder), (std::vector<std::string>{"app.exe", "Pictavo 6.lnk", "removed.txt"}));
    EXPECT_EQ(bench::ReadFile(app), "old");
    EXPECT_EQ(bench::ReadFile(link), "earlier shortcut");
    EXPECT_FALSE(bench::Exists(Journals()));
    bench::RemoveTree(folder);
}

// A dead run that had committed, whose kept files lie on a drive that has
// gone away since: its commit is finished (the installation is complete;
// what is left on that drive are the earlier files it kept aside), and the
// log names the kept files' folder that could not be emptied.
TEST_F(TransactionTest, CommitOfADeadRunTellsOfKeptFilesOnADriveThatIsNotThere)
{
    CUndoOutcome recovered;
    bench::ScopedDriveLink drive;
    const std::string log = dir / "setup.log", folder = drive / "Pictavo 6", app = drive / "Pictavo 6\\app.exe";
    bench::MakeDirs(folder);
    bench::WriteFile(app + ".old", "old");
    bench::WriteFile(app, "new");
    PutJournal("1-0.jnl", "R\t" + app + "\t" + app + ".new\t" + app + ".old\nC\n");
    drive.TakeAway();
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    CloseDiagnosticsLog();
    const std::string said = bench::ReadFile(log).value_or("");
    EXPECT_NE(said.find("FAILED: deleting the kept files of the commit (they stay): " + folder), std::string::npos)
        << said;
    EXPECT_NE(said.find("the drive or folder " + drive.Root() + " is not there"), std::string::npos) << said;
    EXPECT_FALSE(bench::Exists(Journals()));
    drive.BringBack();
    bench::RemoveTree(folder);
}

// A journal whose steps name what can never be a file or folder (a device
// name, which the full-path call turns into \\.\NUL, a name with a
// character that no name may have), as a run left it that accepted such a
// folder or group: nothing was made there, so those steps are finished,
// each logged, and the journal does not stop the next installations. A
// held file beside them still waits, alone.
TEST_F(TransactionTest, StepsThatCanNeverBeUndoneAreFinished)
{
    CUndoOutcome recovered;
    const std::string log = dir / "setup.log";
    bench::WriteFile(dir / "held.dll", "the dead run's, in use");
    bench::WriteFile(dir / "free.dll", "the dead run's");
    // The kinds of step and the names: a device as the full-path call
    // gives it, below it, in a folder (a group named CON and a shortcut in
    // it), with an extension, as a file appended to, and a name with "|".
    const struct {
        char kind;
        std::string path;
    } never[] = {
        {'D', "\\\\.\\NUL"},       {'F', "\\\\.\\NUL\\Samples\\a.dat"}, {'D', dir / "CON"},
        {'F', dir / "CON\\Pictavo 6.lnk"}, {'X', dir / "nul.txt"},           {'A', dir / "AUX"},
        {'D', dir / "Group|1"},
    };
    std::string records;
    for (const auto& step : never) {
        records += std::string(1, step.kind) + "\t" + step.path;
        records += step.kind == 'X' ? "\t" + step.path + ".old\n" : step.kind == 'A' ? "\t0\t0\n" : "\n";
    }
    records += "F\t" + (dir / "free.dll") + "\nF\t" + (dir / "held.dll") + "\n";
    const std::string journal = PutJournal("1-0.jnl", records);
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    {
        enginetest::HeldOpen inUse(dir / "held.dll");
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), (dir / "held.dll").c_str()), 0) << recovered.FailedItem();
    }
    EXPECT_EQ(bench::ReadFile(journal), "PTVJOURNAL\t1\nF\t" + (dir / "held.dll") + "\n")
        << "only the held file's step is left";
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    CloseDiagnosticsLog();
    EXPECT_FALSE(bench::Exists(Journals()));
    EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"setup.log"});
    const std::string said = bench::ReadFile(log).value_or("");
    for (const auto& step : never)
        EXPECT_NE(said.find("finished, nothing to undo: no file or folder can have the name " + step.path),
                  std::string::npos)
            << step.path << "\n" << said;
}

TEST_F(TransactionTest, DamagedRecordsArePassedOverAndTheOthersUndone)
{
    CUndoOutcome recovered;
    // Each journal holds one damaged record between two sound ones.
    const std::string key = std::string("HKCU\t") + kTestKey;
    const std::string damaged[] = {
        "V",
        "V\tHKCU",
        "V\t" + key,
        "V\t" + key + "\tName",
        "V\tHKXX\tSoftware\\X\tName\t-",
        "V\t" + key + "\tName\t1:abc",
        "V\t" + key + "\tName\t1:zz",
        "V\t" + key + "\tName\t:41",
        "R\t" + (dir / "a"),
        "X\t" + (dir / "a"),
        "A\t" + (dir / "a") + "\tmany",
        "K\tHKCU",
        "P",
        "F\t",
        "F\t" + std::string(400, 'x'),
        "F\t" + dir.Path() + "\\" + std::string(2 << 20, 'y'),
        "FF\t" + (dir / "a"),
        "\t\t\t",
        "",
        "Z\t" + (dir / "a") + "\tof a later kind",
    };
    // For every kind, the record one field short and those with a field
    // empty that its form does not allow: the paths name the untouchable
    // file, and an identity names the dead run's file whose removal it
    // would stop.
    std::vector<std::string> records(std::begin(damaged), std::end(damaged));
    for (const std::string& path : {dir / "a", dir / "first.dll"})
        for (const Variant& v : ShortAndEmptyRecords(path))
            if (!v.sound && (path == dir / "a" || v.record[0] == 'I'))
                records.push_back(v.record);
    for (const std::string& record : records) {
        SCOPED_TRACE(record.substr(0, 60));
        bench::WriteFile(dir / "first.dll", "the dead run's");
        bench::WriteFile(dir / "last.dll", "the dead run's");
        bench::WriteFile(dir / "a", "not to be touched");
        PutJournal("1-0.jnl", "F\t" + (dir / "first.dll") + "\n" + record + "\nF\t" + (dir / "last.dll") + "\n");
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"a"});
        EXPECT_FALSE(bench::Exists(Journals()));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_CURRENT_USER, kTestKey));
        EXPECT_EQ(PendingOnTheTestFolder(), std::vector<std::string>{}) << "nothing put on the restart list";
    }
    // A last line cut by a write that did not complete is not a record.
    bench::WriteFile(dir / "cut.dll", "someone's");
    bench::WriteFile(dir / "first.dll", "the dead run's");
    PutJournal("1-0.jnl", "F\t" + (dir / "first.dll") + "\nF\t" + (dir / "cut.dll"));
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(bench::ListDir(dir.Path()), (std::vector<std::string>{"a", "cut.dll"}));
}

TEST_F(TransactionTest, RecordsWithFieldsOfALaterVersionAreStillUndone)
{
    CUndoOutcome recovered;
    // A later setup appends fields to the records it writes, and is killed;
    // this reader takes the fields it knows.
    RecordEveryKindOfChange();
    const std::string journal = bench::Join(Journals(), bench::ListDir(Journals()).at(0));
    const std::string text = bench::ReadFile(journal).value_or("");
    std::string extended;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        extended += text.substr(start, end - start) + (start ? "\tlater field\t7" : "") + "\n";
    // Nothing was changed yet: the records of changes never made are
    // passed over.
    ASSERT_TRUE(UndoInstallTransaction(run)) << run.UndoOutcome().FailedItem();
    ASSERT_EQ(enginetest::SnapshotDifferences(before, State()), std::vector<std::string>{});

    MakeTheRecordedChanges();
    DeleteFileA((dir / "staged.new").c_str());
    bench::MakeDirs(Journals());
    bench::WriteFile(bench::Join(Journals(), "1-0.jnl"), extended);
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(before, State()), std::vector<std::string>{});
}

// A folder's access list that the run changed is set back only while the
// folder still has the one the run gave it: a file or a link in the
// folder's place stays as it is (logged), and so does a folder whose access
// list an administrator changed since; a folder that is gone is finished.
TEST_F(TransactionTest, FolderSecurityIsSetBackOnlyWhileItIsTheRunsOwn)
{
    const std::string folder = dir / "Secured", log = dir / "setup.log";
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    struct Case {
        const char* what;
        std::function<void()> since;
        bool setBack;
    } cases[] = {
        {"nothing changed since", [] {}, true},
        {"the folder is gone", [&] { ASSERT_TRUE(RemoveDirectoryA(folder.c_str())); }, false},
        {"a file has its name", [&] {
             ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
             bench::WriteFile(folder, "a file");
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::MakeDirs(folder);
        const std::string earlier = FolderAccess(folder);
        ASSERT_NE(earlier, kRunsSecurity);
        CInstallContext caseRun;
        ASSERT_TRUE(BeginInstallTransaction(caseRun)) << caseRun.FailedItem();
        ASSERT_TRUE(SetFolderSecurity(caseRun, folder.c_str(), kRunsSecurity)) << caseRun.FailedItem();
        const std::string runs = FolderAccess(folder);
        EXPECT_NE(runs, earlier);
        c.since();
        EXPECT_TRUE(UndoInstallTransaction(caseRun)) << caseRun.UndoOutcome().FailedItem();
        if (c.setBack) {
            EXPECT_EQ(FolderAccess(folder), earlier);
        }
        EXPECT_FALSE(bench::Exists(Journals()));
        DeleteFileA(folder.c_str());
        RemoveDirectoryA(folder.c_str());
    }
    // A dead run's record of a folder that has neither the access list
    // before the run nor the run's any more (an administrator changed it
    // since): it stays as it is.
    bench::MakeDirs(folder);
    const std::string now = FolderAccess(folder);
    ASSERT_NE(now, "D:P(A;OICI;FA;;;BA)");
    PutJournal("1-0.jnl", "!S\t" + folder + "\tD:P(A;OICI;FA;;;BA)\tD:P(A;OICI;FA;;;SY)\n");
    CUndoOutcome recovered;
    EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
    EXPECT_EQ(FolderAccess(folder), now);
    EXPECT_FALSE(bench::Exists(Journals()));
    CloseDiagnosticsLog();
    const std::string said = bench::ReadFile(log).value_or("");
    EXPECT_NE(said.find("no longer the one the run gave it: " + folder), std::string::npos) << said;
    EXPECT_NE(said.find("no folder has the name now: " + folder), std::string::npos) << said;
}

// Each step of the undo of every kind of change fails in turn (as a file
// held open makes it fail): the undo keeps that step for the next start,
// which finishes it, and the machine is as before.
TEST_F(TransactionTest, UndoThatFailsAtAnyStepIsFinishedByTheNextStart)
{
    CUndoOutcome recovered;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("undo step " + std::to_string(n));
        CInstallContext sweepRun;
        ASSERT_NO_FATAL_FAILURE(MakeEveryKindOfChange(sweepRun));
        DeleteFileA((dir / "staged.new").c_str());
        FailUndoStep(n, ERROR_SHARING_VIOLATION);
        const bool undone = UndoInstallTransaction(sweepRun);
        const int steps = UndoStepsSoFar();
        FailUndoStep(0, 0);
        if (steps < n) {
            EXPECT_TRUE(undone) << sweepRun.UndoOutcome().FailedItem();
            EXPECT_GE(n, 12) << "a step for each record that has an undo";
            break;
        }
        EXPECT_FALSE(undone);
        EXPECT_EQ(sweepRun.UndoOutcome().FailedError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        ASSERT_EQ(enginetest::SnapshotDifferences(before, State()), std::vector<std::string>{});
        EXPECT_FALSE(bench::Exists(Journals()));
        // The next round starts from the earlier state anew.
        for (const std::string& name : bench::ListDir(dir.Path()))
            ASSERT_TRUE(bench::RemoveTree(dir / name)) << name;
        bench::RegDeleteTree(HKEY_CURRENT_USER, kTestKey);
    }
}

// A folder's access list whose change fails (the change itself, or the
// write of its record before it) is as it was after the run's undo.
TEST_F(TransactionTest, FolderSecurityThatCannotBeSetLeavesTheFolderAsItWas)
{
    const std::string folder = dir / "Secured";
    bench::MakeDirs(folder);
    const std::string earlier = FolderAccess(folder);
    struct Case {
        const char* what;
        std::function<void()> arm;
        DWORD error;
    } cases[] = {
        {"the change fails", [] { FailInstallOperation(1, ERROR_ACCESS_DENIED); }, ERROR_ACCESS_DENIED},
        {"its record cannot be written", [] { FailJournalWrite(1, ERROR_DISK_FULL); }, ERROR_DISK_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstallContext caseRun;
        ASSERT_TRUE(BeginInstallTransaction(caseRun)) << caseRun.FailedItem();
        c.arm();
        EXPECT_FALSE(SetFolderSecurity(caseRun, folder.c_str(), kRunsSecurity));
        FailInstallOperation(0, 0);
        FailJournalWrite(0, 0);
        EXPECT_EQ(caseRun.FailedError(), c.error) << caseRun.FailedItem();
        EXPECT_TRUE(UndoInstallTransaction(caseRun)) << caseRun.UndoOutcome().FailedItem();
        EXPECT_EQ(FolderAccess(folder), earlier);
        EXPECT_FALSE(bench::Exists(Journals()));
    }
}

// A later setup's journal holds a record of a kind that this setup does not
// know: one marked as one that must be understood ("!" and a letter) stops
// the undo where it stands, says why, and stays with the records before it
// for the next start (which stops there again, and loses nothing); the
// records after it are undone. One not so marked is passed over, and the
// undo goes on past it. A committed journal's commit passes over it.
TEST_F(TransactionTest, RecordOfAKindThatMustBeUnderstoodStopsTheUndo)
{
    CUndoOutcome recovered;
    const std::string log = dir / "setup.log";
    ASSERT_TRUE(OpenDiagnosticsLog(log.c_str()));
    const std::string unknown = "!Z\t" + (dir / "a") + "\tof a later kind";
    auto put = [&](const std::string& middle, const std::string& end = std::string()) {
        bench::WriteFile(dir / "first.dll", "the dead run's");
        bench::WriteFile(dir / "last.dll", "the dead run's");
        bench::WriteFile(dir / "a", "not to be touched");
        return PutJournal("1-0.jnl", "F\t" + (dir / "first.dll") + "\n" + middle + "\nF\t" + (dir / "last.dll") +
                                         "\n" + end);
    };
    const std::string journal = put(unknown);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kStepsLeft);
        EXPECT_EQ(_stricmp(recovered.FailedItem(), (dir / "a").c_str()), 0) << recovered.FailedItem();
        EXPECT_EQ(recovered.FailedError(), static_cast<DWORD>(ERROR_UNSUPPORTED_TYPE));
        EXPECT_EQ(_stricmp(recovered.Journal(), journal.c_str()), 0) << recovered.Journal();
        EXPECT_EQ(bench::ListDir(dir.Path()), (std::vector<std::string>{"a", "first.dll", "setup.log"}));
        EXPECT_EQ(bench::ReadFile(journal), "PTVJOURNAL\t1\nF\t" + (dir / "first.dll") + "\n" + unknown + "\n")
            << "the record and those before it stay";
    }
    CloseDiagnosticsLog();
    const std::string said = bench::ReadFile(log).value_or("");
    EXPECT_NE(said.find("must not be passed over"), std::string::npos) << said;
    DeleteFileA(journal.c_str());

    struct Case {
        const char* what;
        std::string middle, end;
        std::vector<std::string> left;
    } cases[] = {
        {"a kind that may be passed over", "Z\t" + (dir / "a") + "\tof a later kind", "", {"a"}},
        {"a committed journal", unknown, "C\n", {"a", "first.dll", "last.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.middle, c.end);
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        std::vector<std::string> left = bench::ListDir(dir.Path());
        left.erase(std::remove(left.begin(), left.end(), "setup.log"), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_FALSE(bench::Exists(Journals()));
        for (const std::string& name : bench::ListDir(dir.Path()))
            DeleteFileA((dir / name).c_str());
    }
}

// A run that was killed after it took other programs' restart operations
// off the list (their records on disk, then the lists written back): the
// next start puts them back in their order, each on its road, a replacing
// rename with its mark. A run killed after the records but before the
// lists were written finds them there still: none is added twice; nor does
// one killed while it wrote the records, the last one cut.
TEST_F(TransactionTest, RestartOperationsThatADeadRunTookArePutBackOnce)
{
    CUndoOutcome recovered;
    const std::string a = dir / "a.dll", b = dir / "a.dll.new", c = dir / "c.txt";
    for (const std::string& path : {a, b, c})
        bench::WriteFile(path, "pending");
    auto pending = [this] { return PendingOnTheTestFolder(); };
    ASSERT_EQ(pending(), std::vector<std::string>{});
    const std::string records = "T\t" + a + "\t\t0\nT\t" + b + "\t" + a + "\t2\nT\t" + c + "\t\t1\n";
    const std::vector<std::string> expected = {a + " deleted", b + " onto! " + a, "WININIT.INI NUL=" + c};
    // Killed while it wrote the records: the last one is cut (a damaged
    // record, passed over), and the lists were not written yet.
    const std::string torn = records.substr(0, records.size() - 8);
    const struct {
        const char* when;
        const std::string& records;
    } cases[] = {{"after the lists were written", records},
                 {"before the lists were written", records},
                 {"while its records were written", torn}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        PutJournal("1-0.jnl", k.records);
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        EXPECT_EQ(pending(), expected);
        EXPECT_FALSE(bench::Exists(Journals()));
    }
    bench::RestartPrefix();
    EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"a.dll"});
    EXPECT_EQ(bench::ReadFile(a), "pending");
}

// Restart operations that a dead run took and that cannot be put back yet
// (the restart list denied, WININIT.INI held open by another program): the
// undo says so, and every record of the run stays in the journal; once
// free, the next start puts them back, each once and in its order.
TEST_F(TransactionTest, RestartOperationsThatCannotBePutBackStayForTheNextStart)
{
    CUndoOutcome recovered;
    const std::string a = dir / "a.dll", b = dir / "a.dll.new", c = dir / "c.txt", added = dir / "added.dll";
    for (const std::string& path : {a, b, c})
        bench::WriteFile(path, "pending");
    const std::string wininit = bench::WininitPath();
    const std::string wininitBak = wininit.substr(0, wininit.size() - 3) + "BAK";
    const std::optional<std::string> wininitBefore = bench::ReadFile(wininit), bakBefore = bench::ReadFile(wininitBak);
    auto pending = [this] { return PendingOnTheTestFolder(); };
    const std::string taken = "T\t" + a + "\t\t0\nT\t" + b + "\t" + a + "\t2\nT\t" + c + "\t\t1\n";
    const std::vector<std::string> expected = {a + " deleted", b + " onto! " + a, "WININIT.INI NUL=" + c};
    struct Case {
        const char* what;
        bool denied;   // the system's list denied too
        const std::string* failed;
    } cases[] = {{"neither road takes them", true, &a}, {"WININIT.INI alone is held", false, &c}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(pending(), std::vector<std::string>{});
        bench::WriteFile(added, "the dead run's");
        const std::string journal = PutJournal("1-0.jnl", "F\t" + added + "\n" + taken);
        {
            std::optional<bench::ScopedDenyDelayedOps> deny;
            if (k.denied)
                deny.emplace();
            if (!bench::Exists(wininit))
                bench::WriteFile(wininit, "[rename]\r\n");
            enginetest::HeldOpen held(wininit);
            EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kStepsLeft);
            EXPECT_EQ(_stricmp(recovered.FailedItem(), k.failed->c_str()), 0) << recovered.FailedItem();
        }
        EXPECT_FALSE(bench::Exists(added)) << "the rest is undone";
        EXPECT_EQ(bench::ReadFile(journal), "PTVJOURNAL\t1\n" + taken) << "every record of the taken run stays";
        EXPECT_EQ(FinishInterruptedInstallations(recovered), Recovery::kComplete) << recovered.FailedItem();
        EXPECT_EQ(pending(), expected);
        EXPECT_FALSE(bench::Exists(Journals()));
        // The restart carries them out; WININIT.INI as it was for the next
        // case.
        bench::RestartPrefix();
        EXPECT_EQ(bench::ListDir(dir.Path()), std::vector<std::string>{"a.dll"});
        EXPECT_EQ(bench::ReadFile(a), "pending");
        for (const auto& [path, text] : {std::pair{wininit, wininitBefore}, std::pair{wininitBak, bakBefore}}) {
            if (text)
                bench::WriteFile(path, *text);
            else
                DeleteFileA(path.c_str());
        }
        for (const std::string& path : {a, b, c})
            bench::WriteFile(path, "pending");
    }
}

// An upgrade holds each kept file open from its rename aside to the
// commit, which deletes it through that handle, as many at once as the cap
// allows; beyond it a kept file is closed at once and deleted by name. The
// set: files that change (one of them read-only, whose kept copy refuses a
// deletion through its handle and goes by name), one that holds the new
// bytes already (left as it is, nothing kept) and a new one.
class HeldKeptFilesTest : public TransactionTest {
protected:
    static constexpr int kChanged = 6;
    void TearDown() override
    {
        SetHeldKeptFilesLimit(kMaxHeldKeptFiles);
        for (const std::string& folder : {dir.Path(), source.Path()})
            for (const std::string& name : bench::ListDir(folder))
                SetFileAttributesA(bench::Join(folder, name).c_str(), FILE_ATTRIBUTE_NORMAL);
        TransactionTest::TearDown();
    }

    // The installed files as the upgrade finds them, and its package.
    void MakeInstallationAndPackage()
    {
        for (const std::string& folder : {dir.Path(), source.Path()})
            for (const std::string& name : bench::ListDir(folder)) {
                SetFileAttributesA(bench::Join(folder, name).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(bench::Join(folder, name).c_str());
            }
        for (int i = 0; i < kChanged; ++i) {
            const std::string name = "file" + std::to_string(i) + ".dat";
            bench::WriteFile(dir / name, "installed " + std::to_string(i));
            enginetest::SetWriteTime(dir / name, 100 + i);
            bench::WriteFile(source / name, "new content of " + std::to_string(i));
            enginetest::SetWriteTime(source / name, i);
        }
        SetFileAttributesA((dir / "file2.dat").c_str(), FILE_ATTRIBUTE_READONLY);
        for (const std::string& folder : {dir.Path(), source.Path()}) {
            bench::WriteFile(bench::Join(folder, "same.dat"), "the same bytes");
            enginetest::SetWriteTime(bench::Join(folder, "same.dat"), 40);
        }
        bench::WriteFile(source / "added.dat", "a new file");
        enginetest::SetWriteTime(source / "added.dat", 50);
    }

    bench::ScopedTempDir source{"held kept source "};
};

TEST_F(HeldKeptFilesTest, UpgradeLeavesTheSameFilesWithTheKeptFilesHeldOrNot)
{
    struct Case {
        int limit;             // kept files held at once
        bool workersCommit;    // the commit deletes on the copy workers
    };
    const Case cases[] = {{kMaxHeldKeptFiles, true}, {kMaxHeldKeptFiles, false}, {3, true}, {0, true}};
    std::vector<std::string> placedFirst, committedFirst;
    for (const Case& c : cases) {
        SCOPED_TRACE("held at most " + std::to_string(c.limit) + (c.workersCommit ? ", workers" : ", one thread"));
        MakeInstallationAndPackage();
        SetHeldKeptFilesLimit(c.limit);
        CInstallContext upgrade;
        ASSERT_TRUE(BeginInstallTransaction(upgrade)) << upgrade.FailedItem();
        CCopyPool workers(3, &upgrade);
        EXPECT_EQ(InstallFileSet(upgrade, "*.dat", dir.Path().c_str(), source.Path().c_str(), &workers), kChanged + 2);
        EXPECT_FALSE(upgrade.Failed()) << upgrade.FailedItem();
        // Each changed file's kept copy is open until the commit, up to
        // the cap.
        EXPECT_EQ(HeldKeptFilesRoom(upgrade), std::max(0, c.limit - kChanged));
        const std::vector<std::string> placed = SnapshotTree(dir.Path());
        EXPECT_TRUE(CommitInstallTransaction(upgrade, c.workersCommit ? &workers : nullptr));
        const std::vector<std::string> committed = SnapshotTree(dir.Path());
        EXPECT_EQ(bench::ListDir(dir.Path()).size(), static_cast<size_t>(kChanged + 2)) << "no kept file stays";
        EXPECT_EQ(bench::ReadFile(dir / "file2.dat"), "new content of 2");
        if (placedFirst.empty()) {
            placedFirst = placed;
            committedFirst = committed;
            continue;
        }
        EXPECT_EQ(placed, placedFirst) << "the files after the set, the kept ones among them";
        EXPECT_EQ(committed, committedFirst) << "the files after the commit";
    }
}

TEST_F(HeldKeptFilesTest, KeptFilesHeldOpenDoNotStopTheUndo)
{
    for (int limit : {kMaxHeldKeptFiles, 3}) {
        SCOPED_TRACE("held at most " + std::to_string(limit));
        MakeInstallationAndPackage();
        SetHeldKeptFilesLimit(limit);
        const std::vector<std::string> installed = SnapshotTree(dir.Path());
        // The source that the search of the package finds last cannot be
        // read: the set fails after the files before it are in place.
        std::string last;
        WIN32_FIND_DATAA d;
        HANDLE search = FindFirstFileA((source / "*.dat").c_str(), &d);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        do
            last = d.cFileName;
        while (FindNextFileA(search, &d));
        FindClose(search);
        CInstallContext upgrade;
        ASSERT_TRUE(BeginInstallTransaction(upgrade)) << upgrade.FailedItem();
        {
            enginetest::HeldOpen unreadable(source / last);
            CCopyPool workers(3, &upgrade);
            InstallFileSet(upgrade, "*.dat", dir.Path().c_str(), source.Path().c_str(), &workers);
        }
        ASSERT_TRUE(upgrade.Failed());
        EXPECT_LT(HeldKeptFilesRoom(upgrade), limit) << "kept files were held when the run failed";
        EXPECT_TRUE(UndoInstallTransaction(upgrade)) << upgrade.UndoOutcome().FailedItem();
        EXPECT_EQ(enginetest::SnapshotDifferences(installed, SnapshotTree(dir.Path())), std::vector<std::string>{});
    }
}

// Every kind's record one field short of what it needs is damaged, and so
// is each with a field empty that may not be (a path, a root, a key, data,
// a number, an identity); a path or nothing and a value name may be
// empty. The whole record, with or without its optional fields, is taken.
TEST(JournalReaderTest, RecordsOneFieldShortOrWithAnEmptyFieldAreDamaged)
{
    std::vector<Variant> variants = ShortAndEmptyRecords("C:\\p\\a.dll");
    for (const RecordForm& form : kRecordForms) {
        std::string whole = form.code, needed = form.code;
        for (int n = 0; form.fields[n]; ++n) {
            whole += "\t" + SoundValue(form.fields[n], "C:\\p\\a.dll");
            if (n < form.required)
                needed += "\t" + SoundValue(form.fields[n], "C:\\p\\a.dll");
        }
        variants.push_back({whole, true});
        variants.push_back({needed, true});
    }
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.record);
        ASSERT_EQ(RecordIsSound(v.record), v.sound) << "the test's own reading";
        const std::string text = "PTVJOURNAL\t1\n" + v.record + "\n";
        CJournalText journal;
        ASSERT_EQ(journal.Parse(text.data(), static_cast<DWORD>(text.size())), CJournalText::kRead);
        ASSERT_EQ(journal.Count(), 2);
        EXPECT_EQ(journal.Kind(1) != nullptr, v.sound);
        EXPECT_EQ(journal.Damaged(), v.sound ? 0 : 1);
        if (v.sound) {
            EXPECT_EQ(journal.Kind(1)->code, v.record.substr(0, v.record.find('\t')));
        }
    }
}

// The kinds' table, as the reader has it, row by row against the test's
// own forms: every kind has its row, in the order of its name, with a code
// of its form (a letter, or "!" and a letter) that no other kind has,
// fields of the reader's field kinds within what a record can hold, and a
// kept file's field a path.
TEST(JournalReaderTest, EveryKindHasItsRowInTheTable)
{
    const int count = static_cast<int>(JournalKind::Count);
    ASSERT_EQ(static_cast<size_t>(count), std::size(kRecordForms)) << "a kind that the test does not know";
    for (int i = 0; i < count; ++i) {
        const JournalRecordKind& kind = kJournalRecordKinds[i];
        SCOPED_TRACE(kind.code);
        EXPECT_EQ(static_cast<int>(kind.kind), i);
        EXPECT_EQ(&JournalFormat(kind.kind), &kind);
        const std::string code = kind.code;
        const std::string letter = kind.MustBeUnderstood() ? code.substr(1) : code;
        EXPECT_TRUE(letter.size() == 1 && isalpha(static_cast<unsigned char>(letter[0]))) << code;
        EXPECT_EQ(FindJournalRecordKind(kind.code), &kind) << "a code that another kind has";
        const RecordForm* form = FormOf(code);
        ASSERT_NE(form, nullptr) << "the test's forms lack the kind";
        EXPECT_STREQ(kind.fields, form->fields);
        EXPECT_EQ(kind.required, form->required);
        const int fields = static_cast<int>(strlen(kind.fields));
        EXPECT_LT(fields, CJournalText::kMaxFields);
        EXPECT_LE(kind.required, fields);
        for (const char* f = kind.fields; *f; ++f)
            EXPECT_TRUE(FieldIsSound(*f, SoundValue(*f, "C:\\p"))) << "not a field kind of the reader: " << *f;
        EXPECT_TRUE(kind.keptField == 0 || (kind.keptField <= kind.required && kind.fields[kind.keptField - 1] == 'p'));
    }
}

// A record's code decides what a reader that does not know its kind does:
// a letter is passed over, "!" and a letter must be understood (the undo
// stops there), and anything else is damaged.
TEST(JournalReaderTest, UnknownKindIsPassedOverUnlessItMustBeUnderstood)
{
    struct Case {
        const char* code;
        bool damaged, notUnderstood;
    } cases[] = {
        {"Z", false, false}, {"!Z", false, true}, {"!", true, false},  {"!ZZ", true, false},
        {"ZZ", true, false}, {"!z", false, true}, {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string text = std::string("PTVJOURNAL\t1\n") + c.code + "\tC:\\p\\a\nD\tC:\\p\n";
        CJournalText journal;
        ASSERT_EQ(journal.Parse(text.data(), static_cast<DWORD>(text.size())), CJournalText::kRead);
        ASSERT_EQ(journal.Count(), 3);
        EXPECT_EQ(journal.Kind(1), nullptr);
        EXPECT_EQ(journal.Damaged(), c.damaged ? 1 : 0);
        EXPECT_EQ(journal.Unknown(), c.damaged ? 0 : 1);
        EXPECT_EQ(journal.NotUnderstood(1), c.notUnderstood);
        EXPECT_FALSE(journal.NotUnderstood(2));
        EXPECT_TRUE(journal.Is(2, JournalKind::NewFolder));
    }
}

TEST(JournalReaderTest, RandomAndMutatedJournalsAreReadSafely)
{
    // A sound journal of every kind, then random bytes and mutations of it
    // (cuts, flipped bytes, lost and doubled tabs and line ends): the
    // reader takes a record exactly when the test's own reading of the
    // forms says it is sound, and passes over every other.
    const std::string sound =
        "PTVJOURNAL\t1\nD\tC:\\p\\Folder\nF\tC:\\p\\Folder\\a.dll\nI\tC:\\p\\Folder\\a.dll\t1a2b3c4d\t300000000fa3\n"
        "f\tC:\\p\\b.dll\nR\tC:\\p\\c.dll\tC:\\p\\c.dll.new\tC:\\p\\c.dll.old\t2048\t133123456780000000\n"
        "R\tC:\\p\\s.ini\tC:\\p\\s.ini.new\tC:\\p\\s.ini.old\nX\tC:\\p\\d.lnk\tC:\\p\\d.lnk.old\n"
        "A\tC:\\p\\log.txt\t120\t131234567890\nK\tHKLM\tSoftware\\Quorvane\n"
        "V\tHKLM\tSoftware\\Quorvane\tPath\t1:433a5c7000\nV\tHKCU\tSoftware\\X\t\t-\n"
        "P\tC:\\p\\e.new\tC:\\p\\e.dll\nP\tC:\\p\\e.dll\t\nT\tC:\\q\\g.dll\t\t0\n"
        "T\tC:\\q\\g.new\tC:\\q\\g.dll\t2\nM\tC:\\m\\Group\nN\tC:\\p\\Old\tC:\\p\n"
        "!S\tC:\\p\tD:(A;OICIID;FA;;;BA)\tD:P(A;OICI;FA;;;SY)\nC\n";
    CJournalText reference;
    ASSERT_EQ(reference.Parse(sound.data(), static_cast<DWORD>(sound.size())), CJournalText::kRead);
    ASSERT_EQ(reference.Damaged(), 0);
    ASSERT_EQ(reference.Count(), 20);
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffff; };
    // How often each kind was taken and passed over.
    std::map<std::string, int> taken, passedOver;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (round % 10 == 0) {
            text.resize(next() % 300);
            for (char& c : text)
                c = static_cast<char>(next() % 4 ? "\t\nDFIRXAKVPTMNCfp-:0ax\\!S"[next() % 25] : next());
            if (next() % 2)
                text = "PTVJOURNAL\t1\n" + text;
        } else {
            text = sound;
            for (int n = next() % 4 + 1; n > 0; --n) {
                size_t at = next() % text.size();
                switch (next() % 5) {
                case 0: text.resize(at); break;
                case 1: text[at] = static_cast<char>(next()); break;
                case 2: text.erase(at, 1); break;
                case 3: text.insert(at, 1, "\t\n"[next() % 2]); break;
                default: text.insert(at, text.substr(at, next() % 40)); break;
                }
                if (text.empty())
                    text = "P";
            }
        }
        CJournalText journal;
        if (journal.Parse(text.data(), static_cast<DWORD>(text.size())) != CJournalText::kRead)
            continue;
        // The whole lines, as the test reads them.
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        ASSERT_EQ(static_cast<size_t>(journal.Count()), lines.size());
        for (int i = 1; i < journal.Count(); ++i) {
            const bool soundRecord = RecordIsSound(lines[i]);
            ASSERT_EQ(journal.Kind(i) != nullptr, soundRecord) << "line " << i << " of\n" << text;
            // (A zero byte ends the line's text where it stands.)
            const std::string code = lines[i].substr(0, std::min(lines[i].find('\t'), lines[i].find('\0')));
            if (soundRecord) {
                ASSERT_EQ(journal.Kind(i)->code, code);
                ++taken[code];
            } else if (FormOf(code)) {
                ++passedOver[code];
            }
        }
    }
    for (const RecordForm& form : kRecordForms) {
        EXPECT_GT(taken[form.code], 0) << form.code;
        if (form.required > 0) {
            EXPECT_GT(passedOver[form.code], 0) << form.code;
        }
    }
}

}  // namespace
