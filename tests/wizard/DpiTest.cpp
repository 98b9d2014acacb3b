// The wizard on high-DPI screens, in every language. Wine reads the
// screen's DPI ("LogPixels") when a process starts, so each case sets it in
// the prefix's registry, runs the check in a child process of this program
// and puts the value back as soon as the child has ended; nothing else runs
// in the prefix meanwhile (the suite's tests run one at a time). The child
// speaks the language of the system it runs on, as the program does: this
// program runs in the test prefix (English) and, for each other language,
// under a locale of that language (tests/wizard/CMakeLists.txt), whose code
// page shows its texts and whose fonts Wine takes for it.
//
// In the child, at that DPI: the side picture has the template's rectangle
// scaled by the dialog font, the pages sit 4 pixels right of it, the
// picture shows the whole bitmap scaled smoothly, not a cut-out of it, and
// every text of the pages and of the frame's buttons fits its control
// (measured in the control's font), the destination page's and the last
// page's with their longest texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "bench/Files.h"
#include "bench/Process.h"
#include "bench/Texts.h"
#include "common/Language.h"
#include "res/resource.h"
#include "wizard/SpaceWords.h"
#include "wizard/WizardTest.h"

using namespace wiztest;

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kExpectDpiVar[] = "WIZARD_EXPECT_DPI";
// Where the child writes what it saw, so that the parent knows the check
// really ran (a filter that matches nothing also ends with exit code 0).
const char kReportVar[] = "WIZARD_DPI_REPORT";
// The picture's template rectangle at 96 DPI, "width height" in pixels.
const char kTemplateVar[] = "WIZARD_TEMPLATE_AT_96";

// A DWORD value of HKEY_CURRENT_USER set for the length of a scope, then
// put back as it was (or removed when it was missing).
class ScopedDwordValue {
public:
    ScopedDwordValue(const char* key, const char* name, DWORD value) : key_(key), name_(name)
    {
        DWORD size = sizeof old_;
        had_ = RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &old_, &size) == ERROR_SUCCESS;
        Set(value);
    }
    ~ScopedDwordValue()
    {
        if (had_)
            Set(old_);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, key_, name_);
    }
    ScopedDwordValue(const ScopedDwordValue&) = delete;
    ScopedDwordValue& operator=(const ScopedDwordValue&) = delete;

private:
    void Set(DWORD value)
    {
        if (RegSetKeyValueA(HKEY_CURRENT_USER, key_, name_, REG_DWORD, &value, sizeof value) != ERROR_SUCCESS)
            throw bench::Error(std::string("cannot set ") + key_ + "\\" + name_);
    }
    const char* key_;
    const char* name_;
    DWORD old_ = 0;
    bool had_ = false;
};

// A bitmap's pixels as 32-bit top-down rows.
std::vector<DWORD> Pixels(HBITMAP bitmap, int& width, int& height)
{
    BITMAP bm = {};
    if (!GetObjectA(bitmap, sizeof bm, &bm))
        return {};
    width = bm.bmWidth;
    height = bm.bmHeight;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, height, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return rows == height ? pixels : std::vector<DWORD>();
}

// The mean of one colour channel over a cell of a grid laid on the image.
double CellMean(const std::vector<DWORD>& px, int w, int h, int col, int row, int cols, int rows, int shift)
{
    int x0 = col * w / cols, x1 = (col + 1) * w / cols;
    int y0 = row * h / rows, y1 = (row + 1) * h / rows;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += (px[static_cast<size_t>(y) * w + x] >> shift) & 0xFF;
    return sum / ((x1 - x0) * (y1 - y0));
}

// The picture's rectangle in the frame template, in pixels, as MapDialogRect
// gives it for a frame of this process.
SIZE TemplatePictureSize(HWND frame)
{
    RECT place = {PICTURE_LEFT, PICTURE_TOP, PICTURE_LEFT + PICTURE_WIDTH, PICTURE_TOP + PICTURE_HEIGHT};
    MapDialogRect(frame, &place);
    return {place.right - place.left, place.bottom - place.top};
}

