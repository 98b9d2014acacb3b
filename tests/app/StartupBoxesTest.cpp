// The start-up message boxes, looked at in the program's own process: this
// test program carries the program's setup state (so it stands in a list of
// running copies from its start, as the program does: in a list of its own,
// see fixtures/OwnInstanceList.h, where its product stand-ins run too) and
// its string table, and calls the application object's InitInstance with
// the arguments of each case. Only in-process can the robot tell which icon
// a box shows. Every case ends before the dispatch: the answer is always No.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/SetupApp.h"
#include "bench/Files.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "fixtures/OwnInstanceList.h"
#include "fixtures/ProductFixture.h"
#include "res/resource.h"

using fixture::ListView;
using fixture::ProductOptions;
using fixture::RunningProduct;

namespace {

// InitInstance reads the C runtime's argument vector; this puts a command
// line of the case there for the length of a scope.
class ScopedArgs {
public:
    explicit ScopedArgs(std::vector<std::string> args) : strings_(std::move(args))
    {
        strings_.insert(strings_.begin(), bench::BesideExe("startup_boxes_test.exe"));
        for (std::string& s : strings_)
            pointers_.push_back(&s[0]);
        pointers_.push_back(nullptr);
        oldArgc_ = __argc;
        oldArgv_ = __argv;
        __argc = static_cast<int>(strings_.size());
        __argv = pointers_.data();
    }
    ~ScopedArgs()
    {
        __argc = oldArgc_;
        __argv = oldArgv_;
    }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
    int oldArgc_;
    char** oldArgv_;
};

// Should a script fail, the robot's clean-up presses the first button of a
// box, Yes; without a temporary folder the uninstall launcher then cannot
// start a copy of this test program.
class ScopedNoTempFolder {
public:
    ScopedNoTempFolder()
    {
        char buf[MAX_PATH] = "";
        GetEnvironmentVariableA("TMP", buf, MAX_PATH);
        old_ = buf;
        SetEnvironmentVariableA("TMP", "Z:\\no such folder for the startup boxes test");
    }
    ~ScopedNoTempFolder() { SetEnvironmentVariableA("TMP", old_.empty() ? nullptr : old_.c_str()); }

private:
    std::string old_;
};

// A product stand-in that survives the close request, in this test
// program's own list.
ProductOptions StayingProduct()
{
    ProductOptions o;
    o.stay = true;
    o.list = OwnInstanceListName();
    return o;
}

struct Expected {
    std::string text;
    bench::BoxIcon icon;
    std::vector<std::string> buttons;
    int focus;
};

void CheckBox(bench::Robot& robot, HWND box, const Expected& e)
{
    EXPECT_EQ(robot.Text(box), bench::texts::kSetupCaption);
    EXPECT_EQ(robot.MessageText(box), e.text);
    EXPECT_EQ(bench::BoxIconName(robot.MessageIcon(box)), std::string(bench::BoxIconName(e.icon)));
    EXPECT_EQ(robot.ButtonTexts(box), e.buttons);
    EXPECT_EQ(robot.FocusId(box), e.focus);
    // No owner: the box stands on its own.
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
}

const std::string kAborted = bench::texts::kAborted;

// A question before closing, with the running copies named.
std::string CloseQuestion(const char* format, const std::string& names)
{
    char text[2048];
    snprintf(text, sizeof text, format, names.c_str());
    return text;
}

ProductOptions StayingProduct(const std::string& title)
{
    ProductOptions o = StayingProduct();
    o.title = title;
    return o;
}

}  // namespace

TEST(StartupBoxes, UninstallConfirmation)
{
    ScopedNoTempFolder noTemp;
    ScopedArgs args({});
    BOOL result = TRUE;
    bench::WithRobot(
        [](bench::Robot& robot) {
            HWND box = robot.WaitMessageBox();
            CheckBox(robot, box,
                     {bench::texts::kConfirmUninstall, bench::BoxIcon::Warning,
                      {"&Yes", "&No"}, IDNO});
            robot.Click(box, IDNO);
        },
        [&] { result = theApp.InitInstance(); });
    EXPECT_FALSE(result);
}

