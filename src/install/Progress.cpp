#include "install/Progress.h"

#include <windows.h>
#include "common/LogFormat.h"
#include "common/Probes.h"
#include "common/SetupState.h"
#include "install/PackageArchive.h"
#include "win/Handle.h"

namespace {

int CountPattern(const char* pszPattern)
{
    CPackageSearch find;
    if (!find.Open(g_strSourceDir, pszPattern))
        return 0;
    int count = 0;
    do {
        if (!find.IsDotEntry() && !(find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (find.Next());
    return count;
}

int CountCopyRecord(const char* pszArgument)
{
    CString source, target;
    return SplitCopyArgument(pszArgument, source, target) ? 1 : CountPattern(pszArgument);
}

}  // namespace

int CountManifestCopies(const char* pszManifestPath)
{
    bool is64Bit = Is64BitWindows();
    CLogReader manifest(pszManifestPath);
    int total = 0;
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (!kind)
            continue;
        if (kind->progress == ProgressCount::CopiedFiles && CopiesOn(*kind, is64Bit))
            total += CountCopyRecord(argument);
        else if (kind->progress == ProgressCount::One)
            ++total;
    }
    return total;
}
