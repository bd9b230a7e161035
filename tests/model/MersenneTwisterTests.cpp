/*
 * Checks the generator's 32-bit words and doubles against known values, both on separate objects
 * and through free functions whose state lives outside the tests. Each sequence depends on the key
 * and on the number of words already drawn, so the tests seed first and then draw in order.
 */
#include "model/MersenneTwister.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Advances the caller's generator, so a second call would continue the sequence rather than repeat
// it.
std::vector<uint32_t> outputs(MersenneTwister& generator, int count) {
    std::vector<uint32_t> values;
    for (int i = 0; i < count; ++i) values.push_back(generator.nextUInt32());
    return values;
}

TEST(MersenneTwister, MatchesTheReferenceValues) {
    struct Case {
        const char* name;
        std::vector<uint32_t> key;  // empty: never seeded
        std::vector<uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"never seeded (5489)", {}, {3499211612U}},
        {"key {1}", {1}, {577090037U, 2444712010U, 3639700191U}},
        {"key {0}", {0}, {3626764237U}},
        {"reference key", {0x123, 0x234, 0x345, 0x456}, {1067595299U, 955945823U, 477289528U, 4107218783U, 4228976476U}},
    };
    for (const auto& c : cases) {
        MersenneTwister generator;
        // An empty key skips seeding and so tests the state a new generator starts with.
        if (!c.key.empty()) generator.seedByArray(c.key.data(), int32_t(c.key.size()));
        EXPECT_EQ(outputs(generator, int(c.expected.size())), c.expected) << c.name;
    }
}

TEST(MersenneTwister, KeepsTheReferenceSequenceAcrossRegenerations) {
    // Outputs 1000 and beyond come from the second block of 624 words.
    MersenneTwister generator;
    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    generator.seedByArray(key, 4);
    // Index 999 is word 375 of the second block (999 - 624), so the state has been regenerated
    // once by then.
    const auto values = outputs(generator, 1000);
    // The last value of the first 1000 in the reference's published output.
    EXPECT_EQ(values[999], 3460025646U);
}

TEST(MersenneTwister, DoubleIsTheWordOverTwoToThe32) {
    MersenneTwister generator;
    const uint32_t key = 1;
    generator.seedByArray(&key, 1);
    EXPECT_DOUBLE_EQ(generator.nextDouble(), 577090037.0 / 4294967296.0);
}

TEST(MersenneTwister, ReseedingRestartsTheSequence) {
    const uint32_t key = 87487277;
    MersenneTwisterSeedByArray(&key, 1);
    const double first = MersenneTwisterNextDouble();
    // With the double before them, these draws pass the 624-word block, so reseeding must reset
    // the read position as well as the words.
    for (int i = 0; i < 700; ++i) MersenneTwisterNextUInt32();
    MersenneTwisterSeedByArray(&key, 1);
    EXPECT_EQ(MersenneTwisterNextDouble(), first);
}

}  // namespace
