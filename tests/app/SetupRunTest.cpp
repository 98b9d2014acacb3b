// The setup run's decisions, seen from outside: setup.exe of the test build
// runs as a process from a package folder, with the arguments a person or
// the package gives, and the test reads what it asked (through the robot),
// which web page it opened (through the prefix's http handler), what it
// started, and what the installation recorded: the "Path" and "AllUsers"
// values, and the install log's "Made Dir: " record of the group folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bench/DesktopShell.h"
#include "bench/Drives.h"
#include "bench/Files.h"
#include "bench/Links.h"
#include "bench/Process.h"
#include "bench/Registry.h"
#include "bench/Restart.h"
#include "bench/Robot.h"
#include "bench/Texts.h"
#include "bench/UrlRecorder.h"
#include "fixtures/ProcessInfo.h"
#include "fixtures/ProductFixture.h"
#include "install/EngineTest.h"
#include "res/resource.h"
#include "wholeprogram/Machine.h"

using bench::Join;
using whole::kVendorKey;

namespace {

const std::string kInstalledPage = std::string(whole::kVendorUrl) + "/ptvq/installed.asp";
const std::string kScriptPage = std::string(whole::kVendorUrl) + "/ptvq/InstScript.asp";
// The exit code of a failed installation.
const DWORD kInstallFailed = 1603;

std::string VendorValue(const char* name)
{
    return bench::RegReadString(HKEY_LOCAL_MACHINE, kVendorKey, name).value_or("<missing>");
}

// The "Made Dir: " record of an install log: the group folder.
std::string LoggedGroup(const std::string& dir)
{
    for (const std::string& line : whole::LogLines(Join(dir, "PtvUnInst.log")))
        if (line.rfind("Made Dir: ", 0) == 0)
            return line.substr(10);
    return "<no Made Dir record>";
}

class SetupRun : public ::testing::Test {
protected:
    whole::TestMachine m_;
    const std::string package_ = m_ / "package";
    const std::string previous_ = m_ / "Old Place\\Pictavo 6";
};

// --- the version question --------------------------------------------------

struct VersionCase {
    const char* name;
    const char* installed;   // product stand-in variants
    const char* incoming;
    const char* question;    // null: no question, the wizard comes at once
    int answer;
};

const char kOlder612[] =
    "Pictavo v. 6.01.02.00 is already installed on this machine. You are trying to install an older version "
    "6.00.05.03 .\n\nDo you still want to continue?";
const char kOlder610[] =
    "Pictavo v. 6.10.00.00 is already installed on this machine. You are trying to install an older version "
    "6.09.99.99 .\n\nDo you still want to continue?";
const char kSame612[] =
    "Pictavo ver. 6.01.02.00 is already installed on this machine.\n\nWould you like to run this setup again to "
    "select different options or repair the files?";
const char kSame610[] =
    "Pictavo ver. 6.01.00.00 is already installed on this machine.\n\nWould you like to run this setup again to "
    "select different options or repair the files?";

const VersionCase kVersionCases[] = {
    {"OlderDeclined", "612", "6053", kOlder612, IDNO},
    // 6.10.0.0 against 6.9.99.99: the installed number is the greater.
    {"OlderByCombinedNumber", "61000", "699999", kOlder610, IDNO},
    // Yes, then Cancel in the wizard: nothing installed, no web page.
    {"SameAcceptedThenCancelled", "612", "612", kSame612, IDYES},
    // 6.0.100.0 and 6.1.0.0 combine to the same number.
    {"SameByCombinedNumber", "600100", "6100", kSame610, IDNO},
    {"NewerAsksNothing", "6053", "612", nullptr, 0},
    // An installation whose product file is gone reads as 0.0.0.0.
    {"InstalledFileMissingIsOlder", "", "612", nullptr, 0},
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionQuestion : public SetupRun, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionQuestion, AsksWhenTheNewVersionIsNotNewerAndStopsOnNo)
{
    const VersionCase& c = GetParam();
    if (*c.installed) {
        m_.PreviousInstallation(previous_, c.installed, "A");
    } else {
        bench::MakeDirs(previous_);
        bench::RegSetString(HKEY_LOCAL_MACHINE, kVendorKey, "Path", previous_);
        bench::RegSetString(HKEY_LOCAL_MACHINE, kVendorKey, "AllUsers", "A");
    }
    whole::PackageOptions po;
    po.variant = c.incoming;
    whole::MakePackage(package_, po);
    const auto before = bench::ListDir(previous_);
    bench::UrlRecorder urls;

    const std::string log = m_ / "setup.txt";
    bench::Process setup = whole::StartSetup(package_, {"-log", log});
    bench::Robot r(setup.Pid());
    if (c.question) {
        HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
        EXPECT_FALSE(r.HasControl(box, IDCANCEL)) << "a Yes/No question";
        EXPECT_EQ(c.question, r.MessageText(box));
        r.Click(box, c.answer);
        r.WaitClosed(box);
    }
    if (!c.question || c.answer == IDYES) {
        whole::WaitWizard(r);
        EXPECT_EQ(1u, r.Windows(bench::kDialogClass).size()) << "the wizard alone, no question";
        whole::CancelWizard(r);
    }
    EXPECT_EQ(0u, setup.WaitExit());

    // The log has the question and its answer.
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    if (c.question) {
        EXPECT_NE(text.find(std::string("asking \"") + c.question + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(c.answer == IDYES ? "answer: Yes" : "answer: No"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("exit code 0"), std::string::npos) << text;
    EXPECT_EQ(before, bench::ListDir(previous_)) << "nothing may change in the installed folder";
    EXPECT_EQ("A", VendorValue("AllUsers"));
    EXPECT_TRUE(urls.AddressesWhenIdle().empty()) << "no web page without an installation";
}

INSTANTIATE_TEST_SUITE_P(, VersionQuestion, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupRun, SilentRunOverANewerInstallationAsksNothingAndInstalls)
{
    m_.PreviousInstallation(previous_, "612", "A");
    whole::PackageOptions po;
    po.variant = "6053";
    whole::MakePackage(package_, po);

    // A question would keep the process from ending; the log says what
    // the silent run did without one.
    const std::string log = m_ / "setup.txt";
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-log", log}));
    EXPECT_NE(bench::ReadFile(log).value_or("").find("installed version 6.01.02.00, this package's 6.00.05.03: "
                                                     "installing an older version without a question (silent)"),
              std::string::npos)
        << bench::ReadFile(log).value_or("<no log>");

    EXPECT_EQ(bench::ReadFile(fixture::ProductBuild("6053")), bench::ReadFile(Join(previous_, "Pictavo6.exe")));
    EXPECT_EQ("6.00.05", bench::RegReadString(HKEY_LOCAL_MACHINE, whole::kUninstallKey, "DisplayVersion").value_or(""));
    EXPECT_EQ(previous_, VendorValue("Path"));
}

// The installed version and the group are the registered installation's,
// wherever "-instdir" puts the new one: the wizard run asks the older
// version's question, and a silent one says the real versions and takes
// the earlier group over.
TEST_F(SetupRun, VersionAndGroupAreTheRegisteredInstallationsWhereverInstDirPoints)
{
    const std::string a = m_ / "Apps\\A", b = m_ / "Apps\\B";
    m_.PreviousInstallation(a, "612", "A");
    bench::WriteFile(Join(a, "PtvUnInst.log"),
                     "Shell Link: " + Join(m_.User().programs, "Old Group\\Pictavo 6.lnk") + "\r\n");
    whole::PackageOptions po;
    po.variant = "6053";
    whole::MakePackage(package_, po);
    const std::string log = m_ / "setup.txt";

    bench::Process setup = whole::StartSetup(package_, {"-instdir", b, "-log", log});
    bench::Robot r(setup.Pid());
    HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
    EXPECT_EQ(kOlder612, r.MessageText(box));
    r.Click(box, IDNO);
    EXPECT_EQ(0u, setup.WaitExit());
    EXPECT_FALSE(bench::Exists(b));
    EXPECT_EQ(a, VendorValue("Path"));
    EXPECT_EQ(bench::ReadFile(fixture::ProductBuild("612")), bench::ReadFile(Join(a, "Pictavo6.exe")));

    DeleteFileA(log.c_str());
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", b, "-log", log}));
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(text.find("installed version 6.01.02.00, this package's 6.00.05.03: installing an older version "
                        "without a question (silent)"),
              std::string::npos)
        << text;
    EXPECT_EQ(b, VendorValue("Path"));
    EXPECT_EQ(bench::ReadFile(fixture::ProductBuild("6053")), bench::ReadFile(Join(b, "Pictavo6.exe")));
    EXPECT_EQ(Join(m_.User().programs, "Old Group"), LoggedGroup(b));
}

// A word that no option reads is ignored, and the log names each one:
// "-instdir" is matched as written, so "-INSTDIR" and its folder install
// nothing there; the words that start-up reads are not among them.
TEST_F(SetupRun, IgnoredWordsAreLogged)
{
    whole::MakePackage(package_);
    const std::string t = m_ / "Target T";
    bench::MakeDirs(t);
    const std::string log = m_ / "setup.txt";
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-INSTDIR", t, "/quiet", "-log", log, "-install",
                                                  "/s", "-log", "other.txt"}));
    EXPECT_EQ(m_.DefaultInstallDir(), VendorValue("Path"));
    EXPECT_EQ(bench::ListDir(t), std::vector<std::string>{});

    const std::string text = bench::ReadFile(log).value_or("<no log>");
    const std::vector<std::string> ignored = {
        "ignoring word 3, \"-INSTDIR\": this option is matched as written, -instdir",
        "ignoring word 4, \"" + t + "\": no option of this setup",
        "ignoring word 5, \"/quiet\": no option of this setup",
        "ignoring word 8, \"-install\": the option does not count in this place",
        "ignoring word 10, \"-log\": the option does not count in this place",
        "ignoring word 11, \"other.txt\": no option of this setup",
    };
    for (const std::string& line : ignored)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nnot in:\n" << text;
    size_t count = 0;
    for (size_t at = 0; (at = text.find("ignoring word ", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(ignored.size(), count) << text;
}

// The agreement page shows the package's own agreement, from the setup
// program's folder, whatever folder the setup was started in; without
// one there, the agreement of the folder it was started in.
TEST_F(SetupRun, AgreementIsThePackagesWhateverTheStartFolder)
{
    whole::MakePackage(package_);
    const std::string elsewhere = m_ / "Elsewhere";
    bench::MakeDirs(elsewhere);
    bench::WriteFile(Join(elsewhere, "agreement.txt"), "Another program's licence.\r\n");
    auto shown = [&] {
        const std::string exe = Join(package_, "setup.exe");
        bench::StartOptions so;
        so.commandLine = bench::QuoteArg(exe);
        so.currentDir = elsewhere;
        bench::Process setup = bench::Process::Start(exe, so);
        bench::Robot r(setup.Pid());
        HWND frame = whole::WaitWizard(r);
        HWND page = r.WaitPage(frame);
        r.Click(frame, IDOK);
        page = r.WaitPage(frame, page);
        const std::string text = r.Text(page, IDC_AGREEMENT_TEXT);
        // "No" on the agreement page asks the cancel question.
        r.Click(frame, IDCANCEL);
        HWND box = r.WaitNewDialog({frame});
        r.WaitText(box, bench::kMessageTextId, bench::texts::kCancelQuestion);
        r.Click(box, IDYES);
        EXPECT_EQ(0u, setup.WaitExit());
        return text;
    };
    EXPECT_EQ("You agree to the test.\r\n", shown());
    ASSERT_TRUE(DeleteFileA(Join(package_, "agreement.txt").c_str()));
    EXPECT_EQ("Another program's licence.\r\n", shown());
}

// --- -instdir ----------------------------------------------------------------

// Placeholders in the arguments: T and U are existing folders (with a
// blank in their names), M a missing one; the expected folder may be D,
// the default install folder, or P, the previous installation's.
struct InstDirCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
    bool previous;
};

const InstDirCase kInstDirCases[] = {
    {"ExistingFolder", {"-instdir", "T"}, "T", false},
    // A folder that does not exist is created, with its parents.
    {"MissingFolderIsCreated", {"-instdir", "M"}, "M", false},
    {"MissingFolderIsCreatedOverThePreviousInstallation", {"-instdir", "M"}, "M", true},
    {"TrailingBackslashIsDropped", {"-instdir", "T\\"}, "T", false},
    {"TrailingSlashIsDropped", {"-instdir", "T/"}, "T", false},
    // Stored as a full path: repeated separators go, and so do "." and
    // ".." components.
    {"RepeatedSeparatorsGo", {"-instdir", "T\\\\"}, "T", false},
    {"DotsAreResolved", {"-instdir", "U\\..\\Target T\\."}, "T", false},
    // Relative to the folder it was started in (the package's folder).
    {"RelativeToTheStartFolder", {"-instdir", "..\\Target T"}, "T", false},
    {"CapitalsAreNoOption", {"-INSTDIR", "T"}, "D", false},
    {"TheLastDecides", {"-instdir", "T", "-instdir", "U"}, "U", false},
    {"TheLastDecidesAlsoForAMissingFolder", {"-instdir", "T", "-instdir", "M"}, "M", false},
    // Options may follow the folder.
    {"OptionsFollowTheFolder", {"-instdir", "T", "-nodeskico", "-LOG", "N"}, "T", false},
};

void PrintTo(const InstDirCase& c, std::ostream* os) { *os << c.name; }

class InstDir : public SetupRun, public ::testing::WithParamInterface<InstDirCase> {};

TEST_P(InstDir, SilentInstallationGoesWhereTheRulesSay)
{
    const InstDirCase& c = GetParam();
    const std::string t = m_ / "Target T", u = m_ / "Target U";
    bench::MakeDirs(t);
    bench::MakeDirs(u);
    auto place = [&](std::string s) {
        if (s.rfind("T", 0) == 0)
            return t + s.substr(1);
        if (s.rfind("U", 0) == 0)
            return u + s.substr(1);
        if (s == "M")
            return m_ / "Missing\\Pictavo 6";
        if (s == "N")
            return m_ / "setup log.txt";
        if (s == "D")
            return m_.DefaultInstallDir();
        if (s == "P")
            return previous_;
        return s;
    };
    if (c.previous)
        m_.PreviousInstallation(previous_, "6053", "B");
    whole::MakePackage(package_);
    std::vector<std::string> args = {"-install", "-s"};
    for (const std::string& a : c.args)
        args.push_back(a.rfind("-", 0) == 0 ? a : place(a));

    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, args));

    const std::string expected = place(c.expected);
    EXPECT_EQ(expected, VendorValue("Path"));
    EXPECT_TRUE(bench::IsFile(Join(expected, "PtvUnInst.log")));
    EXPECT_TRUE(bench::IsFile(Join(expected, "Pictavo6.exe")));
}

INSTANTIATE_TEST_SUITE_P(, InstDir, ::testing::ValuesIn(kInstDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value of "-instdir" that cannot be the install folder, or that is
// followed by a word that is no option, ends the run with 1603 before
// anything changes, never in the default folder instead; the log quotes
// what the setup received and says why. Placeholders: R is the test's
// root, L the log's path; the expected line ends at the reason's first
// words.
struct BadInstDirCase {
    const char* name;
    std::string commandLine;   // the arguments after setup.exe, as a tool writes them
    std::string logLine;
};

const BadInstDirCase kBadInstDirCases[] = {
    {"EmptyValue", "-install -s -log \"L\" -instdir \"\"", "refusing -instdir \"\": the folder is empty"},
    {"AFile", "-install -s -log \"L\" -instdir \"R\\a file\"",
     "refusing -instdir \"R\\a file\": a file of that name exists"},
    // Unquoted, only the folder's first word is the value.
    {"UnquotedBlank", "-install -s -log \"L\" -instdir R\\My Apps",
     "refusing -instdir \"R\\My\" followed by \"Apps\": that word is no option"},
    // The backslash before the closing quote escapes it: the quote and
    // the words after it become part of the value.
    {"BackslashBeforeTheClosingQuote", "-install -s -log \"L\" -instdir \"R\\My Apps\\\" -nodeskico",
     "refusing -instdir \"R\\My Apps\" -nodeskico\": a folder name can not hold"},
    {"Wildcard", "-install -s -log \"L\" -instdir R\\Apps\\*", "refusing -instdir \"R\\Apps\\*\": a folder name can not hold"},
    {"NoValue", "-install -s -log \"L\" -instdir", "refusing -instdir \"\": no folder follows it"},
    {"AnOptionForTheValue", "-install -s -log \"L\" -instdir -instdir R\\Apps",
     "refusing -instdir \"-instdir\": no folder follows it"},
    // A device's name (the system turns C:\Apps\nul into \\.\nul), also
    // with an extension, or as a folder above the install folder.
    {"DeviceName", "-install -s -log \"L\" -instdir R\\Apps\\nul", "refusing -instdir \"R\\Apps\\nul\": its path names a device"},
    {"DeviceNameWithAnExtension", "-install -s -log \"L\" -instdir R\\Apps\\com1.txt",
     "refusing -instdir \"R\\Apps\\com1.txt\": its path names a device"},
    {"DeviceNameAbove", "-install -s -log \"L\" -instdir \"R\\Apps\\CON\\Pictavo 6\"",
     "refusing -instdir \"R\\Apps\\CON\\Pictavo 6\": its path names a device"},
};

void PrintTo(const BadInstDirCase& c, std::ostream* os) { *os << c.name; }

class BadInstDir : public SetupRun, public ::testing::WithParamInterface<BadInstDirCase> {};

TEST_P(BadInstDir, EndsWith1603AndALogLineQuotingWhatWasReceived)
{
    const BadInstDirCase& c = GetParam();
    bench::WriteFile(m_ / "a file", "not a folder");
    whole::MakePackage(package_);
    const std::string log = m_ / "setup.txt";
    auto fill = [&](std::string text) {
        for (auto [key, value] : {std::pair<char, std::string>{'R', m_.Root()}, {'L', log}})
            for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
                text.replace(at, 1, value);
        return text;
    };
    bench::StartOptions so;
    const std::string exe = Join(package_, "setup.exe");
    so.commandLine = bench::QuoteArg(exe) + " " + fill(c.commandLine);
    so.currentDir = package_;
    bench::UrlRecorder urls;

    // A box would keep the process from ending.
    EXPECT_EQ(kInstallFailed, bench::Process::Start(exe, so).WaitExit());

    const std::string text = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(text.find(fill(c.logLine)), std::string::npos) << fill(c.logLine) << "\nnot in:\n" << text;
    EXPECT_NE(text.find("exit code 1603"), std::string::npos) << text;
    EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));
    EXPECT_FALSE(bench::Exists(m_ / "My"));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    EXPECT_TRUE(urls.AddressesWhenIdle().empty());
}

INSTANTIATE_TEST_SUITE_P(, BadInstDir, ::testing::ValuesIn(kBadInstDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without "-s" the refusal is said in a message too.
TEST_F(SetupRun, BadInstDirInTheWizardRunIsSaidInAMessage)
{
    whole::MakePackage(package_);
    const std::string folder = m_ / "My";
    bench::Process setup = whole::StartSetup(package_, {"-instdir", folder, "Apps"});
    bench::Robot r(setup.Pid());
    HWND box = r.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
    char text[2048];
    snprintf(text, sizeof text, bench::texts::kBadInstallDir, ("\"" + folder + "\" followed by \"Apps\"").c_str(),
             "that word is no option (a folder name with blanks needs quotes)");
    EXPECT_EQ(r.MessageText(box), text);
    r.Click(box, IDOK);
    EXPECT_EQ(kInstallFailed, setup.WaitExit());
    EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));
}

// A missing folder that "-instdir" names is created inside the
// installation: a run that fails removes it again, with the parents it
// made.
TEST_F(SetupRun, MissingInstDirOfAFailedRunIsRemovedAgain)
{
    whole::MakePackage(package_);
    const std::string folder = m_ / "New Parent\\Pictavo 6";
    const std::string log = m_ / "setup.txt";
    {
        enginetest::HeldOpen unreadable(Join(package_, "readme.txt"));
        EXPECT_EQ(kInstallFailed, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", folder, "-log", log}));
    }
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(text.find("FAILED: installing: " + Join(package_, "readme.txt")), std::string::npos) << text;
    EXPECT_NE(text.find("undone: the computer is as it was before"), std::string::npos) << text;
    EXPECT_FALSE(bench::Exists(m_ / "New Parent"));
    EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, kVendorKey));
}

