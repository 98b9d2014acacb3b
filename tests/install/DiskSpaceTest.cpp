// The room that an installation needs (install/DiskSpace.h): the payload
// counted as the run executes the manifest (patterns, records for 64-bit
// Windows, "File Copy ind: " records, records that copy nothing, a target
// named twice), from a loose package and from a release package's archive,
// rounded to allocation units of 512 bytes, 4 KB and 64 KB; an upgrade's
// unchanged, changed and new files on a real small drive; a file over 4 GB
// and drives with more than 4 TB free. (The figures as the page shows
// them: tests/wizard/SpaceWordsTest.cpp.)
//
// Wine gives every volume an allocation unit of 4 KB (measured), and no
// test machine has a drive with more than 4 TB free: those sizes come from
// the count's seam over the free-space calls; everything else is real.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "install/DiskSpace.h"
#include "install/EngineTest.h"
#include "install/PackageArchive.h"
#include "install/TestPackage.h"

using enginetest::PutFile;
using enginetest::ScopedAssign;

namespace {

const ULONGLONG KB = 1024, GB = KB * KB * KB, TB = GB * KB;

// A volume that no test machine has, as the seam's calls report it.
DWORD s_nFakeUnit = 0;
ULONGLONG s_nFakeFree = 0;

BOOL WINAPI FakeFreeSpaceEx(LPCSTR, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free)
{
    available->QuadPart = s_nFakeFree;
    free->QuadPart = s_nFakeFree;
    total->QuadPart = s_nFakeFree + GB;
    return TRUE;
}

BOOL WINAPI FakeFreeSpace(LPCSTR, LPDWORD sectorsPerUnit, LPDWORD bytesPerSector, LPDWORD freeUnits, LPDWORD units)
{
    *bytesPerSector = 512;
    *sectorsPerUnit = s_nFakeUnit / 512;
    *freeUnits = *units = 0x10000;
    return TRUE;
}

// Every volume reports this allocation unit and free space for the length
// of a scope.
class ScopedFakeVolumes {
public:
    ScopedFakeVolumes(DWORD unit, ULONGLONG free)
    {
        s_nFakeUnit = unit;
        s_nFakeFree = free;
        g_pfnGetDiskFreeSpaceEx = FakeFreeSpaceEx;
        g_pfnGetDiskFreeSpace = FakeFreeSpace;
    }
    ~ScopedFakeVolumes()
    {
        g_pfnGetDiskFreeSpaceEx = GetDiskFreeSpaceExA;
        g_pfnGetDiskFreeSpace = GetDiskFreeSpaceA;
    }
    ScopedFakeVolumes(const ScopedFakeVolumes&) = delete;
    ScopedFakeVolumes& operator=(const ScopedFakeVolumes&) = delete;
};

// A pattern, a plain file, a renamed file and a target named again, a
// record for 64-bit Windows, a library that the system has ("File Copy
// ind: " counts it all the same), and records that copy nothing.
const char kManifest[] = "File Copy: *.bin\r\n"
                         "Make Dir: Data\r\n"
                         "File Copy: Data\\*.dat\r\n"
                         "File Copy x64: x64\\shell.dll > shell64.dll\r\n"
                         "File Copy ind: version.dll\r\n"
                         "File Copy: missing.bin > found.bin\r\n"
                         "File Copy: Empty\\*.none\r\n"
                         "File Copy: lang\\de.txt > Deutsch.txt\r\n"
                         "File Copy: Deutsch.txt\r\n"
                         "File Overwrite: settings.dat\r\n";

// The package's files and their sizes.
const struct {
    const char* name;
    size_t size;
} kFiles[] = {{"a.bin", 1},          {"b.bin", 511},          {"c.bin", 512},        {"d.bin", 513},
              {"e.bin", 4097},       {"f.bin", 65537},        {"Data\\x1.dat", 100}, {"Data\\x2.dat", 5000},
              {"Data\\x3.txt", 9000}, {"x64\\shell.dll", 3000}, {"version.dll", 700},  {"lang\\de.txt", 2000},
              {"Deutsch.txt", 300},   {"settings.dat", 7000}};

class SpaceTest : public ::testing::Test {
protected:
    SpaceRequest Request(bool is64BitWindows) const
    {
        SpaceRequest r;
        r.manifest = manifest.c_str();
        r.sourceFolder = package.c_str();
        r.installFolder = install.c_str();
        r.journalFolder = journals.c_str();
        r.groupFolder = group.c_str();
        r.is64BitWindows = is64BitWindows;
        return r;
    }

