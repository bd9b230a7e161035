#include "model/VNHCard.h"
#include "platform/base/Log.h"
#include "table/TableTestSupport.h"
#include "table/VNHExpeditionProgressView.h"

using namespace platform::ui;
using tabletest::TableTest;

namespace {

const VNHCard* c(uint8_t type, uint8_t value) { return VNHCard::cardForExpeditionType(type, value); }

size_t marks(const VNHExpeditionProgressView& track) { return track.viewsToDiscardOnReset().size(); }

using TrackTest = TableTest;

TEST_F(TrackTest, LabelPositionOfProgress) {
    const struct {
        double p, a;
    } cases[] = {{0, 0}, {2, 4}, {3, 3 * 8.0 / 7 + 1}, {7, 9}, {8, 8.95}, {46, 45.05}, {47, 46}, {54, 54}};
    for (const auto& k : cases) EXPECT_NEAR(VNHExpeditionProgressView::adjustedLabelPositionForProgress(k.p), k.a, 1e-9) << k.p;
}

TEST_F(TrackTest, BetsAddNoMarksAndNumbersAddANumberAndALine) {
    auto track = VNHExpeditionProgressView::create(1, true, {});
    const auto bets = VNHCard::betCardsForExpeditionType(1);
    track->addPlayedCards({bets[0], bets[1]});
    EXPECT_EQ(marks(*track), 0u);
    const Rect slider0 = track->mechanicView()->frame();
    track->addPlayedCard(c(1, 2), false);
    EXPECT_EQ(marks(*track), 1u);
    EXPECT_NE(track->mechanicView()->frame(), slider0);  // the parchment unrolled
    // The first number 2 sits at a = 4: y = 195 - 190 * 4 / 54.
    EXPECT_NEAR(track->centerForCurrentLabelInverted(0).y, 195 - 190 * 4.0 / 54, 1e-9);
    track->addPlayedCard(c(1, 5), false);
    EXPECT_EQ(marks(*track), 3u);  // the 5 and the 2's line
    track->removePlayedCard(c(1, 5));
    EXPECT_EQ(marks(*track), 1u);
    EXPECT_EQ(track->cardsPlayed().size(), 3u);
}

// The eighth card brings the +20 and the bonus parchment; taking it back
// removes the +20, the eighth number and the seventh number's line.
TEST_F(TrackTest, EighthCardBonusAndItsTakeBack) {
    platform::UserDefaults::standard().setBool("ColorblindMode", true);
    auto track = VNHExpeditionProgressView::create(4, false, {});
    EXPECT_EQ(track->parchmentImageName(), "CB_Track_4_o");
    std::vector<const VNHCard*> seven;
    for (uint8_t v = 2; v <= 8; ++v) seven.push_back(c(4, v));
    track->addPlayedCards(seven);
    EXPECT_FALSE(track->hasBonus());
    const size_t before = marks(*track);
    track->addPlayedCard(c(4, 9), true);
    EXPECT_TRUE(track->hasBonus());
    EXPECT_EQ(track->parchmentImageName(), "CB_Track_4_o_b");
    EXPECT_EQ(marks(*track), before + 3);
    track->removePlayedCard(c(4, 9));
    EXPECT_FALSE(track->hasBonus());
    EXPECT_EQ(track->parchmentImageName(), "CB_Track_4_o");
    EXPECT_EQ(marks(*track), before);

    std::vector<const VNHCard*> eight = seven;
    eight.push_back(c(4, 9));
    track->resetToInitialState();
    EXPECT_EQ(marks(*track), 0u);
    track->addPlayedCards(eight);
    EXPECT_TRUE(track->hasBonus());
    track->resetToInitialState();
    EXPECT_FALSE(track->hasBonus());
    EXPECT_TRUE(track->cardsPlayed().empty());
}

TEST_F(TrackTest, ATenAsLastCardShiftsItsNumberAndANullCardIsLogged) {
    auto track = VNHExpeditionProgressView::create(0, true, {});
    track->addPlayedCards({c(0, 3), c(0, 6)});
    track->addPlayedCard(c(0, 10), false);
    const double progress = 19;
    const double a = VNHExpeditionProgressView::adjustedLabelPositionForProgress(progress) / 54;
    EXPECT_NEAR(track->centerForCurrentLabelInverted(0).x, 46 + 8 * a - 2, 1e-9);
    platform::LogCapture log;
    track->addPlayedCard(nullptr, false);
    EXPECT_TRUE(log.contains("Warning - no card"));
    EXPECT_EQ(track->cardsPlayed().size(), 3u);
    track->removePlayedCard(c(0, 4));  // never laid: nothing to take back
    EXPECT_EQ(track->cardsPlayed().size(), 3u);
}

// Every picture the table asks for is in the bundle, in every mode.
TEST_F(TrackTest, EveryPictureTheTableAsksForIsDrawn) {
    platform::LogCapture log;
    for (bool colourBlind : {false, true}) {
        platform::UserDefaults::standard().setBool("ColorblindMode", colourBlind);
        auto screen = showGame(tabletest::finishedGame(5));
        screen->emoticonSelectionButtonView()->toggleBubble();
        screen->nextTableView()->setPlayer(std::make_shared<tabletest::Record>("G:9", "Dana", false), false);
        for (uint8_t t = 0; t < 5; ++t) screen->myScoresContainerView()->setScore(-5, t);
        advance(1);
    }
    EXPECT_FALSE(log.contains("no picture named")) << testing::PrintToString(log.lines());
}

}  // namespace
