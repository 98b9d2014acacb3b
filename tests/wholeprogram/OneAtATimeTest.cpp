// One setup at a time, Cancel while installing (also during the copy of a
// large file, which the bar follows), the diagnostics log and the silent
// uninstall that ends with its work, as users and deployment tools meet
// them: the real setup.exe and uninstaller as processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/Wait.h"
#include "install/EngineTest.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"
#include "win/Handle.h"

using bench::Join;

namespace {

class OneAtATime : public ::testing::Test {
protected:
    void SetUp() override
    {
        whole::MakePackage(package_);
        bench::MakeDirs(dir_);
    }

    // Waits for a message box of the process that is not the wizard and
    // returns its text after clicking the button.
    static std::string AnswerBox(const bench::Robot& r, const std::vector<HWND>& except, int button)
    {
        HWND box = r.WaitNewDialog(except, bench::ProcessTimeout());
        std::string text = r.MessageText(box);
        r.ClickAndWaitClosed(box, button);
        return text;
    }

    std::string Log(const std::string& name) const { return bench::ReadFile(m_ / name).value_or(""); }

    // Cancel while the wizard installs, Yes to the question: the last page
    // says that nothing was changed, Finish ends the setup with 1602, and
    // the installation is undone.
    void CancelInstallingAndExpectItUndone(const bench::Robot& r, HWND frame, bench::Process& setup) const
    {
        r.Click(frame, IDCANCEL);
        EXPECT_EQ(AnswerBox(r, {frame}, IDYES), bench::texts::kCancelInstallQuestion);
        r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
        EXPECT_EQ(r.Text(r.Page(frame), IDC_READY_HINT), bench::texts::kNothingChanged);
        r.Click(frame, IDOK);
        EXPECT_EQ(1602u, setup.WaitExit());
        EXPECT_EQ(bench::ListDir(dir_), std::vector<std::string>{}) << "undone";
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        EXPECT_FALSE(bench::Exists(Join(m_.User().programs, "Pictavo 6")));
    }

    whole::TestMachine m_;
    const std::string package_ = m_ / "package";
    const std::string dir_ = m_ / "Apps\\Pictavo";
};

TEST_F(OneAtATime, SecondSetupOrUninstallerWhileAWizardIsOpenChangesNothing)
{
    // An older product installed, then a setup's wizard open on its first
    // page.
    whole::PackageOptions older;
    older.variant = "6053";
    const std::string oldPackage = whole::MakePackage(m_ / "old package", older);
    ASSERT_EQ(0u, whole::RunSetupToEnd(oldPackage, {"-install", "-s", "-instdir", dir_}));
    bench::Process first = whole::StartSetup(package_, {});
    bench::Robot r(first.Pid());
    HWND frame = whole::WaitWizard(r);

    // Silent: at once, exit code 1618; interactive: a message, and 1618.
    EXPECT_EQ(1618u, whole::RunSetupToEnd(package_, {"-install", "-s"}));
    {
        bench::Process uninstaller = whole::StartUninstallEntry("-s");
        EXPECT_EQ(1618u, uninstaller.WaitExit());
    }
    {
        bench::Process second = whole::StartSetup(package_, {});
        bench::Robot r2(second.Pid());
        HWND box = r2.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
        EXPECT_EQ(r2.MessageText(box), bench::texts::kSetupRunning);
        r2.Click(box, IDOK);
        EXPECT_EQ(1618u, second.WaitExit());
    }
    EXPECT_TRUE(first.Running()) << "the first setup is neither closed nor ended";
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_TRUE(bench::IsFile(Join(dir_, "Pictavo6.exe"))) << "the uninstaller removed nothing";
    EXPECT_TRUE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));

    // The first goes on to its end as if nothing had happened.
    whole::CancelWizard(r);
    EXPECT_EQ(0u, first.WaitExit());
    whole::RunSilentUninstall();
}

TEST_F(OneAtATime, CancelWhileInstallingUndoesTheRunAndEndsWith1602)
{
    for (int i = 0; i < 1500; ++i)
        bench::WriteFile(Join(package_, "Samples\\s" + std::to_string(i) + ".txt"), "sample " + std::to_string(i));
    bench::Process setup = whole::StartSetup(package_, {"-instdir", dir_});
    bench::Robot r(setup.Pid());
    HWND frame = whole::WizardThroughReady(r);
    r.Wait([&] { return bench::Exists(Join(dir_, "Samples\\s50.txt")); }, "files in place", bench::ProcessTimeout());
    CancelInstallingAndExpectItUndone(r, frame, setup);
}

