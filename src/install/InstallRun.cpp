#include "install/InstallRun.h"

#include <mbstring.h>
#include <string.h>
#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Journal.h"
#include "common/LogFormat.h"
#include "common/LogReplay.h"
#include "common/NameSet.h"
#include "common/Paths.h"
#include "common/PlacedList.h"
#include "common/Probes.h"
#include "common/Removal.h"
#include "common/RestartOps.h"
#include "install/CopyPool.h"
#include "install/DiskSpace.h"
#include "install/FileSet.h"
#include "install/InstallContext.h"
#include "install/GroupName.h"
#include "install/InstallFaults.h"
#include "install/InstallFolder.h"
#include "install/Manifest.h"
#include "install/Progress.h"
#include "install/Shortcuts.h"
#include "install/Transaction.h"
#include "res/resource.h"   // the maker's web site, for the uninstall entry
#include "win/RegKey.h"

namespace {

// A shell folder of the machine (all users) or of the current user.
CString ReadShellFolder(bool allUsers, const char* pszCommonValue, const char* pszUserValue)
{
    return allUsers ? ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, pszCommonValue)
                    : ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, pszUserValue);
}

// The folder of the self-extracting package, or empty when the setup was
// not started by one.
CString GetPackageFolder()
{
    DWORD size = GetEnvironmentVariableA(kPackageEnvVar, nullptr, 0);
    if (!size)
        return CString();
    CString path;
    DWORD n = GetEnvironmentVariableA(kPackageEnvVar, path.GetBuffer(size), size);
    path.ReleaseBuffer(n < size ? static_cast<int>(n) : 0);
    return GetParentFolder(path);
}

// A shortcut to be made: its file and what it opens.
struct PlannedLink {
    CString path;
    CString target;
    const char* workDir;
};

// The shortcut of that name in the folder, to a file of the product
// folder (settings.installFolder).
PlannedLink ProductLink(const InstallSettings& settings, const char* pszFolder, const char* pszName,
                        const char* pszFile, const char* pszWorkDir)
{
    return {JoinPath(pszFolder, CString(pszName) + kLinkExtension), JoinPath(settings.installFolder, pszFile),
            pszWorkDir};
}

// Makes the shortcuts, recorded first: a file that already bears a
// shortcut's name is kept aside until the commit. A shortcut that cannot be
// saved is left out; it does not fail the run.
//
// An undo deletes a shortcut only while it is the run's (a user may make
// one of the same name after a run that died), and puts a file kept aside
// (here, or by the replay of an earlier installation) back beside a
// shortcut that it cannot prove the run's. So each shortcut is written
// under a staging name first, and takes its name only once its identity is
// on disk: a run that dies at any point leaves under the name either
// nothing of the run or a file that its journal names.
void CreateLinks(CInstallContext& run, const InstallSettings& settings, const PlannedLink* pLinks, int nLinks)
{
    CString kept[6], staged[6];
    for (int i = 0; i < nLinks; ++i) {
        if (PathExists(pLinks[i].path)) {
            kept[i] = FreeNameBeside(pLinks[i].path, kAsideSuffix);
            RecordRemovedFile(run, pLinks[i].path, kept[i]);
        }
        // A short name, so that a link path near the longest one has room
        // for it too.
        CString stem;
        stem.Format("~ptv%d", i);
        staged[i] = FreeNameBeside(JoinPath(GetParentFolder(pLinks[i].path), stem), ".tmp");
        RecordNewFile(run, staged[i]);
        RecordNewFile(run, pLinks[i].path);
    }
    if (!RecordsToDisk(run))
        return;
    bool written[6] = {};
    for (int i = 0; i < nLinks && !run.Failed(); ++i) {
        HRESULT hr = INSTALL_FAULT("shortcut")
                         ? HRESULT_FROM_WIN32(GetLastError())
                         : WriteShellLink(pLinks[i].target, staged[i], pLinks[i].workDir, settings.shortcutTrouble);
        if (FAILED(hr)) {
            DiagFailure("making a shortcut (left out)", pLinks[i].path, static_cast<DWORD>(hr));
            continue;
        }
        written[i] = true;
        RecordMadeFile(run, pLinks[i].path, staged[i]);
    }
    // The shortcuts' identities, then each under its name.
    if (!RecordsToDisk(run))
        return;
    for (int i = 0; i < nLinks && !run.Failed(); ++i) {
        if (!written[i])
            continue;
        if ((!kept[i].IsEmpty() &&
             (INSTALL_FAULT("shortcut rename") || !MoveFileExA(pLinks[i].path, kept[i], 0))) ||
            INSTALL_FAULT("shortcut rename") || !MoveFileExA(staged[i], pLinks[i].path, 0)) {
            DiagFailure("putting a shortcut in place (left out)", pLinks[i].path, GetLastError());
            DeleteFileA(staged[i]);
            continue;
        }
        Diag("shortcut %s", pLinks[i].path.GetString());
        // Without its record a later uninstall would leave the shortcut.
        if (INSTALL_FAULT("install log") || !AnnounceShellLink(pLinks[i].path, settings.installFolder))
            run.NoteFailure(JoinPath(settings.installFolder, kInstallLogName), GetLastError());
    }
}

