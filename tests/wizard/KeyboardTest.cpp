// The wizard as a person meets it who uses the keyboard alone, or a screen
// reader: in every state, Tab goes through the controls in the order they
// are seen, each edit box and progress bar comes right after the label that
// names it, every control that takes the focus (and every such label) has
// an access key that is unique together with the frame's buttons and leads
// to that control, the focus is on a control after each step, and the
// system's accessibility interface names each control as it reads.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Files.h"
#include "bench/Wait.h"
#include "common/Language.h"
#include "res/resource.h"
#include "wizard/InstallingState.h"
#include "wizard/WizardTest.h"

using namespace wiztest;

namespace {

std::string ClassOf(HWND w)
{
    char name[64] = "";
    GetClassNameA(w, name, sizeof name);
    return name;
}

std::string Describe(const bench::Robot& robot, HWND w)
{
    std::ostringstream d;
    d << ClassOf(w) << " " << GetDlgCtrlID(w) << " \"" << robot.Text(w) << "\"";
    return d.str();
}

RECT RectOf(HWND w)
{
    RECT rc;
    GetWindowRect(w, &rc);
    return rc;
}

bool IsGroupBox(HWND w)
{
    return ClassOf(w) == "Button" && (GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Controls that a label names: a screen reader reads the static right
// before them, and the label's access key leads to them.
bool NeedsLabel(HWND w)
{
    const std::string c = ClassOf(w);
    return c == "Edit" || c == "ListBox" || c == "ComboBox" || c == "SysListView32" || c == "SysTreeView32" ||
           c == "msctls_progress32";
}

// Controls whose label's access key has a place to lead: those that take
// the focus (a progress bar does not).
bool TakesFocus(HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_TABSTOP) != 0; }

// The access key of a control's text: the character after the one "&"
// that is not "&&"; 0 when there is none, and '?' when there are several.
char AccessKey(const std::string& text)
{
    char key = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        if (key)
            return '?';
        key = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return key;
}

// The text as a screen reader speaks it: without the access key's marker.
std::string Spoken(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The visible children of a window in creation order, which is the order
// of the dialog manager's Tab and of screen readers.
std::vector<HWND> VisibleChildren(HWND parent)
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c))
            out.push_back(c);
    return out;
}

// The accessible name of a window's client object through the system's
// accessibility interface; nullopt when it gives none.
std::optional<std::string> AccessibleName(HWND w)
{
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(w, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&acc))) || !acc)
        return std::nullopt;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT hr = acc->get_accName(self, &name);
    acc->Release();
    if (hr != S_OK || !name)
        return std::nullopt;
    char text[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, name, -1, text, sizeof text - 1, nullptr, nullptr);
    SysFreeString(name);
    return std::string(text);
}

