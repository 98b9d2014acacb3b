// Registry clean-up of the uninstall run: the product's own keys and the
// image file types that the product took over.
//
// Nothing here asks or shows anything: a key that cannot be opened or
// deleted (no access) stays, and the next item follows; the key removal
// names what stays. Every key is opened with full access.
#pragma once
#include <windows.h>
#include "framework/String.h"

// Deletes the product's keys (common/InstallNames.h): its settings key
// kVendorKey (with everything beneath it) and then the maker key kMakerKey
// when no subkey is left in it, under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER
// and each key directly under HKEY_USERS; the document type "PV6.Document"
// of HKEY_CLASSES_ROOT; and, under HKEY_LOCAL_MACHINE, the uninstall entry
// kUninstallKey and the application path kAppPathKey, each with a single
// key deletion (no subkeys deleted first). With bKeepUninstallEntry the
// uninstall entry stays: the uninstall left something and can be started
// again from it. Returns the keys of these that are still there afterwards
// (a maker key only when nothing else is in it), each a full name, one a
// line; empty when every one is gone.
CString RemoveProductKeys(bool bKeepUninstallEntry = false);

// Deletes the uninstall entry kUninstallKey under HKEY_LOCAL_MACHINE (a
// single key deletion); false when it is still there.
bool RemoveUninstallEntry();

// Gives the image file types (.bmp .dib .gif .jpg .jpeg .tif .tiff .png .cmp
// .tga .wpg) back to the application they had before the product took them
// over. The types live under HKEY_CURRENT_USER's Explorer\FileExts key with
// the value "Application"; when that key cannot be opened,
// HKEY_CLASSES_ROOT and the extension keys' default values are used. A type
// belongs to the product when its value contains kProductExe
// (case-sensitive); it then gets the text of its "PictavoOld" value back
// (or loses the value when "PictavoOld" is missing or empty), and
// "PictavoOld" is deleted. When at least one type was changed, the shell is
// told to reload its associations (SHCNE_ASSOCCHANGED). A type of the
// product that cannot be given back (its key denied) still names the
// product: it is named in the diagnostics log and in the result, one key a
// line (empty when none), and *pdwError (when given) says why.
CString RestoreFileAssociations(DWORD* pdwError = nullptr);
