// The languages of the shipped setup.exe, read from its resources as data:
// every string and every dialog template of English in each language of the
// program's table (common/Language.h), with the same format specifiers in
// the same order, the same controls in the same tab order and the same
// access keys, in the shell's dialog font; and every text of a language
// converts to its code page and back without loss, since the program shows
// it through the system's ANSI code page (English through any).
//
// A string or text added to setup.rc without its translations fails here,
// naming the language and the text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Language.h"

#ifndef SETUP_PRODUCT_EXE
#error "SETUP_PRODUCT_EXE must name the shipped setup.exe (a Unix path)"
#endif

namespace {

const LANGID kEnglishId = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string Utf8(const std::wstring& w)
{
    if (w.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

HMODULE Exe()
{
    static HMODULE module = [] {
        std::string path = SETUP_PRODUCT_EXE;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return LoadLibraryExA(("Z:" + path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }();
    return module;
}

std::vector<BYTE> Resource(LPCSTR type, LPCSTR name, LANGID language)
{
    HRSRC info = FindResourceExA(Exe(), type, name, language);
    const BYTE* p = info ? static_cast<const BYTE*>(LockResource(LoadResource(Exe(), info))) : nullptr;
    return p ? std::vector<BYTE>(p, p + SizeofResource(Exe(), info)) : std::vector<BYTE>();
}

// The strings of one language: id to text.
struct StringCollection {
    LANGID language;
    std::map<UINT, std::wstring> strings;
};

// Each RT_STRING block n holds the ids 16 (n - 1) to 16 (n - 1) + 15, every
// one a length and that many UTF-16 units.
BOOL CALLBACK CollectStrings(HMODULE, LPCSTR type, LPSTR name, LONG_PTR param)
{
    auto* c = reinterpret_cast<StringCollection*>(param);
    const UINT block = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    std::vector<BYTE> data = Resource(type, name, c->language);
    size_t at = 0;
    for (UINT i = 0; i < 16 && at + 2 <= data.size(); ++i) {
        WORD n;
        std::memcpy(&n, &data[at], 2);
        if (n) {
            std::wstring text(n, L'\0');
            std::memcpy(&text[0], &data[at + 2], 2u * n);
            c->strings[(block - 1) * 16 + i] = text;
        }
        at += 2 + 2u * n;
    }
    return TRUE;
}

std::map<UINT, std::wstring> Strings(LANGID language)
{
    StringCollection collect{language, {}};
    EnumResourceNamesA(Exe(), MAKEINTRESOURCEA(6) /* RT_STRING */, CollectStrings,
                       reinterpret_cast<LONG_PTR>(&collect));
    return collect.strings;
}

// A dialog template (DLGTEMPLATEEX, as windres writes DIALOGEX): its style,
// font, caption and each control's id, class, style and text.
struct Control {
    DWORD id = 0, style = 0;
    std::wstring cls, text;
};
struct Template {
    bool read = false;
    DWORD style = 0;
    std::wstring caption, face;
    std::vector<Control> controls;
};

Template ReadTemplate(WORD id, LANGID language)
{
    Template t;
    std::vector<BYTE> d = Resource(MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(id), language);
    size_t at = 0;
    auto get = [&](void* out, size_t n) {
        if (at + n > d.size())
            throw std::runtime_error("template " + std::to_string(id) + " ends early");
        std::memcpy(out, &d[at], n);
        at += n;
    };
    auto word = [&] {
        WORD w;
        get(&w, 2);
        return w;
    };
    auto dword = [&] {
        DWORD v;
        get(&v, 4);
        return v;
    };
    auto string = [&] {
        std::wstring s;
        for (WORD c = word(); c; c = word())
            s += static_cast<wchar_t>(c);
        return s;
    };
    // A name or an ordinal (shown as "#n").
    auto name = [&] {
        WORD first;
        std::memcpy(&first, &d[at], 2);
        if (first == 0xFFFF) {
            at += 2;
            return L"#" + std::to_wstring(word());
        }
        return string();
    };
    if (d.size() < 26)
        return t;
    at = 8;   // version, signature, help id
    dword();  // extended style
    t.style = dword();
    const WORD count = word();
    at += 8;  // position and size
    name();   // menu
    name();   // class
    t.caption = string();
    if (t.style & DS_SETFONT) {
        at += 6;   // points, weight, italic, charset
        t.face = string();
    }
    for (WORD i = 0; i < count; ++i) {
        at = (at + 3) & ~size_t(3);
        Control c;
        dword();   // help id
        dword();   // extended style
        c.style = dword();
        at += 8;   // position and size
        c.id = dword();
        c.cls = name();
        c.text = name();
        at += word();   // creation data
        t.controls.push_back(c);
    }
    t.read = true;
    return t;
}

const WORD kTemplates[] = {103, 104, 105, 106, 107, 108};

// The printf conversions of a text, in order ("%d", "%02d", "%s"; "%%" is none).
std::vector<std::wstring> Specifiers(const std::wstring& text)
{
    std::vector<std::wstring> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        size_t end = i + 1;
        while (end < text.size() && wcschr(L"-+ #0123456789.lhI", text[end]))
            ++end;
        if (end < text.size() && text[end] != L'%')
            found.push_back(text.substr(i, end - i + 1));
        i = end;
    }
    return found;
}

// The access key of a control text: the letter after a single "&", or 0.
int AccessKeys(const std::wstring& text)
{
    int keys = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == L'&') {
            if (text[i + 1] != L'&')
                ++keys;
            ++i;
        }
    }
    return keys;
}

// Whether the text converts to the code page and back unchanged, without
// the system's best-fit substitutes.
bool RoundTrips(const std::wstring& text, UINT codePage)
{
    if (text.empty())
        return true;
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, &lossy);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, &lossy);
    if (lossy)
        return false;
    std::wstring back(static_cast<size_t>(n), L'\0');
    back.resize(static_cast<size_t>(
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), n, &back[0], n)));
    return back == text;
}

