// The update screen's header view and its store button: where the button
// sits, what its borders and title show, the animated change of its label,
// and the header's prepared icon.
#include "sdk/update/BITStoreButton.h"

#include <gtest/gtest.h>

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "sdk/update/BITAppStoreHeader.h"
#include "UpdateTestSupport.h"

using namespace platform::ui;

namespace {

// Puts buttons into a superview of known width, since a button works out its position from the
// superview's right edge. The superview is kept in a member and is replaced with each new button.
class StoreButtonTest : public updatetest::UpdateTest {
protected:
    // Only the 58 of the origin survives as the button's y. The x of 5 is given up once the button
    // has data and aligns itself to the right.
    std::shared_ptr<BITStoreButton> buttonIn(double superviewWidth, uint64_t style) {
        superview = std::make_shared<View>(Rect(0, 0, superviewWidth, 99));
        window->addSubview(superview);
        auto button = std::make_shared<BITStoreButton>(Point{5, 58}, style);
        superview->addSubview(button);
        return button;
    }
    // Measures a label with the same font, line setting and 120-point limit as the button is
    // expected to use, so the tests need no fixed widths that depend on the font. If the button's
    // font or limit changes, this has to change with it.
    static double labelWidth(const std::string& text) {
        TextStyle style;
        style.font = Font::boldSystemFont(13.0);
        style.numberOfLines = 0;
        return measureText(text, style, 120.0).width;
    }
    std::shared_ptr<View> superview;
};

// The button is 24 points wider than its label and ends 10 points before the superview's right
// edge. For a label of 50 points that gives a width of 74 and an x of 320 - 74 - 10 = 236.
TEST_F(StoreButtonTest, TheButtonHugsTheRightEdgeAtItsPadding) {
    auto button = buttonIn(320, 1);
    button->setButtonData(BITStoreButtonData{"UPDATE", true});
    const double width = labelWidth("UPDATE") + 24;
    EXPECT_EQ(button->frame(), Rect(320 - width - 10, 58, width, 25));
    for (const auto& layer : {button->defaultBorderLayer(), button->inActiveBorderLayer()})
        EXPECT_EQ(layer->frame().size, (Size{width, 25})) << "the borders follow the button";

    // A longer label widens it towards the left.
    button->setButtonData(BITStoreButtonData{"A much longer label", true});
    const double wider = labelWidth("A much longer label") + 24;
    EXPECT_GT(wider, width);
    EXPECT_EQ(button->frame(), Rect(320 - wider - 10, 58, wider, 25));
}

// Style 1 has two border layers and shows exactly one of them, depending on the enabled flag.
// Style 0 has a single border that stays visible with the same colour, so there the title alone
// tells the two states apart.
TEST_F(StoreButtonTest, BordersAndTitleColoursFollowTheEnabledFlag) {
    const Color blue = Color::rgba(35 / 255.0, 111 / 255.0, 251 / 255.0);
    const Color disabled = Color::rgba(148 / 255.0, 150 / 255.0, 151 / 255.0);
    auto flat = buttonIn(320, 1);
    flat->setButtonData(BITStoreButtonData{"CHECK", true});
    EXPECT_TRUE(flat->isEnabled());
    EXPECT_FALSE(flat->defaultBorderLayer()->isHidden());
    EXPECT_TRUE(flat->inActiveBorderLayer()->isHidden());
    EXPECT_EQ(flat->defaultBorderLayer()->borderColor(), blue);
    EXPECT_EQ(flat->titleColorForState(ControlStates::Normal), blue);
    flat->setButtonData(BITStoreButtonData{"SEARCHING", false});
    EXPECT_FALSE(flat->isEnabled());
    EXPECT_TRUE(flat->defaultBorderLayer()->isHidden());
    EXPECT_FALSE(flat->inActiveBorderLayer()->isHidden());
    EXPECT_EQ(flat->inActiveBorderLayer()->borderColor(), disabled);
    EXPECT_EQ(flat->titleColorForState(ControlStates::Normal), disabled);

    // The gradient look keeps its one grey border and greys only the title.
    auto gradient = buttonIn(320, 0);
    EXPECT_EQ(gradient->inActiveBorderLayer(), nullptr);
    gradient->setButtonData(BITStoreButtonData{"CHECK", true});
    EXPECT_EQ(gradient->titleColorForState(ControlStates::Normal), Color::white(106 / 255.0));
    gradient->setButtonData(BITStoreButtonData{"SEARCHING", false});
    EXPECT_FALSE(gradient->defaultBorderLayer()->isHidden());
    EXPECT_EQ(gradient->defaultBorderLayer()->borderColor(), Color::white(191 / 255.0));
    EXPECT_EQ(gradient->titleColorForState(ControlStates::Normal), disabled);
}

// During an animated change the frame and the enabled flag switch at once while the title is
// blank, and the new title arrives when the animation completes.
TEST_F(StoreButtonTest, AnAnimatedChangeShowsTheNewLabelWhenItHasFinished) {
    auto button = buttonIn(320, 1);
    button->setButtonData(BITStoreButtonData{"CHECK", true});
    // Lets everything left over from the first update finish, so that what follows belongs to the
    // animated change.
    loop().drain();
    button->setButtonData(BITStoreButtonData{"A much longer label", false}, true);
    // The question mark stands in for a missing title, so the check passes only for a title that
    // is set and empty.
    EXPECT_EQ(button->titleForState(ControlStates::Normal).value_or("?"), "");
    const double wider = labelWidth("A much longer label") + 24;
    EXPECT_EQ(button->frame().size.width, wider) << "the model is at its new size at once";
    EXPECT_FALSE(button->isEnabled());
    advance(0.1);
    EXPECT_EQ(button->titleForState(ControlStates::Normal).value_or("?"), "") << "still moving";
    // At 0.4 s in total the animation is over. The title was still blank at 0.1 s, so the change
    // falls between the two.
    advance(0.3);
    EXPECT_EQ(button->titleForState(ControlStates::Normal).value_or("?"), "A much longer label");

    // Cut short, the title stays empty until the next update.
    button->setButtonData(BITStoreButtonData{"CHECK", true}, true);
    advance(0.1);
    // Removing the animations ends them as unfinished, and an unfinished change does not set the
    // title, however long one waits.
    button->layer()->removeAllAnimationsInTree();
    advance(0.5);
    EXPECT_EQ(button->titleForState(ControlStates::Normal).value_or("?"), "");
    button->setButtonData(BITStoreButtonData{"CHECK", true});
    EXPECT_EQ(button->titleForState(ControlStates::Normal).value_or("?"), "CHECK");
}

TEST_F(StoreButtonTest, TheButtonTellsItsDelegateWhenTapped) {
    struct Delegate : BITStoreButtonDelegate {
        void storeButtonFired(BITStoreButton& button) override { fired = &button; }
        BITStoreButton* fired = nullptr;
    };
    // The test holds the delegate itself, so it is alive when the tap arrives even if the button
    // does not keep it.
    auto delegate = std::make_shared<Delegate>();
    auto button = buttonIn(320, 1);
    button->setButtonDelegate(delegate);
    button->setButtonData(BITStoreButtonData{"CHECK", true});
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->fired, button.get());
}