// --- the start folder and the log ----------------------------------------------

// A start folder whose name the system code page cannot spell (Greek on a
// Western system): "-log" and a relative "-instdir" are resolved with the
// system's wide calls, so the log is written there and a folder outside it
// is found; a relative folder inside it, which the program's own ANSI calls
// could not name, is refused with 1603. A log that cannot be opened ends
// the run with 1622 before anything changes, with a message unless silent.
TEST_F(SetupRun, AnyStartFolderAndALogThatCannotBeOpened)
{
    const std::wstring greek = std::wstring(m_.Root().begin(), m_.Root().end()) + L"\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac";
    BOOL lossy = FALSE;
    char probe[MAX_PATH];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, greek.c_str(), -1, probe, MAX_PATH, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the system code page " << GetACP() << " spells Greek letters";
    ASSERT_TRUE(CreateDirectoryW(greek.c_str(), nullptr));
    whole::MakePackage(package_);
    const std::string exe = Join(package_, "setup.exe");
    // Started with the Greek folder as the current folder (inherited).
    auto run = [&](const std::vector<std::string>& args) {
        WCHAR previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        EXPECT_TRUE(SetCurrentDirectoryW(greek.c_str()));
        bench::StartOptions so;
        so.commandLine = bench::CommandLine(exe, args);
        bench::Process p = bench::Process::Start(exe, so);
        SetCurrentDirectoryW(previous);
        return p;
    };
    auto readLog = [&](const wchar_t* name) {
        std::string text;
        HANDLE h = CreateFileW((greek + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return std::string("<no log>");
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n)
            text.append(buffer, n);
        CloseHandle(h);
        return text;
    };

    EXPECT_EQ(kInstallFailed, run({"-install", "-s", "-log", "inside.txt", "-instdir", "Pictavo 6"}).WaitExit());
    std::string log = readLog(L"inside.txt");
    EXPECT_NE(log.find("refusing -instdir \"Pictavo 6\": it is no path that the setup can use"), std::string::npos)
        << log;
    EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));

    const std::string dir = m_ / "Apps\\Pictavo 6";
    EXPECT_EQ(0u, run({"-install", "-s", "-log", "setup.txt", "-instdir", "..\\Apps\\Pictavo 6"}).WaitExit());
    log = readLog(L"setup.txt");
    EXPECT_NE(log.find("exit code 0"), std::string::npos) << log;
    EXPECT_TRUE(bench::IsFile(Join(dir, "Pictavo6.exe")));
    EXPECT_EQ(dir, VendorValue("Path"));

    // A log in a folder that does not exist: 1622, nothing changed.
    const std::string missing = m_ / "no such folder\\setup.txt";
    EXPECT_EQ(1622u, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", m_ / "Other", "-log", missing}));
    EXPECT_FALSE(bench::Exists(m_ / "Other"));
    EXPECT_EQ(dir, VendorValue("Path"));
    bench::Process setup = whole::StartSetup(package_, {"-log", missing});
    bench::Robot r(setup.Pid());
    HWND box = r.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
    EXPECT_EQ(0u, r.MessageText(box).find("Setup can not write its log file " + missing + ":\n")) << r.MessageText(box);
    r.Click(box, IDOK);
    EXPECT_EQ(1622u, setup.WaitExit());
    EXPECT_FALSE(bench::Exists(m_ / "no such folder"));
}

