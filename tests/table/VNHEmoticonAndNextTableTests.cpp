#include "model/VNHGameState.h"
#include "platform/ui/Accessibility.h"
#include "table/TableTestSupport.h"
#include "table/VNHEmoticonViews.h"
#include "table/VNHNextTableView.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

using EmoticonTest = TableTest;

// The badge's transitions: plop in, flip (even to the same face), plop out;
// a transfer from the chooser always animates.
TEST_F(EmoticonTest, BadgeTransitions) {
    auto badge = std::make_shared<VNHEmoticonBadgeView>();
    EXPECT_EQ(badge->currentEmoticonType(), 0);
    EXPECT_EQ(badge->containerView()->alpha(), 0);

    badge->setGameStateMoveEmoticon(0, true);  // 0 to 0: nothing shows
    EXPECT_EQ(badge->containerView()->alpha(), 0);

    badge->setGameStateMoveEmoticon(1, false);  // plop in, at once
    EXPECT_EQ(badge->currentEmoticonType(), 1);
    EXPECT_EQ(badge->containerView()->alpha(), 1);
    EXPECT_EQ(badge->emoticonView()->transform(), AffineTransform::identity());

    badge->setGameStateMoveEmoticon(1, true);  // the same face flips again
    advance(0.3);
    EXPECT_EQ(badge->currentEmoticonType(), 1);
    advance(2);
    EXPECT_EQ(badge->emoticonView()->transform(), AffineTransform::identity());

    badge->setGameStateMoveEmoticon(0, true);  // plop out, animated
    EXPECT_EQ(badge->currentEmoticonType(), 1);  // until the animation ends
    advance(2);
    EXPECT_EQ(badge->currentEmoticonType(), 0);
    EXPECT_EQ(badge->containerView()->alpha(), 0);

    badge->setGameStateMoveEmoticon(9, false, true);  // transfer: plops even unasked
    EXPECT_EQ(badge->currentEmoticonType(), 9);
    EXPECT_TRUE(badge->emoticonView()->layer()->animationKeys().size() > 0);
    advance(2);
}

TEST_F(EmoticonTest, ChoosingPauseInTheBubble) {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
    auto chooser = std::make_shared<VNHEmoticonSelectionButtonView>();
    chooser->setFrame(Rect(221, 500, chooser->frame().width(), chooser->frame().height()));
    root->addSubview(chooser);
    int changes = 0;
    chooser->addTarget(this, [&changes](Control&, const Event*) { ++changes; }, ControlEvent::ValueChanged);

    chooser->toggleBubble();
    auto bubble = chooser->selectionBubbleView();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->superview(), root);
    EXPECT_EQ(bubble->frame().maxX(), chooser->frame().maxX() - 4);
    EXPECT_EQ(bubble->frame().maxY(), chooser->frame().minY() - 20);
    EXPECT_EQ(bubble->alpha(), 1);  // the model value; it fades in on screen
    for (uint8_t type = 0; type < 10; ++type) {
        ASSERT_TRUE(bubble->emoticonButton(type)) << int(type);
        EXPECT_EQ(bubble->emoticonButton(type)->tag(), type);
    }
    EXPECT_TRUE(bubble->tweetButton()->isHidden());

    bubble->emoticonButton(8)->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(chooser->selectedEmoticonType(), 8);
    EXPECT_FALSE(chooser->selectedEmoticonImageView()->isHidden());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bubble->alpha(), 0);
    advance(0.3);
    EXPECT_FALSE(bubble->superview());

    chooser->setSelectedEmoticonType(0);
    EXPECT_TRUE(chooser->selectedEmoticonImageView()->isHidden());
}

TEST_F(EmoticonTest, TappingWhileTheBubbleFadesInClosesIt) {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
    auto chooser = std::make_shared<VNHEmoticonSelectionButtonView>();
    root->addSubview(chooser);
    chooser->toggleBubble();
    advance(0.05);
    chooser->toggleBubble();
    EXPECT_EQ(chooser->selectionBubbleView()->alpha(), 0);
    advance(0.5);
    EXPECT_FALSE(chooser->selectionBubbleView()->superview());
}

using NextTableTest = TableTest;

TEST_F(NextTableTest, ShowChangeAndHideByPlayer) {
    auto view = VNHNextTableView::nextTableViewForGameViewController();
    EXPECT_EQ(view->frame(), Rect(263, -17, 72, 75));
    EXPECT_TRUE(accessibilityElementsHidden(*view));
    EXPECT_EQ(view->coverImageView()->transform(), AffineTransform::identity());

    auto anna = std::make_shared<Record>("G:1", "Anna", false);
    view->setPlayer(anna, false);
    EXPECT_EQ(view->supplementaryTextLabel()->text(), "Anna");
    EXPECT_NE(view->coverImageView()->transform(), AffineTransform::identity());  // the leaves slid aside
    EXPECT_DOUBLE_EQ(view->imageView()->alpha(), 0.6);
    EXPECT_FALSE(accessibilityElementsHidden(*view));
    EXPECT_EQ(accessibilityLabel(*view->invisibleOverlayButton()), "Next table: Anna");

    // The same player id again, even as another record: nothing changes.
    view->setPlayer(std::make_shared<Record>("G:1", "Anna", false), true);
    EXPECT_TRUE(view->containerView()->layer()->animationKeys().empty());

    view->setPlayer(std::make_shared<Record>("G:2", "Ben", false), true);
    advance(1);
    EXPECT_EQ(view->supplementaryTextLabel()->text(), "Ben");

    view->invisibleOverlayButton()->sendActionsForControlEvents(ControlEvent::TouchDown);
    EXPECT_TRUE(view->imageView()->isHighlighted());
    view->invisibleOverlayButton()->sendActionsForControlEvents(ControlEvent::TouchDragExit);
    EXPECT_FALSE(view->imageView()->isHighlighted());

    view->setPlayer(nullptr, true);
    view->setPlayer(anna, false);  // set again during the hide: keeps its pictures
    advance(1);
    EXPECT_EQ(view->supplementaryTextLabel()->text(), "Anna");
    view->setPlayer(nullptr, true);
    advance(1);
    EXPECT_EQ(view->supplementaryTextLabel()->text(), "");
    EXPECT_FALSE(view->invisibleOverlayButton()->isEnabled());
}

TEST_F(NextTableTest, MainScreenKindEndsHiddenWithoutAPlayer) {
    auto view = VNHNextTableView::nextTableViewForMainScreen();
    EXPECT_EQ(view->frame(), Rect(210, 120, 65, 73));
    EXPECT_TRUE(view->isHidden());
    view->setPlayer(std::make_shared<Record>("G:3", "Cleo", false), false);
    EXPECT_FALSE(view->isHidden());
    view->setPlayer(nullptr, false);
    EXPECT_TRUE(view->isHidden());
}

}  // namespace