// What the picture shows against bitmap 101, which is drawn for 96 DPI, and
// against the template's growth from 96 DPI to this DPI (at96); empty
// when all is right.
std::string PictureFaults(HWND frame, SIZE at96)
{
    std::ostringstream d;
    HWND picture = GetDlgItem(frame, IDC_PICTURE);
    const SIZE now = TemplatePictureSize(frame);
    const int wantX = MulDiv(120, now.cx, at96.cx), wantY = MulDiv(260, now.cy, at96.cy);
    RECT rc;
    GetWindowRect(picture, &rc);
    if (abs(rc.right - rc.left - wantX) > 2 || abs(rc.bottom - rc.top - wantY) > 2)
        d << "picture " << rc.right - rc.left << " x " << rc.bottom - rc.top << ", the template grew from "
          << at96.cx << " x " << at96.cy << " to " << now.cx << " x " << now.cy << " pixels, so " << wantX << " x "
          << wantY << "; ";

    HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    HBITMAP original = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SIDE_PICTURE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    int sw = 0, sh = 0, ow = 0, oh = 0;
    std::vector<DWORD> s = Pixels(shown, sw, sh);
    std::vector<DWORD> o = Pixels(original, ow, oh);
    DeleteObject(original);
    if (s.empty() || o.empty())
        return d.str() + "cannot read the pictures' pixels; ";
    // The static takes the bitmap's size (its sunken edge covers the
    // outermost pixels, as at 96 DPI).
    if (sw != rc.right - rc.left || sh != rc.bottom - rc.top)
        d << "the bitmap is " << sw << " x " << sh << ", the control " << rc.right - rc.left << " x "
          << rc.bottom - rc.top << "; ";

    // The whole picture, scaled: each cell of a grid has the colour of the
    // same cell of the bitmap (a cut-out or a picture in a corner differs
    // where sky, sun and hills meet).
    const int cols = 4, rows = 10;
    double worst = 0;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            for (int shift : {0, 8, 16}) {
                double diff = CellMean(s, sw, sh, col, row, cols, rows, shift) -
                              CellMean(o, ow, oh, col, row, cols, rows, shift);
                worst = std::max(worst, diff < 0 ? -diff : diff);
            }
    if (worst > 12)
        d << "a cell of the picture differs from the bitmap's by " << worst << " in a channel; ";

    // Smooth: interpolation makes colours between the palette's; a stretch
    // that repeats pixels shows only the bitmap's own. (At the bitmap's own
    // size there is nothing to scale.)
    std::set<DWORD> own(o.begin(), o.end()), scaled(s.begin(), s.end());
    if ((sw != ow || sh != oh) && scaled.size() <= own.size())
        d << "the scaled picture has " << scaled.size() << " colours, the bitmap " << own.size()
          << ": pixels repeated, not interpolated; ";
    return d.str();
}

// The texts of a page's controls that the controls cannot show whole at
// this DPI: each text measured in the control's font (as the control draws
// it: wrapped where the control wraps, on one line where it does not)
// against the room the control gives it. Empty when every text fits.
std::string CutOffTexts(HWND page)
{
    std::ostringstream d;
    HDC dc = GetDC(page);
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c))
            continue;
        char text[1024] = "";
        GetWindowTextA(c, text, sizeof text);
        char cls[32] = "";
        GetClassNameA(c, cls, sizeof cls);
        const LONG style = GetWindowLongA(c, GWL_STYLE);
        const bool button = _stricmp(cls, "Button") == 0, isStatic = _stricmp(cls, "Static") == 0;
        // Pictures and lines carry no text to measure.
        const LONG staticKind = style & SS_TYPEMASK;
        if (!*text || !(button || isStatic) ||
            (isStatic && (staticKind == SS_BITMAP || staticKind == SS_ICON || staticKind == SS_ETCHEDHORZ)))
            continue;
        RECT client;
        GetClientRect(c, &client);
        int width = client.right, height = client.bottom;
        UINT format = DT_CALCRECT | DT_EXPANDTABS;
        const LONG kind = style & BS_TYPEMASK;
        if (isStatic) {
            format |= (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
            format |= (style & SS_PATHELLIPSIS) ? DT_SINGLELINE : DT_WORDBREAK;
        } else if (kind == BS_GROUPBOX) {
            // The caption stands in the frame's top edge, between its
            // corners.
            format |= DT_SINGLELINE;
            width -= 2 * GetSystemMetrics(SM_CXEDGE) + 2 * LOWORD(GetDialogBaseUnits());
        } else if (kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON || kind == BS_AUTOCHECKBOX ||
                   kind == BS_CHECKBOX) {
            // The box and its gap come before the text.
            format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
            width -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
        } else {
            format |= DT_SINGLELINE;
            width -= 4 * GetSystemMetrics(SM_CXEDGE);
            height -= 2 * GetSystemMetrics(SM_CYEDGE);
        }
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
        RECT need = {0, 0, width, 0};
        DrawTextA(dc, text, -1, &need, format);
        SelectObject(dc, old);
        if (need.right > width || (kind != BS_GROUPBOX && need.bottom > height))
            d << "control " << GetDlgCtrlID(c) << " \"" << text << "\" needs " << need.right << " x " << need.bottom
              << " pixels, has " << width << " x " << height << "; ";
    }
    ReleaseDC(page, dc);
    return d.str();
}

