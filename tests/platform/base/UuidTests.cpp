/*
 * Checks that generated UUID strings have the right shape and do not repeat, that text and bytes
 * convert into each other, and that malformed input yields an empty result. Parsing takes either
 * letter case, while formatting writes lower case, so a generated string survives the trip through
 * bytes unchanged. The last test also ties generation to the seeded random functions, whose
 * sequence it must not disturb.
 */
#include "platform/base/Uuid.h"
#include "platform/base/Random.h"

#include <gtest/gtest.h>

#include <set>

using platform::Bytes;

TEST(UuidTest, NewUuidsAreLowerCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string u = platform::newUuidString();
        ASSERT_EQ(u.size(), 36u);
        for (char c : u) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << u;
        // Eight digits, a dash, four digits and a dash come first, so index 14 is the version
        // digit.
        EXPECT_EQ(u[14], '4') << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTest, TextAndBytesConvertBothWays) {
    const Bytes bytes{0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
    EXPECT_EQ(platform::uuidBytesFromString("123e4567-e89b-12d3-a456-426614174000"), bytes);
    EXPECT_EQ(platform::uuidBytesFromString("123E4567-E89B-12D3-A456-426614174000"), bytes);
    EXPECT_EQ(platform::uuidStringFromBytes(bytes), "123e4567-e89b-12d3-a456-426614174000");
    Bytes longer = bytes;
    longer.push_back(0x99);
    // Only the first 16 bytes are read; the 0x99 after them is ignored, whereas 15 bytes are
    // refused below.
    EXPECT_EQ(platform::uuidStringFromBytes(longer), "123e4567-e89b-12d3-a456-426614174000");
    std::string fresh = platform::newUuidString();
    EXPECT_EQ(platform::uuidStringFromBytes(*platform::uuidBytesFromString(fresh)), fresh);
}

TEST(UuidTest, NonUuidsAreRefused) {
    const char* bad[] = {"", "123e4567-e89b-12d3-a456-42661417400", "123e4567-e89b-12d3-a456-4266141740000",
                         "123e4567xe89b-12d3-a456-426614174000", "g23e4567-e89b-12d3-a456-426614174000"};
    for (const char* text : bad) EXPECT_FALSE(platform::uuidBytesFromString(text)) << text;
    // The explicit length of 37 keeps the trailing NUL in the view; a plain literal would end
    // before it and parse.
    EXPECT_FALSE(platform::uuidBytesFromString(std::string_view("123e4567-e89b-12d3-a456-426614174000\0", 37)));
    EXPECT_FALSE(platform::uuidStringFromBytes(Bytes(15, 0)));
}

TEST(UuidRandom, NewUuidsAreVersionFourAndLeaveTheCGeneratorAlone) {
    platform::srandom(1234);
    long expected[3] = {platform::random(), platform::random(), platform::random()};
    platform::srandom(1234);
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string text = platform::newUuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 50u);
    // Had newUuidString drawn from this generator, the sequence after reseeding would have moved
    // on and these three numbers would differ.
    for (long e : expected) EXPECT_EQ(platform::random(), e);
}
