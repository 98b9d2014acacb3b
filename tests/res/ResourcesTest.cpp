// Reads the resources of the shipped 32-bit setup.exe as data and compares
// them with what the program relies on: the exact message texts, the wizard
// templates (styles, sizes, font, every control in tab order), the side
// picture, the icon, the application manifest and the version resource.
//
// The expected values below are written out on their own, not derived from
// setup.rc, so that a slip in the resource script shows up here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bench/Texts.h"

#ifndef SETUP_PRODUCT_EXE
#error "SETUP_PRODUCT_EXE must name the shipped setup.exe (a Unix path)"
#endif

namespace {

// The build hands us a Unix path; Wine maps the Unix root to drive Z:.
std::string WinePath(const char* unixPath) {
    // An absolute Unix path is turned into the drive Z: form by swapping every '/' for '\' and
    // prefixing "Z:", so "/tmp/b/setup.exe" becomes "Z:\tmp\b\setup.exe"; an empty or relative
    // path is returned unchanged, forward slashes included.
    std::string path = unixPath;
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
    return path;
}

const std::string& ProductPath() {
    // A function-local static, so the conversion runs once on first use and every test and error
    // message then shares the same string.
    static const std::string path = WinePath(SETUP_PRODUCT_EXE);
    return path;
}

// Converts with the process's ANSI code page, the same side LoadStringA uses, so the result can be
// compared with the narrow literals below.
std::string Narrow(const std::wstring& w) {
    // An empty input returns at once, so the conversion calls below are never made with a length
    // of zero.
    if (w.empty()) return std::string();
    // The first call, given no buffer, only returns the byte count needed; the length is passed
    // explicitly, so no terminating null is counted or written.
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    // The second call fills the buffer sized by the first, so the string's size is exactly the
    // number of converted bytes.
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Every lookup in this file asks for US English only, so a resource present only in another
// language counts as missing.
const WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The executable mapped for its resources only: nothing of it runs, and a
// 32-bit image can be read from the 64-bit test process.
class ShippedExe : public ::testing::Test {
protected:
    // Runs once per test suite; the loader flags map the image as data, so its code never runs and
    // a 32-bit image can be opened from a 64-bit process.
    static void SetUpTestSuite() {
        module_ = LoadLibraryExA(ProductPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        // Saved right away, because any later API call may overwrite the last-error value that
        // SetUp reports.
        error_ = GetLastError();
    }
    static void TearDownTestSuite() {
        // `module_` is one static shared by this fixture and the ones derived from it; freeing it
        // and resetting it to null lets the next suite's SetUpTestSuite map the file afresh.
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override {
        // An ASSERT inside SetUp stops each test before its body runs, so no test can touch a null
        // module.
        ASSERT_NE(module_, nullptr) << "cannot open " << ProductPath() << " for its resources, error " << error_;
    }

    // The bytes of one resource in English, the language of setup.rc's
    // own resources (the other languages have theirs beside them); empty
    // when it is missing.
    static std::vector<BYTE> Resource(LPCSTR type, WORD id) {
        // FindResourceExA matches the exact language, so only the English copy of the resource is
        // found.
        HRSRC info = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), kEnglish);
        if (!info) return {};
        HGLOBAL handle = LoadResource(module_, info);
        DWORD size = SizeofResource(module_, info);
        // Locking is done only when LoadResource returned a handle; a null handle or a null lock
        // both give an empty result.
        const BYTE* data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
        if (!data) return {};
        // The bytes are copied out, so the vector stays valid after TearDownTestSuite frees the
        // module; a resource of size zero also comes back empty, the same as a missing one.
        return std::vector<BYTE>(data, data + size);
    }

    // The mapped executable, or null when the load failed.
    static HMODULE module_;
    // The last-error value saved when the load was attempted, shown by SetUp if the module is
    // null.
    static DWORD error_;
};

HMODULE ShippedExe::module_ = nullptr;
DWORD ShippedExe::error_ = 0;

// ---------------------------------------------------------------------------
// String table

struct StringCase {
    // The string table id looked up.
    UINT id;
    // The exact expected text, compared byte for byte after conversion to ANSI.
    const char* text;
};

// These ids form the complete expected table: StringTableHoldsNoOtherIds compares the stored id
// set with this list, so a new string needs an entry here with its exact text.
const StringCase kStrings[] = {
    {1, "1 instance of Pictavo is currently opened. If you click \"Yes\" button, SETUP will try to close it "
        "without saving any editing work you may have done. \n\nContinue installation?"},
    {2, bench::texts::kSetupCaption},
    {3, bench::texts::kAborted},
    {4, "%d instances of Pictavo are currently opened. ff you click \"Yes\" button, SETUP will try to close "
        "them without saving any editing work you may have done. \n\nContinue installation?"},
    {6, bench::texts::kConfirmUninstall},
    {7, bench::texts::kAgreementCaption},
    {8, "&Finish >"},
    {9, bench::texts::kInstalled},
    {10, bench::texts::kPressFinish},
    {11, bench::texts::kCancelQuestion},
    {12, "Select the folder where where Pictavo should be installed."},
    {13, bench::texts::kInvalidFolder},
    {14, bench::texts::kOldVersionFolder},
    {16, "Pictavo v. %d.%02d.%02d.%02d is already installed on this machine. You are trying to install an older "
         "version %d.%02d.%02d.%02d .\n\nDo you still want to continue?"},
    {17, "Pictavo ver. %d.%02d.%02d.%02d is already installed on this machine.\n\nWould you like to run this "
         "setup again to select different options or repair the files?"},
    {18, bench::texts::kDamagedSetup},
    {19, bench::texts::kPreviousCopyNote},
    {20, bench::texts::kUninstalled},
    {21, "Yes"},
    {22, "No"},
    {23, bench::texts::kGroupTooShort},
    {24, bench::texts::kGroupIsStartup},
    {25, bench::texts::kInstallFailed},
    {26, bench::texts::kUndoIncomplete},
    {27, bench::texts::kNotInstalled},
    {28, bench::texts::kNothingChanged},
    {29, bench::texts::kNotAllUndone},
    {30, bench::texts::kRecoveryFailed},
    {31, bench::texts::kSetupRunning},
    {32, bench::texts::kCancelInstallQuestion},
    {33, bench::texts::kRestartNeeded},
    {34, bench::texts::kRefusedFolder},
    {35, bench::texts::kUninstalledButRestart},
    {36, bench::texts::kCloseForInstall},
    {37, bench::texts::kCloseForUninstall},
    {38, bench::texts::kBadInstallDir},
    {39, bench::texts::kLogNotOpened},
    {40, bench::texts::kDestinationIsFile},
    {41, bench::texts::kRecoveryFailedCause},
    {42, bench::texts::kDeviceFolder},
    {43, bench::texts::kGroupIsDevice},
    {44, bench::texts::kRemovingText},
    {80, bench::texts::kCancelledNotUndone},
    {81, bench::texts::kRecoveryMissing},
    {82, "\n\nSetup could not undo every change it had made: %s could not be put back, because the drive or folder %s "
         "is not there. Please connect it; Setup will try again the next time it starts."},
    {101, "Pictavo 6 Help"},
    {102, "Read about Pictavo 6"},
    {104, "Uninstall Pictavo 6"},
    {130, bench::texts::kUninstallIncomplete},
    {131, bench::texts::kCleanupCopyFailed},
    {140, bench::texts::kSpaceNeeded},
    {141, bench::texts::kSpaceAvailable},
    {142, bench::texts::kSpaceNotKnown},
    {143, bench::texts::kSpaceShortElsewhere},
    {144, bench::texts::kNotEnoughSpace},
    {150, "Beta %d"},
    {151, "%s bytes"},
    {152, "%s KB"},
    {153, "%s MB"},
    {154, "%s GB"},
    {155, "%s TB"},
    {156, "%s PB"},
    {157, "%s EB"},
    {57344, bench::texts::kSetupCaption},
};

// The stored English text of a string id, whole, from its block of 16 (a
// length and that many UTF-16 units each), so nothing is cut or converted.
bool StoredString(HMODULE module, UINT id, std::wstring* text) {
    // String ids are stored in blocks of 16, resource name id / 16 + 1, and the entry within a
    // block is id % 16; id 17 is entry 1 of block 2, and id 57344 is entry 0 of block 3585.
    HRSRC info = FindResourceExA(module, MAKEINTRESOURCEA(6) /* RT_STRING */, MAKEINTRESOURCEA(id / 16 + 1), kEnglish);
    // When FindResourceExA fails, the conditional skips loading and p stays null, so a missing
    // block returns false.
    const WCHAR* p = info ? static_cast<const WCHAR*>(LockResource(LoadResource(module, info))) : nullptr;
    if (!p) return false;
    // The end is counted in UTF-16 units, so the resource's byte size is halved.
    const WCHAR* end = p + SizeofResource(module, info) / 2;
    // Each earlier entry is one length unit followed by that many units of text, so 1 + *p steps
    // over it; for id 17 this loop runs once and skips entry 16.
    for (UINT i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;
    // A length of zero marks an unused slot in the block, so an empty string reads as missing, as
    // does running past the end of the block.
    if (p >= end || !*p) return false;
    // The text is not null-terminated in the block; it is copied by its stored length.
    text->assign(p + 1, *p);
    return true;
}

TEST_F(ShippedExe, EveryStringIdHoldsItsExactText) {
    for (const StringCase& c : kStrings) {
        // The trace adds the string id to every failure reported in this iteration.
        SCOPED_TRACE("string " + std::to_string(c.id));
        std::wstring stored;
        ASSERT_TRUE(StoredString(module_, c.id, &stored)) << "missing";
        // The raw UTF-16 text is checked first, so a mismatch shows what is actually stored,
        // independent of LoadStringA.
        EXPECT_EQ(Narrow(stored), c.text);
        // The ANSI side, as the program loads them, gives the same text.
        char buf[1024];
        // LoadStringA returns the number of characters copied, without the terminator, and 0 when
        // the id is missing; the 1024-byte buffer bounds the text it can return.
        int n = LoadStringA(module_, c.id, buf, sizeof buf);
        // A zero or negative count becomes an empty string, so a missing string fails the
        // comparison instead of reading the buffer.
        EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.text);
    }
}

TEST_F(ShippedExe, ShortcutNamesOfTheTestsAreTheStringTablesNames) {
    // Shortcut file names from the shared texts, paired with the string ids that should give their
    // names.
    const struct {
        UINT id;
        const char* file;
    } cases[] = {
        {101, bench::texts::kHelpShortcut},
        {102, bench::texts::kReadmeShortcut},
        {104, bench::texts::kUninstallShortcut},
    };
    // Each name is the stored string plus ".lnk"; string 101 must name the help shortcut exactly.
    for (const auto& c : cases) {
        std::wstring name;
        ASSERT_TRUE(StoredString(module_, c.id, &name)) << c.id;
        EXPECT_EQ(Narrow(name) + ".lnk", c.file) << c.id;
    }
}

TEST_F(ShippedExe, BothCaptionsReadPictavoSetup) {
    // The start-up boxes take string 2, the framework's boxes the
    // application title 57344; the two must agree.
    for (UINT id : {2u, 57344u}) {
        std::wstring text;
        ASSERT_TRUE(StoredString(module_, id, &text)) << id;
        EXPECT_EQ(Narrow(text), bench::texts::kSetupCaption) << id;
    }
}

// Each RT_STRING block n holds the ids 16 (n - 1) to 16 (n - 1) + 15, every
// one a length and that many UTF-16 units. Collect the ids with a text.
BOOL CALLBACK CollectStringBlock(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
    // EnumResourceNamesA passes the caller's set through its LONG_PTR parameter.
    auto* ids = reinterpret_cast<std::set<UINT>*>(param);
    // Blocks named by a string rather than an integer cannot hold numbered strings and are
    // skipped.
    if (!IS_INTRESOURCE(name)) return TRUE;
    // An integer resource name is carried in the pointer value itself, so the block number is read
    // directly from it.
    UINT block = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    // Only the English copy of a block counts, matching StoredString's lookup.
    HRSRC info = FindResourceExA(module, type, name, kEnglish);
    if (!info) return TRUE;
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(module, info)));
    const BYTE* end = p + SizeofResource(module, info);
    // At most 16 entries per block, and the walk stops when fewer than two bytes remain for a
    // length word.
    for (UINT i = 0; i < 16 && p + 2 <= end; ++i) {
        WORD len;
        // memcpy reads the length word without assuming the byte pointer is aligned.
        std::memcpy(&len, p, 2);
        // Only entries with text are recorded; entry 1 of block 1 gives id 1, and entry 0 of block
        // 3585 gives id 57344.
        if (len) ids->insert((block - 1) * 16 + i);
        // The walk moves in bytes here: the two-byte length plus two bytes per UTF-16 unit.
        p += 2 + 2 * static_cast<size_t>(len);
    }
    // Returning TRUE keeps the enumeration going over every block.
    return TRUE;
}

