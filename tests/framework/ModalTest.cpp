// Modal dialogs and the framework's message box on real windows, driven by
// the robot as a person would: the wizard frame's template from the shipped
// setup.exe, ended with Next (IDOK), Cancel and Escape (IDCANCEL); and
// AfxMessageBox's caption and icon rule, read off the real box.
#include <gtest/gtest.h>
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "framework/Framework.h"

#include <string>

namespace {

// The dialog template and the string that SetUp reads as the application title are both looked up
// in the shipped program, not in the test's own resources.
const UINT IDD_SETUP = 103;
const UINT AFX_IDS_APP_TITLE = 57344;

// Uses the shipped program's resources for the length of a test, with an
// application object whose title is that program's string 57344.
class ModalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build's path uses forward slashes; they become backslashes, and a Z: drive is put in
        // front before LoadLibraryExA opens the file.
        std::string path = SETUP_PRODUCT_EXE;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        // The file is loaded as a data file and an image resource, so its resources can be read
        // without running any of its code.
        m_hProduct = LoadLibraryExA(("Z:" + path).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, m_hProduct) << path;
        // The test's own resource handle is kept so that TearDown can put it back; the switch must
        // come before LoadString so the title comes from the program.
        m_hOld = AfxGetResourceHandle();
        AfxSetResourceHandle(m_hProduct);
        ASSERT_TRUE(m_strTitle.LoadString(AFX_IDS_APP_TITLE));
        // The application object is built after the switch, so its title is the program's string,
        // and AfxMessageBox later takes its caption from it.
        m_pApp = new CWinApp(m_strTitle);
    }
    void TearDown() override
    {
        // The application object goes first, while the program's resources are still in use, and
        // only then is the old handle restored.
        delete m_pApp;
        AfxSetResourceHandle(m_hOld);
        // If the load failed, SetUp stopped at its assertion and there is nothing to free.
        if (m_hProduct)
            FreeLibrary(m_hProduct);
    }
    HMODULE m_hProduct = nullptr;
    HINSTANCE m_hOld = nullptr;
    CString m_strTitle;
    CWinApp* m_pApp = nullptr;
};

}  // namespace

TEST_F(ModalTest, FrameTemplateEndsWithTheButtonsAndKeys)
{
    struct Case {
        const char* how;
        void (*act)(bench::Robot&, HWND);
        INT_PTR expected;
    };
    const Case cases[] = {
        { "Next", [](bench::Robot& r, HWND d) { r.Click(d, IDOK); }, IDOK },
        { "Enter", [](bench::Robot& r, HWND d) { r.PressEnter(d); }, IDOK },
        { "Cancel", [](bench::Robot& r, HWND d) { r.Click(d, IDCANCEL); }, IDCANCEL },
        { "Escape", [](bench::Robot& r, HWND d) { r.PressEscape(d); }, IDCANCEL },
    };
    for (const Case& c : cases) {
        // -2 is none of the results DoModal can return, so a value left unchanged here shows the
        // call never set it.
        INT_PTR result = -2;
        bench::WithRobot(
            [&](bench::Robot& r) {
                // The robot finds the dialog by its caption once DoModal has created it, and then
                // checks the template's Next text and which controls start visible.
                HWND d = r.WaitWindow(bench::texts::kSetupCaption);
                EXPECT_EQ("&Next >", r.Text(d, IDOK)) << c.how;
                EXPECT_TRUE(r.IsVisible(d, 3)) << c.how;
                EXPECT_FALSE(r.IsVisible(d, 1002)) << "the picture is hidden at creation";
                c.act(r, d);
                r.WaitClosed(d);
            },
            [&] {
                // DoModal returns only after the robot's action has closed the dialog; for each
                // case the result must match the button or key used.
                CDialog dlg(IDD_SETUP);
                result = dlg.DoModal();
            });
        EXPECT_EQ(c.expected, result) << c.how;
    }
}

TEST_F(ModalTest, MessageBoxCaptionAndIconRule)
{
    struct Case {
        UINT type;
        bench::BoxIcon icon;
        std::vector<std::string> buttons;
        int press;
    };
    // When the caller names no icon, OK and OK/Cancel boxes get the warning icon and the Yes/No
    // kinds get the question icon.
    const Case cases[] = {
        { MB_OK, bench::BoxIcon::Warning, { "OK" }, IDOK },
        { MB_OKCANCEL, bench::BoxIcon::Warning, { "OK", "Cancel" }, IDCANCEL },
        { MB_YESNO, bench::BoxIcon::Question, { "&Yes", "&No" }, IDYES },
        { MB_YESNOCANCEL, bench::BoxIcon::Question, { "&Yes", "&No", "Cancel" }, IDNO },
        // An icon the caller names stays as it is.
        { MB_OK | MB_ICONERROR, bench::BoxIcon::Error, { "OK" }, IDOK },
        { MB_YESNO | MB_ICONWARNING, bench::BoxIcon::Warning, { "&Yes", "&No" }, IDNO },
        { MB_OK | MB_ICONINFORMATION, bench::BoxIcon::Information, { "OK" }, IDOK },
    };
    for (const Case& c : cases) {
        int result = 0;
        bench::WithRobot(
            [&](bench::Robot& r) {
                HWND box = r.WaitMessageBox();
                // The caption must be the application title from SetUp, not text passed by the
                // caller.
                EXPECT_EQ(bench::texts::kSetupCaption, r.Text(box)) << c.type;
                EXPECT_EQ("Some text", r.MessageText(box)) << c.type;
                EXPECT_EQ(c.icon, r.MessageIcon(box)) << c.type;
                EXPECT_EQ(c.buttons, r.ButtonTexts(box)) << c.type;
                r.ClickAndWaitClosed(box, c.press);
            },
            [&] { result = AfxMessageBox("Some text", c.type); });
        EXPECT_EQ(c.press, result) << c.type;
    }
}

TEST_F(ModalTest, MessageBoxFromTheStringTable)
{
    int result = 0;
    bench::WithRobot(
        [&](bench::Robot& r) {
            // AfxMessageBox with a number loads string 20 through the current resource handle,
            // which is the shipped program here.
            HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
            EXPECT_EQ(bench::texts::kUninstalled, r.MessageText(box));
            r.ClickAndWaitClosed(box, IDOK);
        },
        [&] { result = AfxMessageBox(20, MB_OK); });
    EXPECT_EQ(IDOK, result);
}
