/*
 * Checks how scores turn into pictures and speech: the split of a number into digit characters,
 * the score box under its lid, the coins lit by the bet count, and the four-digit total. The digit
 * split is tested as a bare function, while the views run on the shared table fixture, whose
 * advance moves their animations on. Digit characters and image names both run from the units
 * upward, so expected image lists read backwards against the printed number.
 */
#include "table/TableTestSupport.h"
#include "table/VNHScoreViews.h"

using tabletest::TableTest;

namespace {

// Turns the units-first order into reading order: '0', '8', '-' becomes "-80".
std::string shown(const std::vector<char>& units_first) { return std::string(units_first.rbegin(), units_first.rend()); }

// What does not fit is dropped from the high end. In four positions 10000 keeps only its four
// zeros, and -1234 loses its sign because the digits take up every place.
TEST(FlipDigits, SignStandsLeftOfTheHighestDigitAndBlanksFillTheRest) {
    const struct {
        int64_t score;
        int positions;
        const char* expected;
    } cases[] = {
        {0, 3, "__0"}, {156, 3, "156"}, {-80, 3, "-80"}, {-5, 3, "_-5"}, {7, 3, "__7"},
        {0, 4, "___0"}, {-400, 4, "-400"}, {1234, 4, "1234"}, {10000, 4, "0000"}, {-1234, 4, "1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(VNHFlipDigitCharacters(c.score, c.positions)), c.expected) << c.score;
}

using ScoreViewsTest = TableTest;

TEST_F(ScoreViewsTest, BoxOpensOnceOnItsFirstValueAndClosesWithoutRedrawing) {
    auto box = std::make_shared<VNHExpeditionScoreView>(2, true);
    EXPECT_TRUE(box->isLidClosed());
    box->setScore(-80);
    EXPECT_FALSE(box->isLidClosed());
    EXPECT_EQ(box->lidAnimationCount(), 1);
    EXPECT_EQ(box->digitImageNames(),
              (std::vector<std::string>{"flipper_digit_0_2_p.png", "flipper_digit_8_2_p.png", "flipper_digit_-_2_p.png"}));
    box->setScore(12);  // already open: no second animation
    EXPECT_EQ(box->lidAnimationCount(), 1);
    box->closeLidAnimated(true);
    EXPECT_EQ(box->lidAnimationCount(), 2);
    // The score falls to zero as soon as the lid starts to close, while the images still show 12,
    // whose tens digit stands at index 1.
    EXPECT_EQ(box->score(), 0);
    EXPECT_EQ(box->digitImageNames()[1], "flipper_digit_1_2_p.png");  // the lid covers the old digits
    box->closeLidAnimated(true);  // closed already: no animation
    EXPECT_EQ(box->lidAnimationCount(), 2);
    advance(1.0);  // the stepped frames run out without harm
}

TEST_F(ScoreViewsTest, LitCoinsFollowTheBetCount) {
    for (bool player : {true, false}) {
        SCOPED_TRACE(player);
        VNHExpeditionScoresContainerView container(player);
        // Index 3 here matches the second argument of setNumberOfBetCards below, so the coin
        // watched is the one being changed.
        const auto& lit = container.litOverlays()[3];
        const auto mask = lit->layer()->mask();
        ASSERT_TRUE(mask);
        const auto b = lit->bounds();
        container.setNumberOfBetCards(0, 3);
        EXPECT_EQ(lit->alpha(), 0);
        container.setNumberOfBetCards(1, 3);
        EXPECT_EQ(lit->alpha(), 1);
        EXPECT_EQ(mask->position(), b.center());
        container.setNumberOfBetCards(2, 3);
        // One bet centres the mask; further bets push it down for the player and up for the
        // opponent. With bounds from 0 to 40, two bets give 30 or 10, and three give 39 or 0.
        EXPECT_EQ(mask->position().y, player ? b.midY() * 1.5 : b.midY() * 0.5);
        container.setNumberOfBetCards(3, 3);
        EXPECT_EQ(mask->position().y, player ? b.maxY() - 1 : 0);
        container.setNumberOfBetCards(4, 3);  // above three: the mask stays
        EXPECT_EQ(mask->position().y, player ? b.maxY() - 1 : 0);
        container.setScore(5, 9);  // no such colour: ignored
    }
}

TEST_F(ScoreViewsTest, TotalShowsFourDigitsAndSpeaksThePoints) {
    auto owned = std::make_shared<VNHTotalPointsView>(true);
    VNHTotalPointsView& total = *owned;
    total.setScorePoints(-400);
    EXPECT_EQ(total.digitImageNames(),
              (std::vector<std::string>{"total_flipper_digit_0_2_p.png", "total_flipper_digit_0_2_p.png",
                                        "total_flipper_digit_4_2_p.png", "total_flipper_digit_-_2_p.png"}));
    EXPECT_EQ(total.pointsLabel()->text(), "-400");
    // The spoken label has the word "minus" where the visible label has the sign.
    EXPECT_EQ(platform::ui::accessibilityLabel(total), "minus 400 points");
}

}  // namespace
