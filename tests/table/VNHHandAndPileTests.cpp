/*
 * Checks where a hand of cards is laid out, and what the draw pile and the small card show and
 * speak. The layout tests build a Hand, run the static layoutHandCards on it and read centres,
 * transforms and subview order back from the views. Later layouts in a test start from what
 * earlier ones left, so their order matters. The pile tests set text, enabled state and hand
 * cards, then compare picture, alpha, pulse and spoken label.
 */
#include <cmath>

#include "model/VNHCard.h"
#include "platform/ui/Accessibility.h"
#include "table/TableTestSupport.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHHandCardsUIController.h"

using namespace platform::ui;
using tabletest::TableTest;

namespace {

// A root view with the marker z added first and the cards above it. The cards go in from the last
// to the first, so their subview order starts out reversed, while views[k] still matches deck[k].
struct Hand {
    ViewRef root = std::make_shared<View>(Rect(0, 0, 320, 568));
    ViewRef z = std::make_shared<View>(Rect());
    std::vector<VNHCardViewRef> views;  // sorted order 0..7 by construction
    explicit Hand(int count) {
        root->addSubview(z);
        // Ascending by type, then by value, which is the order the layout is expected to produce.
        // The array bounds count at 8.
        const VNHCard* deck[8] = {VNHCard::cardForExpeditionType(0, 0), VNHCard::cardForExpeditionType(0, 5),
                                  VNHCard::cardForExpeditionType(1, 2), VNHCard::cardForExpeditionType(1, 9),
                                  VNHCard::cardForExpeditionType(2, 4), VNHCard::cardForExpeditionType(3, 0),
                                  VNHCard::cardForExpeditionType(3, 7), VNHCard::cardForExpeditionType(4, 10)};
        for (int i = count - 1; i >= 0; --i) {  // shuffled in: the layout sorts
            auto v = VNHCardView::cardViewWithFrame(Rect(0, 0, 100, 140), deck[i], nullptr);
            root->addSubview(v);
            views.insert(views.begin(), v);
        }
    }
    std::vector<VNHCardViewRef> shuffled() const { return {views.rbegin(), views.rend()}; }
};

using HandLayoutTest = TableTest;

TEST_F(HandLayoutTest, EightCardsFillColumnsOrRowsAndStackBottomRowOnTop) {
    for (bool voiceOver : {false, true}) {
        SCOPED_TRACE(voiceOver);
        ScreenReader::setRunning(voiceOver);
        Hand hand(8);
        VNHHandCardsUIController::layoutHandCards(hand.shuffled(), *hand.z, true, true, true, nullptr, nullptr);
        const double topY = 568 - 40 - 16, rowGap = 58;  // long screen, presenting
        for (int k = 0; k < 8; ++k) {
            // Without VoiceOver the cards fill column by column, with it row by row. Card 5 is in
            // column 2, row 1 without it, centred at (156, 562): 56 + 100 across and 512 + 58 - 8
            // down. With it the card moves to column 1, at (106, 562).
            const int c = voiceOver ? k % 4 : k / 2, r = voiceOver ? k / 4 : k % 2;
            const double raise = (c == 1 || c == 2) ? 8 : 0;
            EXPECT_EQ(hand.views[k]->center(), (Point{56.0 + 50 * c, topY + r * rowGap - raise})) << k;
        }
        // Back to front after the marker: S0, S2, S4, S6, S1, S3, S5, S7 (rows), or in order.
        const auto& subs = hand.root->subviews();
        std::vector<int> order;
        for (const auto& v : subs)
            for (int k = 0; k < 8; ++k)
                if (v == hand.views[k]) order.push_back(k);
        // Both orders follow one rule, top row behind bottom row: the top row holds the even cards
        // without VoiceOver and cards 0 to 3 with it.
        EXPECT_EQ(order, voiceOver ? (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}) : (std::vector<int>{0, 2, 4, 6, 1, 3, 5, 7}));
    }
    ScreenReader::setRunning(false);
}

