// The release package, made by scripts/package/package.py from this build
// (see CMakeLists.txt), run in the prefix as a user runs the downloaded
// file: silently and through the wizard, with its arguments, its exit code,
// "sfxname" and the folder it unpacks to in the user's temporary folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/CodePage.h"
#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/UrlRecorder.h"
#include "wholeprogram/Machine.h"

using bench::Exists;
using bench::IsFile;
using bench::Join;

namespace {

using bench::texts::kProductShortcut;
using bench::texts::kUninstallShortcut;

// Packages of this build: the demo package, one with a setup.exe stand-in
// (tests/package/SetupStandin.cpp), and one whose Pictavo6.exe has no
// version resource. Each package's folder lies beside it.
const std::string kBuilt = bench::HostPathInPrefix(PACKAGE_DIR);
std::string Built(const std::string& name) { return Join(kBuilt, name); }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// The files of a folder itself, without its subfolders: what the package
// unpacks of its archive (the setup reads the rest from the archive).
std::vector<std::string> TopFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (const std::string& name : bench::ListDir(folder))
        if (!bench::IsDirectory(Join(folder, name)))
            files.push_back(name);
    return files;
}

// This process's current folder, which a package started from it inherits.
std::string StartFolder()
{
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

void CopyTree(const std::string& from, const std::string& to)
{
    bench::MakeDirs(to);
    for (const std::string& name : bench::ListDir(from)) {
        if (bench::IsDirectory(Join(from, name)))
            CopyTree(Join(from, name), Join(to, name));
        else if (!CopyFileA(Join(from, name).c_str(), Join(to, name).c_str(), FALSE))
            bench::ThrowLastError("copying " + Join(from, name));
    }
}

// Every file below root as "prefix\relative path" -> content; a shortcut as
// what the shell reads from it (its bytes hold file times).
void Collect(const std::string& root, const std::string& prefix, std::map<std::string, std::string>& out)
{
    for (const std::string& name : bench::ListDir(root)) {
        const std::string path = Join(root, name);
        if (bench::IsDirectory(path)) {
            out[prefix + "\\" + name + "\\"] = "";
            Collect(path, prefix + "\\" + name, out);
        } else if (Lower(name).size() > 4 && Lower(name).substr(name.size() - 4) == ".lnk") {
            bench::ShortcutInfo s = bench::ReadShortcut(path);
            out[prefix + "\\" + name] = "shortcut to " + s.target + " args " + s.arguments + " in " + s.workingDir;
        } else {
            out[prefix + "\\" + name] = bench::ReadFile(path).value_or("<unreadable>");
        }
    }
}

std::string ImagePath(DWORD pid)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h)
        bench::ThrowLastError("opening process " + std::to_string(pid));
    char buf[MAX_PATH * 2] = "";
    DWORD n = sizeof buf;
    BOOL ok = QueryFullProcessImageNameA(h, 0, buf, &n);
    CloseHandle(h);
    if (!ok)
        bench::ThrowLastError("reading the image path of process " + std::to_string(pid));
    return std::string(buf, n);
}

// The last-write time and attributes of each installed file that the
// package carries (those the setup writes itself have times of their own):
// the unpacked files' and those read from the archive.
std::map<std::string, std::string> PayloadStamps(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const char* name : {"Pictavo6.exe", "PtvUnInst.exe", "Pictavo6Man.chm", "readme.txt", "HomePage.url",
                             "Samples\\sample.txt"}) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExA(Join(dir, name).c_str(), GetFileExInfoStandard, &data)) {
            out[name] = "missing";
            continue;
        }
        out[name] = "attributes " + std::to_string(data.dwFileAttributes) + " written " +
                    std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                    std::to_string(data.ftLastWriteTime.dwLowDateTime);
    }
    return out;
}

// A file's last-write time, 0 when it cannot be read.
ULONGLONG WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

// Changes a file's bytes, its size and last-write time kept.
template <typename Change>
void KeepingSizeAndTime(const std::string& path, Change change)
{
    FILETIME written = {};
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    std::string bytes = bench::ReadFile(path).value();
    const std::string before = bytes;
    change(bytes);
    ASSERT_NE(before, bytes);
    ASSERT_EQ(before.size(), bytes.size());
    bench::WriteFile(path, bytes);
    h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
}

