#include "uninstall/CleanupCommandLine.h"

#include <string.h>

namespace {

CString QuoteIfNeeded(const char* pszPath)
{
    if (strpbrk(pszPath, " \t")) {
        CString str;
        str.Format("\"%s\"", pszPath);
        return str;
    }
    return CString(pszPath);
}

}  // namespace

CString BuildCleanupCommandLine(const char* pszCopyPath, const char* pszUninstallerPath, BOOL bSilent,
                                const char* pszLogPath)
{
    CString strLine = QuoteIfNeeded(pszCopyPath);
    strLine += ' ';
    strLine += kCleanupOption;
    strLine += ' ';
    strLine += QuoteIfNeeded(pszUninstallerPath);
    if (bSilent) {
        strLine += ' ';
        strLine += kSilentOption;
    }
    if (pszLogPath && *pszLogPath) {
        strLine += " -log ";
        strLine += QuoteIfNeeded(pszLogPath);
    }
    return strLine;
}