// Missing ids and extra ids both fail, since the two sets must be equal.
TEST_F(ShippedExe, StringTableHoldsNoOtherIds) {
    std::set<UINT> present;
    // The ASSERT fails when EnumResourceNamesA returns FALSE, for example when the module has no
    // RT_STRING resource.
    ASSERT_TRUE(EnumResourceNamesA(module_, MAKEINTRESOURCEA(6) /* RT_STRING */, CollectStringBlock,
                                   reinterpret_cast<LONG_PTR>(&present)));
    std::set<UINT> expected;
    for (const StringCase& c : kStrings) expected.insert(c.id);
    EXPECT_EQ(present, expected);
}

// ---------------------------------------------------------------------------
// Dialog templates

// A name or ordinal field of a template: none, an ordinal, or a string.
struct NameOrOrdinal {
    // A template's name or ordinal field is one of three things: a zero word (None), 0xFFFF
    // followed by an ordinal, or a null-terminated UTF-16 string.
    enum Kind { None, Ordinal, String } kind = None;
    // Set only when the kind is Ordinal.
    WORD ordinal = 0;
    // Set only when the kind is String; it stays empty for the other kinds.
    std::wstring text;
};

// One control of a template as read from the resource.
struct DialogItem {
    // The id is a DWORD because extended templates store 32 bits; classic templates' 16-bit ids
    // are widened into it.
    DWORD style = 0, exStyle = 0, id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    // The window class and the initial text; a picture control names its image by ordinal in
    // `text`.
    NameOrOrdinal cls, text;
};