// What a keyboard and screen-reader user finds wrong with the state shown;
// empty when nothing. Presses Tab round once; the focus ends where it was.
std::string Faults(const Wizard& w)
{
    std::ostringstream d;
    const bench::Robot& robot = w.robot;
    const HWND page = w.Page();
    const std::vector<HWND> controls = VisibleChildren(page);

    // The page reads top to bottom: each control starts no higher than the
    // one before it, and one on the same line lies to its right.
    for (size_t i = 1; i < controls.size(); ++i) {
        const RECT a = RectOf(controls[i - 1]), b = RectOf(controls[i]);
        if (b.top < a.top || (b.top == a.top && b.left <= a.left))
            d << Describe(robot, controls[i]) << " comes after " << Describe(robot, controls[i - 1])
              << " but is seen before it; ";
    }

    // Tab, pressed as a person presses it from where the focus is: the
    // page's controls in that order, then the frame's buttons from left to
    // right, and round again.
    std::vector<HWND> expected;
    for (HWND c : controls)
        if (TakesFocus(c) && IsWindowEnabled(c))
            expected.push_back(c);
    for (int id : {IDC_BACK, IDOK, IDCANCEL}) {
        HWND b = GetDlgItem(w.frame, id);
        if (IsWindowVisible(b) && IsWindowEnabled(b))
            expected.push_back(b);
    }
    const HWND start = robot.Focus(w.frame);
    auto at = std::find(expected.begin(), expected.end(), start);
    if (at == expected.end()) {
        d << "the focus is on " << (start ? Describe(robot, start) : "nothing") << ", which Tab does not reach; ";
    } else {
        std::rotate(expected.begin(), at, expected.end());
        for (size_t i = 1; i <= expected.size(); ++i) {
            HWND want = expected[i % expected.size()];
            robot.PressKey(w.frame, VK_TAB);
            if (!bench::PollUntil([&] { return robot.Focus(w.frame) == want; }, robot.Timeout())) {
                HWND got = robot.Focus(w.frame);
                d << "Tab from " << Describe(robot, expected[i - 1]) << " goes to "
                  << (got ? Describe(robot, got) : "nothing") << ", not " << Describe(robot, want) << "; ";
                break;
            }
        }
    }

    // Each edit box, list and progress bar right after a label with text.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (!NeedsLabel(controls[i]))
            continue;
        HWND before = GetWindow(controls[i], GW_HWNDPREV);
        if (i == 0 || before != controls[i - 1] || ClassOf(before) != "Static" || robot.Text(before).empty())
            d << Describe(robot, controls[i]) << " has no label right before it; ";
    }

    // Access keys: on every control that takes the focus and has text, and
    // on every label of one; not needed on the default button and Cancel
    // (Enter and Escape). Unique among the page's controls and the frame's
    // buttons.
    std::map<char, std::string> keys;
    auto take = [&](HWND c, bool needed) {
        const char key = AccessKey(robot.Text(c));
        if (key == '?')
            d << Describe(robot, c) << " has more than one access key; ";
        else if (!key && needed)
            d << Describe(robot, c) << " has no access key; ";
        if (!key || key == '?')
            return;
        auto [it, added] = keys.emplace(key, Describe(robot, c));
        if (!added)
            d << "access key " << key << " of " << Describe(robot, c) << " is also " << it->second << "'s; ";
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        HWND c = controls[i];
        const bool labels = i + 1 < controls.size() && NeedsLabel(controls[i + 1]) && TakesFocus(controls[i + 1]);
        const bool button = ClassOf(c) == "Button" && !IsGroupBox(c);
        take(c, labels || (button && !robot.Text(c).empty()));
    }
    for (int id : {IDC_BACK, IDOK, IDCANCEL}) {
        HWND b = GetDlgItem(w.frame, id);
        if (IsWindowVisible(b))
            take(b, id == IDC_BACK);
    }

    // High contrast: every control is drawn in the system's colours (its
    // parent answers the colour question as the system does, with the
    // system's brush and text colour), and no text lies over the picture.
    HDC dc = CreateCompatibleDC(nullptr);
    for (HWND c : controls) {
        const std::string cls = ClassOf(c);
        const bool editable = cls == "Edit" && !(GetWindowLongA(c, GWL_STYLE) & ES_READONLY);
        SetTextColor(dc, RGB(1, 2, 3));
        const HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageA(
            GetParent(c), editable ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
            reinterpret_cast<LPARAM>(c)));
        if (brush != GetSysColorBrush(editable ? COLOR_WINDOW : COLOR_3DFACE) ||
            GetTextColor(dc) != GetSysColor(COLOR_WINDOWTEXT))
            d << Describe(robot, c) << " is not drawn in the system's colours; ";
    }
    DeleteDC(dc);
    HWND picture = GetDlgItem(w.frame, IDC_PICTURE);
    RECT rp = RectOf(picture), overlap;
    for (HWND c : controls) {
        const RECT rc = RectOf(c);
        if (IsWindowVisible(picture) && IntersectRect(&overlap, &rc, &rp))
            d << Describe(robot, c) << " lies over the picture; ";
    }

    // The names a screen reader speaks, where the system gives one: a
    // control's own text, and for a control that a label names, the
    // label's.
    for (size_t i = 0; i < controls.size(); ++i) {
        HWND c = controls[i];
        const std::optional<std::string> name = AccessibleName(c);
        const bool labelled = NeedsLabel(c);
        // Wine names the buttons and the edit boxes; a name it gives the
        // others is checked as well.
        if (!name) {
            if (labelled ? ClassOf(c) == "Edit" : ClassOf(c) == "Button")
                d << Describe(robot, c) << " has no accessible name; ";
            continue;
        }
        HWND named = labelled && i > 0 ? controls[i - 1] : c;
        const bool prefix = !(ClassOf(named) == "Static" && (GetWindowLongA(named, GWL_STYLE) & SS_NOPREFIX));
        const std::string want = prefix ? Spoken(robot.Text(named)) : robot.Text(named);
        if (*name != want)
            d << Describe(robot, c) << " is named \"" << *name << "\", not \"" << want << "\"; ";
    }
    return d.str();
}

