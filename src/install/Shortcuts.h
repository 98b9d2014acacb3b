// Shortcut files (".lnk"), made through the shell's link object.
#pragma once
#include <windows.h>

// The longest texts a shortcut takes: the target (without its quotes) and
// the link path, in characters.
constexpr int kMaxLinkTarget = 511;
constexpr int kMaxLinkPath = MAX_PATH - 1;

// What the shell's link object did not take while a shortcut was written;
// the shortcut is saved all the same.
enum class ShortcutTrouble {
    kTarget,        // SetPath failed
    kDescription,   // SetDescription failed
};
// Told of each such trouble at once, on the thread that writes the
// shortcut, before its save: the caller decides whether someone sees it.
using ShortcutTroubleHandler = void (*)(ShortcutTrouble trouble, const char* pszLinkPath);

// Writes the shortcut file `pszLinkPath` that opens `pszTarget`, with the
// working folder `pszWorkDir` stored as given (unexpanded, so "%APPDATA%"
// stays that text) when it is not null, an empty description, and the
// shell's defaults for everything else. The target may be enclosed in
// double quotes; the quotes are not part of the path. When the save
// succeeds, "Shell Link: " and the link path are appended to the install
// log (pszInstallFolder\PtvUnInst.log). Returns the result of the last step
// performed: the save's, the record's (a record that cannot be written
// gives its system error), or the failure that stopped before it. A target
// longer than kMaxLinkTarget or a link path longer than kMaxLinkPath
// characters is refused (no file, no record). A link object that does not
// take the target or the description (a failed SetPath or SetDescription)
// is named in the diagnostics log and told to pfnTrouble when given, and
// the save is still attempted. COM is initialised on the first call
// (EnsureComInitialized).
HRESULT CreateShellLink(const char* pszTarget, const char* pszLinkPath, const char* pszWorkDir,
                        const char* pszInstallFolder, ShortcutTroubleHandler pfnTrouble = nullptr);

// The two halves of CreateShellLink, for a caller that writes the shortcut
// under a name of its own and renames it to its path afterwards: the file
// written, with CreateShellLink's limits and results (no record); then,
// once it bears its path, the shell told and the install log's record
// (false when the record could not be written, with the system's error).
HRESULT WriteShellLink(const char* pszTarget, const char* pszLinkPath, const char* pszWorkDir,
                       ShortcutTroubleHandler pfnTrouble = nullptr);
bool AnnounceShellLink(const char* pszLinkPath, const char* pszInstallFolder);