    bench::ScopedTempDir dir{"space "};
    const std::string package = dir / "package";
    const std::string manifest = dir / "package\\PtvUnInst.log";
    std::string install = dir / "Apps\\Pictavo 6";
    std::string journals = dir / "AppData\\Pictavo 6 Setup";
    std::string group = dir / "Programs\\Pictavo 6";
};

// The payload of kManifest, each file rounded to the unit (the sums worked
// out by hand from kFiles): from the package's folder and from its
// archive alike, "x64" only on 64-bit Windows.
TEST_F(SpaceTest, PayloadIsEachFileRoundedToTheAllocationUnit)
{
    struct Row {
        const char* what;
        bool archive;
        bool is64;
        DWORD unit;   // 0: the drive's own (Wine: 4 KB)
        ULONGLONG files;
    } const rows[] = {
        {"loose files, 512 B units, 32-bit Windows", false, false, 512, 82432},
        {"loose files, 512 B units, 64-bit Windows", false, true, 512, 85504},
        {"loose files, the drive's 4 KB units, 32-bit Windows", false, false, 0, 118784},
        {"loose files, the drive's 4 KB units, 64-bit Windows", false, true, 0, 122880},
        {"loose files, 64 KB units, 32-bit Windows", false, false, 65536, 786432},
        {"archive, 512 B units, 32-bit Windows", true, false, 512, 82432},
        {"archive, the drive's 4 KB units, 64-bit Windows", true, true, 0, 122880},
        {"archive, 64 KB units, 64-bit Windows", true, true, 65536, 851968},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bench::RemoveTree(package);
        std::vector<testpackage::ZipFile> zip;
        for (const auto& f : kFiles) {
            const std::string content(f.size, 'p');
            if (row.archive) {
                std::string name = f.name;
                for (char& c : name)
                    if (c == '\\')
                        c = '/';
                zip.push_back({name, content});
            } else {
                PutFile(bench::Join(package, f.name), content);
            }
        }
        PutFile(manifest, kManifest);
        CPackageArchive archive;
        if (row.archive) {
            testpackage::OpenPackage(archive, dir / "Pictavo6Setup.exe", zip);
            SetPackageArchive(&archive, package.c_str());
        }
        CSpaceCount count;
        {
            std::unique_ptr<ScopedFakeVolumes> fake;
            if (row.unit)
                fake = std::make_unique<ScopedFakeVolumes>(row.unit, 100 * GB);
            ASSERT_TRUE(count.Count(Request(row.is64)));
        }
        SetPackageArchive(nullptr, nullptr);
        ASSERT_EQ(count.VolumeCount(), 1) << "the test's folders lie on one drive";
        const VolumeSpace& v = count.Volume(0);
        EXPECT_EQ(v.unit, row.unit ? row.unit : 4096u);
        EXPECT_EQ(v.files, row.files);
        // Beside the payload: the install log, the list, the folders, the
        // journal and the shortcuts, each rounded too.
        EXPECT_GT(v.needed, v.files);
        EXPECT_EQ(v.needed % v.unit, 0u) << v.needed;
        EXPECT_TRUE(v.freeKnown);
        EXPECT_EQ(count.ShortVolume(), -1);
    }
}

// 64-bit sizes throughout: a file over 4 GB (sparse), and drives with more
// than 4 TB free whose low 32 bits alone would read as too little.
TEST_F(SpaceTest, SizesOver4GbAndDrivesOver4TbCountAsTheyAre)
{
    const ULONGLONG big = 5 * GB + 1;
    const std::string bigFile = bench::Join(package, "movie.bin");
    bench::MakeDirs(package);
    HANDLE h = CreateFileA(bigFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Sparse: its length written without its bytes (Wine truncates the
    // host's file to the length, which the host keeps sparse by itself).
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(big);
    ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
    PutFile(manifest, "File Copy: *.bin\r\n");

    struct Row {
        const char* what;
        ULONGLONG free;
        bool fits;
    } const rows[] = {
        {"5 GB free: short", 5 * GB, false},
        {"6 TB free", 6 * TB + 12345, true},
        {"4 TB and 64 KB free (64 KB in 32 bits)", 4 * TB + 64 * KB, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedFakeVolumes fake(4096, row.free);
        CSpaceCount count;
        ASSERT_TRUE(count.Count(Request(false)));
        const VolumeSpace& v = count.Volume(0);
        EXPECT_EQ(v.files, 5368713216ull) << "5 GB and one byte, rounded up to 4 KB";
        EXPECT_EQ(v.free, row.free);
        EXPECT_EQ(count.ShortVolume(), row.fits ? -1 : 0);
    }
}

// An upgrade on a real small drive: an unchanged file costs nothing, a
// changed or new one its full size (the earlier file stays until the
// commit). A file with the source's size, time and attributes but other
// bytes is counted as written while the drive has room for that (sizes
// alone), and compared where that decides whether the run fits.
TEST_F(SpaceTest, UpgradeCountsChangedAndNewFilesAndLeavesOutUnchangedOnes)
{
    bench::ScopedSmallDrive drive(2048);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    install = drive / "Pictavo 6";
    bench::MakeDirs(install);
    PutFile(manifest, "File Copy: *.bin\r\n");
    FILETIME stamp = {0x12345678, 0x01C00000};
    auto put = [&](const std::string& path, const std::string& content) {
        PutFile(path, content);
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetFileTime(h, nullptr, nullptr, &stamp);
        CloseHandle(h);
    };
    for (const auto& f : kFiles) {
        const std::string name = f.name;
        if (name.find(".bin") != std::string::npos)
            put(bench::Join(package, name), std::string(f.size, 'n'));
    }
    put(bench::Join(install, "a.bin"), std::string(1, 'n'));       // unchanged
    put(bench::Join(install, "b.bin"), std::string(511, 'o'));     // same size and time, other bytes
    put(bench::Join(install, "c.bin"), std::string(100, 'o'));     // changed
    put(bench::Join(install, "e.bin"), std::string(4097, 'n'));    // unchanged
    // d.bin and f.bin are new.

    const ULONGLONG sure = 4096 + 4096 + 69632;       // c, d, f
    const ULONGLONG mayBeUnchanged = 4096 + 4096 + 8192;   // a, b, e
    CSpaceCount upper;
    ASSERT_TRUE(upper.Count(Request(false)));
    ASSERT_EQ(std::string(upper.Volume(0).root), drive.Root());
    EXPECT_EQ(upper.Volume(0).files, sure + mayBeUnchanged) << "sizes alone, while the drive has room";
    EXPECT_EQ(upper.Volume(0).unsure, mayBeUnchanged);
    EXPECT_EQ(upper.ShortVolume(), -1);

    // The drive filled until it has room only without the files that
    // prove unchanged: they are compared.
    const ULONGLONG neededUpper = upper.Volume(0).needed;
    const ULONGLONG target = neededUpper - 8192;
    drive.LeaveFree(target);
    CSpaceCount exact;
    ASSERT_TRUE(exact.Count(Request(false)));
    EXPECT_EQ(exact.Volume(0).free, target);
    EXPECT_EQ(exact.Volume(0).files, sure + 4096) << "b.bin is written; a.bin and e.bin are not";
    EXPECT_EQ(exact.Volume(0).unsure, 0u);
    EXPECT_EQ(exact.Volume(0).needed, neededUpper - 4096 - 8192);
    EXPECT_EQ(exact.ShortVolume(), -1);

    // One unit less than that: short by the exact count too.
    drive.LeaveFree(exact.Volume(0).needed - 4096);
    CSpaceCount shortOne;
    ASSERT_TRUE(shortOne.Count(Request(false)));
    EXPECT_EQ(shortOne.Volume(0).needed, exact.Volume(0).needed);
    EXPECT_EQ(shortOne.ShortVolume(), 0);
}

// A volume mounted on a folder is a volume of its own, read there: its
// root is the mount point, and it has its own free space; the places on
// the drive above it are another volume.
TEST_F(SpaceTest, VolumeMountedOnAFolderIsAVolumeOfItsOwn)
{
    bench::ScopedSmallDrive drive(1024);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    drive.LeaveFree(512 * 1024);
    for (const auto& f : kFiles)
        PutFile(bench::Join(package, f.name), std::string(f.size, 'p'));
    PutFile(manifest, kManifest);
    install = bench::Join(drive.MountFolder(), "Apps\\Pictavo 6");
    CSpaceCount count;
    ASSERT_TRUE(count.Count(Request(false)));
    ASSERT_EQ(count.VolumeCount(), 2) << "the mounted volume and the drive of the journal and the group";
    EXPECT_EQ(std::string(count.Volume(0).root), drive.MountFolder() + "\\");
    EXPECT_EQ(count.Volume(0).free, 512u * 1024);
    EXPECT_EQ(count.Volume(0).files, 118784u);
    EXPECT_EQ(std::string(count.Volume(1).root), dir.Path().substr(0, 3));
    EXPECT_EQ(count.ShortVolume(), -1);
}

}  // namespace
