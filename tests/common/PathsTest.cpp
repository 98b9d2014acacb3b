// The path helpers that decide what a path may name, on the suite's own
// code page (1252): device names in every position of a path; what two
// paths name, by identity.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/CodePage.h"
#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "common/Paths.h"

using bench::Ansi;

TEST(Paths, DeviceNamesInEveryPositionOfAPath)
{
    struct Case {
        const wchar_t* name;
        bool device;
    };
    const Case cases[] = {
        // The devices, in any case, alone and with what the system drops
        // or reads past.
        {L"CON", true}, {L"prn", true}, {L"Aux", true}, {L"nul", true},
        {L"COM1", true}, {L"com9", true}, {L"LPT1", true}, {L"lpt9", true},
        {L"COM\u00B9", true}, {L"com\u00B2", true}, {L"LPT\u00B3", true},
        {L"CONIN$", true}, {L"conout$", true},
        {L"nul.txt", true}, {L"NUL .", true}, {L"NUL...", true}, {L"nul  ", true},
        {L"con .txt", true}, {L"aux.tar.gz", true}, {L"COM1.", true}, {L"LPT2:stream", true},
        // Names that merely hold or resemble one stay ordinary.
        {L"Console", false}, {L"nullify", false}, {L"CONNECT", false}, {L"COM10", false},
        {L"COM0", false}, {L"LPT", false}, {L"COM", false}, {L"xnul", false}, {L".nul", false},
        {L"nul-x", false}, {L"CONIN", false}, {L"CONOUT$1", false}, {L"COM\u00B4", false},
        {L"Pictavo 6", false}, {L"", false},
    };
    for (const Case& c : cases) {
        const std::string name = Ansi(c.name);
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(c.device, IsDeviceName(name.c_str(), (int)name.size()));
        // The same name as the first, a middle and the last component of
        // a path, with either separator and a trailing one.
        const std::string paths[] = {
            "C:\\" + name,          "C:\\Apps\\" + name,          "C:\\Apps\\" + name + "\\Pictavo 6",
            "C:/Apps/" + name + "/x", "\\\\server\\share\\" + name, "Group\\" + name + "\\",
            name,
        };
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            EXPECT_EQ(c.device && !name.empty(), PathNamesDevice(path.c_str()));
        }
    }
    // The drive is no component: "C:" alone or with a path names no device.
    EXPECT_FALSE(PathNamesDevice("C:"));
    EXPECT_FALSE(PathNamesDevice("C:\\Apps\\Pictavo 6"));
    EXPECT_FALSE(PathNamesDevice(nullptr));
    // The system's own form of a device path.
    EXPECT_TRUE(PathNamesDevice("\\\\.\\NUL"));
}

namespace {

// The identity as the system gives it whole: the volume's serial number and
// the file index (what IsSameFileOrFolder decides by).
bool SameByWholeIdentity(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia, ib;
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const BOOL ok = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return ok != FALSE;
    };
    return identity(a, ia) && identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

// Files and folders by two paths: the answer is the whole identity's, also
// where the file indexes agree and the volumes differ (one Unix file through
// drive C: and through the host's drive Z:, which Wine gives other serial
// numbers) and where a path names nothing.
TEST(Paths, SameFileOrFolderByIdentity)
{
    bench::ScopedTempDir tmp("same");
    const std::string folder = tmp / "Pictavo 6", file = tmp / "Pictavo 6\\readme.txt";
    bench::MakeDirs(folder);
    bench::WriteFile(file, "text");
    bench::WriteFile(tmp / "Pictavo 6\\other.txt", "text");
    bench::FolderLink link(tmp / "link", folder);
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {file, file, true},
        {file, tmp / "PICTAVO 6/README.TXT", true},
        {folder, folder + "\\", true},
        {folder, tmp / "link", true},
        {file, tmp / "link\\readme.txt", true},
        {file, tmp / "Pictavo 6\\other.txt", false},
        {file, folder, false},
        {folder, tmp.Path(), false},
        {file, tmp / "Pictavo 6\\missing.txt", false},
        {tmp / "missing", tmp / "missing", false},
        {file, bench::ZDrivePath(file), SameByWholeIdentity(file, bench::ZDrivePath(file))},
        {folder, bench::ZDrivePath(folder), SameByWholeIdentity(folder, bench::ZDrivePath(folder))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(SameByWholeIdentity(c.a, c.b), c.same);
        EXPECT_EQ(IsSameFileOrFolder(c.a.c_str(), c.b.c_str()), c.same);
        EXPECT_EQ(IsSameFileOrFolder(c.b.c_str(), c.a.c_str()), c.same);
    }
}

// Two of two volumes with one file index: the host's root folder (drive
// Z:; an ext4 root is index 2, xfs and btrfs number theirs below 300) and
// the root or a file of a fresh small drive, which numbers its entries from
// 1, reached through its mount folder. Two, as the volumes' serial numbers
// tell (Wine gives the small drive none).
TEST(Paths, EqualFileIndexesOnTwoVolumesAreTwoFiles)
{
    bench::ScopedSmallDrive drive(4096);
    SKIP_WITHOUT_SMALL_DRIVE(drive);
    auto identity = [](const std::string& path) {
        BY_HANDLE_FILE_INFORMATION info = {};
        HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
        EXPECT_TRUE(GetFileInformationByHandle(h, &info)) << path;
        CloseHandle(h);
        return info;
    };
    const std::string host = "Z:\\";
    const BY_HANDLE_FILE_INFORMATION root = identity(host);
    auto sameIndex = [&](const BY_HANDLE_FILE_INFORMATION& info) {
        return info.nFileIndexLow == root.nFileIndexLow && info.nFileIndexHigh == root.nFileIndexHigh;
    };
    std::string mine = drive.MountFolder();
    for (int i = 0; i < 300 && !sameIndex(identity(mine)); ++i) {
        mine = bench::Join(drive.MountFolder(), "file" + std::to_string(i) + ".txt");
        bench::WriteFile(mine, "s");
    }
    ASSERT_TRUE(sameIndex(identity(mine))) << "no entry of the small drive has the index of " << host << ", "
                                           << root.nFileIndexLow;
    ASSERT_NE(identity(mine).dwVolumeSerialNumber, root.dwVolumeSerialNumber);
    SCOPED_TRACE(mine);
    EXPECT_FALSE(SameByWholeIdentity(host, mine));
    EXPECT_FALSE(IsSameFileOrFolder(host.c_str(), mine.c_str()));
    EXPECT_FALSE(IsSameFileOrFolder(mine.c_str(), host.c_str()));
    EXPECT_TRUE(IsSameFileOrFolder(mine.c_str(), mine.c_str()));
}

// The attributes through a handle are those of the whole information that
// they replace (a file, a folder, a link opened as itself).
TEST(Paths, HandleAttributesAreThoseOfTheWholeInformation)
{
    bench::ScopedTempDir tmp("attrs");
    const std::string file = tmp / "kept.txt";
    bench::WriteFile(file, "text");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    bench::FolderLink link(tmp / "link", tmp / ".");
    for (const std::string& path : {file, tmp.Path(), tmp / "link"}) {
        SCOPED_TRACE(path);
        HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info;
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        EXPECT_EQ(HandleAttributes(h), info.dwFileAttributes);
        CloseHandle(h);
    }
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(HandleAttributes(INVALID_HANDLE_VALUE), INVALID_FILE_ATTRIBUTES);
}
