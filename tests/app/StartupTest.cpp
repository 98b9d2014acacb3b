// Start-up of the real program: setup.exe of the test build, run as a
// process under the file names and with the arguments that a user, the
// package or the uninstall entry gives it, with product stand-ins running
// in the product's list of running copies. The robot reads and answers the
// message boxes; the stand-ins write down the close requests and notices
// that reach them.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/UrlRecorder.h"
#include "bench/Wait.h"
#include "fixtures/ProductFixture.h"
#include "fixtures/ProcessInfo.h"

using fixture::ListView;
using fixture::ProductOptions;
using fixture::RunningProduct;
using startup_test::CommandLineOf;
using startup_test::IsRunning;
using startup_test::SplitCommandLine;

namespace {

const char* const kCaption = bench::texts::kSetupCaption;

// The question before the running copies are closed, which names them by
// their windows' titles, one a line.
std::string CloseQuestion(const char* format, const std::vector<std::string>& titles)
{
    std::string names;
    for (const std::string& t : titles)
        names += (names.empty() ? "    " : "\n    ") + t;
    char text[2048];
    snprintf(text, sizeof text, format, names.c_str());
    return text;
}
const std::string kCloseOne = CloseQuestion(bench::texts::kCloseForInstall, {"Pictavo 6"});
const std::string kAborted = bench::texts::kAborted;
const std::string kConfirmUninstall = bench::texts::kConfirmUninstall;
const std::string kUninstalled = bench::texts::kUninstalled;

const std::vector<std::string> kYesNo = {"&Yes", "&No"};
const std::vector<std::string> kOk = {"OK"};

std::string Str(DWORD n) { return std::to_string(n); }

// What a stand-in wrote down about closing: its events without the list's
// notices of processes that came and went.
std::vector<std::string> CloseEvents(const RunningProduct& product)
{
    std::vector<std::string> events;
    for (const std::string& e : product.Events())
        if (e.rfind("added ", 0) != 0 && e.rfind("removed ", 0) != 0)
            events.push_back(e);
    return events;
}

struct Box {
    HWND hwnd;
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
    int focusId;   // the button that Enter presses: the default one
};

Box WaitBox(const bench::Robot& robot)
{
    HWND b = robot.WaitMessageBox();
    return {b, robot.Text(b), robot.MessageText(b), robot.ButtonTexts(b), robot.FocusId(b)};
}

// setup.exe runs here without its package (no manifest, no product beside
// it), so once start-up has handed over, the setup run refuses a damaged
// setup: string 18 (answered here), the maker's home page, exit code 1; a
// silent run shows nothing (a box would keep it from ending) and ends
// with 1. Start-up may first give running copies their 10 seconds to
// close.
void ExpectDamagedSetupEnd(bench::Process& p, bool silent = false)
{
    if (silent) {
        EXPECT_EQ(p.WaitExit(), 1u);
        return;
    }
    bench::Robot robot(p.Pid());
    HWND damaged = nullptr;
    robot.Wait(
        [&] {
            for (HWND w : robot.Windows(bench::kDialogClass)) {
                try {
                    if (robot.MessageText(w).rfind(bench::texts::kDamagedSetupStart, 0) == 0)
                        damaged = w;
                } catch (const bench::Error&) {
                    // a box that closed meanwhile
                }
            }
            return damaged != nullptr;
        },
        "the damaged-setup message", bench::ProcessTimeout());
    robot.Click(damaged, IDOK);
    EXPECT_EQ(p.WaitExit(), 1u);
}

class Startup : public ::testing::Test {
protected:
    // Starts setup.exe of the test build copied to path (relative to the
    // test's folder) with these arguments.
    bench::Process Run(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        bench::StartOptions o;
        o.copyTo = dir_ / path;
        o.commandLine = bench::CommandLine(o.copyTo, args);
        o.env = env;
        return bench::Process::Start(bench::BesideExe("setup.exe"), o);
    }

