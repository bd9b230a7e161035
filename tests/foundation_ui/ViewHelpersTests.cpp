// The view, font, transaction, layer and web-view helpers.
#include <gtest/gtest.h>

#include "foundation_ui/CALayerDWKAdditions.h"
#include "foundation_ui/DWKCATransactionAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/DWKUIWebViewAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MotionEffect.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "support/TestSupport.h"

using namespace platform::ui;

namespace {

// The screen and the animation engine are process-wide, so the fixture resets both before and
// after each test. Otherwise a scale set by one test, or an animation it left running, would carry
// over into the next.
class ViewHelpersTests : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, so both resets run while its virtual clock
        // is in place.
        VirtualClockTest::SetUp();
        Screen::mainScreen().resetToDefaultProfile();
        AnimationEngine::shared().reset();
    }
    void TearDown() override {
        AnimationEngine::shared().reset();
        Screen::mainScreen().resetToDefaultProfile();
        VirtualClockTest::TearDown();
    }
};

TEST_F(ViewHelpersTests, OriginSnapsToTheDevicePixelGrid) {
    struct Case {
        double scale;
        Point origin;
        Point snapped;
    };
    // Coordinates round to the nearest multiple of 1/scale, with halves going away from zero. At
    // scale 2, 10.25 becomes 20.5 pixels, rounds to 21 and gives 10.5; -10.25 gives -10.5 in the
    // same way. At scale 3, 1.2 becomes 3.6 pixels, rounds to 4 and gives 1 1/3.
    const Case cases[] = {
        {2.0, {10.3, 7.0}, {10.5, 7.0}},  {2.0, {10.2, 7.0}, {10.0, 7.0}},  {2.0, {10.25, 3.75}, {10.5, 4.0}},
        {2.0, {-10.25, -0.3}, {-10.5, -0.5}}, {1.0, {10.5, 2.49}, {11.0, 2.0}}, {3.0, {1.2, 0.1}, {1.0 + 1.0 / 3, 0.0}},
    };
    for (const Case& c : cases) {
        // The scale must be in force before the helper runs, since the helper takes no scale of
        // its own. The last case leaves 3 behind, which TearDown undoes.
        Screen::mainScreen().setScale(c.scale);
        auto view = std::make_shared<View>(Rect(c.origin.x, c.origin.y, 33.3, 12.7));
        DWK_adjustOriginToPixelGrid(*view);
        EXPECT_NEAR(view->frame().origin.x, c.snapped.x, 1e-6) << c.scale << " " << c.origin.x;
        EXPECT_NEAR(view->frame().origin.y, c.snapped.y, 1e-6) << c.scale << " " << c.origin.y;
        // The size stays as it was even though 33.3 by 12.7 is off the grid; snapping moves a view
        // but never stretches it.
        EXPECT_NEAR(view->frame().size.width, 33.3, 1e-9);
        EXPECT_NEAR(view->frame().size.height, 12.7, 1e-9);
    }
}

TEST_F(ViewHelpersTests, AViewOnTheGridIsNotTouched) {
    auto view = std::make_shared<View>(Rect(10.5, 3, 20, 20));
    // Read after the view is built, so that its construction is not counted. Comparing the counter
    // as well as the frame also catches a needless write of the same origin.
    const uint64_t before = Layer::changeCount();
    DWK_adjustOriginToPixelGrid(*view);
    EXPECT_EQ(Layer::changeCount(), before);
    EXPECT_EQ(view->frame(), Rect(10.5, 3, 20, 20));
}

TEST_F(ViewHelpersTests, CenterInViewUsesTheOtherBoundsAndSnaps) {
    // The host has an origin other than zero on purpose. Centring on its frame instead of its
    // bounds would put the view at (90.5, 70) rather than (40.5, 20).
    auto host = std::make_shared<View>(Rect(50, 50, 101, 60));
    auto view = std::make_shared<View>(Rect(0, 0, 20, 20));
    DWK_centerInView(*view, *host);
    // Centre (50.5, 30): origin (40.5, 20), already on the 2× grid.
    EXPECT_EQ(view->frame(), Rect(40.5, 20, 20, 20));
    auto odd = std::make_shared<View>(Rect(0, 0, 20.3, 20));
    DWK_centerInView(*odd, *host);
    EXPECT_NEAR(odd->frame().origin.x, 40.5, 1e-6);  // 40.35 snapped
}

