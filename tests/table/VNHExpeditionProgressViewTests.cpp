#include <cmath>
#include <set>

#include "model/VNHCard.h"
#include "platform/base/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/render/Renderer.h"
#include "table/TableTestSupport.h"
#include "table/VNHExpeditionProgressView.h"

using namespace platform::ui;
using tabletest::TableTest;
using tabletest::expectMarkShownWhole;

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
    // The first number 2 sits at a = 4: y = 195 - 178 * 4 / 54.
    EXPECT_NEAR(track->centerForCurrentLabelInverted(0).y, 195 - 178 * 4.0 / 54, 1e-9);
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
    // Places are given for a track 62 points wide and taken in proportion.
    EXPECT_NEAR(track->centerForCurrentLabelInverted(0).x, (46 + 8 * a - 2) * track->bounds().width() / 62, 1e-9);
    platform::LogCapture log;
    track->addPlayedCard(nullptr, false);
    EXPECT_TRUE(log.contains("Warning - no card"));
    EXPECT_EQ(track->cardsPlayed().size(), 3u);
    track->removePlayedCard(c(0, 4));  // never laid: nothing to take back
    EXPECT_EQ(track->cardsPlayed().size(), 3u);
}

// Every number on a track, the newest included, is fully readable at every
// length from one card to eleven: for both owners, all five colours, in the
// normal and the colour-blind forms, whatever the cards before it.
TEST_F(TrackTest, EveryNumberIsShownWholeAtEveryLength) {
    const auto bets = [](uint8_t t) { return VNHCard::betCardsForExpeditionType(t); };
    struct Run {
        const char* name;
        int bets;
        std::vector<uint8_t> values;
    };
    const Run runs[] = {
        {"three bets, 2 to 9", 3, {2, 3, 4, 5, 6, 7, 8, 9}},  // the +20 at the 6
        {"two bets, 2 to 10", 2, {2, 3, 4, 5, 6, 7, 8, 9, 10}},  // to the end of the track
        {"4, 6, 8, 10", 0, {4, 6, 8, 10}},
        {"a lone 10", 0, {10}},
    };
    for (bool colourBlind : {false, true}) {
        platform::UserDefaults::standard().setBool("ColorblindMode", colourBlind);
        for (bool local : {true, false})
            for (uint8_t t = 0; t < 5; ++t)
                for (const Run& run : runs) {
                    std::vector<const VNHCard*> cards;
                    for (int i = 0; i < run.bets; ++i) cards.push_back(bets(t)[size_t(i)]);
                    for (uint8_t v : run.values) cards.push_back(c(t, v));
                    auto track = VNHExpeditionProgressView::create(t, local, {});
                    for (size_t n = 0; n < cards.size(); ++n) {
                        track->addPlayedCard(cards[n], n == 7);
                        const auto image = platform::ui::render::imageOfView(*track, scale);
                        ASSERT_TRUE(image);
                        for (size_t k = 0; k <= n; ++k) {
                            const auto laid = track->marksOfCard(cards[k]);
                            const std::string what = std::string(colourBlind ? "colour-blind " : "") +
                                                     (local ? "local" : "opponent") + " colour " + std::to_string(t) +
                                                     ", " + run.name + ", " + std::to_string(n + 1) + " cards, card " +
                                                     cards[k]->identifier();
                            if (cards[k]->isBet()) continue;
                            ASSERT_FALSE(laid.empty()) << what;
                            EXPECT_GT(expectMarkShownWhole(*image, *track, laid.front(), scale, what + " (number)"), 20u);
                            if (laid.size() == 3) {
                                EXPECT_GT(expectMarkShownWhole(*image, *track, laid[2], scale, what + " (+20)"), 20u);
                            }
                        }
                        if (HasFailure()) return;
                    }
                }
    }
}

// Both sides of a colour share its column, the opponent's track growing down
// from the top and the local one up from the bottom. Whichever way the nine
// numbers of a colour are split between the two players (512 ways), every
// number of both sides shows whole on the board as it is drawn: each mark's
// opaque pixels are in the picture of the board's expedition area exactly,
// none covered by the other side's parchment or cut by its own (the window
// test of long expeditions looks at the whole board). All five colours take
// the same split in one picture. Bets add no number and move none; they go
// to the two sides in turn, so that the eighth card's +20 and the bonus
// parchment come up among the splits too. Neighbouring columns keep felt
// between them. The colour-blind parchments are drawn otherwise: both kinds.
TEST_F(TrackTest, EveryNumberOfBothSidesShowsAtEverySplitOfAColour) {
    std::set<std::string> parchments;
    for (bool colourBlind : {false, true}) {
        platform::UserDefaults::standard().setBool("ColorblindMode", colourBlind);
        auto screen = showGame(tabletest::playedGame(7, 0));
        const auto area = screen->o_centerContainerView;
        const auto& mine = screen->myExpeditionProgressViews();
        const auto& theirs = screen->opponentExpeditionProgressViews();
        for (const auto* side : {&mine, &theirs})
            for (uint8_t t = 0; t + 1 < 5; ++t) {
                const Rect left = (*side)[t]->frame(), right = (*side)[t + 1]->frame();
                EXPECT_GE(right.minX() - left.maxX(), 4.0) << "colours " << int(t) << " and " << int(t + 1) << " touch";
            }
        int bonuses = 0;
        for (unsigned split = 0; split < 512; ++split) {
            for (uint8_t t = 0; t < 5; ++t) {
                std::vector<const VNHCard*> local, opponent;
                const auto bets = VNHCard::betCardsForExpeditionType(t);
                const unsigned localBets = (split + t) % 4;
                for (unsigned i = 0; i < 3; ++i) (i < localBets ? local : opponent).push_back(bets[i]);
                for (uint8_t v = 2; v <= 10; ++v) (split >> (v - 2) & 1 ? local : opponent).push_back(c(t, v));
                bonuses += (local.size() >= 8) + (opponent.size() >= 8);
                mine[t]->resetToInitialState();
                mine[t]->addPlayedCards(local);
                theirs[t]->resetToInitialState();
                theirs[t]->addPlayedCards(opponent);
            }
            const auto image = platform::ui::render::imageOfView(*area, scale);
            ASSERT_TRUE(image);
            for (const auto* side : {&mine, &theirs})
                for (const auto& track : *side)
                    for (const VNHCard* card : track->cardsPlayed()) {
                        if (card->isBet()) continue;
                        const auto marks = track->marksOfCard(card);
                        const std::string what = std::string(colourBlind ? "colour-blind " : "") +
                                                 (track->isLocalPlayer() ? "local " : "opponent's ") +
                                                 card->identifier() + " at split " + std::to_string(split);
                        ASSERT_FALSE(marks.empty()) << what;
                        EXPECT_GT(expectMarkShownWhole(*image, *area, marks.front(), scale, what), 20u);
                    }
            if (HasFailure()) return;
        }
        EXPECT_GT(bonuses, 100);
        parchments.insert(mine[0]->parchmentImageName());
    }
    EXPECT_EQ(parchments.size(), 2u) << "both kinds of parchment drawn";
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
