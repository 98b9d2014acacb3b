#include "app/SetupRun.h"

#include <windows.h>
#include <mbstring.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/ShellStart.h"
#include "common/CommandLine.h"
#include "common/Diagnostics.h"
#include "common/Language.h"
#include "common/InstallNames.h"
#include "common/LogFormat.h"
#include "common/Paths.h"
#include "common/Probes.h"
#include "common/SetupState.h"
#include "common/SystemError.h"
#include "framework/Framework.h"
#include "install/GroupName.h"
#include "install/InstallContext.h"
#include "install/InstallFolder.h"
#include "install/ManifestCheck.h"
#include "install/PackageArchive.h"
#include "install/Transaction.h"
#include "res/resource.h"
#include "win/StdioFile.h"
#include "wizard/OutcomeMessages.h"
#include "wizard/PassiveDlg.h"
#include "wizard/SetupDlg.h"
#include "wizard/SetupStateRun.h"

namespace {

// Whether the release package named its archive, and what opening it gave.
bool s_bArchiveNamed = false;
DWORD s_dwArchiveError = 0;

// The Internet shortcut in the product folder whose address may carry the
// query for the page opened after a fresh installation.
const char kHomePageFile[] = "HomePage.url";
const char kHomePageUrlLine[] = "URL=http://";
const char kInstalledPage[] = "/ptvq/installed.asp";
const char kInstallScriptPage[] = "/ptvq/InstScript.asp";

// A file version as one number that orders versions whose parts stay below
// 100: ((major * 100 + minor) * 100 + release) * 100 + build, in 32-bit
// unsigned arithmetic (overflow discarded, as the installed products'
// versions have always been compared).
uint32_t CombinedVersion(int major, int minor, int release, int build)
{
    uint32_t v = static_cast<uint32_t>(major);
    v = v * 100u + static_cast<uint32_t>(minor);
    v = v * 100u + static_cast<uint32_t>(release);
    v = v * 100u + static_cast<uint32_t>(build);
    return v;
}

// A folder of "-instdir" as a full path (FullPathFromStartFolder), one
// trailing separator dropped unless the path is a root. Empty when it
// cannot be made.
CString InstallDirOption(const char* pszFolder)
{
    CString folder = FullPathFromStartFolder(pszFolder);
    if (EndsWithSeparator(folder) && !GetParentFolder(folder).IsEmpty())
        folder.Truncate(folder.GetLength() - 1);
    return folder;
}

// Why the value of "-instdir" cannot be the install folder, or null; the
// folder as a full path in folder when it can. A folder that does not
// exist is created by the installation. refusal: kNone, or why the install
// folder's rules refuse it (install/InstallFolder.h): its path names a
// device (the full path of C:\Apps\NUL is \\.\NUL), or the uninstall could
// not remove it safely.
const char* InstallDirValueProblem(const char* pszValue, CString& folder, FolderRefusal& refusal)
{
    refusal = FolderRefusal::kNone;
    if (!pszValue || IsOptionWord(pszValue))
        return "no folder follows it";
    if (CString(pszValue).Trim().IsEmpty())
        return "the folder is empty";
    // A quoted folder that ends in a backslash: the command line's rules
    // make that backslash escape the closing quote, which then stands in
    // the value with everything up to the next quote.
    if (_mbspbrk(reinterpret_cast<const unsigned char*>(pszValue), reinterpret_cast<const unsigned char*>("\"*?<>|")))
        return "a folder name can not hold \" * ? < > or | (a backslash before a closing quote makes the quote, "
               "and what follows it, part of the name: leave that backslash out)";
    folder = InstallDirOption(pszValue);
    if (folder.IsEmpty())
        return "it is no path that the setup can use";
    refusal = InstallFolderRefusal(folder);
    if (refusal != FolderRefusal::kNone)
        return FolderRefusalReason(refusal);
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "a file of that name exists";
    return nullptr;
}

// An "-instdir" that cannot be used: the log quotes the value (and the
// stray word after it) as received and says why; unless silent, a message
// says so too: the folder's refusal (refusal) in the words of the
// destination page, any other problem with IDS_BAD_INSTALL_DIR.
void RefuseInstallDirValue(const char* pszValue, const char* pszStray, const char* pszReason, FolderRefusal refusal)
{
    CString received;
    received.Format("\"%s\"", pszValue);
    if (pszStray)
        received += CString(" followed by \"") + pszStray + "\"";
    Diag("refusing -instdir %s: %s", received.GetString(), pszReason);
    if (g_bSilent)
        return;
    CString message;
    if (refusal != FolderRefusal::kNone) {
        message = FolderRefusalMessage(refusal, pszValue);
    } else {
        CString format;
        format.LoadString(IDS_BAD_INSTALL_DIR);
        message.Format(format, received.GetString(), pszReason);
    }
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
}

// A word of the command line that no option reads, in the log: the run
// goes on without it (the option "-instdir" in capitals installs into the
// default or earlier folder), and the log tells an administrator why.
void LogIgnoredWord(int i)
{
    const char* word = __argv[i];
    for (const OptionRow& row : kOptionTable) {
        if (!EqualsNoCase(word, row.text))
            continue;
        if (!row.bAnyCase && strcmp(word, row.text) != 0)
            Diag("ignoring word %d, \"%s\": this option is matched as written, %s", i, word, row.text);
        else
            Diag("ignoring word %d, \"%s\": the option does not count in this place", i, word);
        return;
    }
    Diag("ignoring word %d, \"%s\": no option of this setup", i, word);
}

// The setup's own folder has no name that this program's ANSI calls can
// open (characters that the system code page lacks, on a volume that keeps
// no short names): the package cannot be read from there. That is no
// damage of the package: from a folder with another name it installs.
ExitCode RefuseUnnamedSourceFolder()
{
    WCHAR self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    char shown[MAX_PATH * 2] = "";
    WideCharToMultiByte(CP_ACP, 0, self, -1, shown, sizeof shown, nullptr, nullptr);
    const CString folder = GetParentFolder(shown);
    DiagFailure("reading the package: the setup's own folder has no name in the system code page, nor a short "
                "name; move the package to a folder whose name the system code page spells",
                folder, ERROR_NO_UNICODE_TRANSLATION);
    if (!g_bSilent) {
        CString format, message;
        format.LoadString(IDS_INSTALL_FAILED);
        message.Format(format, folder.GetString(), SystemErrorText(ERROR_NO_UNICODE_TRANSLATION).GetString());
        AfxMessageBox(message, MB_OK | MB_ICONERROR);
    }
    return kInstallFailedCode;
}

// The options of the command line. "-instdir" gives the install folder
// (the last one decides); a value that cannot be a folder, one that the
// install folder's rules refuse, or one followed by a word that is no
// option (an unquoted folder with a blank), refuses the run instead of
// installing anywhere else. The words that start-up reads ("-install" as
// the first word, "-s", "-passive", "/s" after the first word, the first
// "-log" and its file, the first "-lang" and its language) are passed over;
// every other word is ignored, and logged. False when the run is refused.
bool ReadOptions()
{
    CString candidate;
    bool logFileRead = false, languageRead = false;
    for (int i = 1; i < __argc; ++i) {
        const char* arg = __argv[i];
        if (IsOption(arg, Option::InstallDir)) {
            const char* value = i + 1 < __argc ? __argv[i + 1] : nullptr;
            const char* stray =
                value && !IsOptionWord(value) && i + 2 < __argc && !IsOptionWord(__argv[i + 2]) ? __argv[i + 2] : nullptr;
            FolderRefusal refusal;
            const char* reason = InstallDirValueProblem(value, candidate, refusal);
            if (!reason && stray)
                reason = "that word is no option (a folder name with blanks needs quotes)";
            if (reason) {
                RefuseInstallDirValue(value ? value : "", stray, reason, refusal);
                return false;
            }
            ++i;
        } else if (IsOption(arg, Option::RunAfter)) {
            g_bRunAfter = 1;
        } else if (IsOption(arg, Option::AllUsers)) {
            g_bAllUsers = 1;
        } else if (IsOption(arg, Option::AutoStart)) {
            g_bAutoStart = 1;
        } else if (IsOption(arg, Option::NoDesktopIcon)) {
            g_bDesktopIcon = 0;
        } else if (IsOption(arg, Option::Log) && i + 1 < __argc && !logFileRead) {
            logFileRead = true;
            ++i;
        } else if (IsOption(arg, Option::Language) && i + 1 < __argc && !languageRead) {
            languageRead = true;
            ++i;
        } else if (!IsOption(arg, Option::Silent) && !IsOption(arg, Option::Passive) &&
                   !(i == 1 && IsOption(arg, Option::Install)) &&
                   !(i > 1 && IsOption(arg, Option::SilentSlash))) {
            LogIgnoredWord(i);
        }
    }
    if (!candidate.IsEmpty())
        g_strInstallDir = candidate;
    return true;
}

// The folder of the registered installation (FindPreviousInstallDir), or
// empty. A folder whose path names a device was never made, so no
// installation can be there: it is not taken over (the log says so), and
// the run is a fresh one.
CString RegisteredInstallDir()
{
    CString folder = FindPreviousInstallDir();
    if (!folder.IsEmpty() && InstallFolderRefusal(folder) == FolderRefusal::kNamesDevice) {
        Diag("the registered installation's folder \"%s\" is not taken over: %s", folder.GetString(),
             FolderRefusalReason(FolderRefusal::kNamesDevice));
        folder.Empty();
    }
    return folder;
}

// Over an earlier installation: compares the version installed in the
// registered installation's folder (wherever "-instdir" puts the new one)
// with the new one and asks when the new one is not newer. Leaves the new
// version in the setup state; false when the user did not answer Yes.
bool CompareVersions(const CString& registered)
{
    ReadFileVersion(JoinPath(registered, kProductExe));
    const int oldMajor = g_nVerMajor, oldMinor = g_nVerMinor, oldRelease = g_nVerRelease, oldBuild = g_nVerBuild;
    ReadFileVersion(JoinPath(g_strSourceDir, kProductExe));

    const uint32_t installed = CombinedVersion(oldMajor, oldMinor, oldRelease, oldBuild);
    const uint32_t incoming = CombinedVersion(g_nVerMajor, g_nVerMinor, g_nVerRelease, g_nVerBuild);
    CString versions;
    versions.Format("installed version %d.%02d.%02d.%02d, this package's %d.%02d.%02d.%02d", oldMajor, oldMinor,
                    oldRelease, oldBuild, g_nVerMajor, g_nVerMinor, g_nVerRelease, g_nVerBuild);
    if (installed < incoming) {
        Diag("%s: an upgrade", versions.GetString());
        g_bUpgrade = 1;
        return true;
    }
    if (g_bSilent) {
        Diag("%s: %s without a question (silent)", versions.GetString(),
             incoming < installed ? "installing an older version" : "installing the same version again");
        g_bUpgrade = 1;
        return true;
    }
    // The question in the run's language, and in English for the log.
    CString question, logged;
    CString* const texts[] = {&question, &logged};
    for (CString* text : texts) {
        CString format;
        const UINT id = incoming < installed ? IDS_OLDER_VERSION : IDS_SAME_VERSION;
        if (text == &question)
            format.LoadString(id);
        else
            format.LoadString(AfxGetResourceHandle(), id, kLanguages[kEnglish].id);
        if (incoming < installed)
            text->Format(format, oldMajor, oldMinor, oldRelease, oldBuild, g_nVerMajor, g_nVerMinor, g_nVerRelease,
                         g_nVerBuild);
        else
            text->Format(format, g_nVerMajor, g_nVerMinor, g_nVerRelease, g_nVerBuild);
    }
    Diag("%s: asking \"%s\"", versions.GetString(), logged.GetString());
    const bool yes = AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
    Diag("answer: %s", yes ? "Yes" : "No (nothing installed)");
    return yes;
}

// Over an earlier installation: the program group of the registered
// installation's old install log's last shortcut that lies in the Programs
// folder but not in the start-up folder. Leaves g_strGroupName alone when
// there is none, or when that group names a device (it was never made; the
// log says so).
void RecoverPreviousGroup(const CString& registered)
{
    CLogReader log(JoinPath(registered, kInstallLogName));
    if (!log.IsOpen() && !log.Open(JoinPath(registered, kLegacyLogName)))
        return;

    CString programs, startup;
    if (g_bAllUsers) {
        programs = ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, kCommonProgramsValue);
        startup = ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, kCommonStartupValue);
    } else {
        programs = ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, kProgramsValue);
        startup = ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, kStartupValue);
    }
    if (!EndsWithSeparator(programs, kBackslash))
        programs += '\\';
    programs.MakeLower();
    startup.MakeLower();

    CString group;
    bool found = false;
    while (log.ReadLine()) {
        const char* link = RecordArgument(log.Line(), kRecShellLink);
        if (!link)
            continue;
        CString lower(link);
        lower.MakeLower();
        // An empty start-up folder is found in every path, so every line
        // is skipped then.
        if (strncmp(lower, programs, programs.GetLength()) != 0 || lower.Find(startup) >= 0)
            continue;
        // The shortcut's path below the Programs folder, as the log spells
        // it; its folder is the group.
        group = GetParentFolder(link + programs.GetLength());
        found = true;
    }
    if (!found)
        return;
    if (GroupNameRefusal(NormalizeGroupName(group)) == GroupRefusal::kNamesDevice) {
        Diag("the earlier installation's program group \"%s\" is not taken over: %s", group.GetString(),
             GroupRefusalReason(GroupRefusal::kNamesDevice));
        return;
    }
    g_strGroupName = group;
}

