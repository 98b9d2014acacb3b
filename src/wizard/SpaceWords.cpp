#include "wizard/SpaceWords.h"

#include <windows.h>

#include "common/Language.h"
#include "res/resource.h"

namespace {

// A separator of the language's number format as the system code page
// spells it: one that the code page lacks (French groups digits with a
// narrow no-break space) is a blank.
void SpelledSeparator(WCHAR (&separator)[8])
{
    BOOL lossy = FALSE;
    char spelled[16];
    if (!WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, separator, -1, spelled, sizeof spelled, nullptr, &lossy) ||
        lossy)
        lstrcpyW(separator, L" ");
}

// The text of a number with the grouping and decimal separator of the
// run's language (common/Language.h), as Explorer writes sizes; decimals:
// 0 or 1 (tenths: the number times 10).
CString FormatNumber(ULONGLONG value, int decimals)
{
    CString digits;
    if (decimals)
        digits.Format("%I64u.%u", value / 10, static_cast<unsigned>(value % 10));
    else
        digits.Format("%I64u", value);
    const LCID locale = RunLocale();
    WCHAR decimal[8] = L".", thousand[8] = L",";
    GetLocaleInfoW(locale, LOCALE_SDECIMAL, decimal, 8);
    GetLocaleInfoW(locale, LOCALE_STHOUSAND, thousand, 8);
    SpelledSeparator(decimal);
    SpelledSeparator(thousand);
    NUMBERFMTW format = {static_cast<UINT>(decimals), 0, 3, decimal, thousand, 1};
    WCHAR wideDigits[32], text[64] = L"";
    MultiByteToWideChar(CP_ACP, 0, digits, -1, wideDigits, 32);
    // (Wine gives an empty text for a zero.)
    if (!GetNumberFormatW(locale, 0, wideDigits, &format, text, 64) || !*text)
        return digits;
    char spelled[128] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, spelled, sizeof spelled, nullptr, nullptr);
    return CString(spelled);
}

// A number of bytes as FormatBytes shows it: the unit (-1: bytes) and the
// figure, in tenths when it has a decimal.
struct Shown {
    int unit;
    ULONGLONG figure;
    bool tenths;
};

// The units after bytes, each a string-table entry (IDS_SIZE_KB on).
const int kUnitCount = IDS_SIZE_EB - IDS_SIZE_KB + 1;

Shown Round(ULONGLONG cb)
{
    if (cb < 1024)
        return {-1, cb, false};
    int unit = 0;
    ULONGLONG divisor = 1024;
    while (unit + 1 < kUnitCount && cb / divisor >= 1024) {
        divisor *= 1024;
        ++unit;
    }
    const ULONGLONG whole = cb / divisor, rest = cb % divisor;
    // Tenths below 100, without overflow: the rest is below the divisor,
    // at most 2^60.
    const ULONGLONG tenths = whole * 10 + (rest * 10 + divisor / 2) / divisor;
    if (tenths < 1000)
        return {unit, tenths, true};
    const ULONGLONG figure = whole + (rest >= divisor / 2 ? 1 : 0);
    // Rounded up to 1,024 of a unit: one of the next.
    if (figure >= 1024 && unit + 1 < kUnitCount)
        return {unit + 1, 10, true};
    return {unit, figure, false};
}

// The figure in its unit, as the run's language writes it.
CString InUnit(UINT nUnitId, const CString& figure)
{
    CString format, text;
    format.LoadString(nUnitId);
    text.Format(format, figure.GetString());
    return text;
}

CString Text(const Shown& shown)
{
    if (shown.unit < 0)
        return InUnit(IDS_SIZE_BYTES, FormatNumber(shown.figure, 0));
    return InUnit(IDS_SIZE_KB + shown.unit, FormatNumber(shown.figure, shown.tenths ? 1 : 0));
}

}  // namespace

CString FormatBytes(ULONGLONG cb)
{
    return Text(Round(cb));
}

void FormatNeededAndFree(ULONGLONG needed, ULONGLONG free, CString& strNeeded, CString& strFree)
{
    strNeeded = FormatBytes(needed);
    strFree = FormatBytes(free);
    // Rounding keeps the order of the figures, but may make two that
    // differ read the same; a run that does not fit then says so in bytes.
    if (needed > free && strNeeded == strFree) {
        strNeeded = InUnit(IDS_SIZE_BYTES, FormatNumber(needed, 0));
        strFree = InUnit(IDS_SIZE_BYTES, FormatNumber(free, 0));
    }
}
