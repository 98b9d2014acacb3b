/*
 * Test helper that drives the program's own windows from a second thread as a person would. Robot
 * finds visible top-level windows of one process, and optionally one thread, by class and caption.
 * It reads controls through messages sent with its timeout, and acts by posting clicks and keys or
 * sending typed characters. Its waits poll a condition until a deadline. MessageBuffer places the
 * memory that tree-view and folder-browser messages point to inside the target process. WithRobot
 * runs a script on a new thread while the calling thread runs the UI; if the script fails,
 * CloseRound is repeated until the UI is gone or the process is ended.
 */
#include "bench/Robot.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace bench {

// The system class of dialog boxes, so message boxes, the folder browser and child pages all match
// it.
const char kDialogClass[] = "#32770";

// Gives words for test failure messages; "?" covers a value outside the enumeration.
const char* BoxIconName(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return "no icon";
    case BoxIcon::Error: return "error icon";
    case BoxIcon::Question: return "question icon";
    case BoxIcon::Warning: return "warning icon";
    case BoxIcon::Information: return "information icon";
    case BoxIcon::Other: return "another icon";
    }
    return "?";
}

namespace {

// Starts empty so a failing GetClassNameA yields an empty name; longer names are cut to 255
// characters.
std::string ClassOf(HWND w)
{
    char buf[256] = "";
    GetClassNameA(w, buf, sizeof buf);
    return buf;
}

// Walks only direct children, from the first child along GW_HWNDNEXT; unlike EnumChildWindows it
// never visits grandchildren, so a page's controls are not seen from the page's parent.
template <class F>
void ForEachChild(HWND parent, F f)  // direct children, in Z order
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        f(c);
}

// EnumChildWindows visits all descendants, and returning FALSE stops it at the first match; Ctx
// travels through LPARAM because the static callback cannot capture.
bool HasDescendantOfClass(HWND w, const char* cls)
{
    struct Ctx { const char* cls; bool found; } ctx{cls, false};
    struct Callback {
        static BOOL CALLBACK Visit(HWND c, LPARAM lp)
        {
            auto* x = reinterpret_cast<Ctx*>(lp);
            if (ClassOf(c) == x->cls) {
                x->found = true;
                return FALSE;
            }
            return TRUE;
        }
    };
    EnumChildWindows(w, Callback::Visit, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

// Visible and enabled for a person: the window and every parent up to the
// top-level window.
bool EnabledChain(HWND w)
{
    // GA_PARENT of a top-level window is the desktop, so the climb stops there; visibility is
    // tested by Usable, not here.
    for (HWND p = w; p && p != GetDesktopWindow(); p = GetAncestor(p, GA_PARENT))
        if (!IsWindowEnabled(p))
            return false;
    return true;
}

}  // namespace

// A zero timeout takes DefaultTimeout(); a zero thread id lets Mine accept windows of any thread
// of the process.
Robot::Robot(DWORD pid, DWORD threadId, DWORD timeoutMs)
    : pid_(pid), tid_(threadId), timeout_(timeoutMs ? timeoutMs : DefaultTimeout())
{
}

// GetWindowThreadProcessId returns 0 for a destroyed window, so such a window never counts as this
// robot's.
bool Robot::Mine(HWND w) const
{
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(w, &pid);
    return tid != 0 && pid == pid_ && (tid_ == 0 || tid == tid_);
}

// Text for error messages: the handle, the class, a control id only for child windows, and up to
// 127 characters of caption; a destroyed window is marked rather than queried.
std::string Robot::Describe(HWND w) const
{
    if (!w)
        return "(no window)";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(w));
    std::string s = std::string("window ") + buf + " [" + ClassOf(w) + "]";
    if (IsWindow(w)) {
        int id = GetDlgCtrlID(w);
        if (GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD)
            s += " id " + std::to_string(id);
        char text[128] = "";
        GetWindowTextA(w, text, sizeof text);
        s += " \"" + std::string(text) + "\"";
    } else {
        s += " (destroyed)";
    }
    return s;
}

