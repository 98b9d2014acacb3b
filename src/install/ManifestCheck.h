// Whether the manifest of a package can install the product at all, asked
// before anything changes: a damaged or wrong file in its place would
// otherwise "install" an uninstall entry with no product behind it.
#pragma once
#include "framework/String.h"

// Why the manifest cannot install the product, or empty when it can: the
// file holds a NUL byte (no manifest is binary), or its copy records, with
// their names and patterns looked up in the source folder, place no product
// executable or no uninstaller in the install folder itself ("File Copy
// x64: " records count on 64-bit Windows only). The texts are those of the
// release package's checker (scripts/package/package.py), which refuses
// such a folder before it is packed.
CString ManifestProblem(const char* pszManifestPath, const char* pszSourceDir, bool is64BitWindows);