class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::MakeDirs(temp_);
        bench::MakeDirs(downloads_);
        // Settings files that the setup takes over from beside the package.
        bench::WriteFile(Join(downloads_, "Pictavo6.ini"), "[Pictavo]\r\nLanguage=en\r\n");
        bench::WriteFile(Join(downloads_, "Pictavo6.reg"), "REGEDIT4\r\n");
    }

    // The package as downloaded: copied into the downloads folder, whose
    // name has a blank.
    std::string Download(const std::string& name)
    {
        const std::string path = Join(downloads_, "Pictavo6Setup.exe");
        if (!CopyFileA(Built(name).c_str(), path.c_str(), FALSE))
            bench::ThrowLastError("copying " + Built(name));
        return path;
    }

    // Starts the package with this raw command-line tail (after its own
    // quoted path and a blank), with the test's temporary folder as the
    // user's.
    bench::Process Start(const std::string& package, const std::string& tail,
                         std::vector<std::pair<std::string, std::string>> env = {},
                         const std::string& currentDir = std::string())
    {
        bench::StartOptions so;
        so.commandLine = bench::QuoteArg(package) + (tail.empty() ? "" : " " + tail);
        so.currentDir = currentDir;
        // The test's temporary folder, unless the caller gives another.
        if (std::none_of(env.begin(), env.end(), [](const auto& v) { return v.first == "TEMP"; })) {
            env.push_back({"TEMP", temp_});
            env.push_back({"TMP", temp_});
        }
        so.env = env;
        return bench::Process::Start(package, so);
    }

    // What an installation into dir made: its files, the group and the
    // desktop shortcut of all users, and the product's registry values.
    std::map<std::string, std::string> Installed(const std::string& dir)
    {
        std::map<std::string, std::string> out;
        Collect(dir, "product", out);
        Collect(m_.Common().programs, "programs", out);
        Collect(m_.Common().desktop, "desktop", out);
        for (const char* key : {whole::kVendorKey, whole::kAppPathKey, whole::kUninstallKey})
            for (const std::string& name : bench::RegValueNames(HKEY_LOCAL_MACHINE, key))
                out[std::string("HKLM\\") + key + "\\" + name] =
                    bench::RegReadString(HKEY_LOCAL_MACHINE, key, name).value_or("<not a string>");
        return out;
    }

    // Takes the installation away again, leaving an empty dir.
    void Uninstalled(const std::string& dir)
    {
        ASSERT_TRUE(bench::RemoveTree(dir));
        bench::MakeDirs(dir);
        ASSERT_TRUE(bench::RemoveTree(Join(m_.Common().programs, "Pictavo 6")));
        ASSERT_TRUE(bench::RemoveTree(Join(m_.Common().desktop, kProductShortcut)));
        bench::RegDeleteTree(HKEY_LOCAL_MACHINE, whole::kMakerKey);
        bench::RegDeleteTree(HKEY_LOCAL_MACHINE, whole::kAppPathKey);
        bench::RegDeleteTree(HKEY_LOCAL_MACHINE, whole::kUninstallKey);
    }

    void ExpectNoUnpackFolder()
    {
        EXPECT_EQ(std::vector<std::string>{}, bench::ListDir(temp_)) << "the unpack folder must be gone";
    }

    whole::TestMachine m_;
    const std::string temp_ = m_ / "temp";
    const std::string downloads_ = m_ / "Down loads";
};

}  // namespace

// The one file installs what the setup installs from the package folder,
// and a second run upgrades that installation.
TEST_F(Package, SilentRunInstallsWhatTheSetupInstallsFromTheFolderAndASecondRunUpgrades)
{
    const std::string package = Download("package_demo.exe");
    const std::string dir = m_ / "Apps\\Pictavo 6";
    bench::MakeDirs(dir);

    // The setup started in a copy of the package folder, as the package
    // starts it.
    const std::string unpacked = m_ / "unpacked";
    CopyTree(Built("package_demo"), unpacked);
    ASSERT_EQ(0u, whole::RunSetupToEnd(unpacked, {"-install", "-s", "-instdir", dir}, package));
    const std::map<std::string, std::string> expected = Installed(dir);
    const std::map<std::string, std::string> stamps = PayloadStamps(dir);
    ASSERT_TRUE(IsFile(Join(dir, "PtvUnInst.exe")));
    Uninstalled(dir);

    bench::Process run = Start(package, "-s -instdir \"" + dir + "\"");
    EXPECT_EQ(0u, run.WaitExit());
    EXPECT_EQ(expected, Installed(dir));
    EXPECT_EQ(stamps, PayloadStamps(dir)) << "the times and attributes of the package's files";
    // "sfxname" arrived: the settings files beside the package were taken.
    EXPECT_EQ(bench::ReadFile(Join(downloads_, "Pictavo6.ini")), bench::ReadFile(Join(dir, "Pictavo6.ini")));
    EXPECT_EQ(bench::ReadFile(Join(downloads_, "Pictavo6.reg")), bench::ReadFile(Join(dir, "Pictavo6.reg")));
    ExpectNoUnpackFolder();

    // Again without a folder: the setup finds the installation and
    // installs over it, also over a changed file, and over a file that
    // the setup reads from the archive whose size and time are the
    // package's and whose bytes are not (the comparison of the content).
    bench::WriteFile(Join(dir, "readme.txt"), "changed");
    KeepingSizeAndTime(Join(dir, "Samples\\sample.txt"), [](std::string& bytes) { bytes.at(bytes.size() / 2) ^= 1; });
    bench::Process again = Start(package, "-s");
    EXPECT_EQ(0u, again.WaitExit());
    EXPECT_EQ(expected, Installed(dir));
    EXPECT_EQ(stamps, PayloadStamps(dir));
    EXPECT_FALSE(Exists(m_.DefaultInstallDir()));
    ExpectNoUnpackFolder();
}

