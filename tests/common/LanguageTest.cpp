// Which language a run speaks, as a table over its inputs: the user's
// preferred interface languages (given to the choosing function: Wine
// reports only one), the system's ANSI code page, "-lang" and the
// installation's stored language; and what the log says about the choice.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/Language.h"

namespace {

std::string TagOf(int language) { return language >= 0 ? kLanguages[language].tag : "none"; }

TEST(MatchLanguage, ExactTagThenPrimaryLanguageAndChineseScriptsApart)
{
    const struct {
        const char* tag;
        const char* language;   // the tag of the language it names
    } rows[] = {
        {"de-DE", "de-DE"},
        {"DE-de", "de-DE"},       // tags ignore letter case
        {"de", "de-DE"},
        {"de-AT", "de-DE"},
        {"de-CH", "de-DE"},
        {"de_AT", "de-DE"},       // the underscore some tools write
        {"fr-CA", "fr-FR"},
        {"fr-BE", "fr-FR"},
        {"es-MX", "es-ES"},
        {"es-419", "es-ES"},
        {"en-GB", "en-US"},
        {"en", "en-US"},
        {"ja", "ja-JP"},
        {"ja-JP", "ja-JP"},
        {"ko-KR", "ko-KR"},
        {"zh-CN", "zh-CN"},
        {"zh", "zh-CN"},          // Windows' neutral Chinese is Simplified
        {"zh-SG", "zh-CN"},       // Singapore writes Simplified
        {"zh-Hans", "zh-CN"},
        {"zh-Hans-HK", "zh-CN"},  // the script decides before the region
        {"zh-TW", "none"},        // Traditional never takes Simplified
        {"zh-HK", "none"},
        {"zh-MO", "none"},
        {"zh-Hant", "none"},
        {"zh-Hant-CN", "none"},
        {"pt-BR", "none"},
        {"nl-NL", "none"},
        {"", "none"},
        {"d", "none"},            // no primary language of the setup's
        {"deu", "none"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TagOf(MatchLanguage(row.tag)), row.language) << "\"" << row.tag << "\"";
}

TEST(CanShowLanguage, EachLanguageOnItsCodePageAndEnglishEverywhere)
{
    const struct {
        const char* tag;
        UINT codePage;
        bool shown;
    } rows[] = {
        {"en-US", 1252, true}, {"en-US", 932, true},  {"en-US", 936, true},   {"en-US", 1251, true},
        {"de-DE", 1252, true}, {"de-DE", 932, false}, {"de-DE", 1250, false}, {"fr-FR", 1252, true},
        {"es-ES", 1252, true}, {"es-ES", 949, false}, {"ja-JP", 932, true},   {"ja-JP", 1252, false},
        {"ja-JP", 936, false}, {"zh-CN", 936, true},  {"zh-CN", 950, false},  {"zh-CN", 932, false},
        {"ko-KR", 949, true},  {"ko-KR", 1252, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CanShowLanguage(MatchLanguage(row.tag), row.codePage), row.shown) << row.tag << " on " << row.codePage;
}

TEST(ChooseLanguage, TheTableOfInputs)
{
    const struct {
        const char* name;
        const char* requested;
        const char* stored;
        const char* preferred;
        UINT codePage;
        const char* language;
        const char* why;   // a part of what the log says
    } rows[] = {
        // The user's list, in the user's order, then English.
        {"first of the list", nullptr, nullptr, "de-DE;fr-FR", 1252, "de-DE", "de-DE is German"},
        {"order counts", nullptr, nullptr, "fr-FR;de-DE", 1252, "fr-FR", "fr-FR is French"},
        {"a region of a language", nullptr, nullptr, "de-AT", 1252, "de-DE", "de-AT is German"},
        {"none the setup has, then English", nullptr, nullptr, "pt-BR;nl-NL", 1252, "en-US",
         "pt-BR: no language of this setup; nl-NL: no language of this setup; none of them can be shown: English"},
        {"never the first of the table", nullptr, nullptr, "it-IT", 932, "en-US", "none of them can be shown"},
        {"skips one the setup lacks", nullptr, nullptr, "pt-BR;es-MX", 1252, "es-ES", "es-MX is Spanish"},
        {"English in the list", nullptr, nullptr, "en-GB;de-DE", 1252, "en-US", "en-GB is English"},
        // The code page: a language the system cannot show is passed over.
        {"Japanese interface on 1252", nullptr, nullptr, "ja-JP", 1252, "en-US",
         "ja-JP: Japanese (ja-JP) needs code page 932, the system's is 1252; none of them can be shown: English"},
        {"Japanese interface on 932", nullptr, nullptr, "ja-JP;en-US", 932, "ja-JP", "ja-JP is Japanese"},
        {"the next that can be shown", nullptr, nullptr, "ja-JP;de-DE;en-US", 1252, "de-DE",
         "ja-JP: Japanese (ja-JP) needs code page 932, the system's is 1252; de-DE is German"},
        {"German on a Japanese system", nullptr, nullptr, "de-DE;ja-JP", 932, "ja-JP",
         "de-DE: German (de-DE) needs code page 1252, the system's is 932; ja-JP is Japanese"},
        {"Korean on 949", nullptr, nullptr, "ko-KR", 949, "ko-KR", "ko-KR is Korean"},
        {"Simplified Chinese on 936", nullptr, nullptr, "zh-CN", 936, "zh-CN", "zh-CN is Simplified Chinese"},
        {"Traditional Chinese on 950", nullptr, nullptr, "zh-TW;zh-CN", 950, "en-US",
         "zh-TW: no language of this setup; zh-CN: Simplified Chinese (zh-CN) needs code page 936"},
        {"Traditional first on 936", nullptr, nullptr, "zh-TW;zh-CN", 936, "zh-CN", "zh-CN is Simplified Chinese"},
        {"no list", nullptr, nullptr, "", 1252, "en-US", "the user's preferred interface languages: none known"},
        {"empty entries", nullptr, nullptr, ";;fr-FR;", 1252, "fr-FR", "fr-FR is French"},
        // "-lang" decides alone: its language when shown, else English.
        {"-lang", "de", nullptr, "fr-FR", 1252, "de-DE", "-lang de: given for this run"},
        {"-lang with a region", "ja-JP", nullptr, "en-US", 932, "ja-JP", "-lang ja-JP: given for this run"},
        {"-lang that cannot be shown", "ja", nullptr, "de-DE", 1252, "en-US",
         "-lang ja: Japanese (ja-JP) needs code page 932, the system's is 1252"},
        {"-lang of no language", "xx", nullptr, "de-DE", 1252, "en-US", "-lang xx: no language of this setup"},
        {"-lang before the stored one", "fr", "de-DE", "es-ES", 1252, "fr-FR", "-lang fr: given for this run"},
        {"-lang en on a German system", "en", nullptr, "de-DE", 1252, "en-US", "-lang en: given for this run"},
        // The installation's language (the uninstall), when it can still be
        // shown; else the rule of the list.
        {"stored", nullptr, "de-DE", "en-US", 1252, "de-DE", "the installation's language, de-DE"},
        {"stored that the system no longer shows", nullptr, "ja-JP", "fr-FR;en-US", 1252, "fr-FR",
         "the installation's language ja-JP: Japanese (ja-JP) needs code page 932, the system's is 1252; "
         "the user's preferred interface languages: fr-FR;en-US; fr-FR is French"},
        {"stored of no language", nullptr, "xx-YY", "de-DE", 1252, "de-DE",
         "the installation's language xx-YY: no language of this setup"},
        {"none stored (an earlier installation)", nullptr, "", "ko-KR", 949, "ko-KR", "ko-KR is Korean"},
    };
    for (const auto& row : rows) {
        LanguageInputs inputs;
        inputs.requested = row.requested;
        inputs.stored = row.stored;
        inputs.preferred = row.preferred;
        inputs.codePage = row.codePage;
        const LanguageChoice choice = ChooseLanguage(inputs);
        EXPECT_EQ(TagOf(choice.language), row.language) << row.name;
        EXPECT_NE(std::string(choice.why).find(row.why), std::string::npos)
            << row.name << ": the log says \"" << choice.why.GetString() << "\"";
    }
}

// Every language's resources exist in the program's table: the tags are
// unique, English comes first and speaks on any code page.
TEST(Languages, TheTableHasEachTagOnceAndEnglishFirst)
{
    EXPECT_STREQ(kLanguages[kEnglish].tag, "en-US");
    EXPECT_EQ(kLanguages[kEnglish].codePage, 0u);
    for (int i = 0; i < kLanguageCount; ++i) {
        EXPECT_EQ(MatchLanguage(kLanguages[i].tag), i) << kLanguages[i].tag;
        for (int j = i + 1; j < kLanguageCount; ++j)
            EXPECT_NE(kLanguages[i].id, kLanguages[j].id) << kLanguages[i].tag << " " << kLanguages[j].tag;
    }
}

}  // namespace