// What the replay of an earlier installation removes, kept aside instead:
// the files are renamed beside themselves and go when the run commits; the
// group folders are removed then too, once their kept shortcuts are gone.
class CSetAside : public CReplayVisitor {
public:
    explicit CSetAside(CInstallContext& run) : m_run(run) {}
    void Entry(const char* pszPath, DWORD dwAttributes, bool, CRemovalFolder&) override
    {
        // Folders are not files of a record: the uninstall's delete leaves
        // them too.
        if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Add(pszPath);
    }
    void Link(const char* pszPath) override { File(pszPath); }
    void GroupFolder(const char* pszFolder) override { RecordFolderRemovalAtCommit(m_run, pszFolder); }
    // The commit removes these folders last recorded first; the replay
    // gives them deepest first, log by log: they are recorded in Apply,
    // shallowest first.
    void RecordFolder(const char* pszFolder, const char* pszProductFolder) override
    {
        m_strFolders += CString(pszFolder) + '\n';
        m_strProductFolder = pszProductFolder;
    }

    // A file by its path, when it is there.
    void File(const char* pszPath)
    {
        DWORD attributes = GetFileAttributesA(pszPath);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            Add(pszPath);
    }

    // Records every file with its kept name, then renames them. A file
    // that cannot be renamed (in use) stays, as a delete would leave it.
    // (Two distinct files never get one kept name: it is made of the file's
    // own name; a file listed twice is renamed once.)
    void Apply()
    {
        RecordFolders();
        CString kept;
        for (const char* p = m_strPaths; *p; p += strlen(p) + 1) {
            kept = FreeNameBeside(p, kAsideSuffix);
            RecordRemovedFile(m_run, p, kept);
            m_strKept.Append(kept, kept.GetLength() + 1);
        }
        if (!RecordsToDisk(m_run))
            return;
        const char* k = m_strKept;
        for (const char* p = m_strPaths; *p; p += strlen(p) + 1, k += strlen(k) + 1) {
            if (!INSTALL_FAULT("set-aside rename") && MoveFileExA(p, k, 0))
                Diag("kept aside until the commit: %s", p);
            else
                DiagFailure("keeping aside (it stays)", p, GetLastError());
        }
    }

private:
    void Add(const char* pszPath) { m_strPaths.Append(pszPath, static_cast<int>(strlen(pszPath)) + 1); }

    // The folders of the records, shallowest first.
    void RecordFolders()
    {
        auto depth = [](const CString& folder) {
            int n = 0;
            for (int p = FindNextSeparator(folder, 0, kBackslash); p >= 0;
                 p = FindNextSeparator(folder, p + 1, kBackslash))
                ++n;
            return n;
        };
        int deepest = -1;
        for (int start = 0, end; (end = m_strFolders.Find('\n', start)) >= 0; start = end + 1) {
            const int d = depth(m_strFolders.Mid(start, end - start));
            if (d > deepest)
                deepest = d;
        }
        for (int level = 0; level <= deepest; ++level)
            for (int start = 0, end; (end = m_strFolders.Find('\n', start)) >= 0; start = end + 1) {
                const CString folder = m_strFolders.Mid(start, end - start);
                if (depth(folder) == level)
                    RecordFolderRemovalAtCommit(m_run, folder, false, m_strProductFolder);
            }
    }

    CInstallContext& m_run;
    // Zero-separated lists (each ends at an empty text).
    CString m_strPaths;
    CString m_strKept;
    // The folders of "Make Dir: " records, one a line, and the product
    // folder that they lie in.
    CString m_strFolders;
    CString m_strProductFolder;
};

// The earlier installation's shortcuts and group folders (of both install
// logs in the install folder), and the files that the new manifest's "File Del: " records name,
// kept aside in the transaction. The empty "Make Dir: " folders that the
// uninstall removes are left: the manifest creates them again at once.
void SetAsidePreviousInstallation(CInstallContext& run, const char* pszInstallFolder, const char* pszManifest)
{
    CSetAside aside(run);
    VisitLinksAndFolders(JoinPath(pszInstallFolder, kLegacyLogName), aside);
    VisitLinksAndFolders(JoinPath(pszInstallFolder, kInstallLogName), aside);
    VisitFileRecords(pszManifest, pszInstallFolder, RecordPrefix(InstallAction::SetAside), aside);
    aside.Apply();
}

