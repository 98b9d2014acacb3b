// Names that are an interface with stored files, with the product and with
// the registry: the record prefixes of the manifest and the install log,
// the files the installation reads and writes, and the registry keys and
// values it writes or reads. Used by name everywhere, never spelled again.
#pragma once

// The pieces that several names below share, joined at compile time.
#define PTV_MAKER_NAME "Quorvane"
#define PTV_PRODUCT_NAME "Pictavo 6"
#define PTV_PRODUCT_EXE "Pictavo6.exe"
#define PTV_CURRENT_VERSION_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"

// The product's name as it appears in the registry and the shell: the
// settings key, the uninstall entry, the default product folder's last
// component and the default Start-menu group.
constexpr char kProductName[] = PTV_PRODUCT_NAME;

// Record prefixes. Each ends with exactly one blank, which belongs to the
// prefix; they are matched case-sensitively at the start of a line, and no
// prefix is the beginning of another. What each kind of record does is in
// one table, kRecordKinds (common/LogFormat.h).
constexpr char kRecFileCopy[]      = "File Copy: ";
constexpr char kRecFileCopyX64[]   = "File Copy x64: ";
constexpr char kRecFileCopyInd[]   = "File Copy ind: ";
constexpr char kRecFileOverwrite[] = "File Overwrite: ";
constexpr char kRecFileDel[]       = "File Del: ";
constexpr char kRecMakeDir[]       = "Make Dir: ";
constexpr char kRecMadeDir[]       = "Made Dir: ";
constexpr char kRecShellLink[]     = "Shell Link: ";

// The manifest beside the setup program and the install log in the product
// folder share this name; the legacy install log is read, never written.
constexpr char kInstallLogName[] = "PtvUnInst.log";
constexpr char kLegacyLogName[]  = "install.log";
// Beside the install log: the files that the installation placed, one name
// a line relative to the product folder, then the folders that it made
// above the product folder, as full paths (common/PlacedList.h). A copy
// record's name or pattern removes only what is on it; an install log
// without it (made by an earlier version) keeps the older rule.
constexpr char kPlacedListName[] = "PtvUnInst.lst";

// Files of the product that the shortcuts point to (in the product folder).
constexpr char kProductExe[]   = PTV_PRODUCT_EXE;
constexpr char kHelpFile[]     = "Pictavo6Man.chm";
constexpr char kReadmeFile[]   = "readme.txt";
constexpr char kUninstallExe[] = "PtvUnInst.exe";
// The setup program's name: a run whose own path holds it (in lower case)
// installs, and a folder whose path holds it is refused as the install
// folder, whose uninstaller would then install.
constexpr char kSetupExe[] = "setup.exe";
constexpr char kLinkExtension[] = ".lnk";
// The names that putting a file in place creates beside its target, each
// the first free one of "<target><suffix>", "<target><suffix>2", ...: the
// earlier file kept aside until the commit ("<target>.old"), and the new
// content of a target in use, staged for the restart ("<target>.new").
constexpr char kAsideSuffix[] = ".old";
constexpr char kStagingSuffix[] = ".new";
// An undo's file that only the restart can delete is first renamed aside to
// "<file>.del1" (or the next free number), so that its name is free again.
constexpr char kDeletedAsideSuffix[] = ".del";
// A library of a "File Copy ind: " record is hidden from the library search
// under "<name>.toinst" while the setup asks the system for one of its name.
constexpr char kHiddenSourceSuffix[] = ".toinst";
// The product's working folder, stored unexpanded in its shortcuts.
constexpr char kProductWorkDir[] = "%APPDATA%";
// The Start-menu group of an installation with default names; the same
// name, with kLinkExtension, is that of its desktop and start-up shortcuts.
constexpr char kDefaultGroupName[] = PTV_PRODUCT_NAME;
// The last component of the default product folder, in the program-files
// folder; also the subfolder that the folder page appends to a chosen
// folder that holds other files.
constexpr char kDefaultFolderName[] = PTV_PRODUCT_NAME;

// Settings files that the self-extracting package may leave beside itself;
// "sfxname" is the environment variable with the package's own path.
constexpr char kSettingsIni[] = "Pictavo6.ini";
constexpr char kSettingsReg[] = "Pictavo6.reg";
constexpr char kPackageEnvVar[] = "sfxname";
// The folder the user started the package in, which the package sets
// beside "sfxname": relative paths of the command line ("-instdir",
// "-log") are taken relative to it.
constexpr char kStartFolderEnvVar[] = "sfxdir";
// The package's own file, which the package sets when it has unpacked only
// the files of its archive's top folder: the setup reads the rest of the
// payload from the archive (install/PackageArchive.h).
constexpr char kArchiveEnvVar[] = "sfxarchive";

