#include "platform/base/Format.h"

#include <gtest/gtest.h>

#include <climits>

using platform::Array;
using platform::Dictionary;
using platform::FormatArg;
using platform::formatList;
using platform::Value;

namespace {

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

}  // namespace

TEST(FormatTest, ConversionsFlagsAndQuirks) {
    const FormatCase cases[] = {
        // Plain text and the percent sign.
        {"no conversions", {}, "no conversions"},
        {"100%%", {}, "100%"},
        {"%%d", {5}, "%d"},
        // Integers.
        {"%d %i %ld %lld %qd", {1, -2, 3L, 4LL, 5}, "1 -2 3 4 5"},
        {"%5d|%-5d|%05d|%+d|% d", {42, 42, 42, 42, 42}, "   42|42   |00042|+42| 42"},
        {"%.3d|%8.3d", {7, -7}, "007|    -007"},
        {"%u %lu %zu", {7u, 8UL, size_t(9)}, "7 8 9"},
        {"%x %X %#x %o %#o", {255, 255, 255, 8, 8}, "ff FF 0xff 10 010"},
        {"%08X", {0xBEEFu}, "0000BEEF"},
        {"%d", {ULLONG_MAX}, "18446744073709551615"},
        {"%d", {LLONG_MIN}, "-9223372036854775808"},
        {"%hhd %hd %jd %td", {1, 2, 3, 4}, "1 2 3 4"},
        // "%02ud" is "%02u" and a literal d.
        {"%02ud", {7u}, "07d"},
        {"%02lu:%02lu", {3UL, 9UL}, "03:09"},
        // Arguments keep their own type: a real under %d, an int under %f.
        {"%d %f", {2.9, 3}, "2 3.000000"},
        {"%d", {true}, "1"},
        // Reals.
        {"%f %.2f %8.3f %-8.1f|", {1.5, 3.14159, 2.0, -1.25}, "1.500000 3.14 " "   2.000 -1.2    |"},
        {"%e %.1E %g %G", {12345.678, 0.00012, 0.0001, 1e20}, "1.234568e+04 1.2E-04 0.0001 1E+20"},
        {"%+.1f %05.1f", {2.25, -2.5}, "+2.2 -02.5"},
        // Characters and C strings.
        {"%c%c%c", {'a', 66, 0xE9}, "aB\xC3\xA9"},
        // %c is an unsigned char whatever the argument's type, %C a unichar.
        {"%c|%c|%C|%C", {char(0xE9), 0x141, 0x20AC, 0x1F0CF}, "\xC3\xA9|A|\xE2\x82\xAC|\xEF\x83\x8F"},
        {"[%s] [%6s] [%-6s] [%.2s]", {"abc", "abc", "abc", "abc"}, "[abc] [   abc] [abc   ] [ab]"},
        {"[%4s] [%.1s]", {"\xC3\xA9t", "\xC3\xA9t"}, "[  \xC3\xA9t] [\xC3\xA9]"},
        {"%s", {static_cast<const char*>(nullptr)}, "(null)"},
        // Objects: strings, Values, numbers.
        {"%@ %@ %@", {std::string("str"), Value("val"), 12}, "str val 12"},
        {"%@ %@", {0.75, true}, "0.75 1"},
        {"%@", {Value()}, "(null)"},
        {"%@", {nullptr}, "(null)"},
        {"%@", {Value(Array{Value(1), Value("a b")})}, "(\n    1,\n    \"a b\"\n)"},
        {"[%8@] [%-4@] [%.3@]", {"abc", "ab", "abcdef"}, "[     abc] [ab  ] [abc]"},
        // Pointers.
        {"%p", {reinterpret_cast<const void*>(0x1234)}, "0x1234"},
        {"%p", {static_cast<const void*>(nullptr)}, "0x0"},
        // Widths and precisions from arguments; negative width aligns left.
        {"[%*d]", {LLONG_MIN, 1}, std::string("[1") + std::string(99999, ' ') + "]"},
        {"[%*d] [%-*d] [%*d] [%.*f] [%.*s]", {4, 1, 3, 2, -3, 5, 1, 2.25, 2, "xyz"}, "[   1] [2  ] [5  ] [2.2] [xy]"},
        // Positions.
        {"%2$@ %1$@", {"world", "hello"}, "hello world"},
        {"%1$d %1$x", {255}, "255 ff"},
        // Missing arguments format as nothing; extra ones are ignored.
        {"a%db%@c%5sd", {}, "abcd"},
        {"%d and %d", {1}, "1 and "},
        {"%d", {1, 2, 3}, "1"},
        // A cut-off or unknown conversion stays as written.
        {"50%", {}, "50%"},
        {"%5", {1}, "%5"},
        {"%k|%d", {3}, "%k|3"},
        // Text that looks like conversions inside arguments is not formatted.
        {"%@", {"%d %s"}, "%d %s"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatList(c.format, c.args), c.expected) << "format: " << c.format;
}

TEST(FormatTest, VariadicFrontEndTakesMixedTypes) {
    std::string name = "-[VNHGameState applyGameMove:]";
    unsigned seed = 0xCAFEu;
    EXPECT_EQ(platform::format("%s error:%@ seed %x online? %@", name.c_str(), Value("bad"), seed, "NO"),
              "-[VNHGameState applyGameMove:] error:bad seed cafe online? NO");
    int dummy = 0;
    EXPECT_EQ(platform::format("%p", &dummy).substr(0, 2), "0x");
}

TEST(FormatTest, HugeWidthsAreCapped) {
    std::string out = formatList("%999999999d", {1});
    EXPECT_LT(out.size(), 1000000u);
    EXPECT_EQ(out.back(), '1');
}

TEST(FormatWidths, ArgumentsKeepTheWidthOfTheirType) {
    EXPECT_EQ(platform::format("%x", -1), "ffffffff");
    EXPECT_EQ(platform::format("%u", -1), "4294967295");
    EXPECT_EQ(platform::format("%x", (long)-1), "ffffffffffffffff");
    EXPECT_EQ(platform::format("%hhx", (signed char)-1), "ff");
    EXPECT_EQ(platform::format("%@", 0.1f), "0.1");
    EXPECT_EQ(platform::format("%d", -1), "-1");
}