// A package in the ZIP64 forms (every size and offset in ZIP64 fields, the
// ZIP64 end record) installs what the plain one installs, with the times of
// its own folder's files.
TEST_F(Package, Zip64PackageInstallsWhatThePlainOneInstalls)
{
    const std::string dir = m_ / "Apps\\Pictavo 6";
    bench::MakeDirs(dir);
    ASSERT_EQ(0u, Start(Download("package_demo.exe"), "-s -instdir \"" + dir + "\"").WaitExit());
    const std::map<std::string, std::string> plain = Installed(dir);
    ASSERT_EQ(bench::ReadFile(Built("package_demo\\Samples\\sample.txt")).value_or("<none>"),
              plain.at("product\\Samples\\sample.txt"))
        << "a file that the setup reads from the archive";
    Uninstalled(dir);

    ASSERT_EQ(0u, Start(Download("package_demo_zip64.exe"), "-s -instdir \"" + dir + "\"").WaitExit());
    EXPECT_EQ(plain, Installed(dir));
    for (const char* name : {"Pictavo6.exe", "readme.txt", "Samples\\sample.txt"})
        EXPECT_EQ(WriteTime(Join(Built("package_demo_zip64"), name)), WriteTime(Join(dir, name))) << name;
    ExpectNoUnpackFolder();
}

// A relative "-instdir" means a folder relative to the one the user started
// the download in, not to the package's unpack folder (which is gone
// afterwards): the product lands there, and everything stored names it by
// its full path.
TEST_F(Package, RelativeInstallFolderIsTakenFromTheFolderTheUserStartedIn)
{
    const std::string package = Download("package_demo.exe");
    const std::string here = m_ / "Chosen\\Here";
    const struct {
        const char* folder;
        std::string expected;
    } cases[] = {{".", here}, {"..", m_ / "Chosen"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // (The uninstall of the case before removed it once it was empty.)
        bench::MakeDirs(here);
        bench::Process run = Start(package, std::string("-s -instdir ") + c.folder, {}, here);
        ASSERT_EQ(0u, run.WaitExit());
        const std::string dir = c.expected;
        EXPECT_TRUE(IsFile(Join(dir, "Pictavo6.exe")));
        EXPECT_TRUE(IsFile(Join(dir, "PtvUnInst.exe")));
        EXPECT_EQ(dir, bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kVendorKey, "Path").value_or(""));
        EXPECT_EQ(dir, bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "InstallLocation").value_or(""));
        EXPECT_EQ(Join(dir, "Pictavo6.exe"),
                  bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kAppPathKey, "").value_or(""));
        EXPECT_EQ(std::vector<std::string>{Join(dir, "PtvUnInst.exe")},
                  whole::SplitCommandLine(
                      bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "UninstallString").value_or("")));
        const std::string group = Join(m_.Common().programs, "Pictavo 6");
        EXPECT_EQ(Join(dir, "Pictavo6.exe"), bench::ReadShortcut(Join(group, kProductShortcut)).target);
        EXPECT_EQ(Join(dir, "PtvUnInst.exe"), bench::ReadShortcut(Join(group, kUninstallShortcut)).target);
        for (const std::string& line : whole::LogLines(Join(dir, "PtvUnInst.log"))) {
            if (line.rfind("Made Dir: ", 0) != 0 && line.rfind("Shell Link: ", 0) != 0)
                continue;
            const std::string path = line.substr(line.find(": ") + 2);
            EXPECT_TRUE(path.size() > 3 && path[1] == ':' && path[2] == '\\') << "a full path: " << line;
        }
        ExpectNoUnpackFolder();
        whole::RunSilentUninstall();
        EXPECT_FALSE(IsFile(Join(dir, "Pictavo6.exe")));
    }
    bench::RestartPrefix();   // the clean-up copies go
}