// Shell folders, read from HKEY_LOCAL_MACHINE (the Common values, all users)
// or HKEY_CURRENT_USER (the per-user values).
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kCommonProgramsValue[] = "Common Programs";
constexpr char kCommonDesktopValue[]  = "Common Desktop";
constexpr char kCommonStartupValue[]  = "Common Startup";
constexpr char kProgramsValue[] = "Programs";
constexpr char kDesktopValue[]  = "Desktop";
constexpr char kStartupValue[]  = "Startup";
// The machine's application data folder (all users), which holds the
// folder of the installation journals.
constexpr char kCommonAppDataValue[] = "Common AppData";
constexpr char kJournalFolderName[] = PTV_PRODUCT_NAME " Setup";
// The access list of the setup's own folders (the journals' folder, the
// clean-up copy's folder): only administrators and the system may write in
// them, and they inherit nothing of the looser rights of the folder above.
constexpr char kSetupFolderSecurity[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// Keys under HKEY_LOCAL_MACHINE that the installation writes (the maker and
// settings keys also under each user's hive), and their parents.
constexpr char kMakerKey[]        = "SOFTWARE\\" PTV_MAKER_NAME;
constexpr char kVendorKey[]       = "SOFTWARE\\" PTV_MAKER_NAME "\\" PTV_PRODUCT_NAME;
constexpr char kAppPathsParent[]  = PTV_CURRENT_VERSION_KEY "\\App Paths";
constexpr char kAppPathKey[]      = PTV_CURRENT_VERSION_KEY "\\App Paths\\" PTV_PRODUCT_EXE;
constexpr char kUninstallParent[] = PTV_CURRENT_VERSION_KEY "\\Uninstall";
constexpr char kUninstallKey[]    = PTV_CURRENT_VERSION_KEY "\\Uninstall\\" PTV_PRODUCT_NAME;
// The system's key with the program-files folder, and its values (the
// folder of this Windows' own programs, of 32-bit ones and of 64-bit ones).
constexpr char kCurrentVersionKey[]    = PTV_CURRENT_VERSION_KEY;
// The machine's root as the messages and the log name a key under it.
constexpr char kMachineRootName[] = "HKEY_LOCAL_MACHINE";
constexpr char kProgramFilesDirValue[] = "ProgramFilesDir";
constexpr char kProgramFilesX86Value[] = "ProgramFilesDir (x86)";
constexpr char kProgramW6432Value[]    = "ProgramW6432Dir";
// The system's list of user profiles: the folder of the profiles, the
// default and the public profile as values, one subkey per user with its
// folder.
constexpr char kProfileListKey[]         = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char kProfilesDirectoryValue[] = "ProfilesDirectory";
constexpr char kDefaultProfileValue[]    = "Default";
constexpr char kPublicProfileValue[]     = "Public";
constexpr char kProfileImageValue[]      = "ProfileImagePath";
// The operations that the system carries out at the next restart: the
// Session Manager's value (Windows NT) and WININIT.INI's section (the
// Windows folder's file, for Windows 9x).
constexpr char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
#define PTV_PENDING_RENAMES_VALUE "PendingFileRenameOperations"
constexpr char kPendingRenamesValue[] = PTV_PENDING_RENAMES_VALUE;
// The system's own form of a path begins with "\??\": the restart list's
// value holds its paths so, and a rename through a file's handle names its
// target so (both wide: L"" PTV_NT_PATH_PREFIX).
#define PTV_NT_PATH_PREFIX "\\??\\"
constexpr char kWininitFile[]    = "WININIT.INI";
constexpr char kWininitSection[] = "rename";
// File associations: the product's document type under
// HKEY_CLASSES_ROOT, and the per-user choice of application for each file
// name extension ("Application"), with the choice that the product put
// aside when it took the extension ("PictavoOld").
constexpr char kDocumentType[]     = "PV6.Document";
constexpr char kFileExtsKey[]      = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
constexpr char kApplicationValue[] = "Application";
constexpr char kPreviousAppValue[] = "PictavoOld";
// Values of the vendor key; "AllUsers" holds "B" for all users, else "A".
constexpr char kAllUsersValue[] = "AllUsers";
constexpr char kPathValue[]     = "Path";
constexpr char kAllUsersYes[]   = "B";
constexpr char kAllUsersNo[]    = "A";
// The language the installation spoke (its tag, "ja-JP"), which the
// uninstall speaks where the system can still show it; earlier
// installations lack it.
constexpr char kLanguageValue[] = "Language";
// Values of the uninstall entry.
constexpr char kContactValue[]         = "Contact";
constexpr char kDisplayNameValue[]     = "DisplayName";
constexpr char kDisplayVersionValue[]  = "DisplayVersion";
constexpr char kPublisherValue[]       = "Publisher";
constexpr char kUninstallStringValue[] = "UninstallString";
constexpr char kUrlInfoAboutValue[]    = "URLInfoAbout";
// Values of the uninstall entry that Windows' list of installed programs
// and deployment tools read besides the ones above: the icon (the product
// with its first icon), the folder, the date (YYYYMMDD), the size in KB,
// the command that removes the product without a question, no Modify and
// no Repair button, the version's first two parts.
constexpr char kDisplayIconValue[]          = "DisplayIcon";
constexpr char kInstallLocationValue[]      = "InstallLocation";
constexpr char kInstallDateValue[]          = "InstallDate";
constexpr char kEstimatedSizeValue[]        = "EstimatedSize";
constexpr char kQuietUninstallStringValue[] = "QuietUninstallString";
constexpr char kNoModifyValue[]             = "NoModify";
constexpr char kNoRepairValue[]             = "NoRepair";
constexpr char kVersionMajorValue[]         = "VersionMajor";
constexpr char kVersionMinorValue[]         = "VersionMinor";
constexpr char kContactText[]   = "Support";
constexpr char kPublisherText[] = "Quorvane Technology LLC";