// One dialog template with its controls, in the order the resource stores them.
struct DialogTemplate {
    // True for DLGTEMPLATEEX; it decides which field order and font fields are read.
    bool extended = false;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu, cls, caption;
    // The weight is read only from extended templates and stays 0 for classic ones.
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0;
    std::wstring face;
    // Read appends to this list, so each call needs a fresh DialogTemplate.
    std::vector<DialogItem> items;
};

// Reads DLGTEMPLATE or DLGTEMPLATEEX with its items, refusing to run past
// the end of the resource.
class TemplateReader {
public:
    // Keeps a reference only; the vector must outlive the reader.
    explicit TemplateReader(const std::vector<BYTE>& data) : data_(data) {}

    bool Read(DialogTemplate* t) {
        WORD version = 0, signature = 0;
        // The first two words are peeked without moving the position, because in a classic
        // template they belong to the style DWORD.
        if (!Peek(&version, 0) || !Peek(&signature, 2)) return false;
        // DLGTEMPLATEEX starts with version 1 and signature 0xFFFF; anything else is read as a
        // classic DLGTEMPLATE.
        t->extended = version == 1 && signature == 0xFFFF;
        WORD count = 0;
        if (t->extended) {
            DWORD help;
            // Steps over the version and signature words that were already peeked; the extended
            // header then holds the help id, the extended style and the style, in that order.
            Skip(4);
            if (!Get(&help) || !Get(&t->exStyle) || !Get(&t->style)) return false;
        } else {
            // A classic header stores the style first and the extended style after it, the reverse
            // of the extended form.
            if (!Get(&t->style) || !Get(&t->exStyle)) return false;
        }
        // The item count, then the position and size in dialog units.
        if (!Get(&count) || !Get(&t->x) || !Get(&t->y) || !Get(&t->cx) || !Get(&t->cy)) return false;
        // Menu, window class and caption follow in this order, each a name-or-ordinal field.
        if (!GetName(&t->menu) || !GetName(&t->cls) || !GetName(&t->caption)) return false;
        // Font fields exist only when the style asks for a font; DS_SHELLFONT includes the
        // DS_SETFONT bit.
        if (t->style & (DS_SETFONT | DS_SHELLFONT)) {
            if (!Get(&t->pointSize)) return false;
            if (t->extended) {
                BYTE charset;
                // Extended templates add a weight, an italic byte and a character set; the
                // character set is read only to move past it.
                if (!Get(&t->weight) || !Get(&t->italic) || !Get(&charset)) return false;
            }
            if (!GetString(&t->face)) return false;
        }
        for (WORD i = 0; i < count; ++i) {
            DialogItem item;
            // Every item begins on a 4-byte boundary counted from the template's start, so the
            // position is rounded up first.
            Align();
            if (t->extended) {
                DWORD help;
                // Extended items store the help id, the extended style and the style; classic
                // items store the style first.
                if (!Get(&help) || !Get(&item.exStyle) || !Get(&item.style)) return false;
            } else {
                if (!Get(&item.style) || !Get(&item.exStyle)) return false;
            }
            if (!Get(&item.x) || !Get(&item.y) || !Get(&item.cx) || !Get(&item.cy)) return false;
            if (t->extended) {
                // Extended items store a 32-bit id after the size; classic items store a 16-bit
                // one.
                if (!Get(&item.id)) return false;
            } else {
                WORD id;
                if (!Get(&id)) return false;
                item.id = id;
            }
            WORD extra;
            // After the class and text comes a word giving the size of the creation data.
            if (!GetName(&item.cls) || !GetName(&item.text) || !Get(&extra)) return false;
            // A size that would run past the end of the resource makes the read fail instead of
            // moving the position beyond the data.
            if (pos_ + extra > data_.size()) return false;
            pos_ += extra;
            t->items.push_back(item);
        }
        return true;
    }

private:
    template <class T> bool Peek(T* v, size_t at) const {
        // Every read is bounds-checked against the resource size; a read that would pass the end
        // returns false and leaves the output untouched.
        if (at + sizeof(T) > data_.size()) return false;
        // memcpy avoids relying on the alignment of the byte buffer.
        std::memcpy(v, data_.data() + at, sizeof(T));
        return true;
    }
    template <class T> bool Get(T* v) {
        // The position advances only on a successful read.
        if (!Peek(v, pos_)) return false;
        pos_ += sizeof(T);
        return true;
    }
    // Not bounds-checked itself; the next Get or Peek fails when the position has passed the end.
    void Skip(size_t n) { pos_ += n; }
    // Rounds up to a multiple of 4, so position 6 becomes 8 and 8 stays 8.
    void Align() { pos_ = (pos_ + 3) & ~size_t(3); }
    // Reads UTF-16 units up to and including the null terminator; it fails when the data ends
    // before a terminator.
    bool GetString(std::wstring* s) {
        s->clear();
        for (;;) {
            WORD c;
            if (!Get(&c)) return false;
            if (!c) return true;
            s->push_back(static_cast<wchar_t>(c));
        }
    }
    bool GetName(NameOrOrdinal* n) {
        WORD first;
        // The first word is peeked, not consumed, because for a string it is already the first
        // character.
        if (!Peek(&first, pos_)) return false;
        // A zero word means the field is absent, and it takes two bytes.
        if (first == 0) {
            pos_ += 2;
            n->kind = NameOrOrdinal::None;
            return true;
        }
        // 0xFFFF introduces an ordinal in the following word, four bytes in all.
        if (first == 0xFFFF) {
            pos_ += 2;
            n->kind = NameOrOrdinal::Ordinal;
            return Get(&n->ordinal);
        }
        n->kind = NameOrOrdinal::String;
        // Any other first word starts a null-terminated string, read from the current position.
        return GetString(&n->text);
    }