// An earlier installation of the product in another folder than this
// run's: one product, one installation. Its files, install log, list and
// shortcuts are kept aside as its uninstall would remove them (the copy
// records only as far as its list names them), its "Make Dir: " folders
// and its folder go at the commit when they are empty then, and its group
// folders as the shortcuts' do. The folders that its installation made
// above its folder go at the commit too, after it, when they are empty;
// those of them that lie above this run's folder stay, and go on this run's
// list (newList) as if it had made them. A failed run puts it all back. An
// earlier version's copy (no list) in a folder that could not be
// uninstalled safely (a drive's root) is left as it is: without the list
// its wildcard records would take files that are not the product's.
void SetAsideEarlierCopy(CInstallContext& run, const char* pszInstallFolder, const CString& earlier,
                         CPlacedList& newList)
{
    const CString log = JoinPath(earlier, kInstallLogName);
    const CString listPath = JoinPath(earlier, kPlacedListName);
    CPlacedList placed;
    const bool listed = placed.Load(listPath) != CPlacedList::kMissing;
    if (!listed && IsRefusedInstallFolder(earlier))
        return;
    CSetAside aside(run);
    // The commit removes these folders last recorded first: the folders
    // above the earlier folder (topmost first on the list) before it.
    ForEachListLine(placed.FoldersAbove(), [&](const CString& above) {
        if (!LiesBelow(earlier, above) || !FolderExists(above))
            return;
        if (LiesBelow(pszInstallFolder, above))
            newList.AddFolderAbove(above);
        else
            RecordFolderRemovalAtCommit(run, above, false, above);
    });
    RecordFolderRemovalAtCommit(run, earlier, false, earlier);
    const char* const logs[] = {kLegacyLogName, kInstallLogName};
    for (const char* name : logs) {
        const CString path = JoinPath(earlier, name);
        VisitLinksAndFolders(path, aside);
        VisitFileRecords(path, earlier, nullptr, aside, path == log && listed ? &placed : nullptr);
        VisitRecordFolders(path, earlier, aside);
    }
    aside.File(log);
    aside.File(listPath);
    aside.Apply();
}

// The folder of an earlier installation that is not this run's folder, or
// empty.
CString EarlierCopyElsewhere(const char* pszInstallFolder)
{
    CString earlier = FindPreviousInstallDir();
    if (earlier.IsEmpty() || !FolderExists(earlier) || IsSameFileOrFolder(earlier, pszInstallFolder))
        return CString();
    return earlier;
}

// The pending restart operations of other programs that would undo this
// run at the next restart: an uninstall that could not delete a file in
// use (or the product folder) queued its deletion, an earlier setup staged
// a file to be renamed over one of the product's. Every operation that
// would delete, rename over or rename away a file that the run places (the
// manifest's files, the install log, the list of placed files, the
// settings files from beside the package), a folder that it makes or one
// above such a file, is taken off the restart list before the first file
// goes in place, recorded first, so that a failed run puts it back. The
// list is read once where each of its two places keeps it (the system's
// list and WININIT.INI), for the whole volume of the install
// folder (folders above it count); the manifest's names are gathered only
// when an operation lies in the install folder.
class CRestartReconciler : public CRestartOpFilter {
public:
    CRestartReconciler(CInstallContext& run, const InstallSettings& settings, const char* pszManifest,
                       const CString& package)
        : m_run(run), m_pszManifest(pszManifest), m_pszSource(settings.sourceFolder), m_strPackage(package)
    {
        char full[MAX_PATH] = "", longPath[MAX_PATH] = "";
        const DWORD n = GetFullPathNameA(settings.installFolder, MAX_PATH, full, nullptr);
        m_strFolder = n > 0 && n < MAX_PATH ? full : static_cast<const char*>(settings.installFolder);
        const DWORD l = GetLongPathNameA(m_strFolder, longPath, MAX_PATH);
        if (l > 0 && l < MAX_PATH)
            m_strFolder = longPath;
        if (EndsWithSeparator(m_strFolder, kBackslash) && !IsVolumeRoot(m_strFolder))
            m_strFolder.Truncate(m_strFolder.GetLength() - 1);
    }

    // The range that the restart list is searched in: the install folder's
    // volume, or the folder itself when its volume cannot be told.
    CString Range() const
    {
        char root[MAX_PATH] = "";
        return GetVolumePathNameA(m_strFolder, root, MAX_PATH) ? CString(root) : m_strFolder;
    }

    bool Takes(const char* pszSource, const char* pszTarget) override
    {
        return Concerns(pszSource) || (*pszTarget && Concerns(pszTarget));
    }

    bool Taking(const CRestartOpList& ops) override
    {
        RecordTakenRestartOperations(m_run, ops);
        if (!RecordsToDisk(m_run))
            return false;
        // The list that these were taken from is written back next.
        if (INSTALL_FAULT("restart operations taken")) {
            m_run.NoteFailure(kPendingRenamesValue, GetLastError());
            return false;
        }
        return true;
    }

    // True when the path is a placed file's, or a folder's at or above one.
    bool Concerns(const char* pszPath)
    {
        CString path(pszPath);
        if (EndsWithSeparator(path, kBackslash) && !IsVolumeRoot(path))
            path.Truncate(path.GetLength() - 1);
        const int n = path.GetLength();
        // The install folder, or a folder above it.
        if (n <= m_strFolder.GetLength() && SamePrefix(m_strFolder, path, n) &&
            (m_strFolder.GetLength() == n || m_strFolder[n] == '\\' || EndsWithSeparator(path, kBackslash)))
            return true;
        if (!IsInFolder(path))
            return false;
        return PlacedNames().Contains(static_cast<const char*>(path) + m_strFolder.GetLength() + 1);
    }

