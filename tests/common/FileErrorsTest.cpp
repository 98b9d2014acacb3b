// The rule for "gone", "finished" and "waits" (common/FileErrors.h), with
// the real causes of the prefix: missing names and folders, a file held
// open, device names, a drive whose folder has gone away, an unmapped
// drive letter, a link whose target has gone away, a drive that appeared
// after the system started, a drive that is read-only, and a file held
// open with delete sharing while it is deleted.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "common/FileErrors.h"
#include "win/Handle.h"

using bench::Join;

namespace {

// A drive letter that the prefix does not have.
std::string FreeDriveRoot()
{
    for (char l = 'S'; l <= 'Y'; ++l) {
        const std::string root = std::string(1, l) + ":\\";
        if (GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR)
            return root;
    }
    return std::string();
}

const char* Verdict(ItemState state)
{
    switch (state) {
    case ItemState::Gone:
        return "gone";
    case ItemState::NeverAFile:
        return "finished: never a file";
    case ItemState::Missing:
        return "waits: its drive or folder is missing";
    case ItemState::There:
        return "waits: it is there";
    }
    return "?";
}

}  // namespace

// Names and causes: which finish the work on an item (gone, or a name that
// can never name a file, whatever the error), and which keep it waiting (a
// held file, a drive or folder that is not there, an item on a drive that
// appeared after start-up that the removal's check could not reach).
TEST(FileErrors, GoneFinishedAndWaitsByNameAndCause)
{
    bench::ScopedTempDir root("file errors ");
    const std::string folder = root / "folder";
    bench::MakeDirs(folder);
    bench::WriteFile(root / "file.txt", "a file");
    bench::WriteFile(root / "held.txt", "held");
    win::ScopedFile held(CreateFileA((root / "held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    // A folder link whose target has gone away, as a mount folder whose
    // volume was removed.
    const std::string target = root / "target";
    bench::MakeDirs(Join(target, "sub"));
    bench::FolderLink link(root / "link", target);
    ASSERT_TRUE(bench::RemoveTree(target));
    // A drive whose folder has gone away, and one that appeared after the
    // system started and stays.
    bench::ScopedDriveLink away, late;
    bench::MakeDirs(away / "Pictavo 6");
    bench::WriteFile(late / "there.txt", "on the late drive");
    away.TakeAway();
    const std::string unmapped = FreeDriveRoot();
    ASSERT_FALSE(unmapped.empty());

    struct Case {
        const char* what;
        std::string path;
        // The error of the call that failed; 0: the error of deleting the
        // path (DeleteFileA), which must fail.
        DWORD error;
        ItemState expected;
        std::string missing;   // for Missing: the drive or folder named
    };
    const Case cases[] = {
        {"a missing file in a folder that is there", Join(folder, "nothing.txt"), 0, ItemState::Gone, ""},
        {"a missing file below missing folders", Join(folder, "no\\deeper\\x.dll"), 0, ItemState::Gone, ""},
        {"a missing file below a file", root / "file.txt\\x.dll", 0, ItemState::Gone, ""},
        {"a name that merely holds a device's", Join(folder, "Console\\nullify.txt"), 0, ItemState::Gone, ""},
        {"a file held open", root / "held.txt", 0, ItemState::There, ""},
        {"a file there that a check could not reach", root / "file.txt", ERROR_CANT_RESOLVE_FILENAME,
         ItemState::There, ""},
        {"NUL in a folder", Join(folder, "NUL"), 0, ItemState::NeverAFile, ""},
        {"nul.txt", Join(folder, "nul.txt"), 0, ItemState::NeverAFile, ""},
        {"a shortcut in a group named CON", Join(folder, "CON\\Pictavo 6.lnk"), 0, ItemState::NeverAFile, ""},
        {"below NUL as the full-path call gives it", "\\\\.\\NUL\\Samples", 0, ItemState::NeverAFile, ""},
        {"COM1 whatever the error", Join(folder, "COM1"), ERROR_CANT_RESOLVE_FILENAME, ItemState::NeverAFile, ""},
        {"a character that no name may hold", Join(folder, "a|b\\c.txt"), 0, ItemState::NeverAFile, ""},
        {"a name the system refuses, in a folder that is there", Join(folder, "x"), ERROR_INVALID_NAME,
         ItemState::NeverAFile, ""},
        {"a file on a drive whose folder has gone away", away / "Pictavo 6\\x.dll", 0, ItemState::Missing,
         away.Root()},
        {"that drive's root", away.Root(), ERROR_PATH_NOT_FOUND, ItemState::Missing, away.Root()},
        {"a name the system refuses, on that drive", away / "x", ERROR_INVALID_NAME, ItemState::Missing,
         away.Root()},
        {"a file on a drive letter that is not there", unmapped + "Pictavo 6\\x.dll", 0, ItemState::Missing,
         unmapped},
        {"a file below a link whose target has gone away", root / "link\\sub\\x.dll", 0, ItemState::Missing,
         root / "link"},
        {"a missing file on a drive that appeared after start-up", late / "nothing.txt", 0, ItemState::Gone, ""},
        {"a file there on that drive that a check could not reach", late / "there.txt", ERROR_CANT_RESOLVE_FILENAME,
         ItemState::There, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.path);
        DWORD error = c.error;
        if (!error) {
            ASSERT_FALSE(DeleteFileA(c.path.c_str())) << "the deletion must fail for the case to say anything";
            error = GetLastError();
        }
        CString missing;
        const ItemState state = StateAfterFailure(c.path.c_str(), error, &missing);
        EXPECT_STREQ(Verdict(state), Verdict(c.expected)) << "error " << error;
        if (c.expected == ItemState::Missing) {
            EXPECT_EQ(_stricmp(missing, c.missing.c_str()), 0) << missing.GetString();
        }
    }
    away.BringBack();
}

// After a deletion that the system accepted: gone when nobody holds the
// item; pending while another program holds it open with delete sharing
// (the name stays until that program closes it); not carried out when the
// name stays and nobody holds it (a drive that is read-only).
TEST(FileErrors, ADeletionCountsWhenTheNameIsGone)
{
    bench::ScopedTempDir root("deletion ");
    auto dispose = [](const std::string& path) {
        win::ScopedFile item(CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        FILE_DISPOSITION_INFO remove = {TRUE};
        return item && SetFileInformationByHandle(item.Get(), FileDispositionInfo, &remove, sizeof remove);
    };

    const std::string alone = root / "alone.txt";
    bench::WriteFile(alone, "x");
    ASSERT_TRUE(dispose(alone));
    EXPECT_EQ(LookAfterDeletion(alone.c_str()), DeletionResult::Gone);

    const std::string shared = root / "shared.txt";
    bench::WriteFile(shared, "x");
    {
        win::ScopedFile holder(CreateFileA(shared.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder.IsValid());
        ASSERT_TRUE(dispose(shared));
        EXPECT_TRUE(bench::Exists(shared)) << "the name stays while the holder has it open";
        EXPECT_EQ(LookAfterDeletion(shared.c_str()), DeletionResult::Pending);
    }
    EXPECT_EQ(LookAfterDeletion(shared.c_str()), DeletionResult::Gone) << "the holder has closed it";

    bench::ScopedSmallDrive drive(1024);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    const std::string file = drive / "f.txt", sub = drive / "sub";
    bench::WriteFile(file, "x");
    bench::MakeDirs(sub);
    drive.SetReadOnly(true);
    ASSERT_TRUE(dispose(file)) << "the system accepts the deletion";
    ASSERT_TRUE(dispose(sub));
    EXPECT_EQ(LookAfterDeletion(file.c_str()), DeletionResult::NotCarriedOut);
    EXPECT_EQ(LookAfterDeletion(sub.c_str()), DeletionResult::NotCarriedOut);
    drive.SetReadOnly(false);
}