    // The template bytes being parsed.
    const std::vector<BYTE>& data_;
    // The byte offset of the next read, counted from the template's start.
    size_t pos_ = 0;
};

// The predefined window classes by their template ordinals; the progress
// bar, a common control, has no ordinal and is named by its class name.
enum : WORD { kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kProgress = 0x100 };

// Gives the class name for an ordinal key; an unknown key returns "?".
const char* ClassName(WORD ordinal) {
    switch (ordinal) {
    case kButton: return "Button";
    case kEdit: return "Edit";
    case kStatic: return "Static";
    case kProgress: return "msctls_progress32";
    }
    return "?";
}

bool IsClass(const NameOrOrdinal& n, WORD ordinal) {
    // An ordinal in the template matches only by number.
    if (n.kind == NameOrOrdinal::Ordinal) return n.ordinal == ordinal;
    // A class name matches case-insensitively through lstrcmpiA, so "BUTTON" or "button" in the
    // template both match kButton.
    return n.kind == NameOrOrdinal::String && lstrcmpiA(Narrow(n.text).c_str(), ClassName(ordinal)) == 0;
}

// One expected control. The kind is compared under the class's type mask
// (the low style bits that choose push button, check box, static kind...);
// `set` bits must be present and `clear` bits absent. A control without
// text has an empty string; the picture names its bitmap by ordinal.
struct ControlCase {
    // An int, so kNoId's -1 fits; the comparison casts it to 16 bits.
    int id;
    WORD cls;
    // Null with textOrdinal 0 leaves the text unchecked, as for control 1003, whose format is
    // tested on its own.
    const char* text;
    // When non-zero, the text must be this ordinal and `text` is ignored.
    WORD textOrdinal;
    short x, y, cx, cy;
    // The control's type value, compared under TypeMask; edits and progress bars have mask 0, so
    // their kind must be 0.
    DWORD kind;
    DWORD set;
    DWORD clear;
    DWORD exSet;
};

// As a 16-bit id, -1 is 0xFFFF, the value the test compares after cutting the stored id to a WORD.
const int kNoId = -1;  // controls the code never addresses
// The bits every visible child control carries.
const DWORD kShown = WS_CHILD | WS_VISIBLE;

// Only buttons and statics have a type field in their low style bits; for other classes the mask
// is 0 and the kind check compares 0 with 0.
DWORD TypeMask(WORD cls) {
    switch (cls) {
    case kButton: return BS_TYPEMASK;
    case kStatic: return SS_TYPEMASK;
    }
    return 0;
}

// One expected template: the id, the caption, the size in dialog units, the style bits required
// and refused, and the controls in template order.
struct DialogCase {
    WORD id;
    const char* caption;  // nullptr: no caption
    short cx, cy;
    DWORD set, clear;
    std::vector<ControlCase> controls;
};

// Wizard pages are child controls with a font; kPageClear refuses every frame and pop-up bit, so
// the pages are borderless and start hidden.
const DWORD kPageSet = WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_SETFONT;
const DWORD kPageClear = WS_VISIBLE | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_THICKFRAME | DS_MODALFRAME;
// Placed among a control's `clear` bits, it demands that the control is not a tab stop.
const DWORD kNoFocus = WS_TABSTOP;