    // True when the path lies below the install folder.
    bool IsInFolder(const char* pszPath) const
    {
        const int f = m_strFolder.GetLength();
        return static_cast<int>(strlen(pszPath)) > f + 1 && SamePrefix(pszPath, m_strFolder, f) && pszPath[f] == '\\';
    }

private:
    static bool IsVolumeRoot(const char* pszPath) { return strlen(pszPath) <= 3; }
    // True when the first cb bytes of a are b's first cb bytes, letter case
    // aside, cut at a character boundary of b.
    static bool SamePrefix(const char* a, const char* b, int cb)
    {
        return _mbsnbicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b),
                          static_cast<size_t>(cb)) == 0;
    }

    // The names that the run places below the install folder, and the
    // folders between them and it: gathered once, when first asked.
    const CNameSet& PlacedNames()
    {
        if (m_bNamesKnown)
            return m_names;
        m_bNamesKnown = true;
        m_names.Reserve(256);
        auto add = [this](const CString& name) {
            // Each folder on the way down, then the name itself.
            CString relative(name);
            relative.Replace('/', '\\');
            relative.Trim(" \\");
            for (int p = FindNextSeparator(relative, 0, kBackslash); p > 0;
                 p = FindNextSeparator(relative, p + 1, kBackslash))
                m_names.Add(relative.Left(p));
            m_names.Add(relative);
        };
        ForEachPlacedName(m_pszManifest, m_pszSource, add);
        if (!m_strPackage.IsEmpty()) {
            const char* const settingsFiles[] = {kSettingsIni, kSettingsReg};
            for (const char* settings : settingsFiles)
                if (PathExists(JoinPath(m_strPackage, settings)))
                    add(settings);
        }
        return m_names;
    }

    CInstallContext& m_run;
    const char* m_pszManifest;
    const char* m_pszSource;   // the package folder
    CString m_strPackage;
    CString m_strFolder;
    CNameSet m_names;
    bool m_bNamesKnown = false;
};

// Takes the operations off the restart list that would undo the run at the
// next restart (CRestartReconciler), and a staged file that a taken rename
// would have moved onto a file of the run: kept aside, it goes at the
// commit. A list that cannot be written back fails the run: the restart
// would remove the product's files.
void ReconcileRestartOperations(CInstallContext& run, const InstallSettings& settings, const char* pszManifest)
{
    CRestartReconciler reconciler(run, settings, pszManifest, GetPackageFolder());
    CRestartOpList taken;
    if (!TakePendingAtRestart(reconciler.Range(), &taken, &reconciler)) {
        const DWORD error = GetLastError();
        if (!run.Failed())
            run.NoteFailure(kPendingRenamesValue, error);
        DiagFailure("taking the operations that would undo this installation off the restart list",
                    run.FailedItem(), run.FailedError());
        return;
    }
    CSetAside staged(run);
    CString source, target;
    bool wininit = false;
    for (int i = 0; taken.Get(i, source, target, wininit); ++i) {
        const char* onto = target.IsEmpty() ? "" : static_cast<const char*>(target) + (target[0] == '!');
        if (*onto)
            Diag("taken off the restart list (it would rename %s onto %s): it would undo this installation",
                 source.GetString(), onto);
        else
            Diag("taken off the restart list (it would delete %s): it would undo this installation",
                 source.GetString());
        if (*onto && reconciler.IsInFolder(source) && !reconciler.Concerns(source))
            staged.File(source);
    }
    staged.Apply();
    run.NoteRestartListReconciled();
}

// The run's list of the files it placed goes beside the install log, with
// the names of the list that an earlier installation left in this folder
// whose files are still there (the earlier version placed them; this run
// may not have replaced them all), and the folders above the install folder
// that an earlier installation into it made and that are still there. A
// list that cannot be written fails the run: without it the uninstall
// would leave the files behind.
void WritePlacedList(CInstallContext& run, const char* pszInstallFolder, CPlacedList& placed)
{
    const CString path = JoinPath(pszInstallFolder, kPlacedListName);
    CPlacedList earlier;
    if (earlier.Load(path) == CPlacedList::kLoaded) {
        ForEachListLine(earlier.Text(), [&](const CString& name) {
            if (PathExists(JoinPath(pszInstallFolder, name)))
                placed.Add(name);
        });
        ForEachListLine(earlier.FoldersAbove(), [&](const CString& above) {
            if (LiesBelow(pszInstallFolder, above) && FolderExists(above))
                placed.AddFolderAbove(above);
        });
    }
    const CString text = placed.FileText();
    WriteRecordedFile(run, path, text, static_cast<DWORD>(text.GetLength()));
}

// The Programs folder of the install type; the current user's, and the
// install type cleared, when the machine's is missing or too short to be a
// folder.
CString ProgramsFolderFor(bool& allUsers)
{
    if (allUsers) {
        CString common = ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, kCommonProgramsValue);
        if (common.GetLength() >= 4)
            return common;
        allUsers = false;
    }
    return ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, kProgramsValue);
}

// The Programs folder of the run. When it falls back to the current
// user's, the run goes on for the current user (settings.allUsers
// cleared), and the outcome says so.
CString GetProgramsFolder(InstallSettings& settings, InstallOutcome& outcome)
{
    const bool wanted = settings.allUsers;
    CString programs = ProgramsFolderFor(settings.allUsers);
    if (wanted && !settings.allUsers) {
        Diag("the machine's Programs folder is missing or too short: installing for the current user");
        outcome.allUsersFellBack = true;
    }
    return programs;
}

// Shortcuts that are not made because their folder is not there: each
// named in the log, with the cause.
void LogLinksNotMade(const PlannedLink* pLinks, int nLinks, const char* pszCause)
{
    for (int i = 0; i < nLinks; ++i)
        Diag("shortcut %s not made: %s", pLinks[i].path.GetString(), pszCause);
}

// The desktop or start-up shortcut, in the shell folder that the value
// names (the all-users' or the current user's); none when the shell names
// no such folder, which the log says.
void CreateShellFolderLink(CInstallContext& run, const InstallSettings& settings, const char* pszCommonValue,
                           const char* pszUserValue)
{
    const bool allUsers = settings.allUsers;
    const CString folder = ReadShellFolder(allUsers, pszCommonValue, pszUserValue);
    if (folder.IsEmpty()) {
        // Without it the shortcut would land in the root of the current
        // drive.
        Diag("shortcut %s%s not made: the shell folder value \"%s\" is missing or empty", kProductName, kLinkExtension,
             allUsers ? pszCommonValue : pszUserValue);
        return;
    }
    PlannedLink link = ProductLink(settings, folder, kProductName, kProductExe, kProductWorkDir);
    CreateLinks(run, settings, &link, 1);
}

// One value that the installation writes under HKEY_LOCAL_MACHINE: a text
// (REG_SZ), or a number (REG_DWORD).
struct ProductValue {
    const char* key;
    const char* name;   // null: the key's default value
    CString text;
    bool number;
    DWORD value;
};

ProductValue Text(const char* key, const char* name, const CString& text)
{
    return {key, name, text, false, 0};
}

ProductValue Number(const char* key, const char* name, DWORD value)
{
    return {key, name, CString(), true, value};
}

// The date of today, YYYYMMDD, as the uninstall entry keeps it.
CString Today()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString date;
    date.Format("%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return date;
}

// The vendor key, the application path and the uninstall entry, recorded
// first; a value that cannot be written notes the run's failure.
void WriteProductKeys(CInstallContext& run, const InstallSettings& settings)
{
    CString version;
    version.Format("%d.%02d.%02d", settings.versionMajor, settings.versionMinor, settings.versionRelease);
    const CString exe = JoinPath(settings.installFolder, kProductExe);
    // In quotes, or a path with a blank would let Windows start a program
    // named by its first words (C:\Program.exe).
    const CString uninstaller = CString('"') + JoinPath(settings.installFolder, kUninstallExe) + '"';
    // The files put in place (the install log among them, as the
    // manifest's copy), in KB, rounded up.
    const ULONGLONG bytes = run.PlacedBytes();
    const ProductValue values[] = {
        Text(kVendorKey, kAllUsersValue, settings.allUsers ? kAllUsersYes : kAllUsersNo),
        Text(kVendorKey, kPathValue, settings.installFolder),
        Text(kVendorKey, kLanguageValue, settings.languageTag),
        Text(kAppPathKey, nullptr, exe),
        Text(kUninstallKey, kContactValue, kContactText),
        Text(kUninstallKey, kDisplayNameValue, kProductName),
        Text(kUninstallKey, kDisplayVersionValue, version),
        Text(kUninstallKey, kPublisherValue, kPublisherText),
        Text(kUninstallKey, kUninstallStringValue, uninstaller),
        Text(kUninstallKey, kUrlInfoAboutValue, SETUP_VENDOR_URL),
        Text(kUninstallKey, kDisplayIconValue, exe + ",0"),
        Text(kUninstallKey, kInstallLocationValue, settings.installFolder),
        Text(kUninstallKey, kInstallDateValue, Today()),
        Number(kUninstallKey, kEstimatedSizeValue, static_cast<DWORD>((bytes + 1023) / 1024)),
        Text(kUninstallKey, kQuietUninstallStringValue, uninstaller + " -s"),
        Number(kUninstallKey, kNoModifyValue, 1),
        Number(kUninstallKey, kNoRepairValue, 1),
        Number(kUninstallKey, kVersionMajorValue, static_cast<DWORD>(settings.versionMajor)),
        Number(kUninstallKey, kVersionMinorValue, static_cast<DWORD>(settings.versionMinor)),
    };
    // The values stand grouped by key: each key is looked at and opened
    // once.
    const int n = static_cast<int>(sizeof values / sizeof values[0]);
    for (int first = 0; first < n;) {
        int end = first;
        const char* names[n];
        while (end < n && values[end].key == values[first].key) {
            names[end - first] = values[end].name;
            ++end;
        }
        RecordRegistryValues(run, HKEY_LOCAL_MACHINE, values[first].key, names, end - first);
        first = end;
    }
    if (!RecordsToDisk(run))
        return;
    win::RegKey key;
    for (int i = 0; i < n; ++i) {
        const ProductValue& v = values[i];
        LONG rc = ERROR_SUCCESS;
        if (i == 0 || v.key != values[i - 1].key)
            rc = INSTALL_FAULT("registry key") ? static_cast<LONG>(GetLastError())
                                                : key.Create(HKEY_LOCAL_MACHINE, v.key, KEY_SET_VALUE);
        if (rc == ERROR_SUCCESS && INSTALL_FAULT("registry value"))
            rc = static_cast<LONG>(GetLastError());
        else if (rc == ERROR_SUCCESS)
            rc = v.number ? key.SetDword(v.name, v.value) : key.SetString(v.name, v.text);
        if (rc != ERROR_SUCCESS) {
            run.NoteFailure(CString(kMachineRootName) + "\\" + v.key + "\\" + (v.name ? v.name : ""), rc);
            return;
        }
    }
}