// A sparse file of the size: nothing to write when it is made, and a copy
// of it writes every byte.
void PutSparseFile(const std::string& path, ULONGLONG size)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw bench::Error("cannot create " + path);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    if (!ok)
        throw bench::Error("cannot make " + path + " large");
}

ULONGLONG FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The bytes a second that a file copy makes on this machine now, in the
// folder: a sparse file of 128 MB copied with the system's call.
double MeasuredCopySpeed(const std::string& folder)
{
    const ULONGLONG size = 128ull << 20;
    const std::string source = Join(folder, "speed source.dat"), copy = Join(folder, "speed copy.dat");
    PutSparseFile(source, size);
    const DWORD start = GetTickCount();
    const BOOL copied = CopyFileA(source.c_str(), copy.c_str(), FALSE);
    const DWORD took = GetTickCount() - start;
    DeleteFileA(copy.c_str());
    DeleteFileA(source.c_str());
    if (!copied)
        throw bench::Error("cannot measure the copy speed");
    return static_cast<double>(size) * 1000.0 / (took ? took : 1);
}

// The time of the first line of the diagnostics log that holds the text,
// in milliseconds of its day ("YYYY-MM-DD HH:MM:SS.mmm" begins each line).
long LineTime(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos)
        throw bench::Error("\"" + text + "\" is not in the log:\n" + log);
    const size_t line = log.rfind('\n', at) + 1;   // npos + 1 is the first line
    int h = 0, m = 0, sec = 0, ms = 0;
    if (sscanf(log.c_str() + line + 11, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4)
        throw bench::Error("no time at the start of: " + log.substr(line, at - line));
    return ((h * 60L + m) * 60L + sec) * 1000L + ms;
}

// A payload file whose copy takes seconds: while it is copied, the bar
// moves with its bytes and the line below names it; Cancel during it
// starts the undo within a second (the log's times say so), and the
// undo leaves nothing (1602).
TEST_F(OneAtATime, LargeFileMovesTheBarAndCancelDuringItStartsTheUndoAtOnce)
{
    // Six seconds at the speed measured now: at least three should the
    // disk turn twice as fast meanwhile. The copy writes every byte, on a
    // disk that other test suites share: never more than an eighth of what
    // is free there (a fast cache would otherwise ask for tens of GB).
    const double speed = MeasuredCopySpeed(m_.Root());
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExA((m_.Root() + "\\").c_str(), &free, nullptr, nullptr));
    const ULONGLONG wanted = std::max<ULONGLONG>(static_cast<ULONGLONG>(speed * 6) >> 20, 256) << 20;
    const ULONGLONG size = std::min<ULONGLONG>(wanted, (free.QuadPart / 8) >> 20 << 20);
    ASSERT_GE(size, 256ull << 20) << "too little room on the test's drive for a large file";
    std::cout << "copy speed " << static_cast<int>(speed / (1 << 20)) << " MB/s: a payload file of " << (size >> 20)
              << " MB\n";
    PutSparseFile(Join(package_, "large.dat"), size);
    bench::WriteFile(Join(package_, "PtvUnInst.log"), std::string(whole::kManifest) + "File Copy: large.dat\r\n");
    const std::string large = Join(dir_, "large.dat");
    const std::string log = m_ / "setup.txt";

    bench::Process setup = whole::StartSetup(package_, {"-instdir", dir_, "-log", log});
    bench::Robot r(setup.Pid());
    HWND page = nullptr;
    HWND frame = whole::WizardThroughReady(r, &page);
    HWND bar = GetDlgItem(page, IDC_PROGRESS);
    ASSERT_NE(bar, nullptr);
    // The bar's positions while the line names the large file.
    std::set<int> positions;
    bench::WaitUntil(
        [&] {
            const std::string item = r.Text(page, IDC_PROGRESS_FILE);
            DWORD_PTR position = 0;
            if (!SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &position))
                throw bench::Error("the bar does not answer");
            if (_stricmp(item.c_str(), large.c_str()) == 0)
                positions.insert(static_cast<int>(position));
            if (positions.size() >= 5)
                return true;
            Sleep(20);
            return false;
        },
        "five positions of the bar while it names " + large, bench::ProcessTimeout());
    const ULONGLONG copied = FileSize(large);
    EXPECT_LT(copied, size) << "the large file was copied before the bar had moved";
    std::cout << "positions:";
    for (int p : positions)
        std::cout << " " << p;
    std::cout << " with " << (copied >> 20) << " MB of it copied\n";

    CancelInstallingAndExpectItUndone(r, frame, setup);

    const std::string text = Log("setup.txt");
    const long answered = LineTime(text, "answer: Yes (cancelling)");
    const long undoing = LineTime(text, "cancelled by the user: undoing every change");
    std::cout << "the undo began " << undoing - answered << " ms after the Yes\n";
    EXPECT_GE(undoing, answered);
    EXPECT_LT(undoing - answered, 1000) << "the undo began " << undoing - answered << " ms after the Yes:\n" << text;
    EXPECT_EQ(text.find("placed " + large), std::string::npos) << "the large file was copied to its end";
}

