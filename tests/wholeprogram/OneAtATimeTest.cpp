// One setup at a time, Cancel while installing (also during the copy of a
// large file, which the bar follows), the diagnostics log and the silent
// uninstall that ends with its work, as users and deployment tools meet
// them: the real setup.exe and uninstaller as processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/Wait.h"
#include "install/EngineTest.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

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
    // disk turn twice as fast meanwhile.
    const double speed = MeasuredCopySpeed(m_.Root());
    const ULONGLONG size = std::max<ULONGLONG>(static_cast<ULONGLONG>(speed * 6) >> 20, 256) << 20;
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

}  // namespace
