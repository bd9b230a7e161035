// Text from outside as UTF-8: well-formed text passes unchanged, every
// ill-formed sequence becomes one U+FFFD per maximal subpart, and UTF-16 code
// units count characters outside the basic plane twice.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/Utf8.h"

namespace {

// The three bytes are the UTF-8 form of U+FFFD, held as a std::string so the table can join it to
// literals with +.
const std::string kFFFD = "\xEF\xBF\xBD";

// E2 82 is a good start of a three-byte character, so cutting it short costs one replacement. In
// E0 80 AF the 80 may not follow E0, so each byte is replaced on its own and three come out.
TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "libc.so.6", "libc.so.6"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a replacement character that is there", kFFFD, kFFFD},
        {"a stray continuation byte", "a\x80z", "a" + kFFFD + "z"},
        {"a Latin-1 byte", "caf\xE9", "caf" + kFFFD},
        {"an overlong slash", "\xC0\xAF", kFFFD + kFFFD},
        {"an overlong three-byte form", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
        {"a surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        {"a lead byte that never starts anything", "\xF5x", kFFFD + "x"},
        {"cut short, one for the whole subpart", "a\xE2\x82", "a" + kFFFD},
        {"cut short before another character", "\xF0\x9F\x98z", kFFFD + "z"},
        {"a NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::validUtf8(c.in), c.out);
        // Valid means that cleaning changes nothing, so a U+FFFD already in the input still counts
        // as valid.
        EXPECT_EQ(platform::isValidUtf8(c.in), c.in == c.out);
        EXPECT_TRUE(platform::isValidUtf8(platform::validUtf8(c.in)));
    }
}

TEST(Utf8, Utf16CodeUnits) {
    // U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D and its low ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(platform::utf16FromUtf8("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
    EXPECT_EQ(platform::utf16FromUtf8("\xFF"), std::u16string(1, char16_t(0xFFFD)));
    EXPECT_EQ(platform::utf8FromUtf16(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::utf8FromUtf16(std::u16string{u'x', char16_t(0xD83D)}), "x" + kFFFD) << "a lone surrogate";
    // A low half with no high half before it is replaced alone; the y after it survives.
    EXPECT_EQ(platform::utf8FromUtf16(std::u16string{char16_t(0xDE00), u'y'}), kFFFD + "y");
}

}  // namespace