    // A running copy of the product that only a termination ends. A guarded
    // one cannot be terminated by the program, so its close request is
    // sure to be written down (a copy that is terminated 10 ms after the
    // request may not have handled it yet).
    RunningProduct Product(ProductOptions o = ProductOptions())
    {
        o.stay = true;
        return RunningProduct(dir_ / ("product" + Str(++products_)), o);
    }
    RunningProduct GuardedProduct(ProductOptions o = ProductOptions())
    {
        o.guarded = true;
        return Product(o);
    }

    // The counts below assume that only this test's processes are in the
    // product's list. It also holds the prefix lock for the cases that
    // restart the prefix or set the product's registry values.
    fixture::ScopedProductList productList_;
    // No installation of the product for the test's length (what a test
    // before may have left in the prefix would otherwise bring the version
    // question before the boxes these cases expect); put back afterwards.
    bench::ScopedRegKeyRemoved maker_{HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane"};
    bench::ScopedRegKeyRemoved entry_{HKEY_LOCAL_MACHINE,
                                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6"};
    bench::ScopedTempDir dir_{"startup"};
    int products_ = 0;
};

}  // namespace

// The mode follows from argument 1 and the program's own path. With one
// copy of the product running, install mode asks about closing it (string
// 1) and uninstall mode asks for confirmation (string 6); both are
// declined, so nothing is closed.
TEST_F(Startup, ModeFromFileNameAndArguments)
{
    struct Case {
        const char* path;
        std::vector<std::string> args;
        bool install;
    };
    const Case cases[] = {
        {"a\\setup.exe", {}, true},
        {"b\\MySetup.EXE", {}, true},
        {"Pictavo Setup.exe Files\\PtvUnInst.exe", {}, true},
        {"c\\PtvUnInst.exe", {}, false},
        {"d\\PtvUnInst.exe", {"-install"}, true},
        {"e\\PtvUnInst.exe", {"-INSTALL"}, true},
        {"f\\PtvUnInst.exe", {"x", "-install"}, false},
        {"g\\PtvUnInst.exe", {"-DELSELF", "C:\\nothing\\PtvUnInst.exe"}, false},
        {"h\\PtvUnInst.exe", {"-delself"}, false},
        {"i\\setup.exe", {"-delself"}, true},
        {"j\\PtvUnInst.exe", {"/s"}, false},
        {"k\\setup.exe", {"-s"}, true},
        {"l\\setup.exe", {"-S", "x"}, true},
    };
    RunningProduct product = Product();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + bench::CommandLine("", c.args));
        bench::Process p = Run(c.path, c.args);
        bench::Robot robot(p.Pid());
        Box box = WaitBox(robot);
        EXPECT_EQ(box.caption, kCaption);
        EXPECT_EQ(box.buttons, kYesNo);
        if (c.install) {
            EXPECT_EQ(box.text, kCloseOne);
            EXPECT_EQ(box.focusId, IDYES);
            robot.ClickAndWaitClosed(box.hwnd, IDNO);
            Box aborted = WaitBox(robot);
            EXPECT_EQ(aborted.text, kAborted);
            EXPECT_EQ(aborted.caption, kCaption);
            EXPECT_EQ(aborted.buttons, kOk);
            robot.Click(aborted.hwnd, IDOK);
        } else {
            EXPECT_EQ(box.text, kConfirmUninstall);
            EXPECT_EQ(box.focusId, IDNO);
            robot.Click(box.hwnd, IDNO);
        }
        EXPECT_EQ(p.WaitExit(), 0u);
    }
    product.Sync();
    EXPECT_FALSE(product.HasEvent("close 1001"));
    EXPECT_TRUE(product.Process().Running());
}

// Both sides see each other's entries: the program's count includes the
// copy that runs, and the copy is told when the program enters and leaves
// the list.
TEST_F(Startup, DecliningLeavesTheCopiesAloneAndEndsWithZero)
{
    RunningProduct product = Product();
    bench::Process p = Run("setup.exe", {});
    bench::Robot robot(p.Pid());
    Box box = WaitBox(robot);
    ASSERT_EQ(box.text, kCloseOne);
    product.WaitEvent("added " + Str(p.Pid()));
    robot.ClickAndWaitClosed(box.hwnd, IDNO);
    Box aborted = WaitBox(robot);
    EXPECT_EQ(aborted.text, kAborted);
    robot.Click(aborted.hwnd, IDOK);
    EXPECT_EQ(p.WaitExit(), 0u);
    product.WaitEvent("removed " + Str(p.Pid()));
    product.Sync();
    EXPECT_FALSE(product.HasEvent("close 1001"));
    EXPECT_TRUE(product.Process().Running());
}

