#include "install/ManifestCheck.h"

#include <windows.h>
#include <string.h>

#include "common/InstallNames.h"
#include "common/LogFormat.h"
#include "common/Paths.h"
#include "install/PackageArchive.h"
#include "win/Handle.h"

namespace {

// The first NUL byte of the file, or -1 (also when it cannot be read: the
// installation says so of its own).
LONGLONG FirstNulByte(const char* pszPath)
{
    win::ScopedFile file(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return -1;
    char buffer[8192];
    LONGLONG offset = 0;
    DWORD n = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
        if (const void* nul = memchr(buffer, 0, n))
            return offset + (static_cast<const char*>(nul) - buffer);
        offset += n;
    }
    return -1;
}

bool SameName(const char* a, const char* b)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Whether a copy record's argument puts a file named pszName into the
// install folder itself: "source > name" with a source file that is there,
// or a name or pattern without a folder part that finds a file of that name
// in the source folder.
bool PlacesInRoot(const char* pszArgument, const char* pszSourceDir, const char* pszName)
{
    CString source, target;
    if (SplitCopyArgument(pszArgument, source, target)) {
        if (!SameName(target, pszName))
            return false;
        const DWORD attributes = GetFileAttributesA(JoinPath(pszSourceDir, source));
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        const CPackageArchive* archive = PackageArchiveOf(pszSourceDir);
        return archive && archive->Find(source);
    }
    if (FindLastSeparator(pszArgument) >= 0)
        return false;
    CPackageSearch find;
    if (!find.Open(pszSourceDir, pszArgument))
        return false;
    do {
        if (!(find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && SameName(find.Data().cFileName, pszName))
            return true;
    } while (find.Next());
    return false;
}

}  // namespace

CString ManifestProblem(const char* pszManifestPath, const char* pszSourceDir, bool is64BitWindows)
{
    CString problem;
    const LONGLONG nul = FirstNulByte(pszManifestPath);
    if (nul >= 0) {
        problem.Format("a NUL byte at offset %I64d: not a manifest (a damaged or binary file)", nul);
        return problem;
    }
    bool product = false, uninstaller = false;
    CLogReader manifest(pszManifestPath);
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (!kind || !(CopiesOn(*kind, is64BitWindows) || kind->install == InstallAction::CopyUnlessSystemHas))
            continue;
        product = product || PlacesInRoot(argument, pszSourceDir, kProductExe);
        uninstaller = uninstaller || PlacesInRoot(argument, pszSourceDir, kUninstallExe);
    }
    const char* missing = !product ? kProductExe : !uninstaller ? kUninstallExe : nullptr;
    if (missing)
        problem.Format("no copy record places %s in the install folder: the setup refuses the package as damaged",
                       missing);
    return problem;
}
