/*
 * Assembles the clean-up copy's command line from two paths and optional settings, taking the
 * option words from OptionText and quoting any argument that needs it.
 */
#include "uninstall/CleanupCommandLine.h"

#include "common/CommandLine.h"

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
                                const char* pszLogPath, const char* pszLanguage)
{
    CString strLine = QuoteIfNeeded(pszCopyPath);
    strLine += ' ';
    strLine += OptionText(Option::CleanUp);
    strLine += ' ';
    strLine += QuoteIfNeeded(pszUninstallerPath);
    if (bSilent) {
        strLine += ' ';
        strLine += OptionText(Option::Silent);
    }
    // A null or empty log path leaves out both the option and its argument, and so does a null or
    // empty language.
    if (pszLogPath && *pszLogPath) {
        strLine += ' ';
        strLine += OptionText(Option::Log);
        strLine += ' ';
        strLine += QuoteIfNeeded(pszLogPath);
    }
    if (pszLanguage && *pszLanguage) {
        strLine += ' ';
        strLine += OptionText(Option::Language);
        strLine += ' ';
        strLine += QuoteIfNeeded(pszLanguage);
    }
    return strLine;
}