// A person double-clicks the file: the wizard of the setup, which runs from
// a folder of the package's own in the user's temporary folder.
TEST_F(Package, WizardRunsFromTheUnpackFolderWhichIsGoneAfterwards)
{
    const std::string package = Download("package_demo.exe");
    bench::UrlRecorder urls;
    bench::Process run = Start(package, "");
    const DWORD setup = whole::WaitChild(run.Pid(), "setup.exe");

    const std::string folder = ParentOf(ImagePath(setup));
    EXPECT_EQ(Lower(temp_), Lower(ParentOf(folder))) << folder;
    EXPECT_EQ(TopFiles(Built("package_demo")), bench::ListDir(folder)) << "the package folder's own files";
    bench::Robot r(setup);
    whole::WizardToFinish(r, false);
    EXPECT_EQ(0u, run.WaitExit());

    EXPECT_TRUE(IsFile(Join(m_.DefaultInstallDir(), "PtvUnInst.exe")));
    EXPECT_TRUE(IsFile(Join(m_.DefaultInstallDir(), "Pictavo6.ini")));
    EXPECT_FALSE(Exists(folder));
    ExpectNoUnpackFolder();
    EXPECT_EQ(1u, urls.AddressesWhenIdle().size()) << "the setup's web page after a fresh installation";
}

// The setup refuses a package whose product has no version: its message
// and the maker's page (none with "-s"), and its exit code 1 as the
// package's.
TEST_F(Package, ExitCodeOfASetupThatRefusesItsFolderComesThrough)
{
    const std::string package = Download("package_nover.exe");
    {
        // Silent: nothing shown, nothing opened (a box would hold the run).
        bench::UrlRecorder urls;
        EXPECT_EQ(1u, Start(package, "-s").WaitExit());
        EXPECT_TRUE(urls.AddressesWhenIdle().empty());
        ExpectNoUnpackFolder();
    }
    bench::UrlRecorder urls;
    bench::Process run = Start(package, "");
    bench::Robot r(whole::WaitChild(run.Pid(), "setup.exe"));
    HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
    EXPECT_EQ(0u, r.MessageText(box).rfind(bench::texts::kDamagedSetupStart, 0));
    r.Click(box, IDOK);

    EXPECT_EQ(1u, run.WaitExit());
    EXPECT_EQ(std::vector<std::string>{whole::kVendorUrl}, urls.AddressesWhenIdle());
    EXPECT_FALSE(Exists(m_.DefaultInstallDir()));
    ExpectNoUnpackFolder();
}

// A temporary folder on a drive without room for what the package
// unpacks: the package counts before it unpacks anything, names the folder
// and the space needed in a message (none with "-s") and in the setup's
// log, and ends with 112, the setup not started and nothing unpacked.
//
// Its folder stays under Wine: the package removes only what it can name
// by the system's own name, and Wine names nothing on a volume that its
// mount manager does not know, as the test's small volume (measured: no
// name for a file on it, on its drive letter or on the folder it is mounted
// on). The package waits 10 seconds for that removal, then shows its
// message: a run takes that long here.
TEST_F(Package, TemporaryFolderWithoutRoomEndsWith112BeforeAnythingIsUnpacked)
{
    bench::ScopedSmallDrive drive(2048);
    ASSERT_TRUE(drive.Available()) << drive.Reason();
    const std::string temp = Join(drive.MountFolder(), "Temp");
    bench::MakeDirs(temp);
    drive.LeaveFree(4096);
    // What the package unpacks: the files of its top folder, each in 4 KB
    // pages of the drive.
    unsigned long long needed = 0;
    for (const std::string& name : TopFiles(Built("package_standin"))) {
        const unsigned long long size = bench::ReadFile(Join(Built("package_standin"), name)).value().size();
        needed += (size + 4095) / 4096 * 4096;
    }
    char kilobytes[32];
    snprintf(kilobytes, sizeof kilobytes, "%llu", needed / 1024);
    std::string grouped = kilobytes;
    for (int i = static_cast<int>(grouped.size()) - 3; i > 0; i -= 3)
        grouped.insert(static_cast<size_t>(i), ",");
    const std::string said = "There is not enough free space in the temporary folder " + temp +
                             " to unpack Setup: it needs " + grouped + " KB, and 0 KB is free.";
    const std::string package = Download("package_standin.exe");
    const std::string report = m_ / "report.txt";
    const std::string log = m_ / "setup log.txt";
    const std::vector<std::pair<std::string, std::string>> env = {
        {"TEMP", temp}, {"TMP", temp}, {"PACKAGE_STANDIN_OUT", report}};
    // Nothing unpacked: every folder of the package's in the temporary
    // folder is empty.
    auto expectNothingUnpacked = [&] {
        for (const std::string& name : bench::ListDir(temp)) {
            if (bench::IsDirectory(Join(temp, name))) {
                EXPECT_EQ(std::vector<std::string>{}, bench::ListDir(Join(temp, name))) << name;
            }
        }
    };

    bench::Process silent = Start(package, "-s -log \"" + log + "\"", env);
    EXPECT_EQ(112u, silent.WaitExit());
    const std::string text = bench::ReadFile(log).value_or("");
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_NE(text.find("exit code 112\r\n"), std::string::npos) << text;
    expectNothingUnpacked();

    bench::Process run = Start(package, "", env);
    bench::Robot r(run.Pid());
    HWND box = r.WaitMessageBox("Pictavo 6 Setup", bench::ProcessTimeout());
    EXPECT_EQ(r.MessageText(box).rfind(said, 0), 0u) << r.MessageText(box);
    r.Click(box, IDOK);
    EXPECT_EQ(112u, run.WaitExit());
    expectNothingUnpacked();
    EXPECT_FALSE(Exists(report)) << "the setup must not start";
}

