/*
 * Builds the test machine for the whole-program scenarios and gives the scenarios helpers to drive
 * the setup and the uninstaller as real processes. TestMachine removes the product's registry keys
 * and points program-files, application-data and shell-folder values at folders under its
 * temporary root, each change held by a scoped guard. The free functions build a package folder,
 * start setup.exe from it, find processes by parent id or image path through toolhelp snapshots,
 * and click through the wizard with a bench::Robot. A silent uninstall also finds the
 * uninstaller's uni*.tmp child and checks the exit codes of both.
 */
#include "wholeprogram/Machine.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <sstream>

#include "bench/Wait.h"
#include "bench/Texts.h"
#include "fixtures/ProductFixture.h"
#include "res/resource.h"

namespace whole {

const char kVendorKey[] = "SOFTWARE\\Quorvane\\Pictavo 6";
const char kMakerKey[] = "SOFTWARE\\Quorvane";
const char kAppPathKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pictavo6.exe";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6";
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kFileExts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
const char kVendorUrl[] = "http://www.quorvane.com";

namespace {

const char kUninstallParent[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kDefaultProfile[] = ".Default\\";
// Where the shell keeps the folders it expands; Wine's shell writes the
// expanded paths back into "Shell Folders" whenever a program asks it for
// one of the folders (a shortcut's save does), so both are pointed.
const char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Works byte by byte; the unsigned char cast keeps bytes above 127 from reaching tolower as
// negative values, which is undefined behaviour.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns an empty string when the query fails, for example on a handle without query rights. On
// success n holds the characters written without the terminator, so the string is exactly the
// path.
std::string ImagePath(HANDLE process)
{
    char buf[MAX_PATH * 2] = "";
    DWORD n = sizeof buf;
    if (!QueryFullProcessImageNameA(process, 0, buf, &n))
        return std::string();
    return std::string(buf, n);
}

// Calls visit(entry) for every process of the prefix.
template <typename Visit>
void ForEachProcess(Visit visit)
{
    // Each call takes a fresh snapshot, so processes started later are not seen; the waiting
    // helpers call this again on every poll.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        bench::ThrowLastError("taking a snapshot of the processes");
    PROCESSENTRY32 e = {};
    // Process32First fails unless dwSize is set first.
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e))
        visit(e);
    CloseHandle(snap);
}

}  // namespace

// The test package's manifest: a folder record creates only the one
// folder (the install folder itself is made before the first record).
const char kManifest[] =
    "Pictavo 6 test package\r\n"
    "File Copy: Pictavo6.exe\r\n"
    "Make Dir: Samples\r\n"
    "File Copy: Pictavo6Man.chm\r\n"
    "File Copy: readme.txt\r\n"
    "File Copy: HomePage.url\r\n"
    "File Copy: Samples\\*.txt\r\n"
    "File Copy: setup.exe > PtvUnInst.exe\r\n";