LRESULT Robot::Send(HWND w, UINT msg, WPARAM wp, LPARAM lp) const
{
    DWORD_PTR result = 0;
    // With a timeout, a hung UI thread becomes an Error instead of blocking the script forever.
    if (!SendMessageTimeoutA(w, msg, wp, lp, SMTO_NORMAL, timeout_, &result)) {
        // Saved before IsWindow, which may change the last error.
        DWORD err = GetLastError();
        if (!IsWindow(w))
            throw Error("message " + std::to_string(msg) + " to a window that no longer exists");
        throw Error("no answer from " + Describe(w) + " to message " + std::to_string(msg) +
                    " within " + std::to_string(timeout_) + " ms (" + ErrorText(err) + ")");
    }
    return static_cast<LRESULT>(result);
}

// --- MessageBuffer ---------------------------------------------------------

MessageBuffer::MessageBuffer(DWORD pid, size_t size)
{
    // In-process the buffer is a plain vector and process_ stays null; Write, Read and the
    // destructor use that null to choose memcpy.
    if (pid == GetCurrentProcessId()) {
        local_.assign(size, '\0');
        remote_ = local_.data();
        return;
    }
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process_)
        ThrowLastError("opening process " + std::to_string(pid) + " for a message buffer");
    remote_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // The handle is closed here because the destructor does not run when the constructor throws.
    if (!remote_) {
        DWORD err = GetLastError();
        CloseHandle(process_);
        throw Error("allocating a message buffer in process " + std::to_string(pid) + ": " + ErrorText(err));
    }
}

MessageBuffer::~MessageBuffer()
{
    if (process_) {
        // Size 0 with MEM_RELEASE frees the whole block VirtualAllocEx reserved; the local vector
        // frees itself.
        VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }
}

void MessageBuffer::Write(const void* data, size_t size, size_t offset)
{
    // Offset and size are not checked; callers must stay inside the size given to the constructor.
    char* at = static_cast<char*>(remote_) + offset;
    if (!process_)
        std::memcpy(at, data, size);
    else if (!WriteProcessMemory(process_, at, data, size, nullptr))
        ThrowLastError("writing a message buffer");
}

void MessageBuffer::Read(void* out, size_t size, size_t offset) const
{
    const char* at = static_cast<const char*>(remote_) + offset;
    if (!process_)
        std::memcpy(out, at, size);
    else if (!ReadProcessMemory(process_, at, out, size, nullptr))
        ThrowLastError("reading a message buffer");
}

// --- Finding windows -------------------------------------------------------

std::vector<HWND> Robot::Windows(const std::string& className) const
{
    struct Ctx { const Robot* self; const std::string* cls; std::vector<HWND> out; } ctx{this, &className, {}};
    struct Callback {
        static BOOL CALLBACK Visit(HWND w, LPARAM lp)
        {
            auto* c = reinterpret_cast<Ctx*>(lp);
            // Only visible windows of this robot's process and thread count; an empty class
            // accepts any class.
            if (IsWindowVisible(w) && c->self->Mine(w) && (c->cls->empty() || ClassOf(w) == *c->cls))
                c->out.push_back(w);
            return TRUE;
        }
    };
    EnumWindows(Callback::Visit, reinterpret_cast<LPARAM>(&ctx));
    return ctx.out;
}

HWND Robot::Find(const std::string& caption, const std::string& className) const
{
    // First match wins; an empty caption matches any window, and Text may throw if a window does
    // not answer.
    for (HWND w : Windows(className))
        if (caption.empty() || Text(w) == caption)
            return w;
    return nullptr;
}

HWND Robot::WaitWindow(const std::string& caption, const std::string& className, DWORD timeoutMs) const
{
    HWND found = nullptr;
    // The handle is stored inside the condition, so the one from the successful poll is returned.
    Wait([&] { return (found = Find(caption, className)) != nullptr; },
         "a visible window \"" + caption + "\" of class " + (className.empty() ? "any" : className) +
             " in process " + std::to_string(pid_),
         timeoutMs);
    return found;
}