const std::vector<DialogCase>& DialogCases() {
    // A static built once; template 103 is the frame with its buttons, picture and rule, 104 to
    // 108 are the pages it hosts, and 109 is the pop-up progress window.
    static const std::vector<DialogCase> cases = {
        {103, bench::texts::kSetupCaption, 318, 204,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         WS_CHILD | DS_CONTROL | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         {
             {3, kButton, "< &Back", 0, 147, 184, 50, 14, BS_PUSHBUTTON, kShown | WS_GROUP | WS_TABSTOP, 0, 0},
             {1, kButton, "&Next >", 0, 202, 184, 50, 14, BS_DEFPUSHBUTTON, kShown | WS_TABSTOP, 0, 0},
             {2, kButton, "Cancel", 0, 257, 184, 50, 14, BS_PUSHBUTTON, kShown | WS_TABSTOP, 0, 0},
             {1002, kStatic, nullptr, 101, 11, 8, 81, 161, SS_BITMAP, WS_CHILD | SS_SUNKEN,
              WS_VISIBLE | kNoFocus | SS_REALSIZECONTROL | SS_CENTERIMAGE, 0},
             {kNoId, kStatic, "", 0, 11, 176, 296, 1, SS_ETCHEDHORZ, kShown, kNoFocus, 0},
         }},
        {104, nullptr, 313, 174, kPageSet, kPageClear,
         {
             // The text box's label, right before it.
             {kNoId, kStatic, "&License Agreement:", 0, 2, 0, 306, 10, SS_LEFT, kShown, kNoFocus | SS_NOPREFIX, 0},
             {1000, kEdit, "", 0, 0, 11, 313, 145, 0,
              kShown | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, WS_DISABLED, 0},
             {kNoId, kStatic, "Do you accept this agreement?", 0, 2, 160, 306, 10, SS_LEFT, kShown, kNoFocus, 0},
         }},
        {105, nullptr, 217, 161, kPageSet, kPageClear,
         {
             {kNoId, kStatic, "Welcome to Pictavo Setup! This program will install Pictavo on your computer.", 0,
              5, 0, 207, 28, SS_LEFT, kShown, kNoFocus, 0},
             {kNoId, kStatic,
              "Please click the \"Next >\" button to continue setup, or \"Cancel\" button to abort.", 0,
              5, 32, 207, 18, SS_LEFT, kShown, kNoFocus, 0},
             // The version format; its text is checked on its own below.
             {1003, kStatic, nullptr, 0, 18, 72, 191, 25, SS_LEFT, kShown, kNoFocus, 0},
             {kNoId, kStatic, "http://www.quorvane.com", 0, 18, 100, 191, 10, SS_LEFT, kShown, kNoFocus, 0},
         }},
        {106, nullptr, 217, 163, kPageSet, kPageClear,
         {
             {kNoId, kStatic, "Please select how to install Pictavo:", 0, 5, 0, 207, 10, SS_LEFT, kShown,
              kNoFocus, 0},
             {1001, kButton, "Install for the &Current User only", 0, 8, 11, 205, 10, BS_AUTORADIOBUTTON,
              kShown | WS_GROUP | WS_TABSTOP, 0, 0},
             // Only the first radio button of a group is a tab stop, and
             // the group must not restart at the second.
             {1002, kButton,
              "Install for &All Users of this computer (you should be an Administrator to install that way)", 0,
              8, 22, 205, 19, BS_AUTORADIOBUTTON, kShown | BS_MULTILINE | BS_TOP, WS_GROUP | WS_TABSTOP, 0},
             // This static ends the radio group: it starts a group.
             {kNoId, kStatic, "Setup will install Pictavo into the following folder.", 0, 5, 44, 207, 10, SS_LEFT,
              kShown | WS_GROUP, kNoFocus, 0},
             {1006, kStatic, bench::texts::kFolderHint, 0,
              5, 55, 207, 26, SS_LEFT, kShown, kNoFocus, 0},
             {kNoId, kButton, "Destination Folder", 0, 5, 82, 207, 50, BS_GROUPBOX, kShown, kNoFocus,
              WS_EX_TRANSPARENT},
             {1013, kStatic, "Static", 0, 11, 93, 197, 17, SS_LEFT, kShown, kNoFocus, 0},
             {1005, kButton, "B&rowse...", 0, 134, 112, 71, 15, BS_PUSHBUTTON, kShown | WS_TABSTOP, 0, 0},
             // The room on the drives, filled in by the page.
             {1016, kStatic, "", 0, 5, 135, 207, 9, SS_LEFT, kShown | SS_NOPREFIX, kNoFocus, 0},
             {1017, kStatic, "", 0, 5, 144, 207, 9, SS_LEFT, kShown | SS_NOPREFIX | SS_PATHELLIPSIS, kNoFocus, 0},
             {1018, kStatic, "", 0, 5, 153, 207, 9, SS_LEFT, kShown | SS_NOPREFIX | SS_PATHELLIPSIS, kNoFocus, 0},
         }},
        {107, nullptr, 217, 163, kPageSet, kPageClear,
         {
             // The edit box right after its label, then the check boxes
             // below it.
             {kNoId, kStatic, "Enter the name of the Program Manager &group to add Pictavo icons to:", 0,
              5, 28, 207, 17, SS_LEFT, kShown, kNoFocus | SS_NOPREFIX, 0},
             {1000, kEdit, "", 0, 3, 48, 211, 12, 0, kShown | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP,
              ES_MULTILINE | ES_READONLY | ES_PASSWORD | ES_NUMBER | WS_DISABLED, 0},
             {1008, kButton, "&Auto-start Pictavo when Windows starts", 0, 5, 88, 207, 10, BS_AUTOCHECKBOX,
              kShown | WS_TABSTOP, 0, 0},
             {1009, kButton, "Add Pictavo icon to the &desktop", 0, 5, 99, 207, 10, BS_AUTOCHECKBOX,
              kShown | WS_TABSTOP, 0, 0},
         }},
        {108, nullptr, 217, 163, kPageSet, kPageClear,
         {
             {1010, kStatic, bench::texts::kReadyText, 0, 5, 0, 207, 16, SS_LEFT, kShown, kNoFocus,
              0},
             {1011, kStatic, bench::texts::kReadyHint, 0, 5, 19, 207, 28, SS_LEFT, kShown, kNoFocus, 0},
             {1012, kButton, bench::texts::kRunAfterText, 0, 5, 66, 206, 11, BS_AUTOCHECKBOX, WS_CHILD | WS_TABSTOP,
              WS_VISIBLE | WS_DISABLED, 0},
             {1009, kStatic, bench::texts::kInstallingText, 0, 5, 80, 207, 20, SS_CENTER, WS_CHILD,
              WS_VISIBLE | kNoFocus, 0},
             // The installing state's progress bar, right after the label
             // that names it, and the file being copied, below the text
             // 1009.
             {1019, kStatic, bench::texts::kProgressLabel, 0, 5, 101, 207, 9, SS_LEFT, WS_CHILD,
              WS_VISIBLE | kNoFocus, 0},
             {1014, kProgress, "", 0, 5, 111, 207, 10, 0, WS_CHILD, WS_VISIBLE | kNoFocus, 0},
             {1015, kStatic, "", 0, 5, 124, 207, 10, SS_LEFT, WS_CHILD | SS_PATHELLIPSIS | SS_NOPREFIX,
              WS_VISIBLE | kNoFocus, 0},
         }},
        // The progress window of "-passive": a pop-up of its own (its
        // caption is set to the product's name when it opens), what the run
        // does before the bar, the bar, the item, and Cancel.
        {109, bench::texts::kSetupCaption, 230, 72,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
         WS_CHILD | DS_CONTROL | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         {
             {1009, kStatic, bench::texts::kInstallingText, 0, 7, 7, 216, 10, SS_LEFT, kShown, kNoFocus, 0},
             {1014, kProgress, "", 0, 7, 20, 216, 10, 0, kShown | WS_BORDER, kNoFocus, 0},
             {1015, kStatic, "", 0, 7, 34, 216, 10, SS_LEFT, kShown | SS_PATHELLIPSIS | SS_NOPREFIX, kNoFocus, 0},
             {2, kButton, "Cancel", 0, 173, 51, 50, 14, BS_PUSHBUTTON, kShown | WS_TABSTOP, 0, 0},
         }},
    };
    // ValuesIn copies this vector when the suite is instantiated, so the parameters do not depend
    // on this reference later.
    return cases;
}

