/*
 * Makes drives of the test prefix out of host folders. Each scoped class takes a letter from
 * FreeDriveLetter, has a host shell script make a folder or a tmpfs, and links it into the
 * prefix's dosdevices folder. It then polls until the process sees the drive. Every host step goes
 * through RunScript, which cannot wait for the Unix program itself and instead polls for a marker
 * file whose first line is "ok" or the failure. Destructors run a cleanup script, swallow its
 * failure and remove the Windows-side work folder.
 */
#include "bench/Drives.h"

#include <windows.h>

#include <stdexcept>

#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Wait.h"

namespace bench {

std::string ZDrivePath(const std::string& path)
{
    // UnixPath gives the host path of the same item and HostPathInPrefix spells it again through
    // Z:, so the two texts differ while naming one file.
    return HostPathInPrefix(UnixPath(path));
}

std::string HostPathInPrefix(std::string unixPath)
{
    // Only separators change: "/tmp/x" becomes "Z:\tmp\x".
    for (char& c : unixPath)
        if (c == '/')
            c = '\\';
    return "Z:" + unixPath;
}

namespace {

// The prefix's folder of drive letters (dosdevices), on the host.
std::string DosDevices()
{
    char prefix[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
    // The call returns 0 when the variable is unset and the needed size (at least MAX_PATH) when
    // it does not fit, so only a value that fit is used.
    if (n > 0 && n < MAX_PATH)
        return std::string(prefix) + "/dosdevices";
    // C:\ is dosdevices/c: of the prefix.
    std::string c = UnixPath("C:\\");
    // Trailing slashes are stripped before cutting at the last one: ".../dosdevices/c:/" becomes
    // ".../dosdevices/c:", then ".../dosdevices".
    while (!c.empty() && c.back() == '/')
        c.pop_back();
    return c.substr(0, c.find_last_of('/'));
}

// Runs a shell script on the host and waits until it has written its
// marker file: "ok", or what failed.
std::string RunScript(const std::string& work, const std::string& script)
{
    const std::string file = Join(work, "script.sh"), marker = Join(work, "done");
    // An old marker's "ok" would otherwise end the wait before this script has run.
    DeleteFileA(marker.c_str());
    WriteFile(file, script + "\n");
    RunUnix("/bin/sh", "sh \"" + UnixPath(file) + "\"");
    // The marker counts only once it holds a newline, which echo writes last, so a half-written
    // marker is not read.
    WaitUntil([&] { return IsFile(marker) && ReadFile(marker).value_or("").find('\n') != std::string::npos; },
              "the host's script " + file, 4 * DefaultTimeout());
    std::string result = ReadFile(marker).value_or("");
    // Callers compare just the first line, for example "ok".
    return result.substr(0, result.find('\n'));
}

// A drive letter (lower case) that the prefix does not have, or 0.
char FreeDriveLetter()
{
    // Only q to y are tried, lower case as the link names in dosdevices are spelled ("q:").
    for (char l = 'q'; l <= 'y'; ++l) {
        std::string root = std::string(1, l) + ":\\";
        if (GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR)
            return l;
    }
    return 0;
}

// True when the process names the files under the drive's root by that
// drive: Wine looks at the prefix's drive letters again at most once a
// second, and until then names them by Z: (the host's root), whose volume
// serial number differs, so that a file's identity taken then would not be
// its identity a moment later.
bool NamesFilesByDrive(const std::string& root)
{
    HANDLE h = CreateFileA(root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char path[MAX_PATH] = "";
    const DWORD n = GetFinalPathNameByHandleA(h, path, MAX_PATH, VOLUME_NAME_DOS);
    CloseHandle(h);
    // With VOLUME_NAME_DOS the path starts "\\?\" plus the root; for "Q:\" the first 3 + 4 = 7
    // characters are compared without case. A result of MAX_PATH or more means the buffer was too
    // small.
    return n > 0 && n < MAX_PATH && _strnicmp(path, ("\\\\?\\" + root).c_str(), root.size() + 4) == 0;
}

}  // namespace

ScopedDriveLink::ScopedDriveLink()
{
    const char letter = FreeDriveLetter();
    if (!letter)
        throw std::runtime_error("no free drive letter");
    // Upper-cases the letter: 'q' gives "Q:\".
    root_ = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id and the letter keep the work folders of parallel test programs and drives
    // apart.
    work_ = Join(temp, "drive link " + std::to_string(GetCurrentProcessId()) + root_.substr(0, 1));
    MakeDirs(work_);
    link_ = DosDevices() + "/" + std::string(1, letter) + ":";
    const std::string work = UnixPath(work_);
    // The script writes the mktemp folder's path to "folder" before ln, so the path is known even
    // when the link fails.
    std::string result = RunScript(
        work_, "d=$(mktemp -d /tmp/ptv-drive.XXXXXX) && printf %s \"$d\" > '" + work + "/folder' && ln -s \"$d\" '" +
                   link_ + "' && echo ok > '" + work + "/done' || echo 'mktemp or ln failed' > '" + work + "/done'");
    hostFolder_ = ReadFile(Join(work_, "folder")).value_or("");
    if (result != "ok")
        throw std::runtime_error("cannot link " + root_ + ": " + result);
    // Both conditions are needed: the letter may exist while files on it are still named through
    // Z:.
    WaitUntil([&] { return GetDriveTypeA(root_.c_str()) != DRIVE_NO_ROOT_DIR && NamesFilesByDrive(root_); },
              "the drive " + root_);
}

void ScopedDriveLink::TakeAway()
{
    // The link stays and dangles while the folder, with its contents, waits under the name with
    // ".away".
    const std::string result = RunScript(work_, "mv '" + hostFolder_ + "' '" + hostFolder_ + ".away' && echo ok > '" +
                                                    UnixPath(work_) + "/done' || echo 'mv failed' > '" +
                                                    UnixPath(work_) + "/done'");
    if (result != "ok")
        throw std::runtime_error("cannot take " + root_ + " away: " + result);
    // Set only after the move succeeded, so the destructor removes the ".away" folder only when it
    // exists.
    away_ = true;
    WaitUntil([&] { return GetFileAttributesA(root_.c_str()) == INVALID_FILE_ATTRIBUTES; },
              "the drive " + root_ + " to go");
}

void ScopedDriveLink::BringBack()
{
    const std::string result = RunScript(work_, "mv '" + hostFolder_ + ".away' '" + hostFolder_ + "' && echo ok > '" +
                                                    UnixPath(work_) + "/done' || echo 'mv failed' > '" +
                                                    UnixPath(work_) + "/done'");
    if (result != "ok")
        throw std::runtime_error("cannot bring " + root_ + " back: " + result);
    away_ = false;
    // As in the constructor, the drive counts as back only once its files are named by its letter
    // again.
    WaitUntil([&] { return GetFileAttributesA(root_.c_str()) != INVALID_FILE_ATTRIBUTES && NamesFilesByDrive(root_); },
              "the drive " + root_ + " to come back");
}

ScopedDriveLink::~ScopedDriveLink()
{
    try {
        // The link goes first so the letter leads nowhere before its folder is removed.
        std::string script = "rm -f '" + link_ + "'; ";
        // rm -rf runs only on paths with the mktemp prefix, so an empty hostFolder_ (mktemp
        // failed) removes nothing.
        if (away_ && hostFolder_.rfind("/tmp/ptv-drive.", 0) == 0)
            script += "rm -rf '" + hostFolder_ + ".away'; ";
        if (hostFolder_.rfind("/tmp/ptv-drive.", 0) == 0)
            script += "rm -rf '" + hostFolder_ + "'; ";
        // Any failure is swallowed, since a destructor must not throw; the work folder is removed
        // regardless.
        RunScript(work_, script + "echo ok > '" + UnixPath(work_) + "/done'");
    } catch (...) {
    }
    RemoveTree(work_);
}

bool RunsOnCi()
{
    char value[2];
    // Two chars hold one character and the terminator; a longer value still returns its needed
    // size, which is above 0.
    return GetEnvironmentVariableA("CI", value, sizeof value) > 0;
}

ScopedSmallDrive::ScopedSmallDrive(int kilobytes)
{
    const char letter = FreeDriveLetter();
    if (!letter) {
        // Unlike ScopedDriveLink, a refusal is recorded in reason_ instead of thrown, and
        // available_ stays false.
        reason_ = "no free drive letter";
        return;
    }
    root_ = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    work_ = Join(temp, "small drive " + std::to_string(GetCurrentProcessId()) + root_.substr(0, 1));
    MakeDirs(work_);
    mountPoint_ = UnixPath(work_) + "/mnt";
    link_ = DosDevices() + "/" + std::string(1, letter) + ":";
    const std::string quoted = "'" + mountPoint_ + "'", link = "'" + link_ + "'", done = "'" + UnixPath(work_) + "/done'";
    // For kilobytes 64 the mount gets size=64k. Mount's error output goes to done.err, and on any
    // failing step the marker gets that text followed by "(mount needs root)".
    std::string result = RunScript(
        work_, "mkdir -p " + quoted + " && mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs " +
                   quoted + " 2>" + done + ".err && ln -s " + quoted + " " + link +
                   " && echo ok > " + done + " || { echo \"$(cat " + done + ".err 2>/dev/null) (mount needs root)\" > " +
                   done + "; }");
    if (result != "ok") {
        reason_ = "cannot mount a small drive: " + result;
        return;
    }
    WaitUntil([&] { return GetDriveTypeA(root_.c_str()) != DRIVE_NO_ROOT_DIR; }, "the drive " + root_);
    available_ = true;
}

ScopedSmallDrive::~ScopedSmallDrive()
{
    // An empty work_ means the constructor found no letter and made nothing to clean.
    if (!work_.empty()) {
        const std::string quoted = "'" + mountPoint_ + "'";
        try {
            // umount precedes rmdir, which only removes an empty, unmounted folder; their errors
            // are discarded.
            RunScript(work_, "rm -f '" + link_ + "'; umount " + quoted + " 2>/dev/null; rmdir " + quoted +
                                 " 2>/dev/null; echo ok > '" + UnixPath(work_) + "/done'");
        } catch (...) {
        }
        RemoveTree(work_);
    }
}

void ScopedSmallDrive::SetReadOnly(bool readOnly)
{
    const std::string done = "'" + UnixPath(work_) + "/done'";
    const std::string result = RunScript(work_, "mount -o remount," + std::string(readOnly ? "ro" : "rw") + " '" +
                                                    mountPoint_ + "' && echo ok > " + done +
                                                    " || echo 'remount failed' > " + done);
    if (result != "ok")
        throw std::runtime_error("cannot mount " + root_ + (readOnly ? " read-only: " : " writable: ") + result);
}

std::string ScopedSmallDrive::operator/(const std::string& name) const
{
    return root_ + name;
}

std::string ScopedSmallDrive::MountFolder() const
{
    return Join(work_, "mnt");
}

void ScopedSmallDrive::LeaveFree(unsigned long long bytes) const
{
    // An earlier filler is deleted first so that its room counts as free in the reading below.
    Unfill();
    ULARGE_INTEGER free = {};
    if (!GetDiskFreeSpaceExA(root_.c_str(), &free, nullptr, nullptr))
        ThrowLastError("reading the free space of " + root_);
    if (free.QuadPart < bytes)
        throw Error(root_ + " has only " + std::to_string(free.QuadPart) + " bytes free, not " +
                    std::to_string(bytes));
    // With 102400 bytes free and bytes 8192, the filler holds 94208 bytes, built in memory as one
    // string.
    WriteFile(FillerPath(), std::string(static_cast<size_t>(free.QuadPart - bytes), 'f'));
}

void ScopedSmallDrive::Unfill() const
{
    // A filler that is not there is no error.
    if (!DeleteFileA(FillerPath().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        ThrowLastError("deleting " + FillerPath());
}

}  // namespace bench