// Install folders that the uninstall could not remove safely are refused
// for "-instdir", compared by identity (the program-files folder also by
// its Z: spelling): a silent run ends with 1603 and changes nothing; an
// interactive one says why first.
TEST_F(SetupRun, InstallFoldersThatCannotBeUninstalledSafelyAreRefused)
{
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    char profile[MAX_PATH] = "";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)));
    const std::string setupExe = m_ / "Apps\\old setup.exe files";
    bench::MakeDirs(setupExe);
    const std::string linkTarget = m_ / "Apps\\link target";
    bench::MakeDirs(linkTarget);
    const bench::FolderLink linked(m_ / "Apps\\Linked", linkTarget);
    whole::MakePackage(package_);
    const struct {
        const char* what;
        std::string folder;
    } cases[] = {
        {"a drive's root", "C:\\"},
        {"the Windows folder", windows},
        {"the program-files folder", m_.ProgramFiles()},
        {"the program-files folder by another spelling", bench::ZDrivePath(m_.ProgramFiles())},
        {"a user's profile folder", profile},
        {"a folder whose path holds setup.exe", setupExe},
        {"a folder that is a link", m_ / "Apps\\Linked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = bench::ListDir(c.folder);
        EXPECT_EQ(kInstallFailed, whole::RunSetupToEnd(package_, {"-install", "-s", "-instdir", c.folder}));
        EXPECT_EQ(bench::ListDir(c.folder), before);
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, kVendorKey));
        EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
    }

    bench::Process setup = whole::StartSetup(package_, {"-instdir", setupExe});
    bench::Robot r(setup.Pid());
    HWND box = r.WaitMessageBox(bench::texts::kSetupCaption, bench::ProcessTimeout());
    char text[2048];
    snprintf(text, sizeof text, bench::texts::kRefusedFolder, setupExe.c_str());
    EXPECT_EQ(r.MessageText(box), text);
    r.Click(box, IDOK);
    EXPECT_EQ(kInstallFailed, setup.WaitExit());
    EXPECT_EQ(bench::ListDir(setupExe), std::vector<std::string>{});
}