// The keys are removed first. The folders are made next and their paths written into the registry.
// So every Override below writes into hives from which the product's own keys are already gone.
TestMachine::TestMachine()
{
    // The product's keys, the keys the uninstall deletes in, and the file
    // types: gone for the test, back afterwards.
    for (auto [root, key] : std::vector<std::pair<HKEY, std::string>>{
             {HKEY_LOCAL_MACHINE, kMakerKey},
             {HKEY_CURRENT_USER, kMakerKey},
             {HKEY_USERS, std::string(kDefaultProfile) + kMakerKey},
             {HKEY_LOCAL_MACHINE, kUninstallParent},
             {HKEY_LOCAL_MACHINE, kAppPathKey},
             {HKEY_CLASSES_ROOT, "PV6.Document"},
             {HKEY_CURRENT_USER, kFileExts},
         })
        removed_.push_back(std::make_unique<bench::ScopedRegKeyRemoved>(root, key));

    programFiles_ = root_ / "Program Files";
    bench::MakeDirs(programFiles_);
    // DefaultInstallDir lies below this folder, so the setup's default destination ends up inside
    // the test root.
    Override(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir", programFiles_);
    common_ = MakeFolders("all users");
    user_ = MakeFolders("user");
    default_ = MakeFolders("default profile");
    // The machine's application data folder, where the setup keeps the
    // journals of its installations.
    commonAppData_ = root_ / "ProgramData";
    bench::MakeDirs(commonAppData_);
    // Each pass makes 10 overrides: one for Common AppData and three per Point. The two keys give
    // 20, and ProgramFilesDir brings the total to 21.
    for (const char* key : {kShellFolders, kUserShellFolders}) {
        Override(HKEY_LOCAL_MACHINE, key, "Common AppData", commonAppData_);
        Point(HKEY_LOCAL_MACHINE, key, "Common Programs", "Common Startup", "Common Desktop", common_);
        Point(HKEY_CURRENT_USER, key, "Programs", "Startup", "Desktop", user_);
        Point(HKEY_USERS, std::string(kDefaultProfile) + key, "Programs", "Startup", "Desktop", default_);
    }
}

// After this body, members are destroyed in reverse order of declaration: root_ (the test's
// folders) goes before removed_ (the product's keys) and productList_.
TestMachine::~TestMachine()
{
    // Whatever a failed test left running in the test's folders goes
    // first, so that the folders can be removed.
    std::string root = Lower(Root()) + "\\";
    ForEachProcess([&](const PROCESSENTRY32& e) {
        // A process that cannot be opened with these rights is skipped without error.
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               e.th32ProcessID);
        if (!h)
            return;
        if (Lower(ImagePath(h)).rfind(root, 0) == 0) {
            TerminateProcess(h, 1);
            // The wait is bounded and its result is ignored, so a process that does not end in
            // time does not stop the clean-up.
            WaitForSingleObject(h, bench::ProcessTimeout());
        }
        CloseHandle(h);
    });
    // Newest first: a value overridden twice gets back what it had before
    // the first override.
    while (!overrides_.empty())
        overrides_.pop_back();
}

void TestMachine::Override(HKEY root, const std::string& key, const std::string& name,
                           const std::optional<std::string>& v)
{
    // Every call adds a new guard, even for a value already overridden. The destructor pops them
    // newest first, so the earliest saved value is what remains in the end.
    overrides_.push_back(std::make_unique<bench::ScopedRegValue>(root, key, name, v));
}

ShellFolders TestMachine::MakeFolders(const std::string& who)
{
    ShellFolders f;
    f.programs = root_ / (who + "\\Start Menu\\Programs");
    f.startup = bench::Join(f.programs, "StartUp");
    f.desktop = root_ / (who + "\\Desktop");
    for (const std::string& p : {f.startup, f.desktop})
        bench::MakeDirs(p);
    return f;
}

// The value names are passed in because HKLM uses "Common Programs", "Common Startup" and "Common
// Desktop", while the user hives use the plain names.
void TestMachine::Point(HKEY root, const std::string& key, const char* programs, const char* startup,
                        const char* desktop, const ShellFolders& f)
{
    Override(root, key, programs, f.programs);
    Override(root, key, startup, f.startup);
    Override(root, key, desktop, f.desktop);
}

void TestMachine::PreviousInstallation(const std::string& folder, const std::string& variant,
                                       const std::string& allUsers)
{
    // allUsers is stored exactly as given; nothing here interprets it.
    fixture::PlaceProduct(folder, variant);
    bench::RegSetString(HKEY_LOCAL_MACHINE, kVendorKey, "Path", folder);
    bench::RegSetString(HKEY_LOCAL_MACHINE, kVendorKey, "AllUsers", allUsers);
}