// Cancel while another program reads a file that the run placed, with
// read sharing only: the undo cannot delete it. The box and the last page
// say what stays, and the exit code is 1603, a failed installation, not
// the cancel's 1602 (which says that every change was undone). Once the
// program lets go, the next setup finishes the undo and installs, and the
// uninstall removes everything.
TEST_F(OneAtATime, CancelWhoseUndoCannotPutAHeldFileBackEndsWith1603)
{
    for (int i = 0; i < 1500; ++i)
        bench::WriteFile(Join(package_, "Samples\\s" + std::to_string(i) + ".txt"), "sample " + std::to_string(i));
    bench::Process setup = whole::StartSetup(package_, {"-instdir", dir_, "-log", m_ / "setup.txt"});
    bench::Robot r(setup.Pid());
    HWND frame = whole::WizardThroughReady(r);
    r.Wait([&] { return bench::Exists(Join(dir_, "Samples\\s100.txt")); }, "files in place", bench::ProcessTimeout());
    r.Click(frame, IDCANCEL);
    HWND question = r.WaitNewDialog({frame}, bench::ProcessTimeout());
    EXPECT_EQ(r.MessageText(question), bench::texts::kCancelInstallQuestion);
    // The run is held while it asks; the holder opens a sample that it
    // has placed meanwhile (one whose copy has let go of it).
    win::ScopedFile holder;
    std::string sample;
    r.Wait(
        [&] {
            for (const std::string& name : bench::ListDir(Join(dir_, "Samples"))) {
                sample = "Samples\\" + name;
                holder.Reset(CreateFileA(Join(dir_, sample).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
                if (holder.IsValid())
                    return true;
            }
            return false;
        },
        "a placed file opened by another program", bench::ProcessTimeout());
    const std::string held = Join(dir_, sample);
    r.ClickAndWaitClosed(question, IDYES);

    HWND box = r.WaitNewDialog({frame}, bench::ProcessTimeout());
    char undo[1024];
    snprintf(undo, sizeof undo, bench::texts::kUndoIncomplete, held.c_str(), "Sharing violation");
    EXPECT_EQ(r.MessageText(box), std::string(bench::texts::kCancelledNotUndone) + undo);
    r.ClickAndWaitClosed(box, IDOK);
    r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
    EXPECT_EQ(r.Text(r.Page(frame), IDC_READY_HINT), bench::texts::kNotAllUndone);
    r.Click(frame, IDOK);
    EXPECT_EQ(1603u, setup.WaitExit());
    EXPECT_NE(Log("setup.txt").find("exit code 1603"), std::string::npos) << Log("setup.txt");
    EXPECT_TRUE(bench::IsFile(held)) << "what the undo could not delete stays";
    holder.Reset();

    EXPECT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
    EXPECT_EQ(bench::ReadFile(held), bench::ReadFile(Join(package_, sample)));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir_));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

TEST_F(OneAtATime, DiagnosticsLogNamesEachStepAndTheFailingItem)
{
    // A silent installation that succeeds, one that fails, an uninstall:
    // each with its own log, named relative to the folder it starts in.
    // The manifest has records that copy nothing, which is nothing to do,
    // and the log says so of each.
    bench::WriteFile(Join(package_, "PtvUnInst.log"), std::string(whole::kManifest) +
                                                          "File Copy: Plugins\\*.dll\r\n"
                                                          "File Copy: gone.txt > Gone.txt\r\n"
                                                          "File Copy ind: kernel32.dll\r\n");
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_, "-log", m_ / "install.txt"}));
    const std::string ok = Log("install.txt");
    for (const std::string& step :
         {std::string("install mode"), std::string("command line: "), std::string("putting the manifest's files in place"),
          std::string("\"File Copy: Plugins\\*.dll\": finds no file in the package: nothing copied"),
          "\"File Copy: gone.txt > Gone.txt\": no file " + Join(package_, "gone.txt") + " in the package: nothing copied",
          std::string("\"File Copy ind: kernel32.dll\": the system folder has this library: nothing copied"),
          std::string("the registry values"), std::string("installed:"), std::string("exit code 0")})
        EXPECT_NE(ok.find(step), std::string::npos) << step << " missing from:\n" << ok;

    const std::string locked = Join(package_, "readme.txt");
    {
        enginetest::HeldOpen unreadable(locked);
        EXPECT_EQ(1603u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_, "-log",
                                                         m_ / "failed.txt"}));
    }
    const std::string failed = Log("failed.txt");
    for (const std::string& step : {std::string("FAILED: installing: ") + locked, std::string("error 32"),
                                    std::string("undone"), std::string("exit code 1603")})
        EXPECT_NE(failed.find(step), std::string::npos) << step << " missing from:\n" << failed;

    bench::StartOptions so;
    const std::string uninstaller = Join(dir_, "PtvUnInst.exe");
    so.commandLine = bench::CommandLine(uninstaller, {"-s", "-log", "uninstall.txt"});
    so.currentDir = m_.Root();
    bench::Process p = bench::Process::Start(uninstaller, so);
    EXPECT_EQ(0u, p.WaitExit());
    // The clean-up copy writes its last lines after the uninstaller ended.
    bench::WaitUntil([&] { return Log("uninstall.txt").find("] uninstalled") != std::string::npos; },
                     "the clean-up copy's end in the log", bench::ProcessTimeout());
    const std::string removed = Log("uninstall.txt");
    for (const char* step : {"uninstall mode", "starting the clean-up copy", "clean-up mode", "uninstalled",
                             "exit code 0"})
        EXPECT_NE(removed.find(step), std::string::npos) << step << " missing from:\n" << removed;
}