// A damaged package is refused in every run, with kDamagedSetupCode: the reason
// goes to the log; unless silent, the message and the maker's home page
// (to download the product again) follow. A silent run shows nothing and
// opens nothing: a deployment without a desktop would wait for ever.
[[noreturn]] void RefuseDamagedSetup(const char* pszItem, const char* pszReason)
{
    Diag("the package is damaged: %s: %s", pszItem, pszReason);
    if (!g_bSilent) {
        AfxMessageBox(IDS_DAMAGED_SETUP, MB_OK | MB_ICONERROR);
        StartForSignedInUser(SETUP_VENDOR_URL, nullptr, "the vendor's home page");
    }
    Diag("exit code %d", kDamagedSetupCode);
    exit(kDamagedSetupCode);
}

// Refuses a damaged package: no version in the new product executable, no
// manifest beside the program, or a manifest that cannot install the
// product (ManifestProblem). The texts are those of the release package's
// checker.
void CheckPackage()
{
    if (s_bArchiveNamed && s_dwArchiveError) {
        char reason[64];
        wsprintfA(reason, "its archive cannot be read (error %lu)", s_dwArchiveError);
        RefuseDamagedSetup(kArchiveEnvVar, reason);
    }
    const CString product = JoinPath(g_strSourceDir, kProductExe);
    if (g_nVerMajor == 0) {
        RefuseDamagedSetup(product, !PathExists(product) ? "no product executable"
                                                         : "no version resource, or a major version of 0");
    }
    const CString manifest = JoinPath(g_strSourceDir, kInstallLogName);
    if (!PathExists(manifest))
        RefuseDamagedSetup(manifest, "no manifest: the setup refuses to install without it");
    const CString problem = ManifestProblem(manifest, g_strSourceDir, Is64BitWindows());
    if (!problem.IsEmpty())
        RefuseDamagedSetup(manifest, problem);
}

