// Putting one payload file in place, also over a read-only or hidden file
// and over a file in use (the running product, a loaded library).
#pragma once
#include <windows.h>

// Copies the file `pszName` (which may carry a relative subfolder part)
// from the source folder into the target folder, under `pszTargetName` or,
// when that is null or empty, under its own name. Either folder may end
// with a separator or not. Returns true when the file is in place.
//
// - Source and target folder the same (compared as full paths: letter case,
//   slash or backslash, a trailing separator do not count) and no new name:
//   nothing to do, true.
// - Source missing, or not readable (a folder, a file locked against
//   reading): false, nothing touched.
// - Same folder, new name: an existing target is deleted first; when it
//   cannot be deleted it stays and the result is false. A new name that
//   names the source file itself leaves it alone: true.
// - The target is opened and written as the system's file copy does it
//   (for writing, sharing reading and writing): a target that another
//   program holds open with that sharing is written in place. The new file
//   has the source file's attributes and last-write time; a copy that fails
//   half-way is deleted again.
// - A read-only or hidden target loses those attributes and is replaced.
// - A target in use (one that another program holds open, with whatever
//   sharing, or a running program) is renamed aside to "<target>.old" (or "<target>.old2"
//   when an earlier ".old" is still locked; that one is deleted at the next
//   restart), and the aside file is deleted at the next restart. A target
//   that cannot even be renamed is replaced at the next restart: the new
//   content is written to "<target>.new" and, only once it is there, the
//   target's deletion and the rename of the staging file onto it are
//   scheduled in that order; when that staging file cannot be written,
//   nothing is scheduled and the target keeps its content. When such a
//   replacement is already waiting for the restart (an earlier setup, or an
//   earlier record of this one), the staging file takes the new content and
//   nothing more is scheduled, so the restart leaves the newest file.
// The result is always that of the final copy onto the target: false while
// the target still holds the old content. Nothing is shown and nothing is
// logged.
bool InstallFile(const char* pszName, const char* pszSourceFolder, const char* pszTargetFolder,
                 const char* pszTargetName);

// Size of the copy buffer that each copying thread needs.
constexpr DWORD kCopyBufferSize = 1 << 20;

// What CopyToNewFile did.
enum class NewFileCopy {
    Created,        // the target is the new copy
    TargetExists,   // nothing done: a file or folder has that path
    Failed,         // the source could not be read, or the target not written
};

// The road of InstallFile for a target that is not there yet, and only
// that: copies the file at the full source path to the full target path,
// created new, with the same content, attributes and time as InstallFile
// gives it; a copy that fails half-way leaves no file. Touches no other
// file and schedules nothing, and uses only the caller's buffer (at least
// kCopyBufferSize bytes is best), so that copies may run on several threads
// at once.
NewFileCopy CopyToNewFile(const char* pszSource, const char* pszTarget, char* pBuffer, DWORD cbBuffer);