HWND Robot::WaitNewDialog(const std::vector<HWND>& except, DWORD timeoutMs) const
{
    HWND found = nullptr;
    Wait(
        [&] {
            for (HWND w : Windows(kDialogClass)) {
                bool known = false;
                // except holds the dialogs open before the action; the first visible dialog not in
                // it is the new one.
                for (HWND e : except)
                    known = known || e == w;
                if (!known) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        "a new dialog in process " + std::to_string(pid_), timeoutMs);
    return found;
}

HWND Robot::WaitMessageBox(const std::string& caption, DWORD timeoutMs) const
{
    HWND found = nullptr;
    Wait(
        [&] {
            for (HWND w : Windows(kDialogClass))
                if (HasControl(w, kMessageTextId) && (caption.empty() || Text(w) == caption)) {
                    found = w;
                    return true;
                }
            return false;
        },
        "a message box" + (caption.empty() ? std::string() : " \"" + caption + "\"") + " in process " +
            std::to_string(pid_),
        timeoutMs);
    return found;
}

void Robot::WaitClosed(HWND w, DWORD timeoutMs) const
{
    // A window that is only hidden counts as closed, as does a destroyed one.
    Wait([&] { return !IsWindow(w) || !IsWindowVisible(w); }, Describe(w) + " to close", timeoutMs);
}

void Robot::WaitNoWindows(DWORD timeoutMs) const
{
    Wait([&] { return Windows().empty(); }, "process " + std::to_string(pid_) + " to have no visible window",
         timeoutMs);
}

HWND Robot::Page(HWND parent) const
{
    // Exactly one visible child dialog must be shown; zero or several throw with the count.
    std::vector<HWND> pages;
    ForEachChild(parent, [&](HWND c) {
        if (IsWindowVisible(c) && ClassOf(c) == kDialogClass)
            pages.push_back(c);
    });
    if (pages.size() != 1)
        throw Error(Describe(parent) + " shows " + std::to_string(pages.size()) + " child dialogs, not one");
    return pages[0];
}

HWND Robot::WaitPage(HWND parent, HWND except, DWORD timeoutMs) const
{
    HWND found = nullptr;
    Wait(
        [&] {
            // Reset on each poll; success needs exactly one visible child dialog other than
            // except, so a moment where old and new page are both shown keeps waiting.
            found = nullptr;
            int n = 0;
            ForEachChild(parent, [&](HWND c) {
                if (c != except && IsWindowVisible(c) && ClassOf(c) == kDialogClass) {
                    found = c;
                    ++n;
                }
            });
            return n == 1;
        },
        "one new visible child dialog of " + Describe(parent), timeoutMs);
    return found;
}

// --- Reading ---------------------------------------------------------------

bool Robot::HasControl(HWND dlg, int id) const
{
    if (GetDlgItem(dlg, id))
        return true;
    bool found = false;
    // Fallback compares low 16 bits: id -1 gives 0xFFFF, the same as a control stored as 0xFFFF.
    ForEachChild(dlg, [&](HWND c) { found = found || (GetDlgCtrlID(c) & 0xFFFF) == (id & 0xFFFF); });
    return found;
}

HWND Robot::Control(HWND dlg, int id) const
{
    // Checked first so a destroyed dialog is reported as such, not as "has no control".
    if (!IsWindow(dlg))
        throw Error("control " + std::to_string(id) + " of a window that no longer exists");
    if (HWND c = GetDlgItem(dlg, id))
        return c;
    // A template's 16-bit id 0xFFFF may be stored sign-extended.
    HWND found = nullptr;
    ForEachChild(dlg, [&](HWND c) {
        // The first match in Z order is kept.
        if (!found && (GetDlgCtrlID(c) & 0xFFFF) == (id & 0xFFFF))
            found = c;
    });
    if (!found)
        throw Error(Describe(dlg) + " has no control " + std::to_string(id));
    return found;
}

std::string Robot::Text(HWND w) const
{
    LRESULT len = Send(w, WM_GETTEXTLENGTH, 0, 0);
    // Twice the reported length plus 16 leaves room if the text grows between the two messages: a
    // length of 10 gives 36 bytes; the forced last zero keeps the string terminated anyway.
    std::vector<char> buf(static_cast<size_t>(len) * 2 + 16, '\0');
    Send(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    buf.back() = '\0';
    return buf.data();
}

std::string Robot::ClassName(HWND w) const { return ClassOf(w); }

// Control throws for a missing control, so this and IsEnabled throw instead of returning false.
bool Robot::IsVisible(HWND dlg, int id) const { return IsWindowVisible(Control(dlg, id)) != FALSE; }

bool Robot::IsEnabled(HWND dlg, int id) const { return IsWindowEnabled(Control(dlg, id)) != FALSE; }

// BM_GETCHECK gives BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
int Robot::CheckState(HWND dlg, int id) const { return static_cast<int>(Send(Control(dlg, id), BM_GETCHECK, 0, 0)); }

HWND Robot::Focus(HWND w) const
{
    // Focus is per GUI thread, so it is read from the thread owning w; hwndFocus may be null when
    // that thread has no focus.
    DWORD tid = GetWindowThreadProcessId(w, nullptr);
    if (!tid)
        throw Error("focus of a window that no longer exists");
    GUITHREADINFO gi;
    std::memset(&gi, 0, sizeof gi);
    gi.cbSize = sizeof gi;
    if (!GetGUIThreadInfo(tid, &gi))
        ThrowLastError("GetGUIThreadInfo for " + Describe(w));
    return gi.hwndFocus;
}

int Robot::FocusId(HWND dlg) const
{
    HWND f = Focus(dlg);
    // -1 when the focus is absent or outside the dialog; a focused dialog itself gives its own
    // control id.
    if (f && (f == dlg || IsChild(dlg, f)))
        return GetDlgCtrlID(f);
    return -1;
}

int Robot::DefaultId(HWND dlg) const
{
    LRESULT r = Send(dlg, DM_GETDEFID, 0, 0);
    // The high word holds DC_HASDEFID only when a default button exists; with IDOK as default the
    // result is 1, otherwise 0.
    return HIWORD(r) == DC_HASDEFID ? LOWORD(r) : 0;
}

bool Robot::ShowsImage(HWND dlg, int id) const
{
    HWND c = Control(dlg, id);
    // Only static styles that hold an image are asked; a non-zero handle means an image is set,
    // and any other style gives false.
    switch (GetWindowLongPtrA(c, GWL_STYLE) & SS_TYPEMASK) {
    case SS_BITMAP: return Send(c, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
    case SS_ICON: return Send(c, STM_GETICON, 0, 0) != 0;
    case SS_ENHMETAFILE: return Send(c, STM_GETIMAGE, IMAGE_ENHMETAFILE, 0) != 0;
    default: return false;
    }
}

std::vector<std::string> Robot::ButtonTexts(HWND dlg) const
{
    std::vector<std::string> out;
    ForEachChild(dlg, [&](HWND c) {
        // Direct children in Z order; check boxes and radio buttons are class Button too and are
        // included.
        if (IsWindowVisible(c) && ClassOf(c) == "Button")
            out.push_back(Text(c));
    });
    return out;
}

BoxIcon Robot::MessageIcon(HWND box) const
{
    // The check compares icon handles, which only means something inside this process.
    if (pid_ != GetCurrentProcessId())
        throw Error("MessageIcon works only in-process: icon handles are private to a process under Wine");
    HICON shown = nullptr;
    ForEachChild(box, [&](HWND c) {
        // The first visible icon static is taken as the box's icon.
        if (!shown && ClassOf(c) == "Static" && (GetWindowLongPtrA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(c))
            shown = reinterpret_cast<HICON>(Send(c, STM_GETICON, 0, 0));
    });
    if (!shown)
        return BoxIcon::None;
    // The system icons are shared: LoadIcon hands out the same handle that
    // the message box got from it.
    struct { LPCSTR id; BoxIcon icon; } const table[] = {
        {IDI_HAND, BoxIcon::Error},
        {IDI_QUESTION, BoxIcon::Question},
        {IDI_EXCLAMATION, BoxIcon::Warning},
        {IDI_ASTERISK, BoxIcon::Information},
    };
    for (const auto& t : table)
        if (LoadIconA(nullptr, t.id) == shown)
            return t.icon;
    return BoxIcon::Other;
}

// --- Waiting ---------------------------------------------------------------

void Robot::Wait(const std::function<bool()>& cond, const std::string& what, DWORD timeoutMs) const
{
    // what becomes the description in WaitUntil's failure.
    WaitUntil(cond, what, T(timeoutMs));
}

void Robot::WaitText(HWND dlg, int id, const std::string& text, DWORD timeoutMs) const
{
    std::string last;
    try {
        // The empty description is replaced below by an error that shows the last text read; an
        // Error from Text itself is also reported this way.
        Wait([&] { return (last = Text(dlg, id)) == text; }, "", timeoutMs);
    } catch (const Error&) {
        throw Error("timed out waiting for control " + std::to_string(id) + " of " + Describe(dlg) +
                    " to read \"" + text + "\"; it reads \"" + last + "\"");
    }
}

void Robot::WaitCaption(HWND w, const std::string& text, DWORD timeoutMs) const
{
    std::string last;
    try {
        // As WaitText, for a window's caption.
        Wait([&] { return (last = Text(w)) == text; }, "", timeoutMs);
    } catch (const Error&) {
        throw Error("timed out waiting for " + Describe(w) + " to read \"" + text + "\"; it reads \"" + last + "\"");
    }
}

void Robot::WaitVisible(HWND dlg, int id, bool visible, DWORD timeoutMs) const
{
    // IsVisible throws when the control is missing, which ends the wait at once.
    Wait([&] { return IsVisible(dlg, id) == visible; },
         "control " + std::to_string(id) + " of " + Describe(dlg) + (visible ? " to show" : " to hide"), timeoutMs);
}

void Robot::WaitEnabled(HWND dlg, int id, bool enabled, DWORD timeoutMs) const
{
    Wait([&] { return IsEnabled(dlg, id) == enabled; },
         "control " + std::to_string(id) + " of " + Describe(dlg) + (enabled ? " to be enabled" : " to be disabled"),
         timeoutMs);
}

void Robot::WaitFocus(HWND dlg, int id, DWORD timeoutMs) const
{
    Wait([&] { return FocusId(dlg) == id; }, "control " + std::to_string(id) + " of " + Describe(dlg) + " to have the focus",
         timeoutMs);
}

void Robot::WaitCheck(HWND dlg, int id, int state, DWORD timeoutMs) const
{
    Wait([&] { return CheckState(dlg, id) == state; },
         "control " + std::to_string(id) + " of " + Describe(dlg) + " to have check state " + std::to_string(state),
         timeoutMs);
}

// --- Acting ----------------------------------------------------------------

HWND Robot::Usable(HWND dlg, int id, const char* action) const
{
    // Refuses a hidden control or one in a disabled chain, as a person could not use it.
    HWND c = Control(dlg, id);
    if (!IsWindowVisible(c))
        throw Error(std::string("cannot ") + action + " " + Describe(c) + ": it is not visible");
    if (!EnabledChain(c))
        throw Error(std::string("cannot ") + action + " " + Describe(c) + ": it or its window is disabled");
    return c;
}

void Robot::Click(HWND dlg, int id) const
{
    HWND b = Usable(dlg, id, "click");
    // Posted, not sent: a click that opens a modal dialog would otherwise not return until that
    // dialog closes, blocking the script.
    if (!PostMessageA(b, BM_CLICK, 0, 0))
        ThrowLastError("posting a click to " + Describe(b));
}

void Robot::ClickAndWaitClosed(HWND dlg, int id, DWORD timeoutMs) const
{
    Click(dlg, id);
    // Click only posts, so the closing is awaited here.
    WaitClosed(dlg, timeoutMs);
}

void Robot::PostKey(HWND dlg, UINT vk) const
{
    // A modal window above the dialog disables it, which is what the second check reports.
    if (!IsWindow(dlg) || !IsWindowVisible(dlg))
        throw Error("cannot press a key on " + Describe(dlg) + ": it is not shown");
    if (!IsWindowEnabled(dlg))
        throw Error("cannot press a key on " + Describe(dlg) + ": it is disabled (a modal window is above it)");
    HWND f = Focus(dlg);
    // The key goes to the focused control when it is inside the dialog, else to the dialog.
    HWND target = (f && (f == dlg || IsChild(dlg, f))) ? f : dlg;
    UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    // Repeat count 1 in bits 0 to 15 and the scan code from bit 16; the key up also sets bit 30
    // (key was down) and bit 31 (released).
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    LPARAM up = down | (LPARAM(1) << 30) | (LPARAM(1) << 31);
    if (!PostMessageA(target, WM_KEYDOWN, vk, down))
        ThrowLastError("posting a key to " + Describe(target));
    // The key down may already have closed the dialog (Enter, Escape): then
    // the key up has no window to go to, and nothing needs it.
    PostMessageA(target, WM_KEYUP, vk, up);
}

void Robot::PressEnter(HWND dlg) const { PostKey(dlg, VK_RETURN); }
void Robot::PressEscape(HWND dlg) const { PostKey(dlg, VK_ESCAPE); }
void Robot::PressKey(HWND dlg, UINT vk) const { PostKey(dlg, vk); }

void Robot::Type(HWND dlg, int id, const std::string& text) const
{
    HWND e = Usable(dlg, id, "type into");
    // Selecting 0 to -1 selects everything, so the typed text replaces the content.
    Send(e, EM_SETSEL, 0, -1);
    // Each byte is sent as one WM_CHAR with repeat count 1; unsigned char keeps bytes above 127
    // from becoming negative.
    for (unsigned char ch : text)
        Send(e, WM_CHAR, ch, 1);
}

// --- Folder browser --------------------------------------------------------

HWND Robot::Tree(HWND browser) const
{
    struct Ctx { HWND found; } ctx{nullptr};
    struct Callback {
        static BOOL CALLBACK Visit(HWND c, LPARAM lp)
        {
            // The first tree-view found among all descendants is the folder tree.
            if (ClassOf(c) == "SysTreeView32") {
                reinterpret_cast<Ctx*>(lp)->found = c;
                return FALSE;
            }
            return TRUE;
        }
    };
    EnumChildWindows(browser, Callback::Visit, reinterpret_cast<LPARAM>(&ctx));
    if (!ctx.found)
        throw Error(Describe(browser) + " has no folder tree");
    return ctx.found;
}

HWND Robot::WaitFolderBrowser(DWORD timeoutMs) const
{
    HWND found = nullptr;
    Wait(
        [&] {
            for (HWND w : Windows(kDialogClass))
                if (HasDescendantOfClass(w, "SysTreeView32") && Send(Tree(w), TVM_GETCOUNT, 0, 0) > 0) {
                    found = w;
                    return true;
                }
            return false;
        },
        "the folder browser in process " + std::to_string(pid_), timeoutMs);
    return found;
}

namespace {

std::string ItemText(const Robot& r, DWORD pid, HWND tree, LRESULT item)
{
    // Layout in the tree's process: the TVITEMA at offset 0, then 520 bytes of text that pszText
    // points to.
    const size_t textSize = 520;
    MessageBuffer buf(pid, sizeof(TVITEMA) + textSize);
    TVITEMA tvi;
    std::memset(&tvi, 0, sizeof tvi);
    tvi.mask = TVIF_TEXT;
    tvi.hItem = reinterpret_cast<HTREEITEM>(item);
    tvi.pszText = static_cast<char*>(buf.Address()) + sizeof(TVITEMA);
    tvi.cchTextMax = static_cast<int>(textSize);
    char zero = '\0';
    buf.Write(&tvi, sizeof tvi);
    // A zero first text byte makes an item that writes no text read as empty.
    buf.Write(&zero, 1, sizeof tvi);
    DWORD_PTR ok = 0;
    // A failed, timed-out or refused query gives an empty string rather than an Error.
    if (!SendMessageTimeoutA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(buf.Address()), SMTO_NORMAL,
                             r.Timeout(), &ok) || !ok)
        return std::string();
    // One byte more than is read, so the text always ends with a zero.
    std::vector<char> text(textSize + 1, '\0');
    buf.Read(text.data(), textSize, sizeof tvi);
    return text.data();
}

}  // namespace

std::string Robot::BrowserSelection(HWND browser) const
{
    HWND tree = Tree(browser);
    // TVGN_CARET is the selected item; 0 when nothing is selected.
    LRESULT item = Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    return item ? ItemText(*this, pid_, tree, item) : std::string();
}

std::string Robot::BrowserSiblings(HWND browser) const
{
    HWND tree = Tree(browser);
    LRESULT item = Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    if (!item)
        return "(nothing selected)";
    LRESULT parent = Send(tree, TVM_GETNEXTITEM, TVGN_PARENT, item);
    // For failure messages: the parent's name, then every sibling of the selection, e.g. in "C:\":
    // "a" "b"; without a parent the top-level items are listed.
    std::string out = "in \"" + (parent ? ItemText(*this, pid_, tree, parent) : std::string()) + "\":";
    for (LRESULT c = Send(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, parent); c;
         c = Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, c))
        out += " \"" + ItemText(*this, pid_, tree, c) + "\"";
    return out;
}

namespace {

std::string DisplayName(const std::string& path)
{
    SHFILEINFOA info;
    std::memset(&info, 0, sizeof info);
    // The tree shows display names, not file names, so items are compared with this.
    if (!SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME))
        throw Error("no display name for \"" + path + "\"");
    return info.szDisplayName;
}

// "C:\a\b" -> "C:\", "C:\a", "C:\a\b".
std::vector<std::string> PathChain(const std::string& path)
{
    std::vector<std::string> chain;
    std::string p = path;
    // Trailing separators go, but never below three characters, so "C:\" stays.
    while (p.size() > 3 && (p.back() == '\\' || p.back() == '/'))
        p.pop_back();
    // Only backslashes split; a separator at position 2 keeps its backslash: "C:\a\b\" gives
    // "C:\", "C:\a", "C:\a\b". For "C:\" the whole path repeats the first entry, which the next
    // step drops.
    for (size_t pos = p.find('\\'); pos != std::string::npos; pos = p.find('\\', pos + 1))
        chain.push_back(p.substr(0, pos == 2 ? 3 : pos));
    chain.push_back(p);
    if (chain.size() >= 2 && chain[chain.size() - 1] == chain[chain.size() - 2])
        chain.pop_back();
    return chain;
}

}  // namespace

bool Robot::TrySelect(HWND browser, const std::string& path, const std::string& name) const
{
    // The path with its terminator goes into the browser's process; TRUE tells BFFM_SETSELECTIONA
    // that lParam is a path.
    MessageBuffer buf(pid_, path.size() + 1);
    buf.Write(path.c_str(), path.size() + 1);
    Send(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(buf.Address()));
    // Success is judged by the selected item's display name, not by the message's result.
    return BrowserSelection(browser) == name;
}

void Robot::BrowseTo(HWND browser, const std::string& path) const
{
    // Asked with a separator at its end, so that a folder whose name is a
    // device's (NUL, made through its "\\?\" path) is asked as the folder.
    const std::string asFolder = path.empty() || path.back() == '\\' ? path : path + "\\";
    DWORD attr = GetFileAttributesA(asFolder.c_str());
    // A missing folder or a file fails at once with a plain error instead of after the whole
    // timeout.
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
        throw Error("cannot select \"" + path + "\" in the folder browser: no such folder");
    const std::vector<std::string> chain = PathChain(path);
    std::vector<std::string> names;
    // names runs parallel to chain: names[i] is what the tree shows for chain[i].
    for (const std::string& p : chain)
        names.push_back(DisplayName(p));
    HWND tree = Tree(browser);

    auto attempt = [&]() -> bool {
        // Wine's browser looks for the path from the first visible item of
        // its tree down: scroll the tree to its top first, as a person could.
        if (LRESULT root = Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))
            Send(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, root);
        if (TrySelect(browser, path, names.back()))
            return true;
        // Wine's browser now and then fails to find a folder that its tree
        // lists (its own item ids for it no longer match). Select the
        // deepest folder of the path that it does find, then go down the
        // tree by name, as a person clicking through it would.
        size_t i = chain.size() - 1;
        // Deepest ancestor first. With three entries i becomes 1, then 0; if both fail, i wraps to
        // SIZE_MAX, which the next check catches.
        while (i-- > 0)
            if (TrySelect(browser, chain[i], names[i]))
                break;
        if (i == static_cast<size_t>(-1))
            return false;
        for (size_t j = i + 1; j < chain.size(); ++j) {
            LRESULT item = Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
            // Expanded first so the children exist before they are searched by display name.
            Send(tree, TVM_EXPAND, TVE_EXPAND, item);
            LRESULT child = Send(tree, TVM_GETNEXTITEM, TVGN_CHILD, item);
            while (child && ItemText(*this, pid_, tree, child) != names[j])
                child = Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, child);
            if (!child)
                return false;
            Send(tree, TVM_SELECTITEM, TVGN_CARET, child);
        }
        // The last name must be what ends selected.
        return BrowserSelection(browser) == names.back();
    };
    // The browser may also still be filling its tree: try again until the
    // deadline.
    if (!PollUntil(attempt, timeout_))
        throw Error("the folder browser did not select \"" + path + "\"; it shows \"" + BrowserSelection(browser) +
                    "\" " + BrowserSiblings(browser));
}