// --- all users -------------------------------------------------------------

struct AllUsersCase {
    const char* name;
    std::optional<std::string> stored;   // "AllUsers" of the previous installation
    std::vector<std::string> options;
    bool allUsers;                       // what the run must do
};

const AllUsersCase kAllUsersCases[] = {
    // The stored choice replaces -allusers.
    {"StoredCurrentUserBeatsTheOption", "A", {"-allusers"}, false},
    {"StoredAllUsers", "B", {}, true},
    {"OnlyACapitalBMeansAllUsers", "b", {"-allusers"}, false},
    {"NoStoredValueMeansCurrentUser", std::nullopt, {"-allusers"}, false},
};

void PrintTo(const AllUsersCase& c, std::ostream* os) { *os << c.name; }

class AllUsers : public SetupRun, public ::testing::WithParamInterface<AllUsersCase> {};

TEST_P(AllUsers, SilentUpgradeKeepsTheStoredChoice)
{
    const AllUsersCase& c = GetParam();
    m_.PreviousInstallation(previous_, "6053", c.stored.value_or(""));
    if (!c.stored)
        bench::RegDeleteValue(HKEY_LOCAL_MACHINE, kVendorKey, "AllUsers");
    whole::MakePackage(package_);
    std::vector<std::string> args = {"-install", "-s"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, args));

    const whole::ShellFolders& f = c.allUsers ? m_.Common() : m_.User();
    EXPECT_EQ(Join(f.programs, "Pictavo 6"), LoggedGroup(previous_));
    EXPECT_TRUE(bench::IsFile(Join(f.desktop, "Pictavo 6.lnk")));
    EXPECT_EQ(c.allUsers ? "B" : "A", VendorValue("AllUsers"));
}

INSTANTIATE_TEST_SUITE_P(, AllUsers, ::testing::ValuesIn(kAllUsersCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupRun, SilentFreshInstallationIsForAllUsersWhateverTheCommandLine)
{
    whole::MakePackage(package_);
    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-nodeskico", "-autostart"}));

    const std::string dir = m_.DefaultInstallDir();
    EXPECT_EQ("B", VendorValue("AllUsers"));
    EXPECT_EQ(Join(m_.Common().programs, "Pictavo 6"), LoggedGroup(dir));
    EXPECT_FALSE(bench::Exists(Join(m_.Common().desktop, "Pictavo 6.lnk"))) << "-nodeskico";
    EXPECT_TRUE(bench::IsFile(Join(m_.Common().startup, "Pictavo 6.lnk"))) << "-autostart";
}

// In a wizard run the options preset the pages' choices, which Next keeps.
TEST_F(SetupRun, OptionsPresetTheWizardsChoices)
{
    whole::MakePackage(package_);
    bench::UrlRecorder urls;   // the page opened after the installation
    bench::Process setup = whole::StartSetup(package_, {"-allusers", "-autostart", "-nodeskico"});
    whole::WizardToFinish(bench::Robot(setup.Pid()), false);
    ASSERT_EQ(0u, setup.WaitExit());

    const std::string dir = m_.DefaultInstallDir();
    EXPECT_EQ("B", VendorValue("AllUsers"));
    EXPECT_EQ(Join(m_.Common().programs, "Pictavo 6"), LoggedGroup(dir));
    EXPECT_TRUE(bench::IsFile(Join(m_.Common().startup, "Pictavo 6.lnk")));
    EXPECT_FALSE(bench::Exists(Join(m_.Common().desktop, "Pictavo 6.lnk")));
}

// --- the previous program group ----------------------------------------------

struct GroupCase {
    const char* name;
    const char* log;                  // the old log's name, or null for none
    std::vector<std::string> links;   // "Shell Link: " records; see below
    std::string group;                // the group expected
};

// In the links, "{P}" stands for the current user's Programs folder in
// capitals (the match ignores case), "{S}" for the start-up folder (which
// lies inside the Programs folder) and "{D}" for the desktop.
const GroupCase kGroupCases[] = {
    {"FromTheInstallLog",
     "PtvUnInst.log",
     {"{P}\\Old Group\\Deeper\\Pictavo 6.lnk", "{S}\\Pictavo 6.lnk", "{D}\\Pictavo 6.lnk"},
     "Old Group\\Deeper"},
    {"FromTheLegacyInstallLog", "install.log", {"{P}\\Pictavo Five\\Pictavo.lnk"}, "Pictavo Five"},
    {"TheLastMatchingLinkDecides",
     "PtvUnInst.log",
     {"{P}\\First\\a.lnk", "{P}\\Second\\b.lnk", "{S}\\c.lnk"},
     "Second"},
    {"NoLogKeepsTheDefault", nullptr, {}, "Pictavo 6"},
    // A group that the installation would read as the Programs folder
    // itself (a link directly in it gives an empty group) or as the
    // start-up folder (a link that climbs into it past the start-up test):
    // the group gets the default name instead.
    {"ALinkDirectlyInProgramsKeepsTheDefault", "PtvUnInst.log", {"{P}\\Pictavo 6.lnk"}, "Pictavo 6"},
    {"ALinkClimbingIntoStartUpKeepsTheDefault", "PtvUnInst.log", {"{P}\\Tools\\..\\StartUp\\Pictavo 6.lnk"},
     "Pictavo 6"},
    // A group that names a device was never made: the default again.
    {"ADeviceGroupKeepsTheDefault", "PtvUnInst.log", {"{P}\\First\\a.lnk", "{P}\\Tools\\COM1\\Pictavo 6.lnk"},
     "Pictavo 6"},
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class PreviousGroup : public SetupRun, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(PreviousGroup, IsTakenFromTheOldInstallLog)
{
    const GroupCase& c = GetParam();
    m_.PreviousInstallation(previous_, "6053", "A");
    if (c.log) {
        std::string upper = m_.User().programs;
        CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
        std::string text;
        for (std::string link : c.links) {
            for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
                     {"{P}", upper}, {"{S}", m_.User().startup}, {"{D}", m_.User().desktop}}) {
                size_t at = link.find(key);
                if (at != std::string::npos)
                    link.replace(at, key.size(), value);
            }
            text += "Shell Link: " + link + "\r\n";
        }
        bench::WriteFile(Join(previous_, c.log), text);
    }
    whole::MakePackage(package_);

    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s"}));

    const std::string group = Join(m_.User().programs, c.group);
    EXPECT_EQ(group, LoggedGroup(previous_));
    EXPECT_TRUE(bench::IsFile(Join(group, "Pictavo 6.lnk")));
}

