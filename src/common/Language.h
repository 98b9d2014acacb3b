// The languages in which the setup speaks to the user (its messages, the
// wizard, the uninstaller's questions), and which one a run speaks: the one
// given with "-lang", else (for an uninstall) the language the installation
// used, else the first of the user's preferred interface languages that the
// setup has, else English. A language is taken only where the system's
// ANSI code page shows its texts: this is an ANSI program, and a Japanese
// text on a Western European system would be question marks.
//
// The diagnostics log stays in English whatever the run speaks; it names
// the language and why.
#pragma once
#include <windows.h>
#include "framework/String.h"

struct Language {
    const char* tag;        // "de-DE": stored as the installation's language, named in the log
    LANGID id;              // the language of its string table and dialog templates
    UINT codePage;          // the ANSI code page its texts need; 0 for English (ASCII, shown by any)
    const char* name;       // its English name, for the log
    const char* fileCode;   // of the licence in this language, "agreement.<fileCode>.txt"
};

// English first: the language of the resources without a language of
// their own, and the language of a run that can show no other.
extern const Language kLanguages[];
extern const int kLanguageCount;
const int kEnglish = 0;

// The language that a tag names ("de", "de-AT", "ja-JP", "zh-Hans-SG"):
// the one with that very tag, else the one with its primary language
// ("de-AT" is German), where Simplified and Traditional Chinese never stand
// in for each other ("zh-TW", "zh-HK" and "zh-Hant" are Traditional, other
// Chinese tags Simplified). -1 when the setup has none.
int MatchLanguage(const char* pszTag);
// Whether a system whose ANSI code page is that one can show the
// language's texts.
bool CanShowLanguage(int language, UINT codePage);

// What the choice of a run's language goes by.
struct LanguageInputs {
    const char* requested = nullptr;   // the tag given with "-lang", or null
    const char* stored = nullptr;      // the installation's language (an uninstall), or null
    const char* preferred = "";        // the user's preferred interface languages, in order, ";" between them
    UINT codePage = 0;                 // the system's ANSI code page
};

struct LanguageChoice {
    int language = kEnglish;
    CString why;   // in English, for the log
};

// "-lang" decides alone: its language when the code page shows it, else
// English. Otherwise the installation's language when the code page shows
// it, else the first of the preferred languages that the setup has and the
// code page shows, else English.
LanguageChoice ChooseLanguage(const LanguageInputs& inputs);

// The user's preferred interface languages, in the user's order (not the
// regional format, not the system's language), ";" between them.
CString UserPreferredLanguages();
// The language that the installation stored (its tag), or empty.
CString StoredLanguage();

// Chooses the run's language from the command line's "-lang" value
// (pszRequested, or null), the stored language where bUseStored (the
// uninstall and its clean-up copy), the user's preferred languages and the
// system's code page; the framework's strings and dialogs are taken in it
// from then on (English where a text has no translation), and the log
// names it and says why.
void SetRunLanguage(const char* pszRequested, bool bUseStored);
// Takes that language for the run's texts (the tests' way to a language).
void UseLanguage(int language);
// The run's language (English until one was chosen).
const Language& RunLanguage();
// The locale of the run's language, whose number format the figures shown
// to the user follow.
LCID RunLocale();
