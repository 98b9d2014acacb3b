/*
 * Reads and writes the line-based logs and matches their lines against kRecordKinds. Reading goes
 * through ReadLogLine, which CLogReader wraps. Writing opens, appends and closes on every call.
 * FindRecordKind gives a line's kind by trying the prefixes in table order, and the argument is
 * then split by SplitCopyArgument for copying or by RemovalName for removal.
 */
#include "common/LogFormat.h"

#include <windows.h>
#include <string.h>

bool ReadLogLine(FILE* pFile, char* pszLine)
{
    if (!pFile || !fgets(pszLine, kLogLineSize, pFile))
        return false;
    size_t n = strlen(pszLine);
    // n > 1 keeps the first character: a line of one blank stays " ", while "abc \n" becomes
    // "abc".
    while (n > 1 && static_cast<unsigned char>(pszLine[n - 1]) <= ' ')
        pszLine[--n] = 0;
    return true;
}

void CLogReader::Rewind()
{
    // A reader whose file could not be opened has nothing to rewind.
    if (m_file)
        rewind(m_file.Get());
}

bool AppendLogLine(const char* pszPath, const char* pszText)
{
    win::StdioFile file(pszPath, "at");
    if (!file) {
        // An open that failed without setting an error still reports one to the caller.
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    bool ok = fputs(pszText, file.Get()) >= 0 && fputc('\n', file.Get()) != EOF;
    // The stream's buffer reaches the file when it is closed: a full disk
    // says so there.
    ok = fclose(file.Release()) == 0 && ok;
    // A failed write or close that left no error code reports ERROR_WRITE_FAULT.
    if (!ok && GetLastError() == ERROR_SUCCESS)
        SetLastError(ERROR_WRITE_FAULT);
    return ok;
}

const char* RecordArgument(const char* pszLine, const char* pszPrefix)
{
    size_t n = strlen(pszPrefix);
    return strncmp(pszLine, pszPrefix, n) == 0 ? pszLine + n : nullptr;
}

const RecordKind* FindRecordKind(const char* pszLine, const char** ppszArgument)
{
    // The first matching prefix wins, so a prefix that begins another one must come after it in
    // the table.
    for (const RecordKind& kind : kRecordKinds) {
        if (const char* argument = RecordArgument(pszLine, kind.prefix)) {
            if (ppszArgument)
                *ppszArgument = argument;
            return &kind;
        }
    }
    return nullptr;
}

const char* RecordPrefix(InstallAction action)
{
    for (const RecordKind& kind : kRecordKinds)
        if (kind.install == action)
            return kind.prefix;
    return nullptr;
}

bool SplitCopyArgument(const char* pszArgument, CString& strSource, CString& strTarget)
{
    const char* gt = strchr(pszArgument, '>');
    if (!gt)
        return false;
    // "a.dll > sub\b.dll" gives the source "a.dll" and the target "sub\b.dll".
    strSource = CString(pszArgument, static_cast<int>(gt - pszArgument));
    strSource.TrimRight();
    strTarget = gt + 1;
    strTarget.TrimLeft();
    return true;
}

CString RemovalName(const char* pszLine, const char* pszPrefix)
{
    CString line(pszLine);
    // Everything from the first " | " on is dropped before the prefix is removed, so a ">" after
    // the cut is never seen.
    int cut = line.Find(" | ");
    if (cut >= 0)
        line.Truncate(cut);
    int prefixLength = static_cast<int>(strlen(pszPrefix));
    // A cut inside the prefix's own blank leaves no argument at all.
    if (line.GetLength() <= prefixLength)
        return CString();
    CString name = line.Mid(prefixLength);
    int gt = name.Find('>');
    if (gt >= 0) {
        name = name.Mid(gt + 1);
        name.TrimLeft();
    }
    return name;
}