// A string of the run's language.
CString Text(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CString Formatted(UINT id, const char* a, const char* b = "", const char* c = "")
{
    CString text;
    text.Format(Text(id), a, b, c);
    return text;
}

// The check itself, at the DPI that the parent set; run only as a child.
TEST_F(WizardTest, DISABLED_LayoutAtTheScreensDpi)
{
    const char* expect = getenv(kExpectDpiVar);
    ASSERT_NE(expect, nullptr) << "run by WizardDpi only";
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, atoi(expect)) << "the program does not see the screen's DPI (not DPI-aware?)";
    SIZE at96 = {};
    const char* templateAt96 = getenv(kTemplateVar);
    ASSERT_TRUE(templateAt96 && sscanf(templateAt96, "%ld %ld", &at96.cx, &at96.cy) == 2 && at96.cx > 0);
    // The language the program would speak on this system.
    SetRunLanguage(nullptr, false);
    const bool english = RunLanguage().id == kLanguages[kEnglish].id;

    RECT picture = {};
    INT_PTR result = Run([&](Wizard& w) {
        bench::Robot& r = w.robot;
        HWND page = r.WaitPage(w.frame);
        if (english)
            w.Expect(kWelcome);   // also: the page 4 pixels right of the picture
        EXPECT_EQ(PictureFaults(w.frame, at96), "");
        GetWindowRect(GetDlgItem(w.frame, IDC_PICTURE), &picture);
        if (dpi > 96) {
            EXPECT_GT(picture.right - picture.left, 120) << "the picture did not grow with the font";
            EXPECT_GT(picture.bottom - picture.top, 260) << "the picture did not grow with the font";
        }
        EXPECT_EQ(CutOffTexts(page), "") << "welcome page";
        w.Next();
        page = r.WaitPage(w.frame, page);
        EXPECT_EQ(CutOffTexts(page), "") << "agreement page";
        EXPECT_EQ(CutOffTexts(w.frame), "") << "the frame's buttons on the agreement page";
        w.Next();
        page = r.WaitPage(w.frame, page);
        EXPECT_EQ(CutOffTexts(w.frame), "") << "the frame's buttons";
        // The previous-copy note, the longest text of the hint, and the
        // widest figures that the lines about the room can show.
        SetDlgItemTextA(page, IDC_FOLDER_HINT, Text(IDS_PREVIOUS_COPY_NOTE));
        const CString kb = FormatBytes(1023ULL << 10), mb = FormatBytes(1023ULL << 20), gb = FormatBytes(1023ULL << 30);
        SetDlgItemTextA(page, IDC_SPACE_NEEDED, Formatted(IDS_SPACE_NEEDED, mb));
        SetDlgItemTextA(page, IDC_SPACE_AVAILABLE, Formatted(IDS_SPACE_AVAILABLE, "C:\\", gb));
        SetDlgItemTextA(page, IDC_SPACE_ELSEWHERE, Formatted(IDS_SPACE_SHORT_ELSEWHERE, "Q:\\", kb, kb));
        EXPECT_EQ(CutOffTexts(page), "") << "destination page";
        SetDlgItemTextA(page, IDC_SPACE_AVAILABLE, Formatted(IDS_SPACE_NOT_KNOWN, "C:\\"));
        EXPECT_EQ(CutOffTexts(page), "") << "destination page, free space not known";
        w.Next();
        page = r.WaitPage(w.frame, page);
        EXPECT_EQ(CutOffTexts(page), "") << "program group page";
        w.Next();
        page = r.WaitPage(w.frame, page);
        EXPECT_EQ(CutOffTexts(page), "") << "ready page";
        // The installing and finished states' texts on the same page, each
        // of the last page's texts in its control, and Finish.
        ShowWindow(GetDlgItem(page, IDC_INSTALLING), SW_SHOW);
        ShowWindow(GetDlgItem(page, IDC_RUN_AFTER), SW_SHOW);
        EXPECT_EQ(CutOffTexts(page), "") << "installing and finished states";
        for (UINT text : {IDS_INSTALLED, IDS_NOT_INSTALLED}) {
            SetDlgItemTextA(page, IDC_READY_TEXT, Text(text));
            EXPECT_EQ(CutOffTexts(page), "") << "last page, string " << text;
        }
        for (UINT hint : {IDS_PRESS_FINISH, IDS_NOTHING_CHANGED, IDS_NOT_ALL_UNDONE, IDS_RESTART_NEEDED}) {
            SetDlgItemTextA(page, IDC_READY_HINT, Text(hint));
            EXPECT_EQ(CutOffTexts(page), "") << "last page, string " << hint;
        }
        ShowWindow(GetDlgItem(page, IDC_INSTALLING), SW_HIDE);
        ShowWindow(GetDlgItem(page, IDC_RUN_AFTER), SW_HIDE);
        const CString next = r.Text(w.frame, IDOK).c_str();
        SetDlgItemTextA(w.frame, IDOK, Text(IDS_FINISH_BUTTON));
        EXPECT_EQ(CutOffTexts(w.frame), "") << "Finish";
        SetDlgItemTextA(w.frame, IDOK, next);
        w.Cancel();
        HWND question = WaitProgramMessageBox(r, {w.frame});
        r.Click(question, IDYES);
        r.WaitClosed(w.frame);
    });
    EXPECT_EQ(result, IDCANCEL);
    if (const char* report = getenv(kReportVar))
        bench::WriteFile(report, std::to_string(dpi) + " dpi, " + RunLanguage().tag + ", picture " +
                                     std::to_string(picture.right - picture.left) + " x " +
                                     std::to_string(picture.bottom - picture.top));
}