// A run killed while it unpacks or installs leaves its folder (and the
// marker beside it that names the run's process); the next start of a
// package removes it. It leaves alone a folder whose process still runs
// and a folder without the marker, and removes nothing through a link: in
// an abandoned folder a link to a folder of the user's goes as the link
// alone (Wine cannot remove a link to a folder: there it stays, with its
// folder and marker, for a later start to try again).
TEST_F(Package, FolderOfAKilledRunIsRemovedByTheNextStart)
{
    const std::string package = Download("package_demo.exe");
    const std::string dir = m_ / "Apps\\Pictavo 6";
    bench::MakeDirs(dir);
    bench::Process killed = Start(package, "-s -instdir \"" + dir + "\"");
    whole::KillPackageRun(killed);
    std::vector<std::string> left = bench::ListDir(temp_);
    ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    const std::string folder = Join(temp_, left[0]);
    ASSERT_EQ(left[1], left[0] + ".owner");
    ASSERT_TRUE(bench::IsFile(Join(folder, "setup.exe")));
    const std::string endedOwner = bench::ReadFile(folder + ".owner").value_or("");

    // An abandoned folder (its process has ended too) with links to folders
    // of the user's, one of them empty.
    const std::string abandoned = Join(temp_, "ptvEF56.tmp"), victim = m_ / "victim";
    bench::MakeDirs(Join(victim, "empty"));
    bench::WriteFile(Join(victim, "keep.txt"), "mine");
    bench::MakeDirs(abandoned);
    bench::WriteFile(Join(abandoned, "file.txt"), "abandoned");
    bench::WriteFile(abandoned + ".owner", endedOwner);
    bench::FolderLink link(Join(abandoned, "link"), victim);
    bench::FolderLink emptyLink(Join(abandoned, "empty link"), Join(victim, "empty"));
    bench::SymbolicLink fileLink(Join(abandoned, "file link.txt"), Join(victim, "keep.txt"));
    // A folder whose process runs (this test's), one without a marker.
    const std::string running = Join(temp_, "ptvAB12.tmp"), unmarked = Join(temp_, "ptvCD34.tmp");
    bench::MakeDirs(running);
    bench::MakeDirs(unmarked);
    bench::WriteFile(Join(running, "file.txt"), "in use");
    bench::WriteFile(Join(unmarked, "file.txt"), "not a package's");
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    char marker[64];
    snprintf(marker, sizeof marker, "%lu %08lx%08lx\r\n", GetCurrentProcessId(), created.dwHighDateTime,
             created.dwLowDateTime);
    bench::WriteFile(running + ".owner", marker);

    EXPECT_EQ(0u, Start(package, "-s -instdir \"" + dir + "\"").WaitExit());

    EXPECT_FALSE(Exists(folder)) << "the killed run's folder";
    EXPECT_FALSE(Exists(folder + ".owner"));
    EXPECT_EQ(bench::ReadFile(Join(victim, "keep.txt")), "mine") << "nothing is removed through a link";
    EXPECT_TRUE(bench::IsDirectory(Join(victim, "empty"))) << "nothing is removed through a link";
    EXPECT_FALSE(Exists(Join(abandoned, "file.txt")));
    for (const std::string& name : bench::ListDir(abandoned))
        EXPECT_TRUE(name == "link" || name == "empty link" || name == "file link.txt")
            << name << " is left in the abandoned folder";
    std::vector<std::string> expected = {"ptvAB12.tmp", "ptvAB12.tmp.owner", "ptvCD34.tmp"};
    if (Exists(abandoned))
        expected = {"ptvAB12.tmp", "ptvAB12.tmp.owner", "ptvCD34.tmp", "ptvEF56.tmp", "ptvEF56.tmp.owner"};
    EXPECT_EQ(bench::ListDir(temp_), expected);
    EXPECT_EQ(bench::ReadFile(Join(running, "file.txt")), "in use");
    EXPECT_TRUE(IsFile(Join(dir, "Pictavo6.exe")));
}