TEST_F(OneAtATime, SilentUninstallReturnsOnceTheProductIsGone)
{
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
    // With the diagnostics log, which says what the clean-up copy did when
    // something stays.
    bench::Process uninstaller = whole::StartUninstallEntry("-s -log \"" + m_ / "uninstall.txt" + "\"");
    EXPECT_EQ(0u, uninstaller.WaitExit());
    // Everything but the uninstaller's own file, which goes after it ended.
    std::vector<std::string> left = bench::ListDir(dir_);
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"PtvUnInst.exe"}) << testing::PrintToString(left);
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_FALSE(bench::Exists(Join(m_.Common().programs, "Pictavo 6")));
    EXPECT_TRUE(bench::PollUntil([&] { return !bench::Exists(dir_); }, bench::ProcessTimeout()))
        << "the product folder stays; the diagnostics log:\n" << Log("uninstall.txt");
}

// The clean-up copies' folders ("Pictavo 6 clean-up …") in the folder.
std::vector<std::string> CleanupFolders(const std::string& temp)
{
    std::vector<std::string> folders;
    for (const std::string& name : bench::ListDir(temp))
        if (name.rfind("Pictavo 6 clean-up ", 0) == 0)
            folders.push_back(Join(temp, name));
    return folders;
}

// Waits until no clean-up copy in the folder's clean-up folders runs.
void WaitCleanupCopiesEnded(const std::string& temp)
{
    for (const std::string& folder : CleanupFolders(temp))
        for (const std::string& name : bench::ListDir(folder))
            for (DWORD pid : whole::ProcessesOf(Join(folder, name)))
                whole::WaitGone(pid, "the clean-up copy " + Join(folder, name));
}

// The uninstallers' options: their own temporary folder, in which their
// clean-up copies' folders can be counted.
bench::StartOptions WithTemp(const std::string& temp, bool suspended = false)
{
    bench::StartOptions so = whole::WithTemp(bench::Wide(temp));
    so.suspended = suspended;
    return so;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }


// Two silent uninstallers started together, ten times, as a deployment
// tool that retries may start them. One runs the uninstall, as if alone:
// its clean-up copy removes everything, also the uninstaller that it moved
// out of the product folder (which the other runs from too), and it ends
// with 0. The other changes nothing: it finds the setup lock taken and
// ends with 1618, or, when it gets there after the product is gone, it
// finds nothing to remove and ends with 0, saying so. No failure is ever
// told as "error 0".
TEST_F(OneAtATime, TwoUninstallersStartedTogether)
{
    const std::string temp = m_ / "temp";
    bench::MakeDirs(temp);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
        const std::string logs[2] = {m_ / ("a" + std::to_string(round) + ".txt"),
                                     m_ / ("b" + std::to_string(round) + ".txt")};
        bench::Process a = whole::StartUninstallEntry("-s -log \"" + logs[0] + "\"", WithTemp(temp));
        bench::Process b = whole::StartUninstallEntry("-s -log \"" + logs[1] + "\"", WithTemp(temp));
        const DWORD codes[2] = {a.WaitExit(), b.WaitExit()};
        WaitCleanupCopiesEnded(temp);
        const std::string texts[2] = {bench::ReadFile(logs[0]).value_or(""), bench::ReadFile(logs[1]).value_or("")};
        const int first = Contains(texts[0], "starting the clean-up copy") ? 0 : 1;
        const int second = 1 - first;
        EXPECT_EQ(0u, codes[first]) << texts[first];
        EXPECT_TRUE(Contains(texts[first], "] uninstalled")) << texts[first];
        EXPECT_FALSE(Contains(texts[second], "starting the clean-up copy")) << texts[second];
        if (codes[second] == 0u)
            EXPECT_TRUE(Contains(texts[second], "nothing to remove")) << texts[second];
        else
            EXPECT_EQ(1618u, codes[second]) << texts[second];
        for (const std::string& text : texts)
            EXPECT_FALSE(Contains(text, "(error 0)")) << text;

        // One copy, alone in its folder: the uninstaller that it moved
        // there is deleted, and so is its deletion at the restart.
        const std::vector<std::string> folders = CleanupFolders(temp);
        ASSERT_EQ(1u, folders.size());
        const std::vector<std::string> left = bench::ListDir(folders[0]);
        ASSERT_EQ(1u, left.size()) << testing::PrintToString(left) << "\n" << texts[first];
        EXPECT_EQ(0u, left[0].rfind("uni", 0)) << left[0];
        for (const bench::PendingRename& op : bench::PendingRenames())
            EXPECT_EQ(std::string::npos, op.source.find(Join(folders[0], "PtvUnInst.exe"))) << op.source;
        EXPECT_FALSE(bench::Exists(dir_));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
        ASSERT_TRUE(bench::RemoveTree(folders[0]));
    }
    // A later installation and uninstall, as ever.
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir_));
}

// An uninstaller that was started while another ran, and gets to the setup
// lock only after that one has removed the product (here: started with its
// first thread held, and let go once the other has ended): its own file is
// gone, and nothing of the installation is left. It removes nothing, makes
// no clean-up copy, says so in its log and ends with 0. The first one's
// copy could not delete the moved uninstaller that the late one runs from,
// and left it to the restart, which removes it and the copy's folder.
TEST_F(OneAtATime, UninstallerThatGetsThereAfterTheProductIsGoneFindsNothingToRemove)
{
    const std::string temp = m_ / "temp";
    bench::MakeDirs(temp);
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
    bench::Process late = whole::StartUninstallEntry("-s -log \"" + m_ / "late.txt" + "\"", WithTemp(temp, true));
    bench::Process first = whole::StartUninstallEntry("-s -log \"" + m_ / "first.txt" + "\"", WithTemp(temp));
    EXPECT_EQ(0u, first.WaitExit()) << Log("first.txt");
    WaitCleanupCopiesEnded(temp);
    EXPECT_FALSE(bench::Exists(dir_));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_TRUE(Contains(Log("first.txt"), "deleting the moved uninstaller (the restart deletes it)"))
        << Log("first.txt");

    late.Resume();
    EXPECT_EQ(0u, late.WaitExit());
    const std::string text = Log("late.txt");
    EXPECT_TRUE(Contains(text, "nothing to remove")) << text;
    EXPECT_FALSE(Contains(text, "starting the clean-up copy")) << text;
    EXPECT_TRUE(Contains(text, "exit code 0")) << text;
    const std::vector<std::string> folders = CleanupFolders(temp);
    ASSERT_EQ(1u, folders.size()) << "the late one made no copy";

    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(folders[0])) << "the restart removes the moved uninstaller and the copy's folder";
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", dir_}));
    whole::RunSilentUninstall();
    EXPECT_FALSE(bench::Exists(dir_));
}

}  // namespace