TEST_F(HandLayoutTest, FanRotationLastDrawnRaiseAndSelectedCard) {
    Hand hand(8);
    VNHHandCardsUIController::layoutHandCards(hand.views, *hand.z, true, true, true, nullptr, nullptr);
    // Recovers the rotation from the matrix; a uniform positive scale cancels out in atan2. The
    // expected angles are about -12.6 degrees for card 0 and 9 degrees for card 6, so the fan is
    // not symmetric.
    const auto angle = [](const VNHCardView& v) { return std::atan2(v.transform().b, v.transform().a); };
    EXPECT_NEAR(angle(*hand.views[0]), -0.14 * M_PI / 2, 1e-9);
    EXPECT_NEAR(angle(*hand.views[6]), 0.10 * M_PI / 2, 1e-9);

    // The last-drawn card is raised only while the hand is not active.
    const Point activeCenter = hand.views[3]->transform().apply(Point{0, 0});
    VNHHandCardsUIController::layoutHandCards(hand.views, *hand.z, true, false, true, nullptr, hand.views[3].get());
    const AffineTransform activeT = hand.views[3]->transform();
    // Differs from the layout before it in the third argument alone, so the changed transform must
    // come from that flag.
    VNHHandCardsUIController::layoutHandCards(hand.views, *hand.z, false, false, true, nullptr, hand.views[3].get());
    EXPECT_NE(hand.views[3]->transform(), activeT);
    (void)activeCenter;

    // The selected card leaves the fan but is placed lifted, at full size.
    hand.views[2]->setCardState(kVNHCardViewStateSelected);
    hand.views[5]->setIsPanning(true);
    const Point dragged = hand.views[5]->center();
    VNHHandCardsUIController::layoutHandCards(hand.views, *hand.z, true, false, true, hand.views[2].get(), nullptr);
    const double bottomY = 568 - 40 + 24 - 16 + 6 + 38 + 2;
    EXPECT_EQ(hand.views[2]->center(), (Point{46.0 + 43, bottomY - 20 - 5 - 70}));
    // The length of the matrix's first column is the horizontal scale, whatever the rotation, so 1
    // means full size.
    EXPECT_NEAR(std::hypot(hand.views[2]->transform().a, hand.views[2]->transform().b), 1.0, 1e-9);
    EXPECT_EQ(hand.views[5]->center(), dragged);  // a dragged card is left alone
    EXPECT_FALSE(hand.views[0]->activeView()->alpha() > 0);
    VNHHandCardsUIController::layoutHandCards(hand.views, *hand.z, false, false, false, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(hand.views[0]->activeView()->alpha(), 0.35);
}

using DrawPileTest = TableTest;

TEST_F(DrawPileTest, PictureFollowsTheCountAndAnEmptyPileHides) {
    VNHDrawPileView pile;
    // The pairs 9/10 and 29/30 sit on either side of a picture change. All cases run on one pile
    // in this order: 15 brings the picture back from 4 to 2, and the 0 after it expects 2 again,
    // now with alpha 0.
    const struct {
        const char* text;
        int64_t picture;
        double alpha;
    } cases[] = {{"9", 1, 1}, {"10", 2, 1}, {"29", 3, 1}, {"30", 4, 1}, {"31", 4, 1}, {"44", 4, 1},
                 {"15", 2, 1}, {"0", 2, 0}};
    for (const auto& c : cases) {
        pile.setRemainingCardsText(c.text);
        EXPECT_EQ(pile.stackState(), c.picture) << c.text;
        EXPECT_EQ(pile.alpha(), c.alpha) << c.text;
    }
}

TEST_F(DrawPileTest, PulseAndSpokenTextWithTheHand) {
    VNHDrawPileView pile;
    pile.setRemainingCardsText("12");
    pile.setEnabled(true);
    EXPECT_TRUE(pile.layer()->animationForKey("pulsatingAnimation"));
    EXPECT_EQ(accessibilityTraits(*pile.remainingLabel()), AccessibilityTrait::Button);
    pile.setEnabled(false);
    EXPECT_FALSE(pile.layer()->animationForKey("pulsatingAnimation"));
    // Taken after the pile is disabled, so that the later comparisons differ by the hand cards and
    // not by the enabled state.
    const std::string plain = pile.accessibilityLabel();
    pile.setHandcardsForAccessiblityText({VNHCard::cardForExpeditionType(4, 3), VNHCard::cardForExpeditionType(0, 7)});
    EXPECT_EQ(pile.accessibilityLabel(), plain);  // not until asked to include the hand
    pile.setIsAccessibilityWithHandcards(true);
    EXPECT_EQ(pile.accessibilityLabel(), plain + " " + pile.accessibilityHandcards());
    EXPECT_EQ(accessibilityLabel(*pile.remainingLabel()), pile.accessibilityLabel());
}

// Before a card is set, neither the number nor the coins show. Going from 8 to 0 on the same view
// checks that the number is cleared when the coins appear.
TEST_F(DrawPileTest, MiniCardShowsValueCoinsOrABack) {
    VNHDebugMiniCardView mini(Rect(0, 0, 20, 28));
    EXPECT_EQ(mini.cardValueLabel()->alpha(), 0);
    EXPECT_EQ(mini.betImageView()->alpha(), 0);
    mini.setCard(VNHCard::cardForExpeditionType(2, 8));
    EXPECT_EQ(mini.cardValueLabel()->text(), "8");
    EXPECT_EQ(mini.cardValueLabel()->alpha(), 1);
    mini.setCard(VNHCard::cardForExpeditionType(2, 0));
    EXPECT_EQ(mini.cardValueLabel()->alpha(), 0);
    EXPECT_EQ(mini.betImageView()->alpha(), 1);
    mini.hideCardNameIndicator();
    EXPECT_EQ(mini.betImageView()->alpha(), 0);
}

}  // namespace