// The arguments reach the setup as the package got them, after "-install";
// its exit code comes back; "sfxname" is the package's path; each run
// unpacks into a fresh folder, the setup's current directory.
TEST_F(Package, PassesItsArgumentsUnchangedAndTheSetupsExitCodeBack)
{
    struct Case {
        const char* name;
        std::string tail;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"no arguments", "", 0},
        {"silent into a folder with a blank", "-s -instdir \"D:\\Apps\\Pictavo 6\"", 0},
        {"blanks, empty and inner quotes kept", "-s   \"a  b\" \"\"\t x\\\"y -RunAfter", 7},
        {"an exit code beyond a byte", "-nodeskico", 1234},
        // Longer than the 1,024 characters that a package made by NSIS
        // kept, and a last argument that NSIS took for its own.
        {"a long command line", "-s -instdir \"C:\\" + std::string(1500, 'x') + "\"", 0},
        {"a last argument like NSIS's folder switch", "-s /D=C:\\Apps", 0},
    };
    const std::string package = Download("package_standin.exe");
    const std::string report = m_ / "report.txt";
    std::set<std::string> folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(report.c_str());
        bench::Process run = Start(package, c.tail,
                                   {{"PACKAGE_STANDIN_OUT", report},
                                    {"PACKAGE_STANDIN_EXIT", std::to_string(c.exitCode)}});
        EXPECT_EQ(c.exitCode, run.WaitExit());

        std::map<std::string, std::string> seen;
        std::vector<std::string> files;
        std::istringstream in(bench::ReadFile(report).value_or(""));
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            if (line.substr(0, eq) == "file")
                files.push_back(line.substr(eq + 1));
            else
                seen[line.substr(0, eq)] = line.substr(eq + 1);
        }
        const std::string folder = ParentOf(seen["module"]);
        EXPECT_EQ(Lower(temp_), Lower(ParentOf(folder)));
        EXPECT_TRUE(folders.insert(Lower(folder)).second) << "a fresh folder each run: " << folder;
        EXPECT_EQ("\"" + seen["module"] + "\" -install" + (c.tail.empty() ? "" : " " + c.tail),
                  seen["cmdline"]);
        EXPECT_EQ(Lower(folder), Lower(seen["cwd"]));
        EXPECT_EQ(package, seen["sfxname"]);
        EXPECT_EQ(package, seen["sfxarchive"]) << "the archive with the files it did not unpack";
        EXPECT_EQ(Lower(StartFolder()), Lower(seen["sfxdir"])) << "the folder the package was started in";
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return Lower(a) < Lower(b);
        });
        EXPECT_EQ(TopFiles(Built("package_standin")), files) << "unpacked before the start: the top folder's files";
        EXPECT_FALSE(Exists(folder));
    }
    ExpectNoUnpackFolder();
}

// A package whose setup.exe reads its folder alone (a setup of before the
// package's archive was read) unpacks every file, its subfolders too, and
// names no archive.
TEST_F(Package, PackageOfASetupThatReadsItsFolderAloneUnpacksEverything)
{
    const std::string package = Download("package_standin_folder.exe");
    const std::string report = m_ / "report.txt";
    bench::Process run = Start(package, "-s", {{"PACKAGE_STANDIN_OUT", report}, {"PACKAGE_STANDIN_EXIT", "3"}});
    EXPECT_EQ(3u, run.WaitExit());
    std::vector<std::string> files;
    std::istringstream in(bench::ReadFile(report).value_or(""));
    bool sfxname = false;
    for (std::string line; std::getline(in, line);) {
        EXPECT_NE(0u, Lower(line).rfind("env:sfxarchive=", 0)) << "no archive named";
        sfxname = sfxname || Lower(line) == Lower("env:sfxname=" + package);
        if (line.rfind("file=", 0) == 0)
            files.push_back(line.substr(5));
    }
    EXPECT_TRUE(sfxname) << "the variables were reported";
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    EXPECT_EQ(bench::ListDir(Built("package_standin_folder")), files) << "the whole package folder";
    ExpectNoUnpackFolder();
}

