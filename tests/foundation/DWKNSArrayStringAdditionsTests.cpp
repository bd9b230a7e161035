/*
 * Checks, row by row, a joiner that takes one separator between items and another before the last;
 * two empty items still give the bare " and ".
 */
#include "foundation/DWKNSArrayStringAdditions.h"

#include <gtest/gtest.h>

namespace {

TEST(ArrayStringAdditionsTest, SpokenListJoin) {
    struct Case {
        std::vector<std::string> items;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"Anna"}, "Anna"},
        {{"Anna", "Ben"}, "Anna and Ben"},
        {{"Anna", "Ben", "Carl"}, "Anna, Ben and Carl"},
        {{"a", "b", "c", "d"}, "a, b, c and d"},
        {{"", ""}, " and "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(componentsJoinedByString(c.items, ", ", " and "), c.expected) << c.items.size();
}

}  // namespace