// Presses each access key of the page's check boxes, radio buttons and
// labels, with Alt as a person does, and checks that the focus goes to the
// control it belongs to (for a label, the control it names). The push
// buttons' keys would leave the state; their uniqueness is checked above.
std::string PressAccessKeys(const Wizard& w)
{
    std::ostringstream d;
    const std::vector<HWND> controls = VisibleChildren(w.Page());
    for (size_t i = 0; i < controls.size(); ++i) {
        HWND c = controls[i];
        const char key = AccessKey(w.robot.Text(c));
        if (!key || key == '?' || !IsWindowEnabled(c))
            continue;
        HWND target = c;
        if (ClassOf(c) == "Static") {
            if (i + 1 == controls.size())
                continue;
            target = controls[i + 1];
        } else if (ClassOf(c) != "Button" || (GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
            continue;
        }
        HWND focus = w.robot.Focus(w.frame);
        PostMessageA(focus ? focus : w.frame, WM_SYSCHAR, static_cast<WPARAM>(std::tolower(key)), 1 << 29);
        bool reached = bench::PollUntil([&] { return w.robot.Focus(w.frame) == target; }, w.robot.Timeout());
        if (!reached)
            d << "Alt+" << key << " leads to " << Describe(w.robot, w.robot.Focus(w.frame)) << ", not "
              << Describe(w.robot, target) << "; ";
    }
    return d.str();
}

// The package of the world with enough files that the copy workers are
// still busy when the run is held at its start.
void AddFiles(const WizardWorld& world)
{
    bench::MakeDirs(world.source + "\\Extra");
    for (int i = 0; i < 24; ++i)
        bench::WriteFile(world.source + "\\Extra\\extra" + std::to_string(i) + ".dat", "extra " + std::to_string(i));
    bench::WriteFile(world.source + "\\PtvUnInst.log",
                     "Make Dir: Help\r\n"
                     "Make Dir: Extra\r\n"
                     "File Copy: Pictavo6.exe\r\n"
                     "File Copy: readme.txt\r\n"
                     "File Copy: Help\\*.chm\r\n"
                     "File Copy: Extra\\*.dat\r\n");
}

}  // namespace

// A row of the state table without its English texts, for a run in
// another language: the state is told by its controls, buttons and focus.
Row WithoutTexts(const Row& row)
{
    Row r = row;
    r.next = r.cancel = r.caption = nullptr;
    for (PageItem& item : r.page)
        item.text = nullptr;
    return r;
}

// The run speaks the language for the test's length, and English after it.
struct SpeaksLanguage {
    explicit SpeaksLanguage(int language) { UseLanguage(language); }
    ~SpeaksLanguage() { UseLanguage(kEnglish); }
};

class Keyboard : public WizardTest, public ::testing::WithParamInterface<int> {};

// The states in the order a person goes through them with Enter alone;
// each is looked at when it is shown, in every language of the program.
TEST_P(Keyboard, EveryStateServesTheKeyboardAndScreenReaders)
{
    const bool english = GetParam() == kEnglish;
    SpeaksLanguage speaks(GetParam());
    AddFiles(*world);
    std::vector<std::pair<std::string, std::string>> faults;
    std::optional<BarWatch> watch;

    INT_PTR result = Run([&](Wizard& w) {
        // The accessibility interface is a COM one; this thread's own.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        LetGoAtExit letGo{world->Installation()};
        auto look = [&](const Row& englishRow, bool press) {
            const Row row = english ? englishRow : WithoutTexts(englishRow);
            w.Expect(row);
            std::string found = Faults(w);
            if (press)
                found += PressAccessKeys(w);
            faults.emplace_back(row.name, found);
        };

        look(kWelcome, true);
        for (const Row* row : {&kAgreement, &kDestination, &kGroup, &kReady}) {
            // Enter reaches the default button also where an access key
            // has put the focus on another control.
            w.Enter();
            look(*row, true);
            if (row == &kAgreement) {
                // In the agreement's text box (where its label's key led),
                // Escape is No as on the buttons: it asks, and No stays.
                EXPECT_EQ(w.robot.FocusId(w.Page()), IDC_AGREEMENT_TEXT);
                w.Escape();
                if (english) {
                    w.AnswerCancelQuestion(IDNO);
                } else {
                    HWND box = WaitProgramMessageBox(w.robot, {w.frame});
                    w.robot.Click(box, IDNO);
                    w.robot.WaitClosed(box);
                }
                w.Expect(english ? kAgreement : WithoutTexts(kAgreement));
            }
        }
        HWND page = w.Page();
        watch.emplace(GetDlgItem(page, IDC_PROGRESS), world->Installation());
        watch->HoldBelow(CInstallingState::kBarRange);
        w.Enter();
        watch->WaitHeld(bench::ProcessTimeout());
        w.robot.WaitVisible(page, IDC_PROGRESS, true);
        look(kInstalling, false);
        world->Installation().Pause(false);
        look(kFinished, true);
        w.Enter();
        w.robot.WaitClosed(w.frame);
        CoUninitialize();
    });

    EXPECT_EQ(result, IDOK);
    for (const auto& [state, found] : faults)
        EXPECT_EQ(found, "") << "in the " << state << " state";
    EXPECT_EQ(faults.size(), 7u) << "not every state was looked at";
}

INSTANTIATE_TEST_SUITE_P(Wizard, Keyboard, ::testing::Range(0, kLanguageCount),
    [](const ::testing::TestParamInfo<int>& i) {
        std::string name;
        for (const char* c = kLanguages[i.param].name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });
