/*
 * Converts wide literals to the bytes a code page gives them, throwing when a character has no
 * form there; sorts names by raw bytes; and checks at startup that both system code pages are 932.
 */
#include "bench/CodePage.h"

#include <algorithm>

#include "bench/Files.h"
#include "bench/Wait.h"

namespace bench {

std::string InCodePage(const std::wstring& text, UINT codePage)
{
    if (text.empty())
        return std::string();
    BOOL lossy = FALSE;
    // Conversion to UTF-8 needs a null lossy-flag pointer, or the call fails.
    BOOL* pLossy = codePage == CP_UTF8 ? nullptr : &lossy;
    // This first call, with no buffer, only returns the byte count.
    int n = WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, pLossy);
    if (n <= 0 || lossy)
        throw Error("a text has no form in code page " + std::to_string(codePage));
    std::string out(n, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

std::string Ansi(const std::wstring& text) { return InCodePage(text, GetACP()); }

std::vector<std::string> InByteOrder(std::vector<std::string> names)
{
    // Strings compare as unsigned bytes, so a name with a 0x81 lead byte sorts after any ASCII
    // name.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListDirInByteOrder(const std::string& folder) { return InByteOrder(ListDir(folder)); }

void RequireCodePage932::SetUp()
{
    ASSERT_EQ(932u, GetACP()) << "this test program runs in the prefix of code page 932 (LC_ALL=ja_JP.UTF-8)";
    ASSERT_EQ(932u, GetOEMCP());
}

}  // namespace bench