void Robot::BrowseSelect(HWND browser, const std::string& path) const
{
    BrowseTo(browser, path);
    // BrowseTo throws if the folder cannot be selected, so OK is clicked only on the right folder.
    ClickAndWaitClosed(browser, IDOK);
}

void Robot::BrowseCancel(HWND browser) const { ClickAndWaitClosed(browser, IDCANCEL); }

// --- Closing ---------------------------------------------------------------

int Robot::CloseRound() const
{
    std::vector<HWND> all = Windows();
    std::vector<HWND> enabled;
    for (HWND w : all)
        if (IsWindowEnabled(w))
            enabled.push_back(w);
    // Windows disabled under a modal window are skipped so the topmost is closed first; when all
    // are disabled, all are tried.
    const std::vector<HWND>& targets = enabled.empty() ? all : enabled;
    for (HWND w : targets) {
        if (ClassOf(w) != kDialogClass) {
            // Windows that are not dialogs get WM_CLOSE.
            PostMessageA(w, WM_CLOSE, 0, 0);
            continue;
        }
        HWND button = GetDlgItem(w, IDCANCEL);
        // A missing or disabled Cancel falls back to the first visible, enabled button in Z order.
        if (!button || !IsWindowEnabled(button)) {
            button = nullptr;
            ForEachChild(w, [&](HWND c) {
                if (!button && ClassOf(c) == "Button" && IsWindowVisible(c) && IsWindowEnabled(c))
                    button = c;
            });
        }
        int id = button ? GetDlgCtrlID(button) : IDCANCEL;
        // Without any button, IDCANCEL is posted with a null control; posting never blocks this
        // round.
        PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
    // The number of windows addressed, not the number closed.
    return static_cast<int>(targets.size());
}

// --- WithRobot -------------------------------------------------------------

namespace {

struct RobotRun {
    const std::function<void(Robot&)>* script;
    Robot robot;
    // Whether the test had failed before the script, so only new failures count below.
    bool failedBefore;
    // Set by the UI thread once uiCall returns, read by the script thread; atomic for that reason.
    std::atomic<bool> uiDone{false};
};

DWORD WINAPI RunScript(void* param)
{
    auto* run = static_cast<RobotRun*>(param);
    bool failed = false;
    try {
        (*run->script)(run->robot);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "robot: " << e.what();
        failed = true;
    } catch (...) {
        ADD_FAILURE() << "robot: unknown exception";
        failed = true;
    }
    // A gtest failure in the script without an exception still counts, unless the test had already
    // failed.
    if (!run->failedBefore && ::testing::Test::HasFailure())
        failed = true;
    const DWORD t = run->robot.Timeout();
    // On success the UI has one timeout to finish after the script; still open counts as failure.
    if (!failed && !PollUntil([&] { return run->uiDone.load(); }, t)) {
        ADD_FAILURE() << "robot: the UI was still open " << t << " ms after the script had ended; closing it";
        failed = true;
    }
    if (failed) {
        // Tries to close for four timeouts, e.g. 20000 ms for 5000, then ends the process with
        // code 3, since uiCall would never return.
        const ULONGLONG end = GetTickCount64() + 4ull * t;
        while (!run->uiDone.load()) {
            if (GetTickCount64() > end) {
                std::fprintf(stderr, "robot: the UI could not be closed within %lu ms; ending the test program\n",
                             static_cast<unsigned long>(4 * t));
                std::fflush(stderr);
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 3);
            }
            // One round of closing, then up to 100 ms for the UI to finish.
            run->robot.CloseRound();
            PollUntil([&] { return run->uiDone.load(); }, 100);
        }
    }
    return 0;
}

}  // namespace

