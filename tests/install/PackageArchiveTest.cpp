// The package as the setup's source: the folder plus the release package's
// archive (install/PackageArchive.h). Archives are written as package.py
// writes them (zlib's raw deflate, exact times in the NTFS extra field),
// appended to a copy of this test program (install/TestPackage.h), so that
// each case has the streams, the damage and the files it needs.
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bench/Files.h"
#include "common/InstallNames.h"
#include "common/SetupState.h"
#include "install/CopyPool.h"
#include "install/EngineTest.h"
#include "install/FileReplace.h"
#include "install/FileSet.h"
#include "install/PackageArchive.h"
#include "install/TestPackage.h"
#include "install/Transaction.h"

using enginetest::SnapshotTree;

namespace {

using namespace testpackage;

bool Collect(void* pContext, const char* pData, DWORD cb)
{
    static_cast<std::string*>(pContext)->append(pData, cb);
    return true;
}

// Text that deflate shrinks, with matches near and far.
std::string Text(size_t size, unsigned seed)
{
    static const char* const words[] = {"picture", "album", "export", "the", "of", "colour", "frame", "\r\n",
                                        "Pictavo", "slide", "print", "and", "to", "<p>", "</p>", "lens"};
    std::string s;
    while (s.size() < size) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 16];
        s += ' ';
    }
    s.resize(size);
    return s;
}

std::string Random(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return s;
}

// A random block repeated: matches 20 KB back, across the window's slides.
std::string Repeated(size_t size)
{
    const std::string block = Random(20000, 7);
    std::string s;
    while (s.size() < size)
        s += block;
    s.resize(size);
    return s;
}

class ArchiveTest : public ::testing::Test {
protected:
    bench::ScopedTempDir dir{"archive"};
};

// Every kind of block zlib writes (stored, fixed and dynamic codes, the
// strategies that favour literals or runs) reads back byte for byte, in a
// buffer of either size the copies use, and the CRC-32 is zlib's.
TEST_F(ArchiveTest, ReadsEveryKindOfDeflateStreamAsWritten)
{
    struct Data {
        const char* what;
        std::string bytes;
    };
    const Data data[] = {{"nothing", ""},
                         {"one byte", "x"},
                         {"text", Text(300000, 1)},
                         {"random bytes", Random(1500000, 2)},
                         {"a block repeated over 2.5 MB", Repeated(2500000)}};
    struct Mode {
        const char* what;
        int level, strategy;
    };
    const Mode modes[] = {{"level 0, stored blocks", 0, Z_DEFAULT_STRATEGY},
                          {"level 1", 1, Z_DEFAULT_STRATEGY},
                          {"level 9", 9, Z_DEFAULT_STRATEGY},
                          {"filtered", 9, Z_FILTERED},
                          {"Huffman codes only", 9, Z_HUFFMAN_ONLY},
                          {"runs", 9, Z_RLE},
                          {"fixed codes", 9, Z_FIXED},
                          {"stored in the archive", -1, 0}};
    std::vector<ZipFile> files;
    for (const Data& d : data)
        for (const Mode& m : modes)
            files.push_back({std::string(d.what) + "/" + m.what, d.bytes, m.level, m.strategy});
    CPackageArchive archive;
    OpenPackage(archive, dir / "package.exe", files);
    ASSERT_EQ(archive.Count(), static_cast<int>(files.size()));
    std::vector<char> buffer(kCopyBufferSize);
    for (int i = 0; i < archive.Count(); ++i) {
        SCOPED_TRACE(files[static_cast<size_t>(i)].name);
        const PackageEntry& e = archive.Entry(i);
        EXPECT_EQ(Crc32(0, files[static_cast<size_t>(i)].data.data(), files[static_cast<size_t>(i)].data.size()),
                  e.crc);
        for (DWORD size : {kCopyBufferSize, kCopyBufferSize / 2}) {
            std::string read;
            bool stopped = true;
            EXPECT_TRUE(archive.Read(e, buffer.data(), size, Collect, &read, &stopped));
            EXPECT_FALSE(stopped);
            EXPECT_TRUE(read == files[static_cast<size_t>(i)].data) << read.size() << " bytes read";
        }
    }
}