// Names a case in test output by its template id.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << "template " << c.id; }

// Formats a style as eight hex digits for failure messages; WS_CHILD | WS_VISIBLE | WS_TABSTOP |
// BS_DEFPUSHBUTTON prints as 0x50010001.
std::string Hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(v));
    return buf;
}

class Templates : public ShippedExe {
protected:
    // RT_DIALOG is resource type 5; an empty or unparsable template both return false.
    static bool Load(WORD id, DialogTemplate* t) {
        std::vector<BYTE> data = Resource(MAKEINTRESOURCEA(5) /* RT_DIALOG */, id);
        // The temporary vector lives until the end of the full expression, so the reader's
        // reference stays valid while Read runs.
        return !data.empty() && TemplateReader(data).Read(t);
    }
};

// Runs the same checks once per DialogCase and shares the module opened by ShippedExe's suite
// setup.
class DialogTemplates : public Templates, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTemplates, StyleSizeFontAndControlsInTabOrder) {
    const DialogCase& want = GetParam();
    DialogTemplate t;
    ASSERT_TRUE(Load(want.id, &t)) << "template " << want.id << " missing or malformed";

    // Every required style bit must be present; other bits are allowed.
    EXPECT_EQ(t.style & want.set, want.set) << Hex(t.style);
    // None of the refused bits may be present.
    EXPECT_EQ(t.style & want.clear, 0u) << Hex(t.style);
    // Sizes are in dialog units; the position of the template is not checked.
    EXPECT_EQ(t.cx, want.cx);
    EXPECT_EQ(t.cy, want.cy);
    // The standard dialog class and no menu: the framework creates every
    // template as a plain dialog.
    EXPECT_EQ(t.menu.kind, NameOrOrdinal::None);
    EXPECT_EQ(t.cls.kind, NameOrOrdinal::None);
    // A captioned case must match as a string; an ordinal caption would give empty text and fail.
    if (want.caption) {
        EXPECT_EQ(Narrow(t.caption.text), want.caption);
    } else {
        // With no caption expected, either an absent field or an empty string passes.
        EXPECT_TRUE(t.caption.kind == NameOrOrdinal::None || t.caption.text.empty());
    }
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(Narrow(t.face), "MS Sans Serif");
    // Classic templates never fill the weight and leave it 0; extended ones must store FW_NORMAL,
    // 400.
    EXPECT_TRUE(t.weight == 0 || t.weight == FW_NORMAL) << t.weight;
    EXPECT_EQ(t.italic, 0);

