// Path helpers shared by the setup and uninstall sides. Paths are ANSI
// texts; folder paths in the setup state carry no trailing backslash.
//
// Paths are texts in the system code page, which may be a double-byte one:
// under code page 932 the second byte of ソ, 表, 能, 予 and many more is
// 0x5C, the backslash. Every operation that looks for a separator goes
// through the three separator functions below, which step over whole
// characters, so that such a byte is never taken for a separator.
#pragma once
#include <windows.h>
#include "framework/String.h"

// Which characters separate the components of a path: the backslash
// alone, or the backslash and the slash.
enum PathSeparators { kBackslash, kBackslashOrSlash };

// Byte index of the first separator at or after byte index start (which
// must be a character boundary, such as 0 or the index after a separator),
// or -1 when there is none. For splitting a path at its separators.
int FindNextSeparator(const char* path, int start = 0, PathSeparators separators = kBackslashOrSlash);

// Byte index of the last separator of the path, or -1 when there is none.
int FindLastSeparator(const char* path, PathSeparators separators = kBackslashOrSlash);

// One component of a path, as the system reads it.
struct PathComponent {
    const char* text;   // where it begins
    int length;         // its bytes up to the separator
    int kept;           // its bytes without the trailing dots and blanks, which the system drops
    int dots;           // how many dots it holds
    bool hasColon;      // a drive or stream part: no plain name
};

// Reads the component that begins at p (a character boundary) up to the
// next separator, and moves p past that separator. False at the end of
// the text. A component of only dots and blanks (kept 0) names no folder
// of its own; with two dots or more the system climbs to the parent.
bool ReadPathComponent(const char*& p, PathComponent& component, PathSeparators separators = kBackslashOrSlash);

// True when the text ends with a separator (by default a backslash or a
// slash); false for an empty text or null.
bool EndsWithSeparator(const char* path, PathSeparators separators = kBackslashOrSlash);

// True when the name is longer than the extension and ends with it, in
// either case. The extension begins with a dot, a byte that no double-byte
// character holds, so the end is compared as it stands in every code page.
bool EndsWithExtension(const char* name, const char* extension);

// The folder and the name joined with one backslash, unless the folder
// already ends with a backslash or a slash (then nothing is added).
CString JoinPath(const char* folder, const char* name);

// The parent folder of a path: empty for an empty path; otherwise one
// trailing backslash is dropped and the text before the last backslash is
// returned, or an empty text when there is no backslash or it stands at the
// first position. C:\Apps\Pictavo\ gives C:\Apps; C: gives an empty text.
CString GetParentFolder(const char* path);

// True for a drive alone ("C:"), which names the drive's current folder,
// not its root.
bool IsBareDrive(const char* path);

// True for a full path: a drive letter, a colon and a separator, or a
// network path (two separators at its start). "C:x", "\\x" and "x" are
// relative to a current folder.
bool IsFullPath(const char* path);

// True when a file or folder of that path exists.
bool PathExists(const char* path);

// The first of "<path><suffix>", "<path><suffix>2", "<path><suffix>3", ...
// that no file or folder bears now.
CString FreeNameBeside(const char* path, const char* suffix);

// True when the path names an existing folder.
bool FolderExists(const char* path);

// True when the two paths name one file or folder, by its identity (the
// volume's serial number and the file index), not by the texts: a short
// name and the long one, a mapped drive and its network path, other letter
// case or separators all name the same. False when either cannot be opened.
bool IsSameFileOrFolder(const char* a, const char* b);

// The attributes of an open file or folder (INVALID_FILE_ATTRIBUTES when
// they cannot be read): what GetFileInformationByHandle gives, without
// its cost of reading the volume's serial number.
DWORD HandleAttributes(HANDLE h);

// True when the path names a reparse point (a junction or a symbolic link;
// Wine reports a Unix symbolic link as one). Removal never passes through
// one: what it points to is not the product's. A trailing separator is
// left out, so that the link itself is asked, not what it points to.
bool IsReparsePoint(const char* path);

// Writes the attributes back without the read-only and hidden bits, all
// other bits kept, so that the file can be deleted or overwritten.
void ClearReadOnlyAndHidden(const char* path, DWORD attributes);

// True when a name joined to a folder stays inside that folder: not empty,
// no drive or stream part (no ":"), no leading backslash or slash (a root
// or network path), and no ".." component (nor one that the system would
// read as "..", such as ".. " or "...").
bool IsContainedRelativeName(const char* name);

// True when the name, as one component of a path, names a device of the
// system rather than a file: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, COM and LPT with a superscript 1, 2 or 3, CONIN$ and CONOUT$, in
// any case, also followed by blanks, by an extension ("nul.txt") or by
// trailing dots and blanks ("NUL ."). Such a name opens the device in any
// folder: the full-path call turns C:\Apps\NUL into \\.\NUL. Names that
// merely begin with one ("Console", "nullify", "COM10") are ordinary.
bool IsDeviceName(const char* name, int length);

// True when a component of the path (a folder or the last name, not the
// drive) is a device name (IsDeviceName): no file or folder can be made
// under that path.
bool PathNamesDevice(const char* path);

// A wide text as ANSI text of the system code page; false when a character
// has no place in it (a Greek or Japanese folder name on a Western system):
// the program's own ANSI calls cannot name that path.
bool ToAnsi(const WCHAR* pszWide, CString& ansi);

// A path by a name that the program's ANSI calls can open: the path itself
// when the system code page spells it, else the path with each component
// that the code page cannot spell replaced by its short (8.3) name, when
// the volume keeps one and the code page spells that (the short names that
// Windows makes on the system drive, and those that Wine makes of every
// longer or non-ASCII name, are ASCII); the other components keep their
// names. False when a component has no such name: a folder below one that
// cannot be listed, or on a volume that makes no short names.
bool AnsiNameToOpen(const WCHAR* pszPath, CString& ansi);

// The folder the user started in: the release package's own current folder
// (its environment variable kStartFolderEnvVar, common/InstallNames.h), or
// this process's current folder when it was started directly. Relative
// paths of the command line ("-instdir", "-log") are taken from there. Read
// in wide characters; empty when the system code page cannot spell it.
CString UserStartFolder();
// A path of the command line as a full path: a relative one is taken
// relative to UserStartFolder (by the system's wide-character calls);
// "." and ".." components are resolved and repeated separators go. Empty
// when it cannot be made, or when the result has a character that the
// system code page cannot spell (the program's ANSI calls cannot name it).
CString FullPathFromStartFolder(const char* pszPath);
// The same in the system's wide characters, for a file that the program
// opens by its wide name (the diagnostics log): false when it cannot be
// made.
bool FullPathFromStartFolderW(const char* pszPath, WCHAR (&full)[MAX_PATH]);
