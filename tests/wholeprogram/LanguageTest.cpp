// The whole program in the user's language, as processes under systems of
// their own: Wine takes a process's code page and interface language from
// its locale, so each scenario that needs a system other than the test
// prefix's English one is registered to run under that locale
// (tests/wholeprogram/CMakeLists.txt) and first checks that it does.
//
// - a Japanese system (code page 932, Japanese interface): an English
//   installation upgraded through the Japanese wizard, then uninstalled in
//   Japanese, leaving no shortcut of either language;
// - a German interface on code page 1252: installs and uninstalls in German;
// - a Japanese interface on code page 1252: English, and the log says why;
// - the English prefix: an upgrade of a German installation leaves one set
//   of shortcuts, and an uninstall that speaks English removes the French
//   shortcuts of a group that no install log names.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/CodePage.h"
#include "bench/Files.h"
#include "bench/Registry.h"
#include "bench/Texts.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Ansi;
using bench::Exists;
using bench::Join;

namespace {

using Names = std::vector<std::string>;

// The program group's shortcuts in a language: the product's own, then
// help, read-me and uninstall (as the installation names them).
Names GroupNames(const std::wstring& help, const std::wstring& readme, const std::wstring& uninstall)
{
    Names names = {"Pictavo 6.lnk", Ansi(help + L".lnk"), Ansi(readme + L".lnk"), Ansi(uninstall + L".lnk")};
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a folder, sorted as GroupNames sorts them (the system lists
// them in an order of its own).
Names Listed(const std::string& folder)
{
    Names names = bench::ListDir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Value(const std::string& name)
{
    return bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kVendorKey, name).value_or("<missing>");
}

// The line of the diagnostics log that names the run's language.
std::string LanguageLine(const std::string& log)
{
    for (const std::string& line : whole::LogLines(log))
        if (line.find("] language: ") != std::string::npos)
            return line.substr(line.find("language: "));
    return "<no language line in the log>";
}

// The user's preferred interface languages and the code page, as the
// program reads them.
std::string System()
{
    WCHAR names[256] = L"";
    ULONG count = 0, size = 256;
    GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size);
    return Ansi(names) + " on code page " + std::to_string(GetACP());
}

class Language : public ::testing::Test {
protected:
    void SetUp() override { whole::MakePackage(package_); }

    // The scenario's system, or the test fails at once.
    void RequireSystem(const char* uiLanguage, UINT codePage)
    {
        ASSERT_EQ(System(), std::string(uiLanguage) + " on code page " + std::to_string(codePage))
            << "this test runs under its own locale (scripts/wine-run --locale)";
    }

    void InstallSilently(const std::vector<std::string>& more = {})
    {
        bench::MakeDirs(dir_);
        std::vector<std::string> args = {"-install", "-s", "-instdir", dir_, "-log", log_};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_EQ(0u, whole::RunSetupToEnd(package_, args)) << bench::ReadFile(log_).value_or("no log");
    }

    // The uninstall through the entry, as a person answers it: the question
    // and the last message, whose texts are returned.
    void UninstallAnswering(const std::string& caption, std::string& question, std::string& end)
    {
        bench::Process uninstaller = whole::StartUninstallEntry();
        bench::Robot r(uninstaller.Pid());
        HWND box = r.WaitMessageBox(caption);
        question = r.MessageText(box);
        r.Click(box, IDYES);
        whole::CleanupCopy copy = whole::WaitCleanupCopy(uninstaller.Pid());
        EXPECT_EQ(0u, uninstaller.WaitExit());
        bench::Robot rc(copy.pid);
        HWND done = rc.WaitMessageBox(caption, bench::ProcessTimeout());
        end = rc.MessageText(done);
        rc.Click(done, IDOK);
        whole::WaitGone(copy.pid, "the clean-up copy");
    }

    // The program group of an installation for the user or for all users.
    std::string Group() const
    {
        const std::string common = Join(m_.Common().programs, "Pictavo 6");
        return Exists(common) ? common : Join(m_.User().programs, "Pictavo 6");
    }

    whole::TestMachine m_;
    const std::string package_ = m_ / "package";
    const std::string dir_ = m_ / "Apps\\Pictavo";
    const std::string log_ = m_ / "setup.log";
};

const Names& EnglishNames()
{
    static const Names names = GroupNames(L"Pictavo 6 Help", L"Read about Pictavo 6", L"Uninstall Pictavo 6");
    return names;
}

}  // namespace

// On a Japanese system: an English installation (-lang en), upgraded
// through the wizard, which speaks Japanese, leaves the Japanese set of
// shortcuts alone; the uninstall asks and ends in Japanese and leaves no
// shortcut of either language.
TEST_F(Language, JapaneseSystemUpgradesAndUninstallsInJapanese)
{
    RequireSystem("ja-JP", 932);
    InstallSilently({"-lang", "en"});
    EXPECT_EQ(Value("Language"), "en-US");
    const std::string englishGroup = Group();
    EXPECT_EQ(Listed(englishGroup), EnglishNames());

    bench::Process setup = whole::StartSetup(package_, {"-install"});
    bench::Robot r(setup.Pid());
    // The same version again: the question first, in Japanese.
    HWND versionBox = r.WaitMessageBox(Ansi(L"Pictavo セットアップ"));
    EXPECT_NE(r.MessageText(versionBox).find(Ansi(L"が既にインストールされています。")), std::string::npos)
        << r.MessageText(versionBox);
    r.Click(versionBox, IDYES);
    HWND frame = whole::WaitWizard(r, Ansi(L"Pictavo セットアップ"));
    HWND page = r.WaitPage(frame);
    EXPECT_EQ(r.Text(frame, IDOK), Ansi(L"次へ(&N) >"));
    EXPECT_EQ(r.Text(frame, IDCANCEL), Ansi(L"キャンセル"));
    // Welcome, agreement ("はい"), destination, program group, ready.
    for (int i = 0; i < 5; ++i) {
        if (i == 1) {
            EXPECT_EQ(r.Text(frame, IDOK), Ansi(L"はい"));
        }
        r.WaitEnabled(frame, IDOK, true);
        r.Click(frame, IDOK);
        if (i < 4)
            page = r.WaitPage(frame, page);
    }
    r.WaitText(frame, IDOK, Ansi(L"完了(&F) >"), bench::ProcessTimeout());
    EXPECT_EQ(r.Text(page, IDC_READY_TEXT), Ansi(L"Pictavo 6 は正常にインストールされました。"));
    r.Click(frame, IDOK);
    EXPECT_EQ(0u, setup.WaitExit());

    EXPECT_EQ(Value("Language"), "ja-JP");
    const Names japanese =
        GroupNames(L"Pictavo 6 ヘルプ", L"Pictavo 6 について", L"Pictavo 6 のアンインストール");
    EXPECT_EQ(Listed(Group()), japanese) << "one set of shortcuts: the Japanese";
    if (Group() != englishGroup) {
        EXPECT_FALSE(Exists(englishGroup)) << "the earlier group went with its shortcuts";
    }

    std::string question, end;
    UninstallAnswering(Ansi(L"Pictavo セットアップ"), question, end);
    EXPECT_EQ(question, Ansi(L"Pictavo 6 を完全にアンインストールします。\n続行しますか?"));
    EXPECT_EQ(end, Ansi(L"Pictavo 6 はこのコンピューターから完全にアンインストールされました。"));
    EXPECT_FALSE(Exists(dir_));
    EXPECT_FALSE(Exists(Join(m_.Common().programs, "Pictavo 6")));
    EXPECT_FALSE(Exists(Join(m_.User().programs, "Pictavo 6")));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kVendorKey));
}