// How the wizard ended.
struct WizardOutcome {
    bool installed;   // its ready page ran the installation
    ExitCode result;  // then: the exit code of the run's outcome
    bool finished;    // it ended with Finish
};

// Outside a silent run: the wizard, which installs from its ready page in
// the run's context.
WizardOutcome RunWizard(CInstallContext& run)
{
    CWinApp* pApp = AfxGetApp();
    CSetupDlg dlg(run);
    pApp->m_pMainWnd = &dlg;
    const bool finished = dlg.DoModal() == IDOK;
    // The framework clears the pointer when the frame's window goes; a
    // frame that never got a window must not be left behind in it either.
    if (pApp->m_pMainWnd == &dlg)
        pApp->m_pMainWnd = nullptr;
    return {dlg.Installed(), dlg.InstallResult(), finished};
}

// "-passive": the installation in the progress window, which closes by
// itself when the run ends; its Cancel undoes the run without a question.
ExitCode RunWithProgressWindow(CInstallContext& run)
{
    CPassiveDlg window;
    return window.RunInstallation(run);
}

// The query of HomePage.url's first "URL=http://" line, from its
// first "?" to the end of the line, without the line end (an address with
// a line break in it is not the page meant); empty when there is none.
CString ReadHomePageQuery()
{
    CString query;
    win::StdioFile file(JoinPath(g_strInstallDir, kHomePageFile), "rt");
    if (!file)
        return query;
    char line[MAX_PATH];
    while (fgets(line, sizeof line, file.Get())) {
        if (strncmp(line, kHomePageUrlLine, sizeof kHomePageUrlLine - 1) != 0)
            continue;
        if (const char* q = strchr(line, '?')) {
            query = q;
            query.TrimRight("\r\n");
        }
        break;
    }
    return query;
}