namespace {

size_t Word(const std::string& bytes, size_t at)
{
    return static_cast<size_t>(static_cast<unsigned char>(bytes.at(at)) |
                               static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

size_t Dword(const std::string& bytes, size_t at) { return Word(bytes, at) | Word(bytes, at + 2) << 16; }

// Where the package's program ends and its archive (a ZIP archive) begins:
// after the last section of the executable's image.
size_t ImageEnd(const std::string& package)
{
    const size_t nt = Dword(package, 0x3C);
    const size_t sections = Word(package, nt + 6);
    const size_t first = nt + 24 + Word(package, nt + 20);
    size_t end = 0;
    for (size_t i = 0; i < sections; ++i)
        end = std::max(end, Dword(package, first + 40 * i + 20) + Dword(package, first + 40 * i + 16));
    return end;
}

// The offset of the first data byte of the first or the last file in the
// package's archive: its local header's fixed part, name and extra field
// come before it.
size_t FileData(const std::string& package, bool last)
{
    const std::string signature("PK\x03\x04", 4);
    const size_t header = last ? package.rfind(signature) : package.find(signature, ImageEnd(package));
    if (header == std::string::npos || header < ImageEnd(package))
        throw bench::Error("no local header in the package's archive");
    return header + 30 + Word(package, header + 26) + Word(package, header + 28);
}

std::string Changed(std::string bytes, size_t at)
{
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x5A);
    return bytes;
}

}  // namespace

// A broken or incomplete download: the package says so (in a message box,
// unless the run is silent), never starts the setup, leaves no folder
// behind and ends with exit code 2.
TEST_F(Package, DamagedOrIncompleteDownloadIsRefusedBeforeTheSetupStarts)
{
    const std::string good = bench::ReadFile(Built("package_standin.exe")).value();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first file (HomePage.url) is stored and unpacked: only its CRC
    // shows the change. The last one (Samples\sample.txt) is deflated and
    // is not unpacked (the setup would read it from the archive): the
    // package checks it before the setup starts all the same.
    const std::string changed = Changed(good, FileData(good, false));
    // The same in the ZIP64 forms, whose locator (before the end record)
    // names the ZIP64 end record.
    const std::string zip64 = bench::ReadFile(Built("package_standin_zip64.exe")).value();
    const Case cases[] = {
        {"a byte of a stored file changed", changed},
        {"a byte of a deflated file changed", Changed(good, FileData(good, true))},
        {"cut off halfway, as an interrupted download", good.substr(0, good.size() / 2)},
        {"the program without its archive", good.substr(0, ImageEnd(good))},
        {"ZIP64: a byte of a deflated file changed", Changed(zip64, FileData(zip64, true))},
        {"ZIP64: a byte of a stored file changed", Changed(zip64, FileData(zip64, false))},
        {"ZIP64: the locator names another place", Changed(zip64, zip64.size() - 22 - 20 + 8)},
    };
    const std::string package = Join(downloads_, "Pictavo6Setup.exe");
    const std::string report = m_ / "report.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench::WriteFile(package, c.bytes);
        DeleteFileA(report.c_str());
        bench::Process run = Start(package, "-s", {{"PACKAGE_STANDIN_OUT", report}});
        EXPECT_EQ(2u, run.WaitExit());
        EXPECT_FALSE(Exists(report)) << "the setup must not start";
        ExpectNoUnpackFolder();
    }

    // Not silent: the user is told what to do.
    bench::WriteFile(package, changed);
    bench::Process run = Start(package, "", {{"PACKAGE_STANDIN_OUT", report}});
    bench::Robot r(run.Pid());
    HWND box = r.WaitMessageBox("Pictavo 6 Setup");
    EXPECT_NE(std::string::npos, r.MessageText(box).find("damaged or incomplete")) << r.MessageText(box);
    EXPECT_NE(std::string::npos, r.MessageText(box).find("download it again")) << r.MessageText(box);
    r.Click(box, IDOK);
    EXPECT_EQ(2u, run.WaitExit());
    EXPECT_FALSE(Exists(report));
    ExpectNoUnpackFolder();

    // In the language that the setup would speak: "-lang" when the system's
    // code page shows it (German on this one), else English (Japanese).
    const struct {
        const char* lang;
        std::string caption, text;
    } languages[] = {
        {"de", "Pictavo 6-Setup",
         bench::Ansi(L"Dieser Download ist beschädigt oder unvollständig (HomePage.url). Bitte laden Sie ihn erneut "
                     L"herunter.")},
        {"ja", "Pictavo 6 Setup", "This download is damaged or incomplete (HomePage.url). Please download it again."},
    };
    for (const auto& l : languages) {
        bench::Process shown = Start(package, std::string("-lang ") + l.lang, {{"PACKAGE_STANDIN_OUT", report}});
        bench::Robot rl(shown.Pid());
        HWND said = rl.WaitMessageBox(l.caption);
        EXPECT_EQ(rl.MessageText(said), l.text) << l.lang;
        rl.Click(said, IDOK);
        EXPECT_EQ(2u, shown.WaitExit()) << l.lang;
    }
}

namespace {

// After the uninstall of an installation that took the settings files from
// beside the package: they stay, as the user's (and the product folder
// with them), and nothing else does. The folder goes, for the next run.
void ExpectUninstalledKeepingSettings(const std::string& dir)
{
    EXPECT_EQ((std::vector<std::string>{"Pictavo6.ini", "Pictavo6.reg"}), bench::ListDir(dir));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_TRUE(bench::RemoveTree(dir));
}

}  // namespace