// A German interface on code page 1252: the installation speaks German,
// names its shortcuts in German and stores the language; the uninstall
// asks and ends in German.
TEST_F(Language, GermanInterfaceInstallsAndUninstallsInGerman)
{
    RequireSystem("de-DE", 1252);
    InstallSilently();
    EXPECT_EQ(LanguageLine(log_), "language: German (de-DE), code page 1252; the user's preferred interface "
                                  "languages: de-DE; de-DE is German");
    EXPECT_EQ(Value("Language"), "de-DE");
    EXPECT_EQ(Listed(Group()),
              GroupNames(L"Pictavo 6-Hilfe", L"Infos zu Pictavo 6", L"Pictavo 6 deinstallieren"));
    // The uninstall entry keeps the product's name in any language.
    EXPECT_EQ(bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayName").value_or(""),
              "Pictavo 6");

    std::string question, end;
    UninstallAnswering("Pictavo-Setup", question, end);
    EXPECT_EQ(question, Ansi(L"Pictavo 6 wird vollständig deinstalliert.\nMöchten Sie fortfahren?"));
    EXPECT_EQ(end, Ansi(L"Pictavo 6 wurde vollständig von diesem Computer entfernt."));
    EXPECT_FALSE(Exists(dir_));
    EXPECT_FALSE(Exists(Group()));
}