// A damaged file is a failed read with ERROR_CRC, wherever the damage is:
// a changed byte of a deflated or stored file, a CRC that does not match,
// a stream cut short.
TEST_F(ArchiveTest, DamagedFileIsAFailedReadWithACrcError)
{
    const std::string text = Text(200000, 3);
    const size_t packed = Deflate(text, 9, Z_DEFAULT_STRATEGY).size();
    std::vector<Damage> damages;
    for (size_t at = 0; at < packed; at += packed / 23)
        damages.push_back({"deflated", static_cast<long>(at)});
    damages.push_back({"deflated", static_cast<long>(packed - 1)});
    damages.push_back({"stored", 100000});
    damages.push_back({"deflated", -1, true});
    damages.push_back({"stored", -1, true});
    damages.push_back({"deflated", -1, false, static_cast<long>(packed / 2)});
    damages.push_back({"deflated", -1, false, 3});
    std::vector<char> buffer(kCopyBufferSize);
    for (size_t k = 0; k < damages.size(); ++k) {
        const Damage& d = damages[k];
        SCOPED_TRACE(d.name + " flipped at " + std::to_string(d.flipAt) + " crc " + std::to_string(d.badCrc) +
                     " cut to " + std::to_string(d.cutTo));
        CPackageArchive archive;
        OpenPackage(archive, dir / ("package" + std::to_string(k) + ".exe"),
                    {{"deflated", text}, {"stored", text, -1}}, d);
        const PackageEntry* e = archive.Find(d.name.c_str());
        ASSERT_NE(e, nullptr);
        std::string read;
        bool stopped = true;
        SetLastError(0);
        EXPECT_FALSE(archive.Read(*e, buffer.data(), kCopyBufferSize, Collect, &read, &stopped));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
        EXPECT_FALSE(stopped);
    }
}

// Names that would leave the folder, and archives whose records do not
// check out (also the ZIP64 ones), are refused whole.
TEST_F(ArchiveTest, ArchiveThatDoesNotCheckOutIsRefused)
{
    const std::vector<std::vector<ZipFile>> bad = {
        {{"../outside.txt", "x"}}, {{"C:/rooted.txt", "x"}}, {{"a//b.txt", "x"}}, {{"./here.txt", "x"}},
        {{"Data/../../up.txt", "x"}}};
    for (size_t k = 0; k < bad.size(); ++k) {
        SCOPED_TRACE(bad[k][0].name);
        const std::string path = dir / ("bad" + std::to_string(k) + ".exe");
        bench::WriteFile(path, PackageBytes(bad[k]));
        CPackageArchive archive;
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_CORRUPT), archive.Open(Wide(path).c_str()));
    }
    const std::string good = PackageBytes({{"Data/a.txt", "x"}});
    const std::vector<ZipFile> two = {{"Data/a.txt", "x"}, {"b.txt", "y"}};
    const std::string zip64 = PackageBytes(two, {}, Form::Zip64);
    // The ZIP64 end record and its locator lie before the end record.
    const size_t locator = zip64.size() - 22 - 20, record = locator - 56;
    std::string otherPlace = zip64, tooMany = zip64, noRecord = zip64;
    otherPlace.at(locator + 8) ^= 1;
    tooMany.at(record + 28) = tooMany.at(record + 36) = 1;   // 2^32 more entries, in both counts
    noRecord.at(record) ^= 1;
    struct Cut {
        const char* what;
        std::string bytes;
    };
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const Cut cuts[] = {{"cut off halfway", good.substr(0, good.size() / 2)},
                        {"the program alone", bench::ReadFile(self).value()},
                        {"its end record cut short", good.substr(0, good.size() - 4)},
                        {"a ZIP64 locator that names another place", otherPlace},
                        {"more entries than the directory holds", tooMany},
                        {"no ZIP64 end record where its locator points", noRecord},
                        {"an offset missing from the entry's ZIP64 field",
                         PackageBytes(two, {"b.txt", -1, false, -1, true}, Form::Zip64)}};
    {
        const std::string path = dir / "zip64.exe";
        bench::WriteFile(path, zip64);
        CPackageArchive archive;
        ASSERT_EQ(0u, archive.Open(Wide(path).c_str())) << "the ZIP64 package before its damage";
    }
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "cut.exe";
        bench::WriteFile(path, c.bytes);
        CPackageArchive archive;
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_CORRUPT), archive.Open(Wide(path).c_str()));
    }
}

