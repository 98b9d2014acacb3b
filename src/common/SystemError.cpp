#include "common/SystemError.h"

CString SystemErrorText(DWORD dwError)
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, dwError, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    CString result;
    if (n && text)
        result = text;
    LocalFree(text);
    result.TrimRight(" \t\r\n.");
    if (result.IsEmpty())
        result.Format("error %lu", static_cast<unsigned long>(dwError));
    return result;
}
