// What VoiceOver hears of the cards on the table.
#include "model/VNHCard.h"
#include "platform/base/Bundle.h"
#include "table/TableTestSupport.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

class CardAccessibilityTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({"en"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        TableTest::TearDown();
    }
};

TEST_F(CardAccessibilityTest, EmptyPilesSpeakThroughTheirMarkers) {
    auto screen = showGame(playedGame(11, 0));
    for (uint8_t t = 0; t < 5; ++t) {
        const auto& marker = screen->centerRowPiles()[t].front();
        ASSERT_EQ(screen->centerRowPiles()[t].size(), 1u);
        EXPECT_TRUE(marker->isAccessibilityElement()) << int(t);
    }
    EXPECT_EQ(screen->centerRowPiles()[0].front()->accessibilityLabel(), "Yellow discard pile. empty.");
    EXPECT_EQ(screen->centerRowPiles()[4].front()->accessibilityLabel(), "Red discard pile. empty.");
}

TEST_F(CardAccessibilityTest, OnlyThePilesTopSpeaksAndHandCardsSpeakTheirPlayability) {
    for (uint32_t seed = 1; seed < 30; ++seed) {
        auto game = playedGame(seed, 30);
        game->myGamePlayer()->setHasSeenResults(true);
        auto screen = showGame(game);
        for (uint8_t t = 0; t < 5; ++t) {
            const auto& pile = screen->centerRowPiles()[t];
            if (pile.size() < 3) continue;
            SCOPED_TRACE(seed);
            EXPECT_FALSE(pile.front()->isAccessibilityElement());
            EXPECT_FALSE(pile[1]->isAccessibilityElement());
            EXPECT_TRUE(pile.back()->isAccessibilityElement());
            EXPECT_EQ(pile.back()->accessibilityLabel(),
                      platform::Bundle::main().localizedString("ACCESS_OPEN_DRAW_PILE_" + std::to_string(t)) + ". " +
                          pile.back()->card()->localizedValueDescription() + ".");
            EXPECT_EQ(pile.back()->accessibilityTraits(), AccessibilityTrait::NotEnabled);

            const auto& hand = screen->handcardViews().front();
            EXPECT_TRUE(hand->isAccessibilityElement());
            EXPECT_EQ(hand->accessibilityLabel(), hand->card()->localizedDescription() + ".");
            hand->setUserInteractionEnabled(true);
            const std::string hint = hand->accessibilityHint();
            EXPECT_EQ(hint.rfind("Selects the card. ", 0), 0u) << hint;
            EXPECT_NE(hint.find("Your "), std::string::npos) << hint;
            hand->setCardState(kVNHCardViewStatePlayed);
            EXPECT_FALSE(hand->isAccessibilityElement());
            return;
        }
    }
    FAIL() << "no game with a pile of two cards";
}

}  // namespace
