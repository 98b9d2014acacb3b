/*
 * Turns an error code into the system's message text; trimming trailing blanks, line ends and full
 * stops can leave nothing, and then a code such as 12345 gives "error 12345".
 */
#include "common/SystemError.h"

#include "win/LocalMemory.h"

CString SystemErrorText(DWORD dwError)
{
    win::LocalMemory<char*> text;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, dwError, 0, reinterpret_cast<char*>(text.Receive()), 0, nullptr);
    CString result;
    if (n && text)
        result = text.Get();
    result.TrimRight(" \t\r\n.");
    if (result.IsEmpty())
        result.Format("error %lu", static_cast<unsigned long>(dwError));
    return result;
}