// Yes asks each copy to close and waits: a copy that closes ends by itself
// (its own exit code), one that does not is terminated once the time is
// up (exit code 0), and one that may not be terminated is left running.
TEST_F(Startup, YesClosesEveryRunningCopy)
{
    ProductOptions closes;
    closes.exitCode = 7;
    std::vector<RunningProduct> products;
    products.push_back(RunningProduct(dir_ / "closes", closes));
    products.push_back(GuardedProduct());
    products.push_back(Product());
    ListView list;
    bench::UrlRecorder urls;   // the setup run opens the home page
    bench::Process p = Run("setup.exe", {});
    bench::Robot robot(p.Pid());
    Box box = WaitBox(robot);
    EXPECT_EQ(box.text, CloseQuestion(bench::texts::kCloseForInstall, {"Pictavo 6", "Pictavo 6", "Pictavo 6"}));
    EXPECT_EQ(box.buttons, kYesNo);
    EXPECT_EQ(box.focusId, IDYES);
    robot.PressEnter(box.hwnd);   // Yes is the default
    ExpectDamagedSetupEnd(p);
    EXPECT_EQ(products[0].Process().WaitExit(), 7u) << "it closed by itself";
    EXPECT_TRUE(products[0].HasEvent("exit"));
    EXPECT_EQ(products[2].Process().WaitExit(), 0u) << "terminated with exit code 0";
    EXPECT_TRUE(products[2].HasEvent("close 1001"));
    EXPECT_FALSE(products[2].HasEvent("exit"));
    products[1].WaitEvent("close 1001");
    EXPECT_TRUE(products[1].Process().Running());
    // The copy that closed left the list; the terminated one left its entry
    // behind; the program removed its own at its normal exit.
    EXPECT_EQ(list.Ids(), (std::vector<DWORD>{products[1].Pid(), products[2].Pid()}));
}

// "-s" or "/s" after argument 1 closes the copies without a question; a
// "-s" that is argument 1 does not (see ModeFromFileNameAndArguments).
TEST_F(Startup, SilentAfterTheFirstArgumentClosesWithoutAsking)
{
    const std::vector<std::vector<std::string>> argLists = {
        {"-install", "-s"},
        {"anything", "/s"},
        {"-s", "x", "/S"},
    };
    bench::UrlRecorder urls;   // the setup run opens the home page
    for (const auto& args : argLists) {
        SCOPED_TRACE(bench::CommandLine("setup.exe", args));
        ProductOptions closes;
        closes.exitCode = 7;
        RunningProduct product(dir_ / ("closes" + Str(++products_)), closes);
        bench::Process p = Run("s" + Str(products_) + "\\setup.exe", args);
        // Without a question it goes on to the setup run ("/s" alone is
        // not silent).
        ExpectDamagedSetupEnd(p, std::find(args.begin(), args.end(), "-s") != args.end());
        product.WaitEvent("close 1001");
        EXPECT_EQ(product.Process().WaitExit(), 7u);
    }
}

