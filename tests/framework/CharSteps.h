// The framework's character steps against user32's CharNextA and
// CharPrevA, in the code page of the prefix the test runs in: every pair
// of bytes, alone, before a third character and before the terminator.
#pragma once
#include <gtest/gtest.h>
#include "framework/String.h"

inline void ExpectCharStepsOfUser32()
{
    int nDifferences = 0;
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char text[] = {static_cast<char>(first), static_cast<char>(second), 'x', 0};
            const int length = second ? 3 : 1;
            for (int at = 0; at <= length; ++at) {
                const char* p = text + at;
                if (AfxCharNext(p) != CharNextA(p) || AfxCharPrev(text, p) != CharPrevA(text, p)) {
                    if (++nDifferences <= 5)
                        ADD_FAILURE() << "bytes " << std::hex << first << " " << second << std::dec << " at " << at
                                      << ": next " << AfxCharNext(p) - text << " against " << CharNextA(p) - text
                                      << ", before " << AfxCharPrev(text, p) - text << " against "
                                      << CharPrevA(text, p) - text;
                }
            }
            // A start past the position stays where it is.
            if (AfxCharPrev(text + 1, text) != CharPrevA(text + 1, text) && ++nDifferences <= 5)
                ADD_FAILURE() << "bytes " << std::hex << first << " " << second << ": start past the position";
        }
    }
    EXPECT_EQ(0, nDifferences);
}