// The ZIP64 forms (every size and offset in the entries' ZIP64 fields, the
// ZIP64 end record) give the same files as the plain one.
TEST_F(ArchiveTest, Zip64FormReadsAsThePlainOne)
{
    const std::vector<ZipFile> files = {{"Data/", ""},
                                        {"Data/text.txt", Text(300000, 8), 9, Z_DEFAULT_STRATEGY, 1},
                                        {"Data/photo.jpg", Random(200000, 9), -1, 0, 2},
                                        {"empty.txt", "", -1, 0, 3},
                                        {"top.txt", "top", 9, Z_DEFAULT_STRATEGY, 4}};
    CPackageArchive plain, zip64;
    OpenPackage(plain, dir / "plain.exe", files);
    OpenPackage(zip64, dir / "zip64.exe", files, {}, Form::Zip64);
    ASSERT_EQ(zip64.Count(), static_cast<int>(files.size()));
    ASSERT_EQ(plain.Count(), zip64.Count());
    std::vector<char> buffer(kCopyBufferSize);
    for (int i = 0; i < zip64.Count(); ++i) {
        const PackageEntry& a = plain.Entry(i);
        const PackageEntry& b = zip64.Entry(i);
        SCOPED_TRACE(b.name);
        EXPECT_STREQ(a.name, b.name);
        EXPECT_EQ(a.folder, b.folder);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.packed, b.packed);
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(0, CompareFileTime(&a.written, &b.written));
        if (b.folder)
            continue;
        std::string read;
        bool stopped = true;
        EXPECT_TRUE(zip64.Read(b, buffer.data(), kCopyBufferSize, Collect, &read, &stopped));
        EXPECT_TRUE(read == files[static_cast<size_t>(i)].data) << read.size() << " bytes read";
    }
}

// From 65,535 entries on the archive counts them in its ZIP64 end record.
TEST_F(ArchiveTest, ArchiveOfMoreThan65535Files)
{
    const int count = 70000;
    auto name = [](int i, char separator) {
        return "D" + std::to_string(i / 1000) + separator + "f" + std::to_string(i) + ".txt";
    };
    std::vector<ZipFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back({name(i, '/'), std::to_string(i), -1});
    CPackageArchive archive;
    OpenPackage(archive, dir / "many.exe", files);
    ASSERT_EQ(count, archive.Count());
    std::vector<char> buffer(kCopyBufferSize);
    for (int i : {0, 65534, 65535, count - 1}) {
        const PackageEntry* e = archive.Find(name(i, '\\').c_str());
        ASSERT_NE(e, nullptr) << name(i, '\\');
        std::string read;
        bool stopped = true;
        EXPECT_TRUE(archive.Read(*e, buffer.data(), kCopyBufferSize, Collect, &read, &stopped));
        EXPECT_EQ(std::to_string(i), read);
    }
}