TEST_F(ViewHelpersTests, DisplacementEffectsReplaceEachOther) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    DWK_addDisplacementMotionEffectWithDistance(*view, 12);
    // The second call has to take the first pair of effects away. Without that there would be four
    // effects, and the tilt distances would add up.
    DWK_addDisplacementMotionEffectWithDistance(*view, 26);
    const auto effects = motionEffects(*view);
    ASSERT_EQ(effects.size(), 2u);
    // The order is part of the check: the horizontal effect comes first, then the vertical one. A
    // wrong type gives null here, and the assertion below stops the test before it is
    // dereferenced.
    auto x = std::dynamic_pointer_cast<InterpolatingMotionEffect>(effects[0]);
    auto y = std::dynamic_pointer_cast<InterpolatingMotionEffect>(effects[1]);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->keyPath(), "center.x");
    EXPECT_EQ(x->type(), InterpolatingMotionEffectType::TiltAlongHorizontalAxis);
    EXPECT_EQ(y->keyPath(), "center.y");
    EXPECT_EQ(y->type(), InterpolatingMotionEffectType::TiltAlongVerticalAxis);
    // A distance of 26 spans -26 to 26. One end is checked on each axis.
    EXPECT_TRUE(nearlyEqual(x->minimumRelativeValue(), AnimationValue(-26.0)));
    EXPECT_TRUE(nearlyEqual(y->maximumRelativeValue(), AnimationValue(26.0)));
    // Effects added by other code go too.
    addMotionEffect(*view, std::make_shared<InterpolatingMotionEffect>(
                               "alpha", InterpolatingMotionEffectType::TiltAlongVerticalAxis));
    DWK_removeDisplacementMotionEffects(*view);
    EXPECT_TRUE(motionEffects(*view).empty());
}

TEST_F(ViewHelpersTests, GameFontGoesToLabelsAndButtonTitlesOnly) {
    auto label = std::make_shared<Label>(Rect(0, 0, 50, 20));
    // The two sizes differ so that the checks below show each font keeping its own point size
    // while the typeface changes.
    label->setFont(Font::systemFont(17));
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->titleLabel()->setFont(Font::boldSystemFont(20));
    auto plain = std::make_shared<View>(Rect(0, 0, 5, 5));
    auto picture = std::make_shared<ImageView>(Rect(0, 0, 5, 5));
    // The list mixes views that have a font, views that have none and a null entry; the last three
    // must be passed over without harm.
    replaceFontOfViewsWithGameFont({label, button, plain, picture, nullptr});
    EXPECT_EQ(label->font()->fontName(), "GloucesterMT-ExtraCondensed");
    EXPECT_EQ(label->font()->pointSize(), 17);
    EXPECT_EQ(button->titleLabel()->font()->fontName(), "GloucesterMT-ExtraCondensed");
    EXPECT_EQ(button->titleLabel()->font()->pointSize(), 20);
    EXPECT_EQ(gameFontOfSize(12.5)->pointSize(), 12.5);
    EXPECT_EQ(gameFontOfSize(12.5)->fontName(), "GloucesterMT-ExtraCondensed");
}

TEST_F(ViewHelpersTests, TransactionWithoutActionsAnimatesNothing) {
    LayerRef layer = Layer::layer();
    loop().drain();  // committed: from now on its changes have something to animate from
    bool ran = false;
    // The block runs before the call returns, so its captures by reference stay valid and the
    // results can be checked straight away.
    DWK_wrapInTransactionWithDisabledActions([&] {
        ran = true;
        EXPECT_TRUE(Transaction::disableActions());
        layer->setOpacity(0.2);
        layer->setPosition(Point{40, 40});
    });
    EXPECT_TRUE(ran);
    // Depth zero shows that the helper closed the transaction it opened; one left open would go on
    // suppressing animations in later code.
    EXPECT_EQ(Transaction::depth(), 0);
    EXPECT_FALSE(layer->hasAnimations());
    // With no animation in between, the presented value equals the new one at once, without the
    // clock being advanced.
    EXPECT_EQ(layer->presentationState().opacity, 0.2);
    // Outside it the same change of a free-standing layer animates.
    layer->setOpacity(0.9);
    // This is the counter-check: the layer is able to animate, so the missing animations above are
    // due to the wrapper.
    EXPECT_TRUE(layer->hasAnimations());
}

