// Texts for the tests that run under a double-byte system code page: the
// names are written as wide literals and turned into the ANSI texts that
// the program sees on such a system.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bench {

// The text in the system's ANSI code page; throws when a character has no
// form there.
std::string Ansi(const std::wstring& text);

// The same text in the code page of the wide literal's choice (for files
// that the program reads, such as a manifest).
std::string InCodePage(const std::wstring& text, UINT codePage);

// The names in byte order, and a folder's entries in byte order: the
// bench's ListDir sorts by the locale's collation, which places double-byte
// names differently from one code page to another.
std::vector<std::string> InByteOrder(std::vector<std::string> names);
std::vector<std::string> ListDirInByteOrder(const std::string& folder);

// A global check for the test programs that mean code page 932: under
// another code page their names would not be the ones they test, so every
// test fails instead of passing on the wrong bytes.
class RequireCodePage932 : public ::testing::Environment {
public:
    void SetUp() override;
};

}  // namespace bench
