// Drives of the test prefix with properties that only the host can give:
// a small drive that runs out of space, and another spelling of a path.
#pragma once

#include <string>

namespace bench {

// The same file or folder by another path: the prefix's Z: drive, which
// maps the host's root folder, and the Unix path of the original. Two paths
// that are one file by identity, not by text.
std::string ZDrivePath(const std::string& path);
// A path of the host (a Unix path, as the build hands paths to the tests)
// as the prefix reaches it, through drive Z:.
std::string HostPathInPrefix(std::string unixPath);

// A drive of the prefix that holds only `kilobytes` (a tmpfs mounted on the
// host and linked as a free drive letter of the prefix), for the length of
// a scope: writes beyond it fail as on a full Windows disk. Mounting needs
// root on the host; where the host refuses, Available() is false and
// Reason() says why: a test fails then (ASSERT_TRUE(drive.Available())),
// or, where it may run without the drive, SKIP_WITHOUT_SMALL_DRIVE.
class ScopedSmallDrive {
public:
    explicit ScopedSmallDrive(int kilobytes);
    ~ScopedSmallDrive();
    ScopedSmallDrive(const ScopedSmallDrive&) = delete;
    ScopedSmallDrive& operator=(const ScopedSmallDrive&) = delete;

    bool Available() const { return available_; }
    const std::string& Reason() const { return reason_; }
    // Mounts the drive again read-only, or writable: on a read-only drive
    // the system accepts a deletion through a handle and does not carry it
    // out. Throws when the host refuses.
    void SetReadOnly(bool readOnly);
    // The drive's root, such as "Q:\".
    const std::string& Root() const { return root_; }
    // Join(Root(), name).
    std::string operator/(const std::string& name) const;
    // The same small volume as a folder of drive C: (the host's mount
    // point, below the prefix's temporary folder): a volume mounted on a
    // folder of another, as Windows mounts one. Unlike the drive letter,
    // which appears after the system started, drive C: is one that Wine's
    // mount manager knows (it names the files of it by their volume).
    std::string MountFolder() const;

    // Writes a file of the bench's own (FillerPath()) so that exactly this
    // many bytes stay free on the drive, as another program's file would
    // take the room; a file written before is replaced. The drive counts
    // in pages of 4 KB: bytes must be a multiple of that. Throws when the
    // drive has less free.
    void LeaveFree(unsigned long long bytes) const;
    // Takes that file away again.
    void Unfill() const;
    std::string FillerPath() const { return root_ + "filler.bin"; }

private:
    bool available_ = false;
    std::string reason_, root_, mountPoint_, link_, work_;
};

// True when the environment variable CI is set (not empty): the test runs
// on CI, which runs as root, where a small drive can always be mounted.
bool RunsOnCi();

// Skips the test when the host refused the drive's mount (Reason() says
// why), but fails it on CI (RunsOnCi), so that a machine without the right
// does not silently run fewer tests there. For a test of gtest's, on a
// ScopedSmallDrive (or anything with Available() and Reason()).
#define SKIP_WITHOUT_SMALL_DRIVE(drive)                                                               \
    do {                                                                                              \
        if (!(drive).Available()) {                                                                   \
            if (bench::RunsOnCi())                                                                    \
                FAIL() << (drive).Reason() << " (CI is set: a small drive can be mounted there)";     \
            GTEST_SKIP() << (drive).Reason();                                                         \
        }                                                                                             \
    } while (0)

// A drive letter of the prefix linked to a new, empty folder of the host
// outside every other drive's folder but Z:'s, made while the prefix's
// server runs (as a drive that appears after the system started: Wine's
// mount manager does not know it), and removed with the folder at scope
// exit. It is ready (and back) once the process names the files on it by
// its letter, so that their identity stays the same while it is there.
class ScopedDriveLink {
public:
    ScopedDriveLink();
    ~ScopedDriveLink();
    ScopedDriveLink(const ScopedDriveLink&) = delete;
    ScopedDriveLink& operator=(const ScopedDriveLink&) = delete;

    // The drive's root, such as "Q:\\".
    const std::string& Root() const { return root_; }
    std::string operator/(const std::string& name) const { return root_ + name; }

    // The drive's folder goes away (moved aside on the host), as a drive
    // that is removed or a network share that is gone: the letter stays and
    // leads nowhere, and nothing on the drive is found. Returns once the
    // prefix no longer finds the drive's root.
    void TakeAway();
    // The folder comes back where it was, with what it held; returns once
    // the prefix finds the drive's root again.
    void BringBack();

private:
    std::string root_, link_, work_, hostFolder_;
    bool away_ = false;
};

}  // namespace bench