    // The counts must match before the per-control loop, so a missing or extra control stops the
    // test instead of pairing controls by wrong indexes.
    ASSERT_EQ(t.items.size(), want.controls.size());
    for (size_t i = 0; i < t.items.size(); ++i) {
        const DialogItem& got = t.items[i];
        const ControlCase& c = want.controls[i];
        SCOPED_TRACE("template " + std::to_string(want.id) + ", control #" + std::to_string(i) + " (id " +
                     std::to_string(c.id) + ")");
        // Both ids are cut to 16 bits, so kNoId equals a stored 0xFFFF, and the high half of a
        // 32-bit extended id is not compared.
        EXPECT_EQ(static_cast<int>(static_cast<WORD>(got.id)), static_cast<int>(static_cast<WORD>(c.id)));
        EXPECT_TRUE(IsClass(got.cls, c.cls)) << "expected class " << ClassName(c.cls);
        // An ordinal text is checked by number, as for the side picture's bitmap 101.
        if (c.textOrdinal) {
            EXPECT_EQ(got.text.kind, NameOrOrdinal::Ordinal);
            EXPECT_EQ(got.text.ordinal, c.textOrdinal);
        } else if (c.text) {
            // An empty expected string accepts both an absent text and an empty string, since an
            // absent field leaves the text empty.
            EXPECT_NE(got.text.kind, NameOrOrdinal::Ordinal);
            EXPECT_EQ(Narrow(got.text.text), c.text);
        }
        EXPECT_EQ(got.x, c.x);
        EXPECT_EQ(got.y, c.y);
        EXPECT_EQ(got.cx, c.cx);
        EXPECT_EQ(got.cy, c.cy);
        // With the type mask applied, a default push button styled 0x50010001 gives BS_TYPEMASK
        // bits 1, which equals BS_DEFPUSHBUTTON.
        EXPECT_EQ(got.style & TypeMask(c.cls), c.kind) << Hex(got.style);
        EXPECT_EQ(got.style & c.set, c.set) << Hex(got.style);
        EXPECT_EQ(got.style & c.clear, 0u) << Hex(got.style);
        // Only the listed extended style bits are required; other extended bits are allowed.
        EXPECT_EQ(got.exStyle & c.exSet, c.exSet) << Hex(got.exStyle);
    }
}

// The name generator makes the test names end in Template103 to Template109 instead of numeric
// indexes.
INSTANTIATE_TEST_SUITE_P(Wizard, DialogTemplates, ::testing::ValuesIn(DialogCases()),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                             // Each template id appears once in DialogCases, so the generated
                             // names are unique, as gtest requires.
                             return "Template" + std::to_string(info.param.id);
                         });