INSTANTIATE_TEST_SUITE_P(, PreviousGroup, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- damaged setup files -----------------------------------------------------

struct DamagedCase {
    const char* name;
    const char* variant;
    std::optional<std::string> manifest;   // the package's manifest; none: the test package's
    bool silent;
    const char* installed;                 // a previous installation's variant, or null
    const char* reason;                    // what the log says after "the package is damaged: "
};

// A manifest without the uninstaller's record.
std::string ManifestWithout(const char* record)
{
    std::string text = whole::kManifest;
    const size_t at = text.find(record);
    return at == std::string::npos ? text : text.erase(at, strlen(record) + 2);
}

const DamagedCase kDamagedCases[] = {
    {"ProductWithoutVersionSilent", "nover", std::nullopt, true, nullptr, "no version resource"},
    {"NoManifestSilent", "612", "", true, nullptr, "no manifest: the setup refuses to install without it"},
    // Random bytes in place of the manifest; a manifest that installs no
    // product or no uninstaller. The words are the package checker's.
    {"GarbledManifestSilent", "612", std::string("File Copy: Pictavo6.exe\r\n\x00\x9c\xff\x01garbage", 32), true,
     nullptr, "a NUL byte at offset 25: not a manifest (a damaged or binary file)"},
    {"ManifestWithoutTheUninstaller", "612", ManifestWithout("File Copy: setup.exe > PtvUnInst.exe"), true, nullptr,
     "no copy record places PtvUnInst.exe in the install folder: the setup refuses the package as damaged"},
    {"ManifestWithoutTheProductInTheWizardRun", "612", ManifestWithout("File Copy: Pictavo6.exe"), false, nullptr,
     "no copy record places Pictavo6.exe in the install folder"},
    {"ProductWithoutVersionInTheWizardRun", "nover", std::nullopt, false, nullptr, "no version resource"},
    // Both without a version: the same number, string 17 first, then Yes.
    {"AfterYesToTheSameVersionQuestion", "nover", std::nullopt, false, "nover", "no version resource"},
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedSetup : public SetupRun, public ::testing::WithParamInterface<DamagedCase> {};

// Refused with exit code 1 before anything changes, the reason and the
// exit code in the log; the message and the maker's home page only
// without "-s" (a silent run would wait for a click nobody gives).
TEST_P(DamagedSetup, IsRefusedWithExitCode1AndTheReasonInTheLog)
{
    const DamagedCase& c = GetParam();
    if (c.installed)
        m_.PreviousInstallation(previous_, c.installed, "A");
    whole::PackageOptions po;
    po.variant = c.variant;
    po.manifest = !c.manifest || !c.manifest->empty();
    whole::MakePackage(package_, po);
    if (c.manifest && !c.manifest->empty())
        bench::WriteFile(Join(package_, "PtvUnInst.log"), *c.manifest);
    bench::UrlRecorder urls;
    const std::string log = m_ / "setup.txt";
    std::vector<std::string> args = {"-log", log};
    if (c.silent)
        args.insert(args.begin(), {"-install", "-s"});

    bench::Process setup = whole::StartSetup(package_, args);
    bench::Robot r(setup.Pid());
    if (c.installed) {
        HWND question = r.WaitMessageBox(bench::texts::kSetupCaption);
        EXPECT_NE(std::string::npos, r.MessageText(question).find("0.00.00.00 is already installed"));
        r.Click(question, IDYES);
        r.WaitClosed(question);
    }
    if (!c.silent) {
        HWND box = r.WaitMessageBox(bench::texts::kSetupCaption);
        EXPECT_EQ(bench::texts::kDamagedSetup, r.MessageText(box));
        EXPECT_EQ(std::vector<std::string>{"OK"}, r.ButtonTexts(box));
        r.Click(box, IDOK);
    }
    EXPECT_EQ(1u, setup.WaitExit());

    const std::vector<std::string> page = c.silent ? std::vector<std::string>{} : std::vector<std::string>{whole::kVendorUrl};
    EXPECT_EQ(page, urls.AddressesWhenIdle());
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(text.find(std::string("the package is damaged: ")), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.reason << "\nnot in:\n" << text;
    EXPECT_NE(text.find("exit code 1\r\n"), std::string::npos) << text;
    EXPECT_FALSE(bench::Exists(m_.DefaultInstallDir()));
    EXPECT_FALSE(bench::RegKeyExists(HKEY_LOCAL_MACHINE, whole::kUninstallKey));
}

INSTANTIATE_TEST_SUITE_P(, DamagedSetup, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files in use are staged for the restart, which completes the
// installation: the run ends with 3010, as the uninstall does, and the log
// says so; after the restart the new file is in place.
TEST_F(SetupRun, InstallationThatTheRestartCompletesEndsWith3010)
{
    m_.PreviousInstallation(previous_, "6053", "B");
    const std::string held = Join(previous_, "readme.txt");
    bench::WriteFile(held, "the old read-me");
    whole::MakePackage(package_);
    const std::string log = m_ / "setup.txt";
    {
        enginetest::HeldOpen inUse(held);
        EXPECT_EQ(3010u, whole::RunSetupToEnd(package_, {"-install", "-s", "-log", log}));
    }
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    EXPECT_NE(text.find("replaced at the next restart of the computer"), std::string::npos) << text;
    EXPECT_NE(text.find("exit code 3010"), std::string::npos) << text;
    EXPECT_EQ("the old read-me", bench::ReadFile(held).value_or(""));

    bench::RestartPrefix();
    EXPECT_EQ(bench::ReadFile(Join(package_, "readme.txt")), bench::ReadFile(held));

    // The same through the wizard, whose last page says so.
    bench::WriteFile(held, "the old read-me");
    {
        enginetest::HeldOpen inUse(held);
        bench::Process setup = whole::StartSetup(package_, {});
        bench::Robot r(setup.Pid());
        HWND question = r.WaitMessageBox(bench::texts::kSetupCaption);   // the same version again
        r.Click(question, IDYES);
        r.WaitClosed(question);
        HWND page = nullptr;
        HWND frame = whole::WizardThroughReady(r, &page);
        r.WaitText(frame, IDOK, "&Finish >", bench::ProcessTimeout());
        EXPECT_EQ(r.Text(page, IDC_READY_HINT), bench::texts::kRestartNeeded);
        r.Click(frame, IDOK);
        EXPECT_EQ(3010u, setup.WaitExit());
    }
    bench::RestartPrefix();
    EXPECT_EQ(bench::ReadFile(Join(package_, "readme.txt")), bench::ReadFile(held));
}

// --- the web page and the start of the product -------------------------------

struct WebCase {
    const char* name;
    std::string homePageUrl;   // the URL line of HomePage.url; empty: no file
    const char* installed;     // a previous installation's variant, or null
    std::vector<std::string> address;
};

const WebCase kWebCases[] = {
    {"FreshWithQuery", "URL=http://www.quorvane.com/start?ref=abc&lang=en", nullptr,
     {kScriptPage + "?ref=abc&lang=en"}},
    {"FreshWithoutQuery", "URL=http://www.quorvane.com/start", nullptr, {kInstalledPage}},
    {"FreshWithoutHomePageFile", "", nullptr, {kInstalledPage}},
    // Only an http address counts.
    {"FreshWithHttpsAddress", "URL=https://www.quorvane.com/start?ref=abc", nullptr, {kInstalledPage}},
    {"Upgrade", "URL=http://www.quorvane.com/start?ref=abc", "6053", {kInstalledPage}},
    // The same version again: neither fresh nor an upgrade.
    {"RepairOpensNothing", "URL=http://www.quorvane.com/start?ref=abc", "612", {}},
};

void PrintTo(const WebCase& c, std::ostream* os) { *os << c.name; }

class WebPage : public SetupRun, public ::testing::WithParamInterface<WebCase> {};

TEST_P(WebPage, AfterTheWizardTheRightPageOpens)
{
    const WebCase& c = GetParam();
    if (c.installed)
        m_.PreviousInstallation(previous_, c.installed, "A");
    whole::PackageOptions po;
    po.homePageUrl = c.homePageUrl;
    whole::MakePackage(package_, po);
    bench::UrlRecorder urls;

    // -runafter is replaced by the unchecked "Run Pictavo" box.
    bench::Process setup = whole::StartSetup(package_, {"-runafter"});
    bench::Robot r(setup.Pid());
    if (c.installed && std::string(c.installed) == "612") {
        HWND question = r.WaitMessageBox(bench::texts::kSetupCaption);
        r.Click(question, IDYES);
        r.WaitClosed(question);
    }
    whole::WizardToFinish(r, false);
    ASSERT_EQ(0u, setup.WaitExit());

    EXPECT_EQ(c.address, urls.AddressesWhenIdle());
    const std::string dir = c.installed ? previous_ : m_.DefaultInstallDir();
    EXPECT_TRUE(bench::IsFile(Join(dir, "PtvUnInst.log")));
    EXPECT_TRUE(whole::ProcessesOf(Join(dir, "Pictavo6.exe")).empty()) << "Run Pictavo was not checked";
}

INSTANTIATE_TEST_SUITE_P(, WebPage, ::testing::ValuesIn(kWebCases),
                         [](const auto& info) { return std::string(info.param.name); });

DWORD ParentOf(DWORD pid)
{
    for (const startup_test::ProcessEntry& e : startup_test::Processes())
        if (e.pid == pid)
            return e.parentPid;
    return 0;
}

// The processes of the product, each with its parent, once one runs.
std::vector<DWORD> ParentsOfTheProduct(const std::string& product)
{
    bench::WaitUntil([&] { return !whole::ProcessesOf(product).empty(); }, "the product to run: " + product);
    std::vector<DWORD> parents;
    for (DWORD pid : whole::ProcessesOf(product))
        parents.push_back(ParentOf(pid));
    return parents;
}

TEST_F(SetupRun, SilentRunAfterStartsOnlyTheProductFromAFolderWithBlanks)
{
    // Started by its command line without quotes, the path's first words
    // would name this program.
    const std::string impostor = fixture::PlaceProduct(m_.Root(), "612", "Pictavo.exe");
    const std::string dir = m_ / "Pictavo Apps\\Pictavo 6";
    bench::MakeDirs(dir);
    whole::MakePackage(package_);
    bench::UrlRecorder urls;
    // The desktop's shell (Wine's explorer.exe, whose token is the
    // signed-in user's) runs: a silent run shows no window that would
    // start it.
    const DWORD shell = bench::WaitForDesktopShell();

    ASSERT_EQ(0u, whole::RunSetupToEnd(package_, {"-install", "-s", "-runafter", "-instdir", dir}));

    const std::string product = Join(dir, "Pictavo6.exe");
    EXPECT_EQ(ParentsOfTheProduct(product), std::vector<DWORD>{shell})
        << "not started by the desktop's shell";
    EXPECT_TRUE(whole::ProcessesOf(impostor).empty());
    EXPECT_TRUE(urls.AddressesWhenIdle().empty());
    whole::EndProcessesOf(product);
}

// The setup runs with administrator rights (under Wine every process
// does): what it opens at its end runs as the signed-in user, a child of
// the desktop's shell, not of the setup.
TEST_F(SetupRun, ProductAndPageStartedAtTheEndAreChildrenOfTheDesktopShell)
{
    whole::MakePackage(package_);
    const std::string page = kScriptPage + "?ref=pkg";
    bench::UrlRecorder urls;
    const std::string log = m_ / "setup.txt";
    bench::Process setup = whole::StartSetup(package_, {"-log", log});
    const DWORD setupPid = setup.Pid();
    bench::Robot r(setupPid);
    whole::WizardToFinish(r, true);
    ASSERT_EQ(0u, setup.WaitExit());

    const DWORD shell = bench::WaitForDesktopShell();
    ASSERT_NE(shell, setupPid);
    const std::string product = Join(m_.DefaultInstallDir(), "Pictavo6.exe");
    EXPECT_EQ(ParentsOfTheProduct(product), std::vector<DWORD>{shell}) << "the setup is " << setupPid;
    EXPECT_EQ(urls.AddressesWhenIdle(), std::vector<std::string>{page});
    EXPECT_EQ(urls.Parents(), std::vector<DWORD>{shell}) << "the setup is " << setupPid;
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    for (const std::string& line :
         {"started the vendor's web page as the signed-in user, through the desktop's shell: " + page,
          "started the product as the signed-in user, through the desktop's shell: " + product})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
    whole::EndProcessesOf(product);
}

// A service of the prefix that runs one command line on its own window
// station (tests/fixtures/ServiceHost.cpp), as a deployment tool's agent
// runs a setup; removed at the end of the test.
class ScopedService {
public:
    ScopedService()
    {
        scm_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!scm_)
            throw bench::Error("cannot open the service manager");
        const std::string name = "PtvTestAgent" + std::to_string(GetCurrentProcessId());
        const std::string binary = "\"" + bench::BesideExe("service_host.exe") + "\"";
        service_ = CreateServiceA(scm_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        if (!service_) {
            CloseServiceHandle(scm_);
            throw bench::Error("cannot create the service " + name);
        }
    }
    ~ScopedService()
    {
        SERVICE_STATUS status = {};
        ControlService(service_, SERVICE_CONTROL_STOP, &status);
        DeleteService(service_);
        CloseServiceHandle(service_);
        CloseServiceHandle(scm_);
    }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    // Runs the command line in the service; its exit code is written to
    // the result file once it has ended.
    void Run(const std::string& resultFile, const std::string& commandLine)
    {
        const char* args[] = {resultFile.c_str(), commandLine.c_str()};
        if (!StartServiceA(service_, 2, args))
            throw bench::Error("cannot start the service (error " + std::to_string(GetLastError()) + ")");
    }

private:
    SC_HANDLE scm_ = nullptr, service_ = nullptr;
};

// A silent installation that a service runs with "-runafter": no desktop
// shell runs for the service's desktop, so the product is not started
// (it would run with the setup's rights, where nobody sees it); the log
// says why, and the installation itself succeeds.
TEST_F(SetupRun, RunAfterInAServiceStartsNothingAndTheLogSaysWhy)
{
    whole::MakePackage(package_);
    const std::string dir = m_ / "Agent\\Pictavo 6";
    const std::string log = m_ / "setup.txt";
    const std::string result = m_ / "exit code.txt";
    bench::UrlRecorder urls;
    {
        ScopedService agent;
        agent.Run(result, bench::CommandLine(Join(package_, "setup.exe"),
                                             {"-install", "-s", "-runafter", "-instdir", dir, "-log", log}));
        bench::WaitUntil([&] { return bench::IsFile(result); }, "the service's setup to end", bench::ProcessTimeout());
    }
    EXPECT_EQ(bench::ReadFile(result).value_or(""), "0");
    const std::string product = Join(dir, "Pictavo6.exe");
    EXPECT_TRUE(bench::IsFile(product)) << "installed";
    EXPECT_TRUE(whole::ProcessesOf(product).empty()) << "the product was started";
    EXPECT_TRUE(urls.AddressesWhenIdle().empty());
    const std::string text = bench::ReadFile(log).value_or("<no log>");
    const std::string line = "not starting the product (" + product +
                             "): the setup runs with administrator rights, and no desktop shell runs for its "
                             "desktop to start it as the signed-in user";
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
}

}  // namespace