class Languages : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Exe(), nullptr) << "cannot open " << SETUP_PRODUCT_EXE; }
};

TEST_F(Languages, EveryStringHasEveryLanguageWithTheSameSpecifiersInOrder)
{
    const std::map<UINT, std::wstring> english = Strings(kEnglishId);
    ASSERT_GT(english.size(), 50u);
    for (int language = 1; language < kLanguageCount; ++language) {
        const std::map<UINT, std::wstring> own = Strings(kLanguages[language].id);
        for (const auto& [id, text] : english) {
            SCOPED_TRACE(std::string(kLanguages[language].tag) + ", string " + std::to_string(id));
            auto found = own.find(id);
            if (found == own.end()) {
                ADD_FAILURE() << "no translation of \"" << Utf8(text) << "\"";
                continue;
            }
            EXPECT_EQ(Specifiers(found->second), Specifiers(text)) << Utf8(found->second);
            EXPECT_EQ(AccessKeys(found->second), AccessKeys(text)) << Utf8(found->second);
        }
        for (const auto& [id, text] : own)
            EXPECT_TRUE(english.count(id)) << kLanguages[language].tag << ": string " << id << " is no English one";
    }
}

TEST_F(Languages, EveryTemplateHasEveryLanguageInTheShellFontWithTheSameControls)
{
    for (WORD id : kTemplates) {
        const Template english = ReadTemplate(id, kEnglishId);
        ASSERT_TRUE(english.read) << "template " << id;
        for (int language = 1; language < kLanguageCount; ++language) {
            SCOPED_TRACE(std::string(kLanguages[language].tag) + ", template " + std::to_string(id));
            const Template own = ReadTemplate(id, kLanguages[language].id);
            ASSERT_TRUE(own.read) << "no template in this language";
            // The shell's dialog font: each language in the font that
            // Windows gives it.
            EXPECT_EQ(own.style & DS_SHELLFONT, static_cast<DWORD>(DS_SHELLFONT));
            EXPECT_EQ(Utf8(own.face), "MS Shell Dlg");
            EXPECT_EQ(own.style & ~DS_SHELLFONT, english.style & ~DS_SHELLFONT);
            EXPECT_EQ(english.caption.empty(), own.caption.empty());
            EXPECT_EQ(Specifiers(own.caption), Specifiers(english.caption));
            ASSERT_EQ(own.controls.size(), english.controls.size());
            for (size_t i = 0; i < own.controls.size(); ++i) {
                const Control& e = english.controls[i];
                const Control& o = own.controls[i];
                SCOPED_TRACE("control #" + std::to_string(i) + " \"" + Utf8(e.text) + "\"");
                EXPECT_EQ(o.id, e.id);
                EXPECT_EQ(o.cls, e.cls);
                EXPECT_EQ(o.style, e.style);
                EXPECT_EQ(o.text.empty(), e.text.empty()) << Utf8(o.text);
                EXPECT_EQ(Specifiers(o.text), Specifiers(e.text)) << Utf8(o.text);
                EXPECT_EQ(AccessKeys(o.text), AccessKeys(e.text)) << Utf8(o.text);
            }
        }
    }
}

TEST_F(Languages, EveryTextConvertsToItsCodePageAndBack)
{
    for (int language = 0; language < kLanguageCount; ++language) {
        const LANGID id = kLanguages[language].id;
        // English is ASCII: every code page shows it.
        const UINT codePage = kLanguages[language].codePage ? kLanguages[language].codePage : 20127;
        std::vector<std::wstring> texts;
        for (const auto& [sid, text] : Strings(id))
            texts.push_back(text);
        for (WORD tid : kTemplates) {
            const Template t = ReadTemplate(tid, id);
            texts.push_back(t.caption);
            for (const Control& c : t.controls)
                texts.push_back(c.text);
        }
        ASSERT_GT(texts.size(), 80u) << kLanguages[language].tag;
        for (const std::wstring& text : texts)
            EXPECT_TRUE(RoundTrips(text, codePage))
                << kLanguages[language].tag << " on code page " << codePage << ": \"" << Utf8(text) << "\"";
    }
}

// The names that an installation stores (the program group's shortcuts)
// are file names that name the product, one of each language.
TEST_F(Languages, ShortcutNamesAreEachLanguagesOwn)
{
    for (UINT id : {101u, 102u, 104u}) {
        std::map<std::wstring, std::string> seen;
        for (int language = 0; language < kLanguageCount; ++language) {
            const auto strings = Strings(kLanguages[language].id);
            ASSERT_TRUE(strings.count(id)) << kLanguages[language].tag << " " << id;
            const std::wstring& name = strings.at(id);
            EXPECT_EQ(name.find_first_of(L"\\/:*?\"<>|"), std::wstring::npos) << Utf8(name);
            EXPECT_NE(name.find(L"Pictavo 6"), std::wstring::npos) << Utf8(name);
            seen[name] += kLanguages[language].tag;
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(kLanguageCount)) << "string " << id;
    }
}

}  // namespace