void OpenWebPage()
{
    const CString query = ReadHomePageQuery();
    CString address(SETUP_VENDOR_URL);
    if (g_bUpgrade || query.IsEmpty()) {
        address += kInstalledPage;
    } else {
        address += kInstallScriptPage;
        address += query;
    }
    StartForSignedInUser(address, nullptr, "the vendor's web page");
}

// Starts the installed product in its folder, as the signed-in user, and
// does not wait for it. The program is named by its path alone (no command
// line), so that a product folder with a blank in its path cannot start
// another program named by the path's first words.
void StartProduct()
{
    StartForSignedInUser(JoinPath(g_strInstallDir, kProductExe), g_strInstallDir, "the product");
}

}  // namespace

SetupEnd RunSetup()
{
    const SetupEnd declined = {true, kSucceededCode};
    // The registered installation, the source folder, the default folder.
    const CString registered = RegisteredInstallDir();
    g_strInstallDir = registered;
    g_strSourceDir = GetModuleDir();
    if (g_strSourceDir.IsEmpty())
        return {false, RefuseUnnamedSourceFolder()};
    // Started by the release package: the payload it did not unpack is read
    // from its archive.
    s_bArchiveNamed = OpenPackageArchiveFromEnvironment(g_strSourceDir, &s_dwArchiveError);
    if (g_strInstallDir.IsEmpty()) {
        g_strInstallDir = GetProgramFilesDir() + "\\" + kDefaultFolderName;
        g_bFreshInstall = 1;
    }

    // Options, group, versions, and what the earlier installation chose:
    // the version and the group are the registered installation's, also
    // when "-instdir" puts the new one elsewhere.
    if (!ReadOptions())
        return {false, kInstallFailedCode};
    g_strGroupName = kDefaultGroupName;
    if (g_bFreshInstall) {
        ReadFileVersion(JoinPath(g_strSourceDir, kProductExe));
    } else {
        if (!CompareVersions(registered))
            return declined;
        g_bAllUsers = ReadRegString(HKEY_LOCAL_MACHINE, kVendorKey, kAllUsersValue) == kAllUsersYes ? 1 : 0;
        RecoverPreviousGroup(registered);
    }

    // No version in the new product, or no manifest that can install it.
    CheckPackage();

    // The installation. A failed one has been undone, and has said so in
    // the wizard; it opens no page and starts nothing.
    CInstallContext run;
    bool followUp = true;
    if (g_bSilent) {
        if (g_bFreshInstall)
            g_bAllUsers = 1;
        const ExitCode result = g_bPassive ? RunWithProgressWindow(run) : InstallSetupState(run).code;
        if (result != kSucceededCode)
            return {false, result};
    } else {
        const WizardOutcome wizard = RunWizard(run);
        if (!wizard.installed) {
            Diag("the wizard was cancelled before it installed: nothing installed");
            return declined;
        }
        // Failed, or cancelled while it installed: the run's own result
        // says which, and whether its undo put everything back (a cancel
        // that left something is a failed installation).
        if (wizard.result != kSucceededCode)
            return {false, wizard.result};
        // Installed, and the wizard ended otherwise than by Finish (the
        // system ended its loop): nothing more is started.
        followUp = wizard.finished;
    }

    // What follows an installation.
    if (followUp) {
        SetCurrentDirectoryA(g_strInstallDir);
        if (!g_bSilent && (g_bFreshInstall || g_bUpgrade))
            OpenWebPage();
        if (g_bRunAfter)
            StartProduct();
    }
    // Files in use wait for the restart: deployment tools schedule it on
    // this code, as for an uninstall.
    return {false, run.RestartNeeded() ? kRestartNeededCode : kSucceededCode};
}
