#include <cmath>

#include "model/VNHCard.h"
#include "platform/base/Log.h"
#include "table/TableTestSupport.h"
#include "table/VNHCardView.h"

using namespace platform::ui;
using tabletest::TableTest;

namespace {

const VNHCard* card(const char* id) { return VNHCard::cardForIdentifier(id); }

VNHCardViewRef newCard(const VNHCard* c) {
    return VNHCardView::cardViewWithFrame(Rect(Point{0, 0}, VNHCardView::handCardSize()), c, nullptr);
}

bool contains(const View& parent, const View* child) {
    for (const auto& v : parent.subviews())
        if (v.get() == child) return true;
    return false;
}

using CardViewTest = TableTest;

// The art is made anew each time a card is set: a view that showed a bet and
// then shows a number card has no coins left over, and the other way round.
TEST_F(CardViewTest, ArtIsRebuiltEachTimeACardIsSet) {
    const VNHCard* bet = VNHCard::betCardsForExpeditionType(1)[0];
    const VNHCard* seven = VNHCard::cardForExpeditionType(3, 7);
    auto view = newCard(bet);
    ASSERT_TRUE(view->cardBetView());
    EXPECT_FALSE(contains(*view, view->cardNameLabel().get()));
    EXPECT_EQ(view->backgroundImageName(), "CardBase_1");

    view->setCard(seven);
    EXPECT_FALSE(view->cardBetView());
    EXPECT_TRUE(contains(*view, view->cardNameLabel().get()));
    EXPECT_EQ(view->cardNameLabel()->text(), "7");
    EXPECT_EQ(view->backgroundImageName(), "CardBase_3");

    view->setCard(bet);
    view->setCard(bet);  // twice: still one coins picture, no label
    int coins = 0;
    for (const auto& v : view->subviews()) coins += v == view->cardBetView();
    EXPECT_EQ(coins, 1);
    EXPECT_EQ(view->subviews().size(), 3u);  // background, coins, dimming

    view->setCard(nullptr);
    EXPECT_EQ(view->backgroundImageName(), "CardBack");
    EXPECT_TRUE(view->cardNameLabel()->text().empty());
    EXPECT_TRUE(contains(*view, view->cardNameLabel().get()));
}

TEST_F(CardViewTest, ColourBlindModeIsReadEachTimeArtIsSet) {
    auto view = newCard(VNHCard::cardForExpeditionType(2, 5));
    EXPECT_EQ(view->backgroundImageName(), "CardBase_2");
    platform::UserDefaults::standard().setBool("ColorblindMode", true);
    EXPECT_EQ(view->backgroundImageName(), "CardBase_2");  // not until the art is set again
    view->setCard(view->card());
    EXPECT_EQ(view->backgroundImageName(), "CB_CardBase_2");
    ASSERT_TRUE(view->cardBackgroundView()->image());

    auto marker = newCard(nullptr);
    marker->configureAsBottomDrawStackCardForExpeditionType(4);
    EXPECT_EQ(marker->backgroundImageName(), "CB_EmptyDiscardPile_4");
    EXPECT_DOUBLE_EQ(marker->alpha(), 1.0);
    platform::UserDefaults::standard().setBool("ColorblindMode", false);
    auto hidden = newCard(nullptr);
    hidden->configureAsBottomDrawStackCardForExpeditionType(4);
    EXPECT_LT(hidden->alpha(), 0.001);
    EXPECT_GT(hidden->alpha(), 0.0);
    EXPECT_TRUE(hidden->isBottomDrawStackCard());
    EXPECT_EQ(hidden->bottomDrawStackCardExpeditionType(), 4);
}

// For colour-blind players the markers of the empty discard piles show: each
// as its colour's place, upright (its top edge level on the screen), though
// the pile it lies under is tilted, with no value box; a card laid on the
// pile still takes the pile's tilt.
TEST_F(CardViewTest, AnEmptyDiscardPileShowsItsColoursPlaceUprightNotABlankCard) {
    platform::UserDefaults::standard().setBool("ColorblindMode", true);
    auto screen = showGame(playedGame(11, 0));
    const auto root = screen->view();
    for (uint8_t t = 0; t < 5; ++t) {
        SCOPED_TRACE(int(t));
        const auto& pile = screen->centerRowPiles()[t];
        ASSERT_EQ(pile.size(), 1u);  // a new game: every pile empty
        const auto& marker = pile.front();
        EXPECT_EQ(marker->backgroundImageName(), "CB_EmptyDiscardPile_" + std::to_string(t));
        EXPECT_DOUBLE_EQ(marker->alpha(), 1.0);
        EXPECT_TRUE(marker->cardNameLabel()->isHidden() || !marker->cardNameLabel()->superview());
        const auto picture = marker->cardBackgroundView();
        ASSERT_TRUE(picture->image());
        const Rect b = picture->bounds();
        const Point left = picture->convertPoint(Point{b.minX(), b.minY()}, root.get());
        const Point right = picture->convertPoint(Point{b.maxX(), b.minY()}, root.get());
        EXPECT_NEAR(left.y, right.y, 1e-6) << "the empty pile's picture is tilted";
        EXPECT_GT(right.x - left.x, 40.0);
        // The pile itself keeps its tilt for the cards that come onto it.
        const auto tilted = VNHCardView::rotationTransformBaseForExpeditionType(t);
        EXPECT_NEAR(marker->transform().b, VNHCardView::drawCardScaleTransform().concat(tilted).b, 1e-9);
    }
}

TEST_F(CardViewTest, DrawableStatePulsesAroundTheTransformItHadAndRestoresIt) {
    auto view = newCard(card("g6"));
    const Transform3D tilted = Transform3D::makeRotation(0.3, 0, 0, 1);
    view->layer()->setTransform(tilted);
    view->setCardState(kVNHCardViewStateDrawable);
    EXPECT_TRUE(view->layer()->animationForKey("pulsatingAnimation"));
    EXPECT_TRUE(view->isUserInteractionEnabled());
    view->setCardState(kVNHCardViewStateDrawable);  // again: the saved transform stays
    EXPECT_EQ(view->basicTransform(), tilted);
    view->setCardState(kVNHCardViewStateHandheld);
    EXPECT_FALSE(view->layer()->animationForKey("pulsatingAnimation"));
    EXPECT_EQ(view->layer()->transform(), tilted);
}

// Placing a card on a pile tilts it 0.5 to 2.975 degrees; the highlight tilts
// it 1 to 10.9 degrees and lifts it by 20 points; taking the highlight off
// lowers it and halves the tilt.
TEST_F(CardViewTest, DiscardTiltsAndTheLastDiscardedHighlight) {
    constexpr double degree = M_PI / 180;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        platform::srandom(seed);
        auto plain = newCard(card("r4"));
        VNHCardView::discardCardView(*plain, false, Point{50, 60}, Transform3D::identity());
        const double a = std::abs(std::get<double>(plain->layer()->valueForKeyPath("transform.rotation.z")));
        EXPECT_GE(a, 0.5 * degree - 1e-9);
        EXPECT_LE(a, 2.975 * degree + 1e-9);
        EXPECT_EQ(plain->center(), (Point{50, 60}));

        auto lifted = newCard(card("r5"));
        VNHCardView::discardCardView(*lifted, true, Point{50, 60}, Transform3D::identity());
        EXPECT_TRUE(lifted->highlightedAsLastDiscarded());
        const double b = std::get<double>(lifted->layer()->valueForKeyPath("transform.rotation.z"));
        EXPECT_GE(std::abs(b), 1 * degree - 1e-9);
        EXPECT_LE(std::abs(b), 10.9 * degree + 1e-9);
        const Point up = lifted->layer()->transform().apply(Point{0, 0});
        EXPECT_NEAR(std::hypot(up.x, up.y), 20, 1e-6);
        // Highlighting again changes nothing.
        const Transform3D before = lifted->layer()->transform();
        VNHCardView::discardCardView(*lifted, true);
        EXPECT_EQ(lifted->layer()->transform(), before);

        VNHCardView::removeLastDiscardedHighlightFromCardView(*lifted);
        EXPECT_FALSE(lifted->highlightedAsLastDiscarded());
        const double c = std::get<double>(lifted->layer()->valueForKeyPath("transform.rotation.z"));
        EXPECT_NEAR(c, b / 2, 1e-5);
    }
}