// A listed id may be stale and name an unrelated program now: only copies
// of the product are ended: a process with an instance window, or one that
// runs Pictavo6.exe.
TEST_F(Startup, OnlyCopiesOfTheProductAreTerminated)
{
    struct Case {
        const char* what;
        const char* exeName;
        const char* title;
        bool guarded;
        bool closeRequest;   // checked on guarded ones, which stay
        bool terminated;
    };
    const Case cases[] = {
        {"the product", "Pictavo6.exe", "Pictavo 6", false, true, true},
        {"the product, guarded", "Pictavo6.exe", "Pictavo 6", true, true, false},
        {"the product without an instance window", "Pictavo6.exe", "pictavo 6", false, false, true},
        {"another program with an instance window", "Viewer.exe", "Pictavo 6", false, true, true},
        {"another program with an instance window, guarded", "Viewer.exe", "Pictavo 6", true, true, false},
        {"an unrelated program", "Notepad.exe", "Untitled - Notepad", false, false, false},
    };
    // A stand-in that creates the list and leaves it again, so that the
    // programs below can be entered as stale ids would stand.
    std::unique_ptr<ListView> list;
    {
        RunningProduct creator(dir_ / "creator");
        list = std::make_unique<ListView>();
        creator.Close();
    }
    std::vector<RunningProduct> running;
    for (const Case& c : cases) {
        ProductOptions o;
        o.exeName = c.exeName;
        o.title = c.title;
        o.guarded = c.guarded;
        o.noList = true;
        running.push_back(Product(o));
        list->Append(running.back().Pid());
    }
    bench::UrlRecorder urls;   // the setup run opens the home page
    bench::Process p = Run("setup.exe", {"-install", "-s"});
    ExpectDamagedSetupEnd(p, true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        RunningProduct& r = running[i];
        if (cases[i].terminated) {
            EXPECT_EQ(r.Process().WaitExit(), 0u);
            continue;
        }
        ASSERT_TRUE(r.Process().Running());
        r.Sync();
        EXPECT_EQ(r.HasEvent("close 1001"), cases[i].closeRequest);
    }
}

// The question names the first n listed copies (n counted without the
// program's own entry), and those are closed: a copy that enters the list
// while the question is open is not, nor the program itself (under the
// product's file name it is a listed process like the copies).
TEST_F(Startup, TheCopiesNamedInTheQuestionAreClosedAndNeverItsOwn)
{
    ProductOptions o;
    o.title = "Pictavo 6 - first";
    o.exitCode = 7;
    RunningProduct first(dir_ / "first", o);
    o.title = "Pictavo 6 - second";
    RunningProduct second(dir_ / "second", o);
    ListView list;
    bench::UrlRecorder urls;   // the setup run opens the home page
    bench::Process p = Run("Pictavo6.exe", {"-install"});
    bench::Robot robot(p.Pid());
    Box box = WaitBox(robot);
    ASSERT_EQ(box.text, CloseQuestion(bench::texts::kCloseForInstall, {"Pictavo 6 - first", "Pictavo 6 - second"}));
    // While the question is open a third copy enters after the program's
    // own entry: [first, second, setup, third].
    o.title = "Pictavo 6 - third";
    RunningProduct third(dir_ / "third", o);
    ASSERT_EQ(list.Ids(), (std::vector<DWORD>{first.Pid(), second.Pid(), p.Pid(), third.Pid()}));
    robot.Click(box.hwnd, IDYES);
    ExpectDamagedSetupEnd(p);
    EXPECT_EQ(first.Process().WaitExit(), 7u);
    EXPECT_EQ(second.Process().WaitExit(), 7u);
    std::vector<DWORD> ids = list.Ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), p.Pid()), ids.end())
        << "the program was terminated instead of leaving the list at its normal exit";
    third.Sync();
    EXPECT_FALSE(third.HasEvent("close 1001"));
    EXPECT_TRUE(third.Process().Running());
}

// The setup does not go on before the copies have ended: one that takes
// two seconds to save its work after the close request ends by itself,
// its work saved.
TEST_F(Startup, ACopyThatTakesItsTimeToCloseEndsByItselfWithItsWorkSaved)
{
    ProductOptions o;
    o.closeMs = 2000;
    o.exitCode = 7;
    RunningProduct product(dir_ / "slow", o);
    bench::UrlRecorder urls;   // the setup run opens the home page
    bench::Process p = Run("setup.exe", {"-install", "-s"});
    // The silent setup run refuses its (missing) package at once and ends.
    ExpectDamagedSetupEnd(p, true);
    EXPECT_FALSE(product.Process().Running()) << "the setup run began while the copy was saving its work";
    EXPECT_EQ(product.Process().WaitExit(), 7u);
    EXPECT_EQ(CloseEvents(product), (std::vector<std::string>{"close 1001", "saved", "exit"}));
}