std::string MakePackage(const std::string& folder, const PackageOptions& o)
{
    // Samples is made first because Samples\one.txt is written into it below; the manifest's
    // "Samples\*.txt" line matches that file.
    bench::MakeDirs(bench::Join(folder, "Samples"));
    // FALSE lets the copy replace a setup.exe already in the folder.
    if (!CopyFileA(bench::BesideExe("setup.exe").c_str(), bench::Join(folder, "setup.exe").c_str(), FALSE))
        bench::ThrowLastError("copying setup.exe into the package");
    fixture::PlaceProduct(folder, o.variant);
    // With manifest false the package has no PtvUnInst.log at all.
    if (o.manifest)
        bench::WriteFile(bench::Join(folder, "PtvUnInst.log"), kManifest);
    bench::WriteFile(bench::Join(folder, "Pictavo6Man.chm"), "help");
    bench::WriteFile(bench::Join(folder, "readme.txt"), "read me");
    bench::WriteFile(bench::Join(folder, "agreement.txt"), "You agree to the test.\r\n");
    bench::WriteFile(bench::Join(folder, "Samples\\one.txt"), "sample");
    // The file gets the [InternetShortcut] section line followed by the given line, which by
    // default is the URL= line.
    if (!o.homePageUrl.empty())
        bench::WriteFile(bench::Join(folder, "HomePage.url"), "[InternetShortcut]\r\n" + o.homePageUrl + "\r\n");
    return folder;
}

bench::Process StartSetup(const std::string& packageDir, const std::vector<std::string>& args, const std::string& sfx)
{
    bench::StartOptions so;
    const std::string exe = bench::Join(packageDir, "setup.exe");
    so.commandLine = bench::CommandLine(exe, args);
    // The current folder is the package folder, so relative paths used by the setup resolve inside
    // the package.
    so.currentDir = packageDir;
    if (!sfx.empty())
        so.env.push_back({"sfxname", sfx});
    return bench::Process::Start(exe, so);
}

DWORD RunSetupToEnd(const std::string& packageDir, const std::vector<std::string>& args, const std::string& sfx)
{
    return StartSetup(packageDir, args, sfx).WaitExit();
}

// Each poll walks a fresh snapshot and keeps the first match. szExeFile is the bare file name, so
// exeName must be a name without any folder.
DWORD WaitChild(DWORD parent, const std::string& exeName)
{
    DWORD child = 0;
    bench::WaitUntil(
        [&] {
            ForEachProcess([&](const PROCESSENTRY32& e) {
                if (!child && e.th32ParentProcessID == parent && Lower(e.szExeFile) == Lower(exeName))
                    child = e.th32ProcessID;
            });
            return child != 0;
        },
        exeName + " started by process " + std::to_string(parent), bench::ProcessTimeout());
    return child;
}

void KillPackageRun(bench::Process& package)
{
    // The child is found before the package is terminated. The wait needs the package's pid as the
    // child's parent id.
    const DWORD setupPid = WaitChild(package.Pid(), "setup.exe");
    package.Terminate();
    HANDLE setup = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, setupPid);
    if (!setup)
        bench::ThrowLastError("opening the setup that the package started");
    TerminateProcess(setup, 1);
    // Any result other than WAIT_OBJECT_0, a timeout included, is reported as the setup still
    // running.
    const DWORD waited = WaitForSingleObject(setup, bench::ProcessTimeout());
    CloseHandle(setup);
    if (waited != WAIT_OBJECT_0)
        throw bench::Error("the setup that the package started still runs");
}

std::vector<DWORD> ProcessesOf(const std::string& exePath)
{
    std::vector<DWORD> out;
    const std::string want = Lower(exePath);
    ForEachProcess([&](const PROCESSENTRY32& e) {
        // Only query rights are asked for; a process that cannot be opened is left out of the
        // result.
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        if (!h)
            return;
        if (Lower(ImagePath(h)) == want)
            out.push_back(e.th32ProcessID);
        CloseHandle(h);
    });
    return out;
}