// A Japanese interface on a system whose code page (1252) cannot show
// Japanese: English, and the log says why; the wizard too.
TEST_F(Language, JapaneseInterfaceOnCodePage1252IsEnglishAndTheLogSaysWhy)
{
    RequireSystem("ja-JP", 1252);
    InstallSilently();
    EXPECT_EQ(LanguageLine(log_), "language: English (en-US), code page 1252; the user's preferred interface "
                                  "languages: ja-JP; ja-JP: Japanese (ja-JP) needs code page 932, the system's is "
                                  "1252; none of them can be shown: English");
    EXPECT_EQ(Value("Language"), "en-US");
    EXPECT_EQ(Listed(Group()), EnglishNames());

    // The same version again: the question, and then the wizard, in English.
    bench::Process setup = whole::StartSetup(package_, {"-install"});
    bench::Robot r(setup.Pid());
    HWND versionBox = r.WaitMessageBox(bench::texts::kSetupCaption);
    EXPECT_NE(r.MessageText(versionBox).find("is already installed on this machine."), std::string::npos)
        << r.MessageText(versionBox);
    r.Click(versionBox, IDYES);
    HWND frame = whole::WaitWizard(r);
    EXPECT_EQ(r.Text(frame, IDOK), "&Next >");
    whole::CancelWizard(r);
    EXPECT_EQ(0u, setup.WaitExit());
}

// A German installation (-lang de) upgraded under the English interface:
// the upgrade speaks English and its group holds the English shortcuts
// alone; the uninstall leaves none.
TEST_F(Language, UpgradeOfAGermanInstallationUnderEnglishLeavesOneSetOfShortcuts)
{
    RequireSystem("en-US", 1252);
    InstallSilently({"-lang", "de"});
    EXPECT_EQ(LanguageLine(log_), "language: German (de-DE), code page 1252; -lang de: given for this run");
    const Names german = GroupNames(L"Pictavo 6-Hilfe", L"Infos zu Pictavo 6", L"Pictavo 6 deinstallieren");
    EXPECT_EQ(Listed(Group()), german);

    InstallSilently();
    EXPECT_EQ(Value("Language"), "en-US");
    EXPECT_EQ(Listed(Group()), EnglishNames()) << "no German shortcut left, no set twice";

    whole::RunSilentUninstall();
    EXPECT_FALSE(Exists(Group()));
    EXPECT_FALSE(Exists(dir_));
}

// The default-named group of a profile that no install log names (another
// user's): an uninstall that speaks English finds the French shortcuts of a
// French installation there, and leaves the user's own file.
TEST_F(Language, UninstallInEnglishRemovesTheFrenchShortcutsOfEveryProfile)
{
    RequireSystem("en-US", 1252);
    InstallSilently({"-lang", "fr"});
    EXPECT_EQ(Value("Language"), "fr-FR");
    const Names french = GroupNames(L"Aide de Pictavo 6", L"À propos de Pictavo 6", L"Désinstaller Pictavo 6");
    EXPECT_EQ(Listed(Group()), french);
    for (const whole::ShellFolders* f : {&m_.User(), &m_.DefaultProfile()}) {
        const std::string group = Join(f->programs, "Pictavo 6");
        bench::MakeDirs(group);
        for (const std::string& name : french)
            bench::WriteFile(Join(group, name), "lnk");
        bench::WriteFile(Join(group, "Notes.txt"), "the user's");
    }

    const std::string log = m_ / "uninstall.log";
    whole::RunSilentUninstall(0, {}, log, "-lang en");
    EXPECT_EQ(LanguageLine(log), "language: English (en-US), code page 1252; -lang en: given for this run");
    EXPECT_FALSE(Exists(Join(m_.Common().programs, "Pictavo 6")));
    for (const whole::ShellFolders* f : {&m_.User(), &m_.DefaultProfile()})
        EXPECT_EQ(Listed(Join(f->programs, "Pictavo 6")), Names{"Notes.txt"}) << f->programs;
    EXPECT_FALSE(Exists(dir_));
}