// The picture is filled to its edges with an opaque colour, so transparency found in a prepared
// icon comes from the rounded corners.
ImageRef square(double side) {
    return Image::draw(Size{side, side}, 1.0, false,
                       [&](GraphicsContext& context) { context.fillRect(Rect(0, 0, side, side), Color::rgba(0, 0, 1)); });
}

// The alpha value sits in the lowest byte of a pixel. The coordinates are pixels, not points.
uint32_t alphaAt(const Image& image, int x, int y) { return image.pixelAt(x, y) & 0xff; }

// The icon is scaled to 72 points and rounded when it is given, with the style of that moment.
// Comparing pointers shows whether that work was done again: the same picture or a later style
// change does not cause it, a new picture does.
TEST_F(StoreButtonTest, TheHeaderPreparesItsIconOnceWithTheCornersOfItsStyle) {
    auto header = std::make_shared<BITAppStoreHeader>(Rect(0, 0, 320, 99));
    auto icon = square(144);
    header->setIconImage(icon);
    auto prepared = header->iconImage();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->size(), (Size{72, 72}));
    EXPECT_EQ(prepared->scale(), Screen::mainScreen().scale());
    header->setIconImage(icon);
    EXPECT_EQ(header->iconImage(), prepared) << "the same picture is prepared once";

    // At scale 2, pixel (8, 8) lies inside a 12-point corner's curve and
    // outside a 16-point one's.
    ASSERT_EQ(prepared->scale(), 2.0);
    // A 12-point corner has a radius of 24 pixels here. The middle of pixel (8, 8) is 15.5 pixels
    // from the curve's centre on each axis, about 21.9 in all, and so inside. With 16 points the
    // radius is 32 and the distance about 33.2, just outside.
    EXPECT_GT(alphaAt(*prepared, 8, 8), 200u) << "style 0 when it was given: 12-point corners";
    header->setStyle(1);
    EXPECT_EQ(header->iconImage(), prepared) << "a later style does not redo it";
    header->setIconImage(square(100));
    EXPECT_LT(alphaAt(*header->iconImage(), 8, 8), 128u) << "16-point corners";
    // Halfway down the left edge there is no curve, so the icon must still be opaque there. This
    // rules out a picture that is transparent all over.
    EXPECT_EQ(alphaAt(*header->iconImage(), 0, 72), 255u);
}

// Setting a text takes effect with the next layout, so layoutIfNeeded has to come before the
// labels are read. The name label comes first among the subviews and the company label second.
TEST_F(StoreButtonTest, HeaderTextsShowAtTheNextLayout) {
    auto header = std::make_shared<BITAppStoreHeader>(Rect(0, 0, 320, 99));
    window->addSubview(header);
    header->setHeaderText("Expeditions");
    header->setSubHeaderText("Company");
    header->layoutIfNeeded();
    auto labels = header->subviews();
    ASSERT_EQ(labels.size(), 2u);
    auto name = std::dynamic_pointer_cast<Label>(labels[0]);
    auto company = std::dynamic_pointer_cast<Label>(labels[1]);
    ASSERT_TRUE(name && company);
    EXPECT_EQ(name->text(), "Expeditions");
    EXPECT_EQ(company->frame(), Rect(96, 29, 320 + 48, 20));
    header->setHeaderText("Expeditions 2");
    header->layoutIfNeeded();
    // Read through the label found earlier, so the second layout has to update the existing label
    // and not put a new one in its place.
    EXPECT_EQ(name->text(), "Expeditions 2");
}

}  // namespace