CleanupCopy WaitCleanupCopy(DWORD uninstallerPid)
{
    CleanupCopy copy;
    bench::WaitUntil(
        [&] {
            ForEachProcess([&](const PROCESSENTRY32& e) {
                // The copy.pid check keeps the first match and stops later processes from
                // replacing it.
                if (e.th32ParentProcessID != uninstallerPid || copy.pid)
                    return;
                HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
                if (!h)
                    return;
                std::string image = ImagePath(h);
                // If the path has no backslash, find_last_of returns npos and npos + 1 wraps to 0,
                // so the whole image is used. A failed query gives an empty name, which never
                // matches.
                std::string name = Lower(image.substr(image.find_last_of('\\') + 1));
                // "uni1a2.tmp" matches. ".tmp" fails the size test, and "unx.tmp" fails the prefix
                // test.
                if (name.rfind("uni", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
                    copy = {e.th32ProcessID, image};
                CloseHandle(h);
            });
            return copy.pid != 0;
        },
        "the uninstaller's clean-up copy (uni*.tmp)", bench::ProcessTimeout());
    return copy;
}

void WaitGone(DWORD pid, const std::string& what)
{
    if (!bench::WaitProcessGone(pid))
        throw bench::Error(what + " (process " + std::to_string(pid) + ") still runs");
}

bench::StartOptions WithTemp(const std::wstring& temp)
{
    bench::StartOptions so;
    // Setting the values through the wide environment carries folder names that the ANSI code page
    // cannot spell.
    so.wideEnv = {{"TEMP", temp}, {"TMP", temp}};
    return so;
}

std::string SystemTemp()
{
    char windows[MAX_PATH] = "";
    // The return value is not checked; on failure the buffer stays empty and the result is just
    // "Temp".
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    return bench::Join(windows, "Temp");
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> out;
    // The early return is needed because CommandLineToArgvW, given an empty string, returns the
    // current process's own path.
    if (commandLine.empty())
        return out;
    // The lengths include the terminator. The resize below drops it, so "\"C:\a b\x.exe\" -s"
    // gives "C:\a b\x.exe" and "-s".
    int wideLength = MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, nullptr, 0);
    std::wstring wide(wideLength, L'\0');
    MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, wide.data(), wideLength);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &argc);
    for (int i = 0; argv && i < argc; ++i) {
        int n = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n, '\0');
        WideCharToMultiByte(CP_ACP, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        a.resize(n - 1);
        out.push_back(a);
    }
    LocalFree(argv);
    return out;
}

bench::Process StartUninstallEntry(const std::string& extraArgs, bench::StartOptions so)
{
    // A missing UninstallString reads as empty, splits to nothing and throws below.
    const std::string command = bench::RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString").value_or("");
    const std::vector<std::string> argv = SplitCommandLine(command);
    if (argv.empty())
        throw bench::Error("no UninstallString in the uninstall entry");
    // The options are a by-value copy, so setting the command line here leaves the caller's
    // options unchanged. argv[0] gives the executable separately from the full command line.
    so.commandLine = extraArgs.empty() ? command : command + " " + extraArgs;
    return bench::Process::Start(argv[0], so);
}

std::string RunSilentUninstall(DWORD copyExitCode, const bench::StartOptions& options, const std::string& log,
                               const std::string& extraArgs)
{
    // The entry is split before the run so its executable path is still known afterwards, for the
    // check that the file is gone.
    const std::vector<std::string> entry =
        SplitCommandLine(bench::RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString").value_or(""));
    // With a log "C:\l.txt" this gives "-s -log " followed by the quoted path, and the extra
    // arguments go after it.
    std::string args = log.empty() ? "-s" : "-s -log " + bench::QuoteArg(log);
    if (!extraArgs.empty())
        args += " " + extraArgs;
    bench::Process uninstaller = StartUninstallEntry(args, options);
    // The copy is looked for while the uninstaller may already have ended:
    // the copy's parent id stays recorded.
    CleanupCopy copy = WaitCleanupCopy(uninstaller.Pid());
    // A silent uninstaller waits for the copy's result and ends with it;
    // the result covers the uninstaller's own file, which is gone from its
    // folder by then.
    EXPECT_EQ(copyExitCode, uninstaller.WaitExit()) << "the uninstaller's exit code";
    // The uninstaller's file is checked only when success is expected.
    if (copyExitCode == 0 && !entry.empty()) {
        EXPECT_FALSE(bench::Exists(entry[0])) << "the uninstaller is gone when it reports success";
    }
    // If the copy has already ended and its id can no longer be opened, its own exit code is not
    // checked.
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copy.pid);
    if (h) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, bench::ProcessTimeout())) << "the clean-up copy must end";
        DWORD code = 999;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(copyExitCode, code) << "the clean-up copy's exit code";
        CloseHandle(h);
    }
    return copy.path;
}