// A silent run gives the copies 10 seconds, whatever they do meanwhile: one
// that ignores the close request and one that asks its user something are
// terminated once the time is up, not before.
TEST_F(Startup, SilentRunTerminatesCopiesThatHaveNotEndedAfterTenSeconds)
{
    RunningProduct hung = Product();
    ProductOptions asks;
    asks.ask = true;
    RunningProduct asking(dir_ / "asking", asks);
    bench::UrlRecorder urls;   // the setup run opens the home page
    const DWORD start = GetTickCount();
    bench::Process p = Run("setup.exe", {"-install", "-s"});
    bench::Robot(asking.Pid()).WaitMessageBox("Pictavo 6");
    EXPECT_EQ(hung.Process().WaitExit(), 0u) << "terminated";
    EXPECT_EQ(asking.Process().WaitExit(), 0u) << "terminated";
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 9900u) << "terminated before the copies had their time";
    ExpectDamagedSetupEnd(p, true);
    EXPECT_EQ(CloseEvents(hung), std::vector<std::string>{"close 1001"});
    EXPECT_EQ(CloseEvents(asking), std::vector<std::string>{"close 1001"});
}

// An interactive run also waits for as long as a copy asks its user
// something ("save changes?"), beyond the 10 seconds, and the copy ends by
// itself once it has its answer.
TEST_F(Startup, InteractiveRunWaitsWhileACopyAsksItsUser)
{
    ProductOptions o;
    o.ask = true;
    o.exitCode = 7;
    RunningProduct product(dir_ / "asking", o);
    bench::UrlRecorder urls;   // the setup run opens the home page
    bench::Process p = Run("setup.exe", {});
    bench::Robot robot(p.Pid());
    Box box = WaitBox(robot);
    ASSERT_EQ(box.text, kCloseOne);
    robot.Click(box.hwnd, IDYES);
    bench::Robot productRobot(product.Pid());
    HWND question = productRobot.WaitMessageBox("Pictavo 6");
    EXPECT_EQ(productRobot.MessageText(question), "Save changes to the picture?");
    // Longer than the setup gives a copy that asks nothing.
    EXPECT_FALSE(bench::PollUntil([&] { return !product.Process().Running(); }, 12000))
        << "the copy was ended while it asked its user";
    productRobot.Click(question, IDYES);
    EXPECT_EQ(product.Process().WaitExit(), 7u);
    EXPECT_EQ(CloseEvents(product), (std::vector<std::string>{"close 1001", "saved", "exit"}));
    ExpectDamagedSetupEnd(p);
}

// While the clean-up copy runs, nobody may change, delete or rename its file
// (another program of the user might otherwise run its own code with the
// uninstaller's rights), and its folder lets nobody else write in it (Wine
// keeps no security descriptor of its own for a folder: it shows the Unix
// permissions, where no one but the owner may write).
void ExpectCopyOutOfReach(const std::string& folder, const std::string& copy)
{
    HANDLE w = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE) << "the copy opened for writing";
    if (w != INVALID_HANDLE_VALUE)
        CloseHandle(w);
    EXPECT_FALSE(DeleteFileA(copy.c_str())) << "the copy deleted";
    EXPECT_FALSE(MoveFileA(copy.c_str(), (copy + ".moved").c_str())) << "the copy renamed";
    EXPECT_TRUE(bench::Exists(copy));

    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        PSID sid = &ace->SidStart;
        const bool writes = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                            (ace->Mask & (FILE_ADD_FILE | FILE_DELETE_CHILD | GENERIC_WRITE | GENERIC_ALL));
        const bool others = IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinAuthenticatedUserSid) ||
                            IsWellKnownSid(sid, WinBuiltinUsersSid);
        EXPECT_FALSE(writes && others) << "everyone, or every user, may write in the folder";
    }
    LocalFree(sd);
}