TEST_F(ViewHelpersTests, LayerImageIsTheBoundsAtScreenScaleCutByThePath) {
    LayerRef layer = Layer::layer();
    // Frame and colour are set without implicit animations, so the image is taken of a layer
    // already in its final state.
    DWK_wrapInTransactionWithDisabledActions([&] {
        layer->setFrame(Rect(30, 30, 20, 10));
        layer->setBackgroundColor(Color::rgba(1, 0, 0));
    });
    const ImageRef whole = DWKImageRepresentationWithMaskPath(*layer, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->scale(), 2.0);
    // The 20 by 10 point bounds at scale 2 give 40 by 20 pixels. The frame's origin of (30, 30)
    // adds nothing to the image.
    EXPECT_EQ(whole->pixelWidth(), 40);
    EXPECT_EQ(whole->pixelHeight(), 20);
    EXPECT_EQ(whole->pixelAt(0, 0), 0xFF0000FFu);
    // The path is given in the layer's own coordinates, starting at (0, 0). Pixel (0, 0) lies in a
    // corner outside the oval and stays clear, while pixel (20, 10) is its centre, the point (10,
    // 5), and keeps the red.
    const ImageRef oval = DWKImageRepresentationWithMaskPath(*layer, BezierPath::withOvalInRect(Rect(0, 0, 20, 10)));
    EXPECT_EQ(oval->pixelAt(0, 0), 0u);
    EXPECT_EQ(oval->pixelAt(20, 10), 0xFF0000FFu);
}

TEST_F(ViewHelpersTests, WebViewShadowsAreHidden) {
    // A stand-in web view: a scroll view holding the shadow pictures and the page.
    class ScrollView : public View {
    public:
        using View::View;
        // The helper cannot know this local type, so the class name is what sets the view apart
        // from a plain one.
        const char* className() const override { return "ScrollView"; }
    };
    auto web = std::make_shared<View>(Rect(0, 0, 100, 100));
    // Added ahead of the scroll view, so the search has to go past a first subview that does not
    // match.
    auto other = std::make_shared<View>(Rect(0, 0, 1, 1));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    auto shadowTop = std::make_shared<ImageView>(Rect(0, 0, 100, 5));
    auto shadowBottom = std::make_shared<ImageView>(Rect(0, 95, 100, 5));
    auto page = std::make_shared<View>(Rect(0, 0, 100, 300));
    // An image view one level deeper stands for a picture in the page itself, which must stay
    // visible.
    auto nested = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
    page->addSubview(nested);
    web->addSubview(other);
    web->addSubview(scroll);
    scroll->addSubview(shadowTop);
    scroll->addSubview(page);
    scroll->addSubview(shadowBottom);
    removeScrollViewBorderShadows(*web);
    EXPECT_TRUE(shadowTop->isHidden());
    EXPECT_TRUE(shadowBottom->isHidden());
    EXPECT_FALSE(page->isHidden());
    EXPECT_FALSE(nested->isHidden());  // only direct subviews
    auto bare = std::make_shared<View>(Rect(0, 0, 10, 10));
    removeScrollViewBorderShadows(*bare);  // no scroll view: nothing happens
}

// These colours depend on neither screen nor clock, so the test does without the fixture.
TEST(ColorAdditionsTests, FixedTextColours) {
    struct Case {
        Color (*colour)();
        Color expected;
    };
    // The game-ended pair and the highlighted pair share their values, yet each function is
    // checked by itself, so a change to one of them shows up.
    const Case cases[] = {
        {VNHDarkTextColor, {0.5, 0.19, 0.091, 1.0}},
        {VNHDarkTextShadowColor, {1.0, 0.871, 0.58, 0.9}},
        {VNHGameEndedTextColor, {0.365, 0.111, 0.05, 1.0}},
        {VNHGameEndedTextShadowColor, {0.761, 0.766, 0.579, 0.76}},
        {VNHHighlightedDarkTextColor, {0.365, 0.111, 0.05, 1.0}},
        {VNHHighlightedDarkTextShadowColor, {0.761, 0.766, 0.579, 0.76}},
        {VNHDarkerTextColor, {0.5, 0.16, 0.08, 1.0}},
        {VNHDarkerTextShadowColor, {1.0, 0.992, 0.804, 0.44}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.colour(), c.expected) << toString(c.expected);
}

}  // namespace