TEST_F(CardViewTest, GeometryConstants) {
    EXPECT_EQ(VNHCardView::handCardSize(), (Size{100, 140}));
    EXPECT_EQ(VNHCardView::opponentCardFrame(), Rect(160, -140, 100, 140));
    const double expected[5] = {1.4, 0.2, -1.0, -2.2, -3.4};
    for (uint8_t t = 0; t < 5; ++t) {
        const AffineTransform r = VNHCardView::rotationTransformBaseForExpeditionType(t);
        EXPECT_NEAR(std::atan2(r.b, r.a) * 180 / M_PI, expected[t], 1e-9) << int(t);
    }
}

TEST_F(CardViewTest, CompletionBlockRunsOnlyWhenAskedAndIsClearedEitherWay) {
    auto view = newCard(card("b2"));
    int calls = 0;
    bool lastFinished = false;
    view->setIsAnimating(true);
    view->setAnimationCompletionBlock([&](bool finished) { ++calls, lastFinished = finished; });
    view->resetIsAnimatingAndCallCompletionBlock(false, true);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_FALSE(view->animationCompletionBlock());
    view->setAnimationCompletionBlock([&](bool finished) { ++calls, lastFinished = finished; });
    view->resetIsAnimatingAndCallCompletionBlock(true, false);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(lastFinished);
}

}  // namespace