// The uninstaller in a folder with a blank: confirmation, the question that
// names the running copy, which closes, the clean-up copy started from the
// temporary folder with the quoted command line; it waits for the
// uninstaller's end, deletes the uninstaller, schedules its own deletion,
// shows string 20, and is gone after a restart.
TEST_F(Startup, UninstallHandsOverToTheCleanupCopy)
{
    ProductOptions o;
    o.title = "Pictavo 6 - holiday.ptv";
    o.exitCode = 7;
    RunningProduct product(dir_ / "product", o);
    ListView list;
    const std::string temp = dir_ / "temp";
    bench::MakeDirs(temp);
    const std::string uninstaller = dir_ / "Pictavo 6\\PtvUnInst.exe";
    bench::Process p = Run("Pictavo 6\\PtvUnInst.exe", {}, {{"TMP", temp}, {"TEMP", temp}});
    bench::Robot robot(p.Pid());
    Box box = WaitBox(robot);
    EXPECT_EQ(box.text, kConfirmUninstall);
    robot.ClickAndWaitClosed(box.hwnd, IDYES);
    Box close = WaitBox(robot);
    EXPECT_EQ(close.text, CloseQuestion(bench::texts::kCloseForUninstall, {"Pictavo 6 - holiday.ptv"}));
    EXPECT_EQ(close.buttons, kYesNo);
    EXPECT_EQ(close.focusId, IDYES);
    robot.Click(close.hwnd, IDYES);

    DWORD copyPid = startup_test::WaitChildOf(p.Pid());
    EXPECT_EQ(p.WaitExit(), 0u);
    EXPECT_EQ(product.Process().WaitExit(), 7u) << "it closed by itself";

    // The copy lies in a folder of its own, made for it.
    std::vector<std::string> folders = bench::ListDir(temp);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].rfind("Pictavo 6 clean-up ", 0), 0u) << folders[0];
    const std::string folder = bench::Join(temp, folders[0]);
    std::vector<std::string> files = bench::ListDir(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string& name = files[0];
    EXPECT_TRUE(name.size() > 7 && name.compare(0, 3, "uni") == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0)
        << name;
    const std::string copy = bench::Join(folder, name);
    // The copy speaks the uninstaller's language (English in this prefix).
    EXPECT_EQ(CommandLineOf(copyPid), "\"" + copy + "\" -delself \"" + uninstaller + "\" -lang en-US");
    ExpectCopyOutOfReach(folder, copy);

    bench::Robot copyRobot(copyPid);
    Box done = WaitBox(copyRobot);
    EXPECT_EQ(done.text, kUninstalled);
    EXPECT_EQ(done.caption, kCaption);
    EXPECT_EQ(done.buttons, kOk);
    EXPECT_FALSE(bench::Exists(uninstaller)) << "the uninstaller is deleted before the message";
    std::vector<DWORD> ids = list.Ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), p.Pid()), ids.end()) << "the uninstaller leaves its entry behind";
    EXPECT_NE(std::find(ids.begin(), ids.end(), copyPid), ids.end());
    copyRobot.Click(done.hwnd, IDOK);
    ASSERT_TRUE(bench::WaitProcessGone(copyPid));
    ids = list.Ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), copyPid), ids.end()) << "the clean-up copy leaves the list";

    // The copy, then its folder, at the next restart.
    std::vector<std::string> scheduled;
    for (const bench::PendingRename& r : bench::PendingRenames())
        if (r.target.empty() && (lstrcmpiA(r.source.c_str(), copy.c_str()) == 0 ||
                                 lstrcmpiA(r.source.c_str(), folder.c_str()) == 0))
            scheduled.push_back(r.source);
    EXPECT_EQ(scheduled, (std::vector<std::string>{copy, folder})) << "the copy's and its folder's deletion";
    EXPECT_TRUE(bench::Exists(copy));
    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(copy));
    EXPECT_FALSE(bench::Exists(folder));
}

