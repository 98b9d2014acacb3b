/*
 * Picks the language a run speaks and switches the framework's resources to it. SetRunLanguage
 * gathers the stored tag, the user's preferred list and the ANSI code page, and ChooseLanguage
 * tries these sources in turn. Each try goes through ShownLanguage, which is MatchLanguage
 * followed by CanShowLanguage, and every step adds to an English reason for the log. UseLanguage
 * then records the index in s_runLanguage, which RunLanguage and RunLocale read afterwards, so
 * both report English until a language has been set.
 */
#include "common/Language.h"

#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Probes.h"
#include "framework/App.h"
#include "framework/Module.h"

// Code pages: Western European 1252, Japanese 932, Simplified Chinese 936,
// Korean 949. The resources of each language are made from src/res/lang.
const Language kLanguages[] = {
    {"en-US", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0, "English", "en"},
    {"de-DE", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), 1252, "German", "de"},
    {"fr-FR", MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), 1252, "French", "fr"},
    {"es-ES", MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), 1252, "Spanish", "es"},
    {"ja-JP", MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), 932, "Japanese", "ja"},
    {"zh-CN", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), 936, "Simplified Chinese", "zh-CN"},
    {"ko-KR", MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), 949, "Korean", "ko"},
};
// Counted from the array's size, so an entry added to kLanguages needs no other change.
const int kLanguageCount = static_cast<int>(sizeof kLanguages / sizeof kLanguages[0]);

namespace {

// Index into kLanguages read by RunLanguage; it starts at English so texts are English before
// SetRunLanguage or UseLanguage runs.
int s_runLanguage = kEnglish;

// The subtags of a tag, "-" (or "_") between them.
int Subtags(const char* pszTag, CString* parts, int max)
{
    // Stops after max parts, so "zh-Hant-TW-x-y" with max 4 gives zh, Hant, TW and x. An empty
    // part between two separators, as in "a--b", is kept as an empty string.
    int n = 0;
    const char* p = pszTag;
    while (*p && n < max) {
        const char* end = p;
        while (*end && *end != '-' && *end != '_')
            ++end;
        parts[n++] = CString(p, static_cast<int>(end - p));
        // Steps over the separator, or stays on the terminator so the loop ends; a trailing
        // separator adds no empty part.
        p = *end ? end + 1 : end;
    }
    return n;
}

// Whether a Chinese tag names Traditional Chinese: its script, else its
// region (Taiwan, Hong Kong, Macao).
bool IsTraditionalChinese(const CString* parts, int n)
{
    // The script decides first: "zh-Hant-CN" is Traditional although its region is not Taiwan,
    // Hong Kong or Macao, and "zh-Hans-TW" is Simplified.
    for (int i = 1; i < n; ++i) {
        if (EqualsNoCase(parts[i], "Hant"))
            return true;
        if (EqualsNoCase(parts[i], "Hans"))
            return false;
    }
    // The region counts only when no script was given; a bare "zh" is Simplified.
    for (int i = 1; i < n; ++i)
        if (EqualsNoCase(parts[i], "TW") || EqualsNoCase(parts[i], "HK") || EqualsNoCase(parts[i], "MO"))
            return true;
    return false;
}

// Whether two tags have one primary language (and, for Chinese, one script).
bool SamePrimaryLanguage(const char* a, const char* b)
{
    CString pa[4], pb[4];
    const int na = Subtags(a, pa, 4), nb = Subtags(b, pb, 4);
    // An empty tag has no parts and matches nothing.
    if (!na || !nb || !EqualsNoCase(pa[0], pb[0]))
        return false;
    // Only Chinese compares further. "zh-TW" against the table's "zh-CN" is Traditional against
    // Simplified, so there is no match, while "de-AT" against "de-DE" matches on "de" alone.
    return !EqualsNoCase(pa[0], "zh") || IsTraditionalChinese(pa, na) == IsTraditionalChinese(pb, nb);
}

// Why the language cannot be shown, for the log.
CString NotShown(int language, UINT codePage)
{
    CString text;
    text.Format("%s (%s) needs code page %u, the system's is %u", kLanguages[language].name, kLanguages[language].tag,
                kLanguages[language].codePage, codePage);
    return text;
}

// The language of a tag where the code page shows it; else -1, and *pWhy
// says why not.
int ShownLanguage(const char* pszTag, UINT codePage, CString* pWhy)
{
    // A tag the table lacks and a tag it has but the code page cannot show both yield -1, each
    // with its own reason.
    const int language = MatchLanguage(pszTag);
    if (language < 0) {
        *pWhy = "no language of this setup";
        return -1;
    }
    if (!CanShowLanguage(language, codePage)) {
        *pWhy = NotShown(language, codePage);
        return -1;
    }
    return language;
}

}  // namespace

int MatchLanguage(const char* pszTag)
{
    if (!pszTag || !*pszTag)
        return -1;
    // An exact tag beats a primary-language match, so this pass must finish before the next one
    // starts. In the next pass the first table entry with that language is taken.
    for (int i = 0; i < kLanguageCount; ++i)
        if (EqualsNoCase(pszTag, kLanguages[i].tag))
            return i;
    for (int i = 0; i < kLanguageCount; ++i)
        if (SamePrimaryLanguage(pszTag, kLanguages[i].tag))
            return i;
    return -1;
}