void WithRobot(const std::function<void(Robot&)>& script, const std::function<void()>& uiCall, DWORD timeoutMs)
{
    // The robot watches this thread's windows, the ones uiCall shows.
    RobotRun run{&script, Robot(GetCurrentProcessId(), GetCurrentThreadId(), timeoutMs),
                 ::testing::Test::HasFailure()};
    HANDLE thread = CreateThread(nullptr, 0, RunScript, &run, 0, nullptr);
    if (!thread)
        ThrowLastError("starting the robot thread");
    // The destructor runs on a normal return and on an exception from uiCall, so uiDone is always
    // set and the thread joined before run, on this stack, goes away.
    struct Joiner {
        HANDLE thread;
        RobotRun* run;
        ~Joiner()
        {
            run->uiDone = true;
            // Keep this thread's messages flowing while the script ends: it
            // may still be talking to a window of this thread.
            for (;;) {
                // WAIT_OBJECT_0 means the thread ended; WAIT_OBJECT_0 + 1 means messages to pump;
                // any other result also ends the wait.
                DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
                if (r != WAIT_OBJECT_0 + 1)
                    break;
                MSG m;
                while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&m);
                    DispatchMessageA(&m);
                }
            }
            CloseHandle(thread);
        }
    } joiner{thread, &run};
    // Runs on this thread while the script drives its windows from the other.
    uiCall();
}

}  // namespace bench