// The question names the copy by its window's title and warns that its
// unsaved work should be saved first.
TEST(StartupBoxes, QuestionAboutOneRunningCopyAndTheAbort)
{
    bench::ScopedTempDir dir("startup boxes");
    RunningProduct product(dir.Path(), StayingProduct("Pictavo 6 - holiday.ptv"));
    ScopedArgs args({"-install"});
    BOOL result = FALSE;
    bench::WithRobot(
        [](bench::Robot& robot) {
            HWND box = robot.WaitMessageBox();
            CheckBox(robot, box,
                     {CloseQuestion(bench::texts::kCloseForInstall, "    Pictavo 6 - holiday.ptv"),
                      bench::BoxIcon::Warning, {"&Yes", "&No"}, IDYES});
            robot.ClickAndWaitClosed(box, IDNO);
            HWND aborted = robot.WaitMessageBox();
            CheckBox(robot, aborted, {kAborted, bench::BoxIcon::Information, {"OK"}, IDOK});
            robot.Click(aborted, IDOK);
        },
        [&] { result = theApp.InitInstance(); });
    EXPECT_TRUE(result) << "a declined question ends through the message loop";
    product.Sync();
    EXPECT_FALSE(product.HasEvent("close 1001"));
    // A normal end takes it off the list, which this process keeps open for
    // the next case.
    product.Close();
}

// Several copies one a line, in the list's order; the uninstall asks
// after its confirmation, with its own question, and a No there ends it
// with nothing closed.
TEST(StartupBoxes, QuestionsAboutSeveralRunningCopies)
{
    bench::ScopedTempDir dir("startup boxes");
    RunningProduct a(dir / "a", StayingProduct("Pictavo 6 - holiday.ptv"));
    RunningProduct b(dir / "b", StayingProduct("Pictavo 6 - garden.ptv"));
    const std::string names = "    Pictavo 6 - holiday.ptv\n    Pictavo 6 - garden.ptv";
    {
        ScopedArgs args({"-install"});
        BOOL result = FALSE;
        bench::WithRobot(
            [&](bench::Robot& robot) {
                HWND box = robot.WaitMessageBox();
                CheckBox(robot, box,
                         {CloseQuestion(bench::texts::kCloseForInstall, names), bench::BoxIcon::Warning,
                          {"&Yes", "&No"}, IDYES});
                robot.ClickAndWaitClosed(box, IDNO);
                HWND aborted = robot.WaitMessageBox();
                robot.Click(aborted, IDOK);
            },
            [&] { result = theApp.InitInstance(); });
        EXPECT_TRUE(result);
    }
    {
        ScopedNoTempFolder noTemp;
        ScopedArgs args({});
        BOOL result = TRUE;
        bench::WithRobot(
            [&](bench::Robot& robot) {
                robot.ClickAndWaitClosed(robot.WaitMessageBox(), IDYES);   // the confirmation
                HWND box = robot.WaitMessageBox();
                CheckBox(robot, box,
                         {CloseQuestion(bench::texts::kCloseForUninstall, names), bench::BoxIcon::Warning,
                          {"&Yes", "&No"}, IDYES});
                robot.Click(box, IDNO);
            },
            [&] { result = theApp.InitInstance(); });
        EXPECT_FALSE(result);
    }
    for (RunningProduct* p : {&a, &b}) {
        p->Sync();
        EXPECT_FALSE(p->HasEvent("close 1001"));
    }
    a.Close();
    b.Close();
}

// This process entered its own list at its start, and only that one: in
// the product's list it would be a running copy of the product for every
// setup.exe and every test that counts that list, beside it in the prefix.
TEST(StartupBoxes, TheTestProgramStandsInAListOfItsOwn)
{
    const DWORD self = GetCurrentProcessId();
    EXPECT_EQ(ListView(OwnInstanceListName()).Ids(), std::vector<DWORD>{self});
    ListView product;   // not open when no process holds the product's list
    if (product.IsOpen()) {
        std::vector<DWORD> ids = product.Ids();
        EXPECT_EQ(std::find(ids.begin(), ids.end(), self), ids.end());
    }
}

// The application's one message-map entry: the framework's help command
// goes to the framework's own handler.
TEST(SetupApp, TheHelpCommandIsRouted)
{
    EXPECT_TRUE(theApp.OnCmdMsg(ID_HELP, 0));
    EXPECT_FALSE(theApp.OnCmdMsg(ID_HELP + 1, 0));
}