// A silent uninstall asks nothing and passes "-s" on, so the clean-up copy
// shows nothing; a temporary folder with a blank is quoted too.
TEST_F(Startup, SilentUninstallPassesTheFlagOn)
{
    const std::string temp = dir_ / "temp folder";
    bench::MakeDirs(temp);
    const std::string uninstaller = dir_ / "Pictavo 6\\PtvUnInst.exe";
    // The product folder held without delete sharing keeps the copy waiting
    // (before it moves the uninstaller's file) until its command line has
    // been read: a copy that is just starting, or already ending, has none
    // to read.
    const std::string productDir = dir_ / "Pictavo 6";
    bench::MakeDirs(productDir);
    HANDLE held = CreateFileA(productDir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    bench::Process p = Run("Pictavo 6\\PtvUnInst.exe", {"-s"}, {{"TMP", temp}, {"TEMP", temp}});
    DWORD copyPid = startup_test::WaitChildOf(p.Pid());
    std::string line;
    bench::WaitUntil(
        [&] {
            try {
                line = CommandLineOf(copyPid);
                return !line.empty();
            } catch (const std::exception&) {
                return false;
            }
        },
        "the clean-up copy's command line");
    CloseHandle(held);
    EXPECT_EQ(p.WaitExit(), 0u);
    EXPECT_FALSE(bench::Exists(uninstaller)) << "gone from its folder when it reports success";
    std::vector<std::string> folders = bench::ListDir(temp);
    ASSERT_EQ(folders.size(), 1u);
    const std::string folder = bench::Join(temp, folders[0]);

    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copyPid);
    ASSERT_NE(h, nullptr);
    bench::Robot copyRobot(copyPid);
    bench::WaitUntil([&] { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0 || !copyRobot.Windows().empty(); },
                     "the clean-up copy to end");
    EXPECT_TRUE(copyRobot.Windows().empty()) << "a silent clean-up shows nothing";
    ASSERT_EQ(WaitForSingleObject(h, bench::ProcessTimeout()), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    EXPECT_EQ(code, 0u);
    // The uninstaller's file, moved out of its folder while it waited for
    // the result, went once it had ended: only the copy is left.
    std::vector<std::string> files = bench::ListDir(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string copy = bench::Join(folder, files[0]);
    EXPECT_EQ(line, "\"" + copy + "\" -delself \"" + uninstaller + "\" -s -lang en-US");
    EXPECT_EQ(SplitCommandLine(line),
              (std::vector<std::string>{copy, "-delself", uninstaller, "-s", "-lang", "en-US"}));
    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(copy));
}

TEST_F(Startup, DeclinedUninstallChangesNothing)
{
    RunningProduct product = Product();
    const std::string temp = dir_ / "temp";
    bench::MakeDirs(temp);
    bench::Process p = Run("PtvUnInst.exe", {}, {{"TMP", temp}, {"TEMP", temp}});
    bench::Robot robot(p.Pid());
    Box box = WaitBox(robot);
    ASSERT_EQ(box.text, kConfirmUninstall);
    robot.PressEnter(box.hwnd);   // No is the default
    EXPECT_EQ(p.WaitExit(), 0u);
    EXPECT_TRUE(bench::ListDir(temp).empty());
    EXPECT_TRUE(bench::Exists(dir_ / "PtvUnInst.exe"));
    product.Sync();
    EXPECT_FALSE(product.HasEvent("close 1001"));
    EXPECT_TRUE(product.Process().Running());
}

// When the clean-up copy cannot be made (the temporary folder is missing),
// the uninstaller returns and ends with exit code 1603, leaving everything.
TEST_F(Startup, UninstallWhoseCleanupCopyCannotStart)
{
    const std::string temp = dir_ / "no such folder";
    bench::Process p = Run("PtvUnInst.exe", {"-s"}, {{"TMP", temp}, {"TEMP", temp}});
    EXPECT_EQ(p.WaitExit(), 1603u);
    EXPECT_TRUE(bench::Exists(dir_ / "PtvUnInst.exe"));
    for (const startup_test::ProcessEntry& e : startup_test::Processes())
        EXPECT_NE(e.parentPid, p.Pid()) << e.exeName;
}

// Clean-up mode on its own: the uninstaller named by argument 2 is still in
// use when the wait is over (here held open without sharing); the copy
// keeps trying and deletes it once it is free.
TEST_F(Startup, CleanupWaitsForTheUninstallerToBeFree)
{
    const std::string uninstaller = dir_ / "product\\PtvUnInst.exe";
    bench::MakeDirs(dir_ / "product");
    bench::WriteFile(uninstaller, "the uninstaller");
    HANDLE held = CreateFileA(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const std::string copy = dir_ / "uni1234.tmp";
    bench::Process p = Run("uni1234.tmp", {"-delself", uninstaller, "-s"});
    // The copy schedules its own deletion just before it tries to delete
    // the uninstaller.
    bench::WaitUntil(
        [&] {
            for (const bench::PendingRename& r : bench::PendingRenames())
                if (r.target.empty() && lstrcmpiA(r.source.c_str(), copy.c_str()) == 0)
                    return true;
            return false;
        },
        "the clean-up copy to schedule its own deletion");
    EXPECT_TRUE(p.Running());
    EXPECT_TRUE(bench::Exists(uninstaller));
    CloseHandle(held);
    EXPECT_EQ(p.WaitExit(), 0u);
    EXPECT_FALSE(bench::Exists(uninstaller));
    bench::RestartPrefix();
    EXPECT_FALSE(bench::Exists(copy));
}

// Clean-up mode acts only on the full path of the uninstaller. Without one,
// the product folder would be the current folder, its root or a drive's
// current folder: whatever install log lies there would be replayed. The
// copy ends at once with exit code 0 and changes nothing: not the files of
// the current folder, not the product's registry keys, and it schedules
// nothing for the next restart.
TEST_F(Startup, CleanupWithoutAFullPathChangesNothing)
{
    const char kVendorKey[] = "SOFTWARE\\Quorvane\\Pictavo 6";
    const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pictavo 6";
    bench::ScopedRegValue path(HKEY_LOCAL_MACHINE, kVendorKey, "Path", "C:\\Pictavo 6");
    bench::ScopedRegValue entry(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", "Pictavo 6");

    // A current folder that looks like a product folder, with a subfolder
    // that does too.
    const std::string here = dir_ / "current";
    const std::string log = "File Copy: victim.txt\r\nFile Copy: PtvUnInst.exe\r\nMake Dir: empty\r\n";
    for (const std::string& folder : {here, here + "\\product"}) {
        bench::MakeDirs(folder + "\\empty");
        bench::WriteFile(folder + "\\PtvUnInst.log", log);
        bench::WriteFile(folder + "\\victim.txt", "victim");
        bench::WriteFile(folder + "\\PtvUnInst.exe", "uninstaller");
    }
    const std::vector<std::string> before = bench::ListDir(here), beforeBelow = bench::ListDir(here + "\\product");

    const std::string copy = dir_ / "uni1234.tmp";
    const struct {
        const char* what;
        std::string argument;
        bool silent;
    } cases[] = {
        {"a bare name", "PtvUnInst.exe", true},
        {"a bare name, not silent", "PtvUnInst.exe", false},
        {"a relative path", "product\\PtvUnInst.exe", true},
        {"a relative path with a dot", ".\\PtvUnInst.exe", true},
        {"a drive without a folder", here.substr(0, 2) + "PtvUnInst.exe", true},
        {"a path from the root of the drive", here.substr(2) + "\\PtvUnInst.exe", true},
        {"a folder, no file", here + "\\", true},
        {"a network path without a share", "\\\\server\\PtvUnInst.exe", true},
        {"an empty text", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bench::StartOptions o;
        o.copyTo = copy;
        std::vector<std::string> args = {"-delself", c.argument};
        if (c.silent)
            args.push_back("-s");
        o.commandLine = bench::CommandLine(copy, args);
        o.currentDir = here;
        bench::Process p = bench::Process::Start(bench::BesideExe("setup.exe"), o);
        EXPECT_EQ(p.WaitExit(), 0u);
        EXPECT_EQ(bench::ListDir(here), before);
        EXPECT_EQ(bench::ListDir(here + "\\product"), beforeBelow);
        EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, kVendorKey, "Path"), "C:\\Pictavo 6");
        EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "Pictavo 6");
        for (const bench::PendingRename& r : bench::PendingRenames())
            EXPECT_NE(lstrcmpiA(r.source.c_str(), copy.c_str()), 0) << "the copy scheduled its own deletion";
    }
}