// A user whose name the system code page cannot spell (Cyrillic and
// Japanese on code page 1252) has a temporary folder and a downloads
// folder named so. The package unpacks where the setup's ANSI calls can
// open its files (the temporary folder by its short name, which Wine makes
// of every such name, as Windows does on its system drive) and the setup
// takes the settings files from beside the package: it installs exactly
// what an ordinary user's package installs. The uninstaller makes its copy
// in that temporary folder too and removes everything; the setup started
// from the package's folder unpacked there installs as well. Afterwards an
// ordinary installation and uninstall work as ever.
TEST_F(Package, UserFoldersThatTheCodePageCannotSpell)
{
    const std::string dir = m_ / "Apps\\Pictavo 6";
    const std::string package = Download("package_demo.exe");
    ASSERT_EQ(0u, Start(package, "-s -instdir \"" + dir + "\"").WaitExit());
    const std::map<std::string, std::string> expected = Installed(dir);
    std::map<std::string, std::string> expectedWithoutSettings = expected;
    expectedWithoutSettings.erase("product\\Pictavo6.ini");
    expectedWithoutSettings.erase("product\\Pictavo6.reg");
    std::string& list = expectedWithoutSettings["product\\PtvUnInst.lst"];
    const size_t settings = list.find("Pictavo6.ini\r\nPictavo6.reg\r\n");
    ASSERT_NE(std::string::npos, settings) << list;
    list.erase(settings, std::string("Pictavo6.ini\r\nPictavo6.reg\r\n").size());
    Uninstalled(dir);

    for (const wchar_t* user : {L"\u0418\u0432\u0430\u043d", L"\u5c71\u7530\u592a\u90ce"}) {
        const std::wstring home = bench::Wide(m_.Root()) + L"\\" + user;
        const std::wstring temp = home + L"\\Temp", downloads = home + L"\\Downloads";
        SCOPED_TRACE(testing::Message() << "user " << (user[0] == 0x0418 ? "Cyrillic" : "Japanese"));
        bench::MakeDirs(temp);
        bench::MakeDirs(downloads);
        const std::wstring own = downloads + L"\\Pictavo6Setup.exe";
        ASSERT_TRUE(CopyFileW(bench::Wide(Built("package_demo.exe")).c_str(), own.c_str(), FALSE));
        bench::WriteFile(downloads + L"\\Pictavo6.ini", bench::ReadFile(Join(downloads_, "Pictavo6.ini")).value());
        bench::WriteFile(downloads + L"\\Pictavo6.reg", bench::ReadFile(Join(downloads_, "Pictavo6.reg")).value());

        bench::Process run = bench::Process::StartWide(
            own, L"\"" + own + L"\" -s -instdir \"" + bench::Wide(dir) + L"\"", whole::WithTemp(temp));
        EXPECT_EQ(0u, run.WaitExit());
        EXPECT_EQ(expected, Installed(dir)) << "the settings files beside the package too";
        EXPECT_EQ(std::vector<std::wstring>{}, bench::ListDir(temp)) << "the unpack folder is gone";

        whole::RunSilentUninstall(0, whole::WithTemp(temp));
        ExpectUninstalledKeepingSettings(dir);
        std::vector<std::wstring> copies;
        for (const std::wstring& name : bench::ListDir(temp))
            if (name.rfind(L"Pictavo 6 clean-up ", 0) == 0)
                copies.push_back(name);
        EXPECT_EQ(1u, copies.size()) << "the clean-up copy's folder lies in the user's temporary folder";

        // The setup itself, started from the package's folder there.
        const std::wstring unpacked = home + L"\\Pictavo 6";
        bench::CopyTree(bench::Wide(Built("package_demo")), unpacked);
        const std::wstring setup = unpacked + L"\\setup.exe";
        bench::Process direct = bench::Process::StartWide(
            setup, L"\"" + setup + L"\" -install -s -instdir \"" + bench::Wide(dir) + L"\"", whole::WithTemp(temp));
        EXPECT_EQ(0u, direct.WaitExit());
        EXPECT_EQ(expectedWithoutSettings, Installed(dir));
        whole::RunSilentUninstall(0, whole::WithTemp(temp));
        EXPECT_FALSE(Exists(dir));
    }

    ASSERT_EQ(0u, Start(package, "-s -instdir \"" + dir + "\"").WaitExit());
    EXPECT_EQ(expected, Installed(dir));
    whole::RunSilentUninstall();
    ExpectUninstalledKeepingSettings(dir);
    bench::RestartPrefix();   // the clean-up copies go
}