INT_PTR CALLBACK IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class WizardDpi : public ::testing::TestWithParam<int> {};

TEST_P(WizardDpi, PictureAndPagesFollowTheFont)
{
    // The reference: the frame template in this process, at 96 DPI.
    HDC screen = GetDC(nullptr);
    const int ownDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(ownDpi, 96) << "the test prefix is not at 96 DPI";
    HWND frame = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETUP), nullptr, IgnoreAll, 0);
    ASSERT_NE(frame, nullptr);
    const SIZE at96 = TemplatePictureSize(frame);
    DestroyWindow(frame);

    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    bench::StartOptions options;
    options.commandLine = bench::CommandLine(
        exe, {"--gtest_filter=WizardTest.DISABLED_LayoutAtTheScreensDpi", "--gtest_also_run_disabled_tests"});
    options.env.push_back({kExpectDpiVar, std::to_string(GetParam())});
    bench::ScopedTempDir temp("dpi");
    const std::string report = temp / "report.txt";
    options.env.push_back({kReportVar, report});
    options.env.push_back({kTemplateVar, std::to_string(at96.cx) + " " + std::to_string(at96.cy)});
    DWORD code;
    {
        ScopedDwordValue dpi(kDesktopKey, "LogPixels", static_cast<DWORD>(GetParam()));
        bench::Process child = bench::Process::Start(exe, options);
        code = child.WaitExit(120000);
    }
    EXPECT_EQ(code, 0u) << "the check at " << GetParam() << " DPI failed (its output is above)";
    std::optional<std::string> seen = bench::ReadFile(report);
    ASSERT_TRUE(seen.has_value()) << "the check did not run";
    EXPECT_EQ(seen->substr(0, seen->find(' ')), std::to_string(GetParam())) << *seen;
    // The child spoke the language of this system.
    LanguageInputs inputs;
    const CString preferred = UserPreferredLanguages();
    inputs.preferred = preferred;
    inputs.codePage = GetACP();
    const char* language = kLanguages[ChooseLanguage(inputs).language].tag;
    EXPECT_NE(seen->find(std::string(" dpi, ") + language + ","), std::string::npos) << *seen;
    std::cout << "at " << *seen << "\n";
}

INSTANTIATE_TEST_SUITE_P(Screen, WizardDpi, ::testing::Values(96, 120, 144, 192),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::to_string(i.param * 100 / 96) + "Percent";
                         });

}  // namespace