// FindFirstFile's rules for the archive's names (both sides in upper case,
// as they are compared).
TEST(PackagePattern, MatchesAsFindFirstFile)
{
    const struct {
        const wchar_t* pattern;
        const wchar_t* name;
        bool matches;
    } cases[] = {
        {L"*.*", L"README", true},         {L"*.*", L"A.TXT", true},        {L"*", L"A.B.C", true},
        {L"*.TXT", L"A.TXT", true},        {L"*.TXT", L"A.TXT.BAK", false}, {L"*.TXT", L"A.B.TXT", true},
        {L"S*.TXT", L"SAMPLE.TXT", true},  {L"S*.TXT", L"XSAMPLE.TXT", false},
        {L"A?C", L"ABC", true},            {L"A?C", L"AC", false},          {L"ABC?", L"ABC", true},
        {L"A?.TXT", L"A.TXT", true},       {L"A?.TXT", L"AB.TXT", true},    {L"A?.TXT", L"ABC.TXT", false},
        {L"*.", L"README", true},          {L"*.", L"A.TXT", false},        {L"README", L"README", true},
        {L"README", L"README.TXT", false}, {L"*.T*", L"A.B.TXT", true},     {L"*.DLL", L"DLL", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.matches, MatchesFilePattern(c.pattern, c.name))
            << "pattern " << testing::PrintToString(std::wstring(c.pattern)) << " name "
            << testing::PrintToString(std::wstring(c.name));
}

// Sets the archive as the source folder's for the length of a test.
class ScopedPackageArchive {
public:
    ScopedPackageArchive(const CPackageArchive& archive, const std::string& folder)
    {
        SetPackageArchive(&archive, folder.c_str());
    }
    ~ScopedPackageArchive() { SetPackageArchive(nullptr, nullptr); }
};

void SetTime(const std::string& path, const FILETIME& written)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
}

DWORD64 FileIndex(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return static_cast<DWORD64>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

// A package folder that has some files on disk (as the package's program
// unpacks its top folder) and the rest in the archive.
class ArchiveSourceTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        files = {{"Data/", ""},
                 {"Data/a.txt", "the archive's a", 9, Z_DEFAULT_STRATEGY, 1},
                 {"Data/B.TXT", Text(5000, 4), -1, 0, 2},
                 {"Data/c.bin", Text(1300000, 5), 9, Z_DEFAULT_STRATEGY, 3},
                 {"Data/empty.txt", "", -1, 0, 4},
                 {"Data/Deep/d.txt", "deep down", 9, Z_DEFAULT_STRATEGY, 5},
                 {"top.txt", "top", 9, Z_DEFAULT_STRATEGY, 6}};
        bench::MakeDirs(source / "Data");
        bench::WriteFile(source / "top.txt", "top");
        bench::WriteFile(source / "Data\\a.txt", "the folder's a");
        bench::WriteFile(source / "Data\\extra.txt", "only in the folder");
        enginetest::SetWriteTime(source / "Data\\a.txt", 7);
        enginetest::SetWriteTime(source / "Data\\extra.txt", 8);
        OpenPackage(archive, dir / "package.exe", files, damage);
        bench::MakeDirs(target / "Data");
    }

    // The archive's file as an installed one must be: its bytes and time.
    void ExpectFromArchive(const std::string& installed, size_t i)
    {
        SCOPED_TRACE(installed);
        EXPECT_TRUE(bench::ReadFile(installed) == files[i].data);
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        ASSERT_TRUE(GetFileAttributesExA(installed.c_str(), GetFileExInfoStandard, &data));
        const FILETIME written = TimeOf(files[i].seconds);
        EXPECT_EQ(0, CompareFileTime(&data.ftLastWriteTime, &written));
    }

    std::vector<ZipFile> files;
    Damage damage;
    CPackageArchive archive;
    bench::ScopedTempDir source{"package folder"};
    bench::ScopedTempDir target{"product"};
};