bool CanShowLanguage(int language, UINT codePage)
{
    // The index is not checked and must lie below kLanguageCount. English's 0 passes on any code
    // page; the others need an exact match, so "de-DE" (1252) is refused on a 932 system.
    return kLanguages[language].codePage == 0 || kLanguages[language].codePage == codePage;
}

LanguageChoice ChooseLanguage(const LanguageInputs& inputs)
{
    LanguageChoice choice;
    CString why;
    // A requested tag ends the choice whether or not it can be shown: when it cannot, the run is
    // English and the stored and preferred languages are not tried.
    if (inputs.requested) {
        const int language = ShownLanguage(inputs.requested, inputs.codePage, &why);
        choice.why.Format("-lang %s: %s", inputs.requested, language >= 0 ? "given for this run" : why.GetString());
        choice.language = language >= 0 ? language : kEnglish;
        return choice;
    }
    if (inputs.stored && *inputs.stored) {
        const int language = ShownLanguage(inputs.stored, inputs.codePage, &why);
        if (language >= 0) {
            choice.language = language;
            choice.why.Format("the installation's language, %s", inputs.stored);
            return choice;
        }
        // A stored language that fails is noted with "; " after it, and the preferred list is
        // tried next.
        choice.why.Format("the installation's language %s: %s; ", inputs.stored, why.GetString());
    }
    // preferred is read without a null check, so it must point to a string, which may be empty.
    choice.why.AppendFormat("the user's preferred interface languages: %s", *inputs.preferred ? inputs.preferred
                                                                                             : "none known");
    // The list, one tag after the other: ";" separates them.
    const char* p = inputs.preferred;
    while (*p) {
        const char* end = strchr(p, ';');
        const CString tag = end ? CString(p, static_cast<int>(end - p)) : CString(p);
        // Moves past the ";" or to the terminator; "de;;ja" yields an empty tag between them,
        // which the next check skips.
        p = end ? end + 1 : p + strlen(p);
        if (tag.IsEmpty())
            continue;
        // With "fr-CA;ja-JP" on code page 932, fr-CA matches French but needs 1252, so it is
        // logged and ja-JP is taken.
        const int language = ShownLanguage(tag, inputs.codePage, &why);
        if (language >= 0) {
            choice.language = language;
            choice.why.AppendFormat("; %s is %s", tag.GetString(), kLanguages[language].name);
            return choice;
        }
        choice.why.AppendFormat("; %s: %s", tag.GetString(), why.GetString());
    }
    choice.language = kEnglish;
    choice.why += "; none of them can be shown: English";
    return choice;
}

CString UserPreferredLanguages()
{
    CString list;
    ULONG count = 0, size = 0;
    // The first call passes no buffer and only learns the size in characters of the whole list.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        WCHAR* names = new WCHAR[size];
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size)) {
            // The names follow one another, each ending in a null, and an empty name ends the list
            // and the loop.
            for (const WCHAR* name = names; *name; name += lstrlenW(name) + 1) {
                char tag[LOCALE_NAME_MAX_LENGTH] = "";
                WideCharToMultiByte(CP_ACP, 0, name, -1, tag, sizeof tag, nullptr, nullptr);
                if (!list.IsEmpty())
                    list += ';';
                list += tag;
            }
        }
        delete[] names;
    }
    if (list.IsEmpty()) {
        // The interface language alone, where the system lists none.
        char tag[LOCALE_NAME_MAX_LENGTH] = "";
        if (GetLocaleInfoA(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SNAME, tag, sizeof tag))
            list = tag;
    }
    return list;
}

CString StoredLanguage()
{
    return ReadRegString(HKEY_LOCAL_MACHINE, kVendorKey, kLanguageValue);
}

void UseLanguage(int language)
{
    s_runLanguage = language;
    // The second LANGID is the framework's fallback, English, for any resource without the chosen
    // language.
    AfxSetResourceLanguage(kLanguages[language].id, kLanguages[kEnglish].id);
    // The message boxes' caption is the application title.
    if (CWinApp* pApp = AfxGetApp())
        pApp->LoadTitle();
}

void SetRunLanguage(const char* pszRequested, bool bUseStored)
{
    LanguageInputs inputs;
    // Without bUseStored the stored tag is empty, which ChooseLanguage skips just as it skips
    // null.
    const CString stored = bUseStored ? StoredLanguage() : CString();
    const CString preferred = UserPreferredLanguages();
    inputs.requested = pszRequested;
    // The CStrings outlive ChooseLanguage, so the pointers held in inputs stay valid while it
    // runs.
    inputs.stored = stored;
    inputs.preferred = preferred;
    inputs.codePage = GetACP();
    const LanguageChoice choice = ChooseLanguage(inputs);
    UseLanguage(choice.language);
    Diag("language: %s (%s), code page %u; %s", kLanguages[choice.language].name, kLanguages[choice.language].tag,
         inputs.codePage, choice.why.GetString());
}

const Language& RunLanguage()
{
    return kLanguages[s_runLanguage];
}

LCID RunLocale()
{
    return MAKELCID(RunLanguage().id, SORT_DEFAULT);
}
