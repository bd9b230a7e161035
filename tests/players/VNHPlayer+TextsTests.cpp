/*
 * Tests the texts and images that present a player: skill as a percentage, the spoken trend and
 * shield, and the chalice for a level. Skill and trend are set on player records and read back as
 * localized strings, while the chalice depends on the level alone. Expected strings are literal,
 * so the fixture fixes the language and resets it afterwards.
 */
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "platform/base/Bundle.h"

using playertest::PlayerTest;

namespace {

// The texts in English, whatever the machine's language.
class PlayerTexts : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({"en"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        PlayerTest::TearDown();
    }
};

TEST_F(PlayerTexts, SkillShowsAsAPercentOnlyOnceKnown) {
    // A newly inserted player has no known skill, unlike the persona below, who starts with one.
    auto bea = VNHPlayerManager::freshlyInsertedPlayer();
    bea->setPlayerID("G:5");
    // Unknown: a dash, spoken as a word.
    EXPECT_EQ(bea->currentSkillLocalizedDisplayString(), "\u2013");
    EXPECT_EQ(VNHPlayer::unknownSkillLocalizedDisplayString(), "\u2013");
    EXPECT_FALSE(bea->isSkillKnown());
    // Only the start of the sentence is compared, which leaves trend and shield out of this test.
    EXPECT_EQ(bea->localizedCurrentTrendAndSkillDescription().rfind("unknown, ", 0), 0u);

    auto persona = players()->playerForPlayerID("AI:1");
    EXPECT_EQ(persona->currentSkillLocalizedDisplayString(), "35.0%");
    persona->setCurrentSkill(0.12345);
    // One decimal is shown, so 0.12345 becomes 12.3%.
    EXPECT_EQ(persona->currentSkillLocalizedDisplayString(), "12.3%");

    platform::Bundle::main().setPreferredLocalizations({"de"});
    EXPECT_EQ(persona->currentSkillLocalizedDisplayString(), "12,3\u00A0%");  // a no-break space before the sign
    EXPECT_EQ(bea->localizedCurrentTrendAndSkillDescription().rfind("unbekannt, ", 0), 0u);
}

TEST_F(PlayerTexts, TrendAndShieldAreSpokenAfterTheSkill) {
    auto me = players()->myPlayer();
    struct Case {
        int16_t history;
        double skill;
        const char* spoken;
    };
    // A history of 3 is spoken as rising and 1 as falling, while 0 and 2 are both steady. The last
    // two rows show that the shield follows the exact skill and not the rounded text: 0.8999 reads
    // as 90.0% but is still silver, and gold starts at 0.9.
    const Case cases[] = {
        {0, 0.1, "10.0%, steady, wooden shield"},   {3, 0.2, "20.0%, rising, leather shield"},
        {2, 0.4, "40.0%, steady, iron shield"},     {1, 0.6, "60.0%, falling, bronze shield"},
        {0, 0.8999, "90.0%, steady, silver shield"}, {0, 0.9, "90.0%, steady, golden shield"},
    };
    for (const auto& c : cases) {
        me->ensuredPlayerStatsRecord()->setSkillChangeHistory(c.history);
        me->setCurrentSkill(c.skill);
        EXPECT_EQ(me->localizedCurrentTrendAndSkillDescription(), c.spoken);
    }
}

TEST_F(PlayerTexts, ChaliceByLevel) {
    struct Case {
        int64_t level;
        const char* image;
    };
    // Both ends of the bands are covered: 1 to 3 is wood, 4 to 6 bronze and 7 to 9 silver. Any
    // other level tried here falls through to gold, including 0 and -1.
    const Case cases[] = {
        {1, "LevelChaliceWood.png"},   {3, "LevelChaliceWood.png"},   {4, "LevelChaliceBronze.png"},
        {6, "LevelChaliceBronze.png"}, {7, "LevelChaliceSilver.png"}, {9, "LevelChaliceSilver.png"},
        {0, "LevelChaliceGold.png"},   {10, "LevelChaliceGold.png"},  {11, "LevelChaliceGold.png"},
        {-1, "LevelChaliceGold.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(VNHPlayer::chaliceImageForLevel(c.level), c.image) << c.level;
}

}  // namespace
