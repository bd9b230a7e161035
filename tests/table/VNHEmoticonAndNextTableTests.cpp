#include <cmath>

#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Accessibility.h"
#include "table/TableTestSupport.h"
#include "table/VNHEmoticonViews.h"
#include "table/VNHNamePlateLabel.h"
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
    EXPECT_EQ(view->frame(), Rect(252, -17, 66, 75));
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
    EXPECT_EQ(view->frame(), Rect(210, 120, 100, 76));
    EXPECT_TRUE(view->isHidden());
    view->setPlayer(std::make_shared<Record>("G:3", "Cleo", false), false);
    EXPECT_FALSE(view->isHidden());
    view->setPlayer(nullptr, false);
    EXPECT_TRUE(view->isHidden());
}

// The relative luminance of a colour (sRGB channels 0 to 1) and the contrast
// of two, as the usual legibility measure has them; 4.5 reads well.
double luminance(double r, double g, double b) {
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The names on the table's dark wood, the opponent's and the next table's,
// each in its dark colour on its plate: the picture behind the text (just
// inside the plate, beside the first letter) contrasts with the text colour
// at 4.5 or more. The wood alone did not (about 1.3).
TEST_F(NextTableTest, TheNamesOnTheWoodReadOnTheirPlates) {
    auto screen = showGame(playedGame(9, 12));
    const auto root = screen->view();
    screen->nextTableView()->setPlayer(std::make_shared<Record>("AI:M1", "Ysolde de Tolmar", false), false);
    advance(1);
    const auto image = picture(*screen);
    ASSERT_TRUE(image);
    const std::shared_ptr<Label> labels[] = {screen->o_opponentNameLabel.lock(),
                                             screen->nextTableView()->supplementaryTextLabel()};
    for (const auto& label : labels) {
        SCOPED_TRACE(label->text());
        auto plated = std::dynamic_pointer_cast<VNHNamePlateLabel>(label);
        ASSERT_TRUE(plated);
        const Rect plate = label->convertRect(plated->plateRect(), root.get());
        ASSERT_GT(plate.width(), 20);
        const uint32_t behind = image->pixelAt(int((plate.minX() + 2) * scale), int(plate.midY() * scale));
        const auto channel = [&](int shift) { return double((behind >> shift) & 0xFF) / 255; };
        const Color ink = label->textColor();
        EXPECT_GE(contrast(luminance(channel(24), channel(16), channel(8)), luminance(ink.red, ink.green, ink.blue)), 4.5);
    }
}

// The next-table button of the table in its corner, on every phone and in
// both languages: its round button ends inside the screen, it lies on none
// of the top bar's other parts (the opponent's photo and information button),
// the small card of the opponent's last draw lies between photo and arrow,
// and the longest names show whole on their plates, the opponent's own name
// too.
TEST_F(NextTableTest, TheTablesNextTableButtonFitsItsCornerAndShowsTheLongestNamesWhole) {
    for (const DeviceProfile* profile : {&kShortPhone, &kLongScreen, &kScale3})
        for (const char* language : {"en", "de"}) {
            SCOPED_TRACE(std::string(profile->name) + ", " + language);
            useProfile(*profile);
            platform::Bundle::main().setPreferredLocalizations({language});
            auto screen = showGame(playedGame(9, 12));
            const auto root = screen->view();
            const auto inRoot = [&](const ViewRef& v) { return v->superview()->convertRect(v->frame(), root.get()); };
            auto next = screen->nextTableView();
            const Rect button = inRoot(next->containerView());
            EXPECT_LE(button.maxX(), root->bounds().maxX());
            const Rect photo = inRoot(screen->o_opponentPhotoContainerView.lock());
            const Rect info = inRoot(screen->o_infoButton.lock());
            const Rect arrow = inRoot(next->supplementaryButton());
            for (const Rect& part : {button, arrow}) {
                EXPECT_FALSE(part.intersects(photo));
                EXPECT_FALSE(part.intersects(info));
            }
            const Rect lastDraw = screen->frameForLastDrawIndicatorViewInSight();
            EXPECT_LE(photo.maxX(), lastDraw.minX());
            EXPECT_LE(lastDraw.maxX(), arrow.minX());
            for (const char* id : {"AI:1", "AI:M2", "AI:M1", "AI:T1"}) {
                const std::string name = platform::Bundle::main().localizedString(id);
                SCOPED_TRACE(name);
                next->setPlayer(std::make_shared<Record>(id, name, false), false);
                const auto label = next->supplementaryTextLabel();
                EXPECT_EQ(label->text(), name);
                EXPECT_FALSE(label->isTextCutShort());
                EXPECT_FALSE(inRoot(label).intersects(info));
                EXPECT_LE(inRoot(label).maxX(), root->bounds().maxX());
                auto opponentName = screen->o_opponentNameLabel.lock();
                opponentName->setText(name);
                EXPECT_FALSE(opponentName->isTextCutShort());
            }
        }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
