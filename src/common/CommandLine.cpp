/*
 * Matches command-line words against the option table in CommandLine.h. A compile-time check makes
 * sure the table has one row per enumerator, in order, so a lookup can index it by the option's
 * value.
 */
#include "common/CommandLine.h"

#include <stdlib.h>
#include <string.h>

#include "framework/String.h"

namespace {

// Each option's row stands at the option's place, so that OptionText and
// IsOption can index the table.
constexpr bool RowsInOrder()
{
    int index = 0;
    for (const OptionRow& row : kOptionTable)
        if (static_cast<int>(row.option) != index++)
            return false;
    // The last enumerator is Language, so a table that is one row short or has an extra row fails
    // the assertion below.
    return index == static_cast<int>(Option::Language) + 1;
}
static_assert(RowsInOrder(), "one row per option, in the order of the enumeration");

}  // namespace

const char* OptionText(Option option)
{
    return kOptionTable[static_cast<int>(option)].text;
}

bool IsOption(const char* pszWord, Option option)
{
    const OptionRow& row = kOptionTable[static_cast<int>(option)];
    return row.bAnyCase ? EqualsNoCase(pszWord, row.text) : strcmp(pszWord, row.text) == 0;
}

bool IsOptionWord(const char* pszWord)
{
    for (const OptionRow& row : kOptionTable)
        if (EqualsNoCase(pszWord, row.text))
            return true;
    return false;
}

const char* RequestedLanguage()
{
    // The loop starts at 1 to skip the program's path, and it stops one word early so that each
    // "-lang" has a value after it: "setup.exe -lang" gives null.
    for (int i = 1; i + 1 < __argc; ++i)
        if (IsOption(__argv[i], Option::Language))
            return __argv[i + 1];
    return nullptr;
}