// A pattern finds the folder's files and the archive's that the folder
// does not have (letter case aside); a file of the folder hides the
// archive's of its name. On the copy workers the same.
TEST_F(ArchiveSourceTest, PatternFindsTheFoldersFilesAndTheArchivesOthers)
{
    ScopedPackageArchive use(archive, source.Path());
    for (int workers : {0, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        bench::ScopedTempDir product{"product"};
        bench::MakeDirs(product / "Data");
        int count = 0;
        CInstallContext run;
        if (workers) {
            CCopyPool pool(workers, &run);
            count = InstallFileSet(run, "data\\*.TXT", product.Path().c_str(), source.Path().c_str(), &pool);
        } else {
            count = InstallFileSet(run, "data\\*.TXT", product.Path().c_str(), source.Path().c_str(), nullptr);
        }
        EXPECT_FALSE(run.Failed()) << run.FailedItem();
        EXPECT_EQ(count, 4);
        EXPECT_EQ(enginetest::ListTree(product.Path()),
                  (std::vector<std::string>{"Data\\", "Data\\a.txt", "Data\\B.TXT", "Data\\empty.txt",
                                            "Data\\extra.txt"}));
        EXPECT_EQ(bench::ReadFile(product / "Data\\a.txt"), "the folder's a");
        EXPECT_EQ(bench::ReadFile(product / "Data\\extra.txt"), "only in the folder");
        ExpectFromArchive(product / "Data\\B.TXT", 2);
        ExpectFromArchive(product / "Data\\empty.txt", 4);
    }
}

// A file of a subfolder that only the archive has, named by a record of
// its own (and given another name), and every file of a folder that only
// the archive has.
TEST_F(ArchiveSourceTest, FileOfASubfolderOnlyTheArchiveHas)
{
    ScopedPackageArchive use(archive, source.Path());
    EXPECT_TRUE(InstallFile(enginetest::OwnRun(), "Data\\Deep\\D.TXT", source.Path().c_str(), target.Path().c_str(),
                            "d-renamed.txt"));
    ExpectFromArchive(target / "d-renamed.txt", 5);
    bench::MakeDirs(target / "Data\\Deep");
    EXPECT_EQ(1, InstallFileSet(enginetest::OwnRun(), "Data\\Deep\\*.*", target.Path().c_str(),
                                source.Path().c_str(), nullptr));
    ExpectFromArchive(target / "Data\\Deep\\d.txt", 5);
    CInstallContext run;
    EXPECT_FALSE(InstallFile(run, "Data\\Deep\\none.txt", source.Path().c_str(), target.Path().c_str(), nullptr));
    EXPECT_FALSE(run.Failed()) << "a file that is nowhere is nothing to do";
    // Without the archive, the folder alone.
    SetPackageArchive(nullptr, nullptr);
    EXPECT_EQ(0, InstallFileSet(enginetest::OwnRun(), "Data\\Deep\\*.*", target.Path().c_str(),
                                source.Path().c_str(), nullptr));
}

// An upgrade compares each target whose size, time and attributes are the
// archive file's with its content: an equal one stays as it is (the same
// file), one whose bytes differ gets the archive's.
TEST_F(ArchiveSourceTest, UpgradeComparesTargetsWithTheArchivesContent)
{
    ScopedPackageArchive use(archive, source.Path());
    ASSERT_EQ(5, InstallFileSet(enginetest::OwnRun(), "Data\\*", target.Path().c_str(), source.Path().c_str(),
                                nullptr));
    const std::vector<std::string> installed = SnapshotTree(target.Path());
    // The same size and time, other bytes (in the middle of the large
    // deflated file, and of the stored one).
    for (const char* name : {"Data\\c.bin", "Data\\B.TXT"}) {
        std::string bytes = bench::ReadFile(target / name).value();
        bytes[bytes.size() / 2] ^= 1;
        bench::WriteFile(target / name, bytes);
    }
    SetTime(target / "Data\\c.bin", TimeOf(3));
    SetTime(target / "Data\\B.TXT", TimeOf(2));
    const DWORD64 empty = FileIndex(target / "Data\\empty.txt"), a = FileIndex(target / "Data\\a.txt");
    const DWORD64 changed = FileIndex(target / "Data\\c.bin");
    CInstallContext run;
    ASSERT_EQ(5, InstallFileSet(run, "Data\\*", target.Path().c_str(), source.Path().c_str(), nullptr));
    EXPECT_FALSE(run.Failed()) << run.FailedItem();
    EXPECT_EQ(enginetest::SnapshotDifferences(installed, SnapshotTree(target.Path())), std::vector<std::string>{});
    EXPECT_EQ(empty, FileIndex(target / "Data\\empty.txt")) << "an equal file is left as it is";
    EXPECT_EQ(a, FileIndex(target / "Data\\a.txt")) << "an equal file is left as it is";
    EXPECT_NE(changed, FileIndex(target / "Data\\c.bin")) << "a changed file is replaced";
}

class DamagedArchiveSourceTest : public ArchiveSourceTest {
protected:
    void SetUp() override
    {
        damage = {"Data/c.bin", 4000};
        ArchiveSourceTest::SetUp();
    }
};

// A file of the archive that does not check out when the setup reads it
// (the download changed after the package's check): the set fails on its
// source with ERROR_CRC and leaves the earlier installation as it was.
TEST_F(DamagedArchiveSourceTest, CrcMismatchFailsTheSetAndChangesNothing)
{
    ScopedPackageArchive use(archive, source.Path());
    bench::WriteFile(target / "Data\\c.bin", "the earlier version");
    bench::WriteFile(target / "Data\\B.TXT", "the earlier B");
    const std::vector<std::string> before = SnapshotTree(target.Path());
    for (int workers : {0, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        CInstallContext run;
        CCopyPool pool(workers, &run);
        EXPECT_EQ(0, InstallFileSet(run, "Data\\*.*", target.Path().c_str(), source.Path().c_str(),
                                    workers ? &pool : nullptr));
        EXPECT_TRUE(run.Failed());
        EXPECT_EQ(run.FailedError(), static_cast<DWORD>(ERROR_CRC));
        EXPECT_EQ(_stricmp(run.FailedItem(), (source / "Data\\c.bin").c_str()), 0) << run.FailedItem();
        EXPECT_EQ(enginetest::SnapshotDifferences(before, SnapshotTree(target.Path())), std::vector<std::string>{});
    }
}

// The package's program names its archive in the environment; the setup
// takes it for the folder and out of the environment, so that no program
// it starts inherits it. An archive that cannot be opened is an error.
TEST_F(ArchiveTest, ArchiveNamedInTheEnvironmentIsTakenOnce)
{
    bench::WriteFile(dir / "package.exe", PackageBytes({{"Data/a.txt", "a"}}));
    bench::WriteFile(dir / "broken.exe", "not a package");
    struct Case {
        const char* what;
        std::string value;
        bool named;
        DWORD error;
    } cases[] = {{"a package", dir / "package.exe", true, 0},
                 {"a file that is no package", dir / "broken.exe", true, ERROR_FILE_CORRUPT},
                 {"no file", dir / "none.exe", true, ERROR_FILE_NOT_FOUND},
                 {"nothing named", "", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnvironmentVariableA(kArchiveEnvVar, c.value.empty() ? nullptr : c.value.c_str());
        DWORD error = 12345;
        EXPECT_EQ(c.named, OpenPackageArchiveFromEnvironment(dir.Path().c_str(), &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(0u, GetEnvironmentVariableA(kArchiveEnvVar, nullptr, 0)) << "taken out of the environment";
        EXPECT_EQ(c.named && !c.error, PackageArchiveOf(dir.Path().c_str()) != nullptr);
        SetPackageArchive(nullptr, nullptr);
    }
}

}  // namespace
