#include "install/Progress.h"

#include <windows.h>
#include "common/LogFormat.h"
#include "common/Probes.h"
#include "common/ProgressMeter.h"
#include "install/PackageArchive.h"

namespace {

ULONGLONG SizeOf(const WIN32_FIND_DATAA& d)
{
    return (static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// The files (not folders) that the name or pattern finds in the source
// folder, and their bytes.
void AddPattern(CopyWork& work, const char* pszSourceFolder, const char* pszPattern)
{
    CPackageSearch find;
    if (!find.Open(pszSourceFolder, pszPattern))
        return;
    do {
        if (!find.IsDotEntry() && !(find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++work.files;
            work.bytes += SizeOf(find.Data());
        }
    } while (find.Next());
}

// One file, whose source is the part before " > " of a record that names
// its target; its bytes when the source folder has it.
void AddOneFile(CopyWork& work, const char* pszSourceFolder, const char* pszArgument)
{
    CString source, target;
    if (!SplitCopyArgument(pszArgument, source, target))
        source = pszArgument;
    CopyWork found;
    AddPattern(found, pszSourceFolder, source);
    ++work.files;
    if (found.files == 1)
        work.bytes += found.bytes;
}

}  // namespace

ULONGLONG CopyWork::Units() const
{
    return bytes + static_cast<ULONGLONG>(files) * kProgressPerItem;
}

CopyWork ManifestCopyWork(const char* pszManifestPath, const char* pszSourceFolder)
{
    CopyWork work;
    CLogReader manifest(pszManifestPath);
    if (!manifest.IsOpen())
        return work;
    const bool is64Bit = Is64BitWindows();
    while (manifest.ReadLine()) {
        const char* argument = nullptr;
        const RecordKind* kind = FindRecordKind(manifest.Line(), &argument);
        if (!kind)
            continue;
        if (kind->progress == ProgressCount::CopiedFiles && CopiesOn(*kind, is64Bit)) {
            CString source, target;
            if (SplitCopyArgument(argument, source, target))
                AddOneFile(work, pszSourceFolder, argument);
            else
                AddPattern(work, pszSourceFolder, argument);
        } else if (kind->progress == ProgressCount::One) {
            AddOneFile(work, pszSourceFolder, argument);
        }
    }
    // The manifest, copied as the install log.
    WIN32_FILE_ATTRIBUTE_DATA data;
    ++work.files;
    if (GetFileAttributesExA(pszManifestPath, GetFileExInfoStandard, &data))
        work.bytes += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return work;
}