HWND WaitWizard(const bench::Robot& r, const std::string& caption)
{
    // An empty caption means the setup's default caption from the bench texts.
    const std::string wanted = caption.empty() ? std::string(bench::texts::kSetupCaption) : caption;
    HWND frame = nullptr;
    r.Wait(
        [&] {
            // If several windows match, the last one seen is kept; a window that disappears while
            // being read is skipped.
            for (HWND w : r.Windows(bench::kDialogClass)) {
                try {
                    if (r.Text(w) == wanted && r.HasControl(w, IDC_BACK))
                        frame = w;
                } catch (const bench::Error&) {
                    // A window that closed meanwhile (a message box).
                }
            }
            return frame != nullptr;
        },
        "the wizard frame", bench::ProcessTimeout());
    return frame;
}

HWND WizardThroughReady(const bench::Robot& r, HWND* pPage)
{
    HWND frame = WaitWizard(r);
    HWND page = r.WaitPage(frame);
    // Welcome, agreement ("Yes"), destination, program group, ready.
    for (int i = 0; i < 5; ++i) {
        r.WaitEnabled(frame, IDOK, true);
        r.Click(frame, IDOK);
        if (i < 4)
            page = r.WaitPage(frame, page);
    }
    if (pPage)
        *pPage = page;
    return frame;
}

void WizardToFinish(const bench::Robot& r, bool runPictavo)
{
    HWND page = nullptr;
    HWND frame = WizardThroughReady(r, &page);
    // Finish replaces Next on the same IDOK button; the run-after box is looked for on the page
    // handle returned above.
    r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
    r.WaitVisible(page, IDC_RUN_AFTER, true);
    // The box is clicked only when running is wanted, and then it must read checked before Finish
    // is pressed.
    if (runPictavo) {
        r.Click(page, IDC_RUN_AFTER);
        r.WaitCheck(page, IDC_RUN_AFTER, BST_CHECKED);
    }
    r.Click(frame, IDOK);
}

void CancelWizard(const bench::Robot& r)
{
    HWND frame = WaitWizard(r);
    r.Click(frame, IDCANCEL);
    // The frame has a static of id 0xFFFF too, so the box is the new one.
    HWND box = r.WaitNewDialog({frame});
    r.WaitText(box, bench::kMessageTextId, bench::texts::kCancelQuestion);
    r.Click(box, IDYES);
}

void EndProcessesOf(const std::string& exePath)
{
    for (DWORD pid : ProcessesOf(exePath)) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!h)
            continue;
        // Processes are ended with exit code 0. Any that cannot be opened are skipped, and each
        // wait is bounded by the process timeout.
        TerminateProcess(h, 0);
        WaitForSingleObject(h, bench::ProcessTimeout());
        CloseHandle(h);
    }
}

std::vector<std::string> LogLines(const std::string& path)
{
    std::vector<std::string> out;
    // A missing file reads as empty and gives no lines.
    std::istringstream in(bench::ReadFile(path).value_or(""));
    std::string line;
    while (std::getline(in, line)) {
        // Only the final carriage return is stripped, so CRLF and LF lines come out alike.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace whole