// The install log gets a record; one that cannot be written notes the
// run's failure (without its records, a later uninstall would leave the
// shortcuts and group behind).
void AppendRecord(CInstallContext& run, const char* pszLog, const char* pszText)
{
    if (INSTALL_FAULT("install log") || !AppendLogLine(pszLog, pszText))
        run.NoteFailure(pszLog, GetLastError());
}

// The run's steps, up to the first failure (or the user's cancel: both
// stop the run at its next step, run.NoteCancelThenCheckFailed()); the
// files put in place go on the list, and the payload's files through the
// pool's workers (null: none). settings: the run's own copy, which the
// steps change as they decide (the install type that falls back, the
// group made); the outcome gets what they decided.
void InstallSteps(CInstallContext& run, InstallSettings& settings, InstallOutcome& outcome, CPlacedList& placed,
                  CCopyPool* pPool)
{
    const CString& install = settings.installFolder;
    const CString& source = settings.sourceFolder;
    CString log = JoinPath(install, kInstallLogName);
    CString manifest = JoinPath(source, kInstallLogName);

    Diag("installing into %s from %s (%s installation, group \"%s\", %s)", install.GetString(), source.GetString(),
         settings.freshInstall ? "a fresh" : "over an earlier", settings.groupName.GetString(),
         settings.allUsers ? "all users" : "the current user");
    if (!settings.freshInstall) {
        Diag("keeping the earlier installation's shortcuts and the files of \"File Del: \" records aside");
        SetAsidePreviousInstallation(run, install, manifest);
    }
    CString earlier = EarlierCopyElsewhere(install);
    if (!earlier.IsEmpty()) {
        Diag("setting the earlier installation in %s aside: one product, one installation", earlier.GetString());
        SetAsideEarlierCopy(run, install, earlier, placed);
    }
    if (run.NoteCancelThenCheckFailed())
        return;

    ReconcileRestartOperations(run, settings, manifest);
    if (run.NoteCancelThenCheckFailed())
        return;

    // The folder is there before the first record: a manifest may begin
    // with "Make Dir: " records, which create one level each. The folders
    // made above it go on the list: the uninstall removes them when they
    // are empty, and a failed run with its undo.
    CString madeAbove;
    if (!CreateFolderWithParents(run, install, &madeAbove))
        return;
    ForEachListLine(madeAbove, [&](const CString& folder) {
        Diag("made %s above the install folder", folder.GetString());
        placed.AddFolderAbove(folder);
    });
    run.BeginProgress(manifest, source);
    Diag("putting the manifest's files in place");
    ProcessManifest(run, manifest, {source, install}, pPool);
    if (run.NoteCancelThenCheckFailed())
        return;
    // The manifest becomes the install log, replacing the old one. From
    // the install folder itself it is the log already, and gets the
    // records appended: the undo cuts them off again.
    const bool logIsManifest = IsSameFileOrFolder(manifest, log);
    if (logIsManifest) {
        RecordAppendedFile(run, log);
        if (!RecordsToDisk(run))
            return;
    }
    InstallFileSet(run, kInstallLogName, install, source, pPool);
    if (run.NoteCancelThenCheckFailed())
        return;
    run.CompleteProgress();
    // The run's install log grows by its records from here on: its
    // identity, not the size and time it was placed with, tells the undo
    // that the file under the name is the run's.
    if (!logIsManifest) {
        RecordMadeFile(run, log);
        if (!RecordsToDisk(run))
            return;
    }
    // The copy took over the manifest's attributes; from read-only media
    // that is read-only, and the records appended from here on would be
    // lost, and with them the group and shortcuts of a later removal.
    DWORD logAttributes = GetFileAttributesA(log);
    if (logAttributes != INVALID_FILE_ATTRIBUTES && (logAttributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(log, logAttributes & ~FILE_ATTRIBUTE_READONLY);
    AppendRecord(run, log, "");
    if (run.NoteCancelThenCheckFailed())
        return;

    Diag("the install log, the program group and the shortcuts");
    CString programs = GetProgramsFolder(settings, outcome);
    // The caller keeps the group that was made in the setup state: the
    // registry and the end of the run name it.
    settings.groupName = GroupToMake(settings.groupName);
    outcome.groupMade = true;
    outcome.groupName = settings.groupName;
    CString group = JoinPath(programs, settings.groupName);
    CString failedFolder;
    DWORD folderError = ERROR_SUCCESS;
    if (!CreateFoldersBelow(run, programs, settings.groupName, failedFolder, folderError) && !run.Failed())
        DiagFailure("making the program group's folder (its shortcuts are left out)", failedFolder, folderError);
    AppendRecord(run, log, CString(kRecMadeDir) + group);
    if (run.NoteCancelThenCheckFailed())
        return;
    const PlannedLink links[] = {
        ProductLink(settings, group, kProductName, kProductExe, kProductWorkDir),
        ProductLink(settings, group, settings.helpShortcut, kHelpFile, nullptr),
        ProductLink(settings, group, settings.readmeShortcut, kReadmeFile, nullptr),
        ProductLink(settings, group, settings.uninstallShortcut, kUninstallExe, nullptr),
    };
    // A group folder that could not be made leaves its shortcuts out; the
    // run goes on.
    if (FolderExists(group))
        CreateLinks(run, settings, links, 4);
    else
        LogLinksNotMade(links, 4, "its program group folder is not there (it could not be created)");
    if (settings.desktopIcon && !run.NoteCancelThenCheckFailed())
        CreateShellFolderLink(run, settings, kCommonDesktopValue, kDesktopValue);
    if (settings.autoStart && !run.NoteCancelThenCheckFailed())
        CreateShellFolderLink(run, settings, kCommonStartupValue, kStartupValue);
    if (run.NoteCancelThenCheckFailed())
        return;

    Diag("the registry values");
    WriteProductKeys(run, settings);
    if (run.NoteCancelThenCheckFailed())
        return;

    CString package = GetPackageFolder();
    if (!package.IsEmpty()) {
        const char* const settingsFiles[] = {kSettingsIni, kSettingsReg};
        for (const char* file : settingsFiles) {
            if (!PathExists(JoinPath(package, file)))
                Diag("no %s beside the package in %s: nothing copied", file, package.GetString());
            else
                InstallFile(run, file, package, install, nullptr);
        }
    }
    if (!run.Failed())
        WritePlacedList(run, install, placed);
}

// The room on every volume the run writes to, before anything changes:
// a full drive found half-way would cost the wait and the undo. A volume
// that is short notes the run's failure (its root, ERROR_DISK_FULL).
// False then.
bool CheckRoom(CInstallContext& run, const InstallSettings& settings)
{
    SpaceShortfall shortfall;
    if (InstallSpaceSuffices(settings, &shortfall))
        return true;
    Diag("nothing has been changed");
    run.NoteFailure(shortfall.root, ERROR_DISK_FULL);
    return false;
}

// The outcome of a run that ends here, with what failed (kNone: it
// installed), from what the run's context kept: the failure, the undo and
// the restart.
InstallOutcome& Ended(InstallOutcome& outcome, const CInstallContext& run, InstallFailure failure)
{
    outcome.failure = failure;
    outcome.failedItem = failure == InstallFailure::kNone ? "" : run.FailedItem();
    outcome.failedError = failure == InstallFailure::kNone ? 0 : run.FailedError();
    outcome.undone = failure == InstallFailure::kNone || run.Undone();
    if (!outcome.undone) {
        outcome.undoItem = run.UndoOutcome().FailedItem();
        outcome.undoError = run.UndoOutcome().FailedError();
        outcome.undoMissing = run.UndoOutcome().MissingFolder();
    }
    outcome.restartNeeded = failure == InstallFailure::kNone && run.RestartNeeded();
    switch (failure) {
    case InstallFailure::kNone:
        outcome.code = kSucceededCode;
        break;
    case InstallFailure::kNoRoom:
        outcome.code = kDiskFullCode;
        break;
    case InstallFailure::kCancelled:
        // Cancelled means that every change was undone; a cancel whose
        // undo left something is a failed installation, and says what
        // remains.
        outcome.code = outcome.undone ? kInstallCancelledCode : kInstallFailedCode;
        break;
    default:
        outcome.code = kInstallFailedCode;
        break;
    }
    return outcome;
}

}  // namespace

bool CountInstallSpace(CSpaceCount& space, const InstallSettings& settings)
{
    bool allUsers = settings.allUsers;
    const CString manifest = JoinPath(settings.sourceFolder, kInstallLogName);
    const CString programs = ProgramsFolderFor(allUsers);
    const CString group = JoinPath(programs, GroupToMake(settings.groupName));
    const CString desktop = ReadShellFolder(allUsers, kCommonDesktopValue, kDesktopValue);
    const CString startup = ReadShellFolder(allUsers, kCommonStartupValue, kStartupValue);
    const CString package = GetPackageFolder();
    const CString journals = JournalFolder();
    SpaceRequest request;
    request.manifest = manifest;
    request.sourceFolder = settings.sourceFolder;
    request.installFolder = settings.installFolder;
    request.journalFolder = journals;
    request.settingsFolder = package;
    request.groupFolder = group;
    request.desktopFolder = settings.desktopIcon ? static_cast<const char*>(desktop) : nullptr;
    request.startupFolder = settings.autoStart ? static_cast<const char*>(startup) : nullptr;
    request.is64BitWindows = Is64BitWindows();
    return space.Count(request);
}

bool InstallSpaceSuffices(const InstallSettings& settings, SpaceShortfall* pShort)
{
    CSpaceCount space;
    if (!CountInstallSpace(space, settings)) {
        Diag("the space the installation needs could not be counted (out of memory): not checked");
        return true;
    }
    for (int i = 0; i < space.VolumeCount(); ++i) {
        const VolumeSpace& v = space.Volume(i);
        if (v.freeKnown)
            Diag("space on %s: the installation needs %I64u bytes, %I64u are free", v.root.GetString(), v.needed,
                 v.free);
        else
            Diag("space on %s: the installation needs %I64u bytes; the free space cannot be read", v.root.GetString(),
                 v.needed);
    }
    const int shortVolume = space.ShortVolume();
    if (shortVolume < 0)
        return true;
    const VolumeSpace& v = space.Volume(shortVolume);
    pShort->root = v.root;
    pShort->needed = v.needed;
    pShort->free = v.free;
    Diag("FAILED: not enough space on the drive %s: the installation needs %I64u bytes, %I64u bytes is free",
         v.root.GetString(), v.needed, v.free);
    return false;
}

InstallOutcome RunInstallation(const InstallSettings& chosen, CInstallContext& run)
{
    InstallOutcome outcome;
    // The run's own copy: the steps change it as they decide.
    InstallSettings settings = chosen;
    // A folder that the uninstall could not remove safely, or one that is
    // not a full path (what the registry and the shortcuts keep must name
    // the same folder from anywhere), is refused before anything changes.
    const FolderRefusal refusal = InstallFolderRefusal(settings.installFolder);
    if (!IsFullPath(settings.installFolder) || refusal != FolderRefusal::kNone) {
        run.NoteFailure(settings.installFolder, ERROR_BAD_PATHNAME);
        CString what;
        what.Format("refusing the install folder (%s)", refusal == FolderRefusal::kNone ? "it is no full path"
                                                                                         : FolderRefusalReason(refusal));
        DiagFailure(what, settings.installFolder, ERROR_BAD_PATHNAME);
        return Ended(outcome, run, InstallFailure::kFolderRefused);
    }
    // A file by the folder's name: nothing could go into it.
    const DWORD folderAttributes = GetFileAttributesA(settings.installFolder);
    if (folderAttributes != INVALID_FILE_ATTRIBUTES && !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        run.NoteFailure(settings.installFolder, ERROR_DIRECTORY);
        DiagFailure("refusing the install folder (a file bears its name)", settings.installFolder, ERROR_DIRECTORY);
        return Ended(outcome, run, InstallFailure::kFolderRefused);
    }
    // Windows' calls fail on longer paths than 259 characters: a folder in
    // which a placed file would lie deeper is refused as well, before
    // anything changes (Wine would place it, and no uninstall could remove
    // it).
    const CString manifest = JoinPath(settings.sourceFolder, kInstallLogName);
    const CString deepest = JoinPath(settings.installFolder, LongestPlacedName(manifest, settings.sourceFolder));
    if (deepest.GetLength() >= MAX_PATH) {
        run.NoteFailure(deepest, ERROR_FILENAME_EXCED_RANGE);
        DiagFailure("refusing the install folder (a file placed in it would lie too deep)", deepest,
                    ERROR_FILENAME_EXCED_RANGE);
        return Ended(outcome, run, InstallFailure::kFolderRefused);
    }
    if (!CheckRoom(run, settings))
        return Ended(outcome, run, InstallFailure::kNoRoom);
    if (!BeginInstallTransaction(run)) {
        DiagFailure("starting the installation's journal", run.FailedItem(), run.FailedError());
        return Ended(outcome, run, InstallFailure::kStep);
    }
    bool committed = false;
    {
        // The run's copy workers, shared by its file sets and its commit;
        // they end here.
        int workers = ConfiguredCopyWorkers();
        CCopyPool pool(workers, &run);
        CPlacedList placed;
        run.SetPlacedList(&placed, settings.installFolder);
        InstallSteps(run, settings, outcome, placed, workers > 0 ? &pool : nullptr);
        run.SetPlacedList(nullptr, nullptr);
        // Installed only once the commit record is on disk; without it the
        // run is undone like any failed one.
        committed = !run.Failed() && CommitInstallTransaction(run, workers > 0 ? &pool : nullptr);
    }
    if (committed) {
        Diag("installed: %I64u bytes put in place", run.PlacedBytes());
        if (run.RestartNeeded())
            Diag("files in use are replaced at the next restart of the computer, which completes the installation");
        return Ended(outcome, run, InstallFailure::kNone);
    }
    bool cancelled = run.FailedError() == ERROR_CANCELLED;
    if (cancelled)
        Diag("cancelled by the user: undoing every change");
    else
        DiagFailure("installing", run.FailedItem(), run.FailedError());
    run.NoteUndone(UndoInstallTransaction(run));
    if (run.Undone())
        Diag("undone: the computer is as it was before");
    else
        DiagFailure("undoing", run.UndoOutcome().FailedItem(), run.UndoOutcome().FailedError());
    return Ended(outcome, run, cancelled ? InstallFailure::kCancelled : InstallFailure::kStep);
}