// The welcome page formats the text of 1003 with three numbers and the beta
// text; everything after the first line is the copyright notice and must
// hold no further placeholder.
TEST_F(Templates, WelcomeVersionTextIsAFormatWithTheNoticeBelow) {
    DialogTemplate t;
    // The welcome page's template is 105.
    ASSERT_TRUE(Load(105, &t));
    const DialogItem* version = nullptr;
    // If several items carried id 1003, the last one found would be the one checked.
    for (const DialogItem& item : t.items)
        if (item.id == 1003) version = &item;
    ASSERT_NE(version, nullptr);
    // The format must be stored as a string, not an ordinal.
    ASSERT_EQ(version->text.kind, NameOrOrdinal::String);
    std::string format = Narrow(version->text.text);

    size_t firstBreak = format.find('\n');
    ASSERT_NE(firstBreak, std::string::npos);
    EXPECT_EQ(format.substr(0, firstBreak), "Pictavo ver. %d.%02d.%02d %s");
    std::string notice = format.substr(firstBreak + 1);
    // With no '%' after the first line, the formatting below consumes exactly the three numbers
    // and the beta text.
    EXPECT_EQ(notice.find('%'), std::string::npos) << notice;
    // The notice must be exactly two lines: the second break is neither the notice's first
    // character nor followed by a third break, and text follows it.
    size_t secondBreak = notice.find('\n');
    ASSERT_NE(secondBreak, std::string::npos) << "the notice takes two lines";
    EXPECT_NE(secondBreak, 0u);
    EXPECT_EQ(notice.find('\n', secondBreak + 1), std::string::npos) << "the notice takes two lines";
    EXPECT_LT(secondBreak + 1, notice.size());
    EXPECT_NE(notice.find("Copyright"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Quorvane Technology LLC"), std::string::npos) << notice;

    char line[256];
    // Formatting with 6, 1, 2 and an empty beta text gives version 6.01.02 followed by a space
    // before the line break; the 256-byte buffer bounds the result, and a longer result would be
    // cut short and fail the comparison.
    std::snprintf(line, sizeof line, format.c_str(), 6, 1, 2, "");
    EXPECT_EQ(std::string(line), "Pictavo ver. 6.01.02 \n" + notice);
    // With 6, 0, 5 and "Beta 3" the first line ends in 6.00.05 Beta 3.
    std::snprintf(line, sizeof line, format.c_str(), 6, 0, 5, "Beta 3");
    EXPECT_EQ(std::string(line), "Pictavo ver. 6.00.05 Beta 3\n" + notice);
}

// ---------------------------------------------------------------------------
// Side picture, icon, manifest, version

TEST_F(ShippedExe, SidePictureIs120By260With256Colours) {
    // A bitmap resource has no BITMAPFILEHEADER; its data starts directly with the info header.
    std::vector<BYTE> data = Resource(MAKEINTRESOURCEA(2) /* RT_BITMAP */, 101);
    ASSERT_GE(data.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER h;
    std::memcpy(&h, data.data(), sizeof h);
    // A 40-byte header means a plain BITMAPINFOHEADER, not a V4 or V5 header.
    EXPECT_EQ(h.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(h.biWidth, 120);
    // A negative height marks a top-down bitmap, so both orientations are accepted.
    EXPECT_EQ(h.biHeight < 0 ? -h.biHeight : h.biHeight, 260);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    // A biClrUsed of 0 means the full palette of 2^8 = 256 entries for 8 bits per pixel.
    DWORD colours = h.biClrUsed ? h.biClrUsed : 256;
    EXPECT_LE(colours, 256u);
    // Rows are padded to 4 bytes; 120 is already a multiple of 4, so 260 rows need 31200 bytes,
    // plus a 1024-byte palette and the 40-byte header, at least 32264 bytes.
    size_t stride = (120 + 3) & ~size_t(3);
    EXPECT_GE(data.size(), sizeof h + colours * sizeof(RGBQUAD) + stride * 260);

    // The picture static loads it through the system as well.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(module_, MAKEINTRESOURCEA(101), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION dib;
    ASSERT_EQ(GetObjectA(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBm.bmWidth, 120);
    EXPECT_EQ(dib.dsBm.bmHeight, 260);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 8);
    // The bitmap handle belongs to the test and is deleted once it has been checked.
    DeleteObject(bitmap);
}

TEST_F(ShippedExe, ProgramIconHasLargeAndSmallImages) {
    // A GRPICONDIR is a 6-byte header (reserved, type, count) followed by one 14-byte entry per
    // image; RT_GROUP_ICON is type 14.
    std::vector<BYTE> group = Resource(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, 128);
    ASSERT_GE(group.size(), 6u);
    WORD count;
    std::memcpy(&count, group.data() + 4, 2);
    // The size must be exact, so two images give 6 + 14 * 2 = 34 bytes.
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::set<int> sizes;
    // Each entry's first byte is the width, where 0 stands for 256.
    for (WORD i = 0; i < count; ++i) sizes.insert(group[6 + 14 * i] ? group[6 + 14 * i] : 256);
    EXPECT_TRUE(sizes.count(32)) << "no 32 x 32 image";
    EXPECT_TRUE(sizes.count(16)) << "no 16 x 16 image";
    // The system picks the image closest to 32 x 32 from the group; the icon is destroyed once the
    // test has checked it.
    HICON icon = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(128), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
}

// The value of attribute `name` inside the element text `element`.
std::string Attribute(const std::string& element, const std::string& name) {
    // The value runs from after name=" to the next quote; if no closing quote follows, find
    // returns npos and substr takes the rest of the element.
    const std::string key = name + "=\"";
    for (size_t at = element.find(key); at != std::string::npos; at = element.find(key, at + 1)) {
        // A match must follow whitespace, so looking for "version" skips a longer attribute name
        // that ends in it; position 0 is skipped because the element text starts with its tag.
        if (at == 0 || !std::isspace(static_cast<unsigned char>(element[at - 1]))) continue;
        size_t begin = at + key.size();
        return element.substr(begin, element.find('"', begin) - begin);
    }
    return "<none>";
}

// The text of the first element `tag` at or after `from`, up to its '>'.
std::string Element(const std::string& xml, const std::string& tag, size_t from = 0) {
    // The search matches the tag text as a prefix, so a longer tag name starting with the same
    // letters would also match.
    size_t at = xml.find("<" + tag, from);
    if (at == std::string::npos) return std::string();
    // The result stops before the '>'; without one, find returns npos and the rest of the document
    // is returned.
    return xml.substr(at, xml.find('>', at) - at);
}

TEST_F(ShippedExe, ManifestNamesTheUninstallerAndCommonControls6) {
    // RT_MANIFEST is type 24, and id 1 is the manifest the loader applies when the process starts.
    std::vector<BYTE> data = Resource(MAKEINTRESOURCEA(24) /* RT_MANIFEST */, 1);
    ASSERT_FALSE(data.empty()) << "no manifest with id 1";
    // The bytes are taken as narrow text, which suits a manifest in UTF-8 or ASCII.
    std::string xml(data.begin(), data.end());

    // The first assemblyIdentity belongs to the executable itself.
    std::string identity = Element(xml, "assemblyIdentity");
    ASSERT_FALSE(identity.empty()) << xml;
    EXPECT_EQ(Attribute(identity, "type"), "win32");
    EXPECT_EQ(Attribute(identity, "name"), "Quorvane.Software.PtvUnInst");
    EXPECT_EQ(Attribute(identity, "version"), "5.0.0.0");
    EXPECT_EQ(Attribute(identity, "processorArchitecture"), "x86");

    size_t dependency = xml.find("<dependentAssembly");
    ASSERT_NE(dependency, std::string::npos) << xml;
    // The dependency's identity is the first assemblyIdentity after the dependentAssembly tag.
    std::string controls = Element(xml, "assemblyIdentity", dependency);
    EXPECT_EQ(Attribute(controls, "name"), "Microsoft.Windows.Common-Controls");
    EXPECT_EQ(Attribute(controls, "version"), "6.0.0.0");
    EXPECT_EQ(Attribute(controls, "publicKeyToken"), "6595b64144ccf1df");
    EXPECT_EQ(Attribute(controls, "type"), "win32");
}

TEST_F(ShippedExe, VersionResourceIdentifiesTheSetupProgram) {
    DWORD ignored = 0;
    // Version information is read from the file by path, apart from the mapped module and its
    // English-only lookup.
    DWORD size = GetFileVersionInfoSizeA(ProductPath().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(ProductPath().c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The root path "\" returns the VS_FIXEDFILEINFO block; 0xFEEF04BD is that structure's fixed
    // signature.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // A zero high DWORD would mean major and minor versions of 0.0.
    EXPECT_NE(fixed->dwFileVersionMS, 0u) << "file version 0.0";

    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &len));
    ASSERT_GE(len, sizeof(Translation));
    auto value = [&](const char* name) -> std::string {
        char path[128];
        // Both words are written as four lowercase hex digits, so US English with code page 1200
        // gives the block key 040904b0.
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                      translation->codePage, name);
        char* text = nullptr;
        UINT n = 0;
        if (!VerQueryValueA(info.data(), path, reinterpret_cast<void**>(&text), &n) || !text) return "<none>";
        return text;
    };
    EXPECT_EQ(value("CompanyName"), "Quorvane Technology LLC");
    EXPECT_EQ(value("ProductName"), "Pictavo 6");
    EXPECT_EQ(value("FileDescription"), "Pictavo 6 Setup");
    EXPECT_EQ(value("OriginalFilename"), "setup.exe");

    // The version texts agree with the fixed numbers.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
    EXPECT_EQ(value("FileVersion"), numbers);
    // The product version texts are checked in the same way against the fixed product numbers.
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(fixed->dwProductVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwProductVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwProductVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwProductVersionLS)));
    EXPECT_EQ(value("ProductVersion"), numbers);
}

}  // namespace
