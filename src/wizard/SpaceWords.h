// The sizes of the room that an installation needs (install/DiskSpace.h
// counts them) in the words of the run's language, as the destination
// page and the messages about a drive that is short show them.
#pragma once
#include <windows.h>
#include "framework/String.h"

// A number of bytes in the units that Explorer shows: "512 bytes", then
// 1,024-based KB, MB, GB and TB, with one decimal below 100 of the unit
// ("4.5 MB", "37.0 GB", "120 MB"), rounded to the nearest figure shown,
// in the words and with the number format of the run's language
// (common/Language.h: "4,5 MB" in German, "4,5 Mo" in French).
CString FormatBytes(ULONGLONG cb);
// The space needed and the space free, as FormatBytes shows them; where
// the rounded figures read the same while the run does not fit, both are
// given in bytes.
void FormatNeededAndFree(ULONGLONG needed, ULONGLONG free, CString& strNeeded, CString& strFree);
