// The header container: its scroll buttons, bottom-bar blocks, bar removal and
// layout, title and back button, on short and long screens.
#include "platform/ui/Accessibility.h"
#include "platform/ui/Window.h"
#include "screens/DWKScrollActionDelegate.h"
#include "screens/ScreensTestSupport.h"
#include "screens/VNHHeaderContainerViewController.h"

using namespace platform::ui;
using screenstest::ScreensTest;

namespace {

// Drives a header container through the taps and calls a screen would make and reads the result
// from the views it exposes. makeContainer works in one fixed order, contained controller and
// titles first and loading last, so values given early have to survive until the views exist.
// ScrollingController records which container asked it to scroll; a plain ViewController is the
// contained screen wherever scrolling does not matter. The layout tests compare frames around one
// call, and the closing test moves the clock on to let presentation and dismissal end.
class ScrollingController : public ViewController, public DWKScrollActionDelegate {
public:
    void DWK_scrollViewToTop(VNHHeaderContainerViewController& container) override { tops.push_back(&container); }
    void DWK_scrollViewToBottom(VNHHeaderContainerViewController& container) override {
        bottoms.push_back(&container);
    }
    // One entry per call in call order, as plain addresses without ownership, so they serve for
    // comparing while the container is alive.
    std::vector<VNHHeaderContainerViewController*> tops, bottoms;
};

class HeaderContainerTest : public ScreensTest {
protected:
    std::shared_ptr<VNHHeaderContainerViewController> makeContainer(std::shared_ptr<ViewController> contained) {
        auto container = DWKViewControllerBase::viewControllerWithDefaultNib<VNHHeaderContainerViewController>();
        container->setContainedViewController(std::move(contained));
        container->setTitleString("Games");
        container->setBackButtonTitle("Menu");
        // Loading fills the weak outlets, so callers may lock them without loading first; moving
        // this line above the setters would no longer test that early values are kept.
        container->loadViewIfNeeded();
        return container;
    }
};

TEST_F(HeaderContainerTest, ScrollButtonsReachOnlyAControllerThatCanScroll) {
    auto scrolling = std::make_shared<ScrollingController>();
    auto container = makeContainer(scrolling);
    container->o_scrollToTopButton.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    container->o_scrollToBottomButton.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // A second tap at the bottom makes the two lists differ: one entry in tops, two in bottoms.
    // Crossed buttons or a swallowed tap would change those counts.
    container->o_scrollToBottomButton.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(scrolling->tops, std::vector<VNHHeaderContainerViewController*>{container.get()});
    EXPECT_EQ(scrolling->bottoms.size(), 2u);

    // A plain controller: the taps are ignored.
    auto plain = makeContainer(std::make_shared<ViewController>());
    plain->scrollToTop();
    plain->scrollToBottom();
    SUCCEED();
}

TEST_F(HeaderContainerTest, ContainedViewFillsTheAreaAndBecomesAChild) {
    auto contained = std::make_shared<ViewController>();
    auto container = makeContainer(contained);
    auto area = container->O_containerView.lock();
    ASSERT_TRUE(area);
    EXPECT_EQ(contained->view()->superview(), area);
    // The contained frame is in the area's own coordinates, so it is held against the area's
    // bounds; the area's frame starts below the header and would not match.
    EXPECT_EQ(contained->view()->frame(), area->bounds());
    EXPECT_EQ(contained->parentViewController(), container);
}

TEST_F(HeaderContainerTest, EachBottomBarButtonRunsItsOwnBlock) {
    auto container = makeContainer(std::make_shared<ViewController>());
    std::vector<std::string> ran;
    container->setBottomBarButtonTitle("Play", [&] { ran.push_back("centre"); });
    container->setBottomBarRightButtonTitle("Voice", [&] { ran.push_back("right"); });
    // A nil block keeps the earlier one; a new block replaces it.
    container->setBottomBarButtonTitle("Play again", nullptr);
    container->setBottomBarRightButtonTitle("Voice", [&] { ran.push_back("right 2"); });

    auto centre = container->bottomBarCenterButton();
    auto right = container->bottomBarRightButton();
    EXPECT_EQ(centre->titleForState(ControlStates::Normal), "Play again");
    centre->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    right->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    container->genericButtonAction(nullptr);
    // The centre tap runs the block given with "Play", although the title has since become "Play
    // again"; the right tap runs the replacement, so "right" never appears. The call with a null
    // sender matches neither button and adds no entry.
    EXPECT_EQ(ran, (std::vector<std::string>{"centre", "right 2"}));
}

TEST_F(HeaderContainerTest, ABottomBarButtonWithoutABlockDoesNothing) {
    auto container = makeContainer(std::make_shared<ViewController>());
    int ran = 0;
    container->setBottomBarRightButtonTitle("Voice", [&] { ++ran; });
    container->bottomBarCenterButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(ran, 0);
}

TEST_F(HeaderContainerTest, RemovingTheBottomBarLetsTheAreaReachTheBottom) {
    auto container = makeContainer(std::make_shared<ViewController>());
    auto area = container->O_containerView.lock();
    const double bottom = container->view()->bounds().maxY();
    // The area has to end above the bottom while the bar is there, or the later equality would
    // hold without any change.
    ASSERT_LT(area->frame().maxY(), bottom);
    const double top = area->frame().minY();
    container->setBottomBarVisible(false);
    // The bar's outlet is weak: out of the view, the bar is gone.
    EXPECT_EQ(container->O_bottomBarContainerView.lock(), nullptr);
    EXPECT_EQ(area->frame().maxY(), bottom);
    EXPECT_EQ(area->frame().minY(), top);
    // Already at the bottom: unchanged.
    const Rect before = area->frame();
    container->setBottomBarVisible(false);
    // With the bar gone there is nothing to bring back, so asking for it again must not shrink the
    // area either.
    container->setBottomBarVisible(true);
    EXPECT_EQ(area->frame(), before);
}

TEST_F(HeaderContainerTest, BottomBarStylePlacesTheCentreButton) {
    struct Case {
        long style;
        bool rightHidden;
        double centreX;  // -1: unchanged
    };
    // The bar is 320 wide (on a 320-point screen); the right button ends at
    // 280, the centre button is 160 wide.
    const Case cases[] = {{1, false, (320 - 280) / 2.0}, {0, true, (320 - 160) / 2.0}, {7, true, -1}};
    // Style 1 keeps the right button and puts the centre one at (320 - 280) / 2 = 20; style 0
    // hides the right button and centres the other at (320 - 160) / 2 = 80. The number 7 hides the
    // right button and leaves the centre one where it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto container = makeContainer(std::make_shared<ViewController>());
        auto centre = container->bottomBarCenterButton();
        const Rect before = centre->frame();
        container->setBottomBarStyle(c.style);
        EXPECT_EQ(container->bottomBarRightButton()->isHidden(), c.rightHidden);
        EXPECT_EQ(centre->frame().origin.x, c.centreX < 0 ? before.origin.x : c.centreX);
        EXPECT_EQ(centre->frame().origin.y, before.origin.y);
        EXPECT_EQ(centre->frame().size, before.size);
        // From 20 with a width of 160 the centre button ends at 180, and the right button must not
        // begin before that.
        if (c.style == 1) {
            EXPECT_LE(centre->frame().maxX(), container->bottomBarRightButton()->frame().minX());
        }
    }
}

TEST_F(HeaderContainerTest, TitlesReachTheirViewsBeforeAndAfterLoading) {
    auto container = makeContainer(std::make_shared<ViewController>());
    auto title = container->O_titleLabel.lock();
    EXPECT_EQ(title->text(), "Games");
    EXPECT_EQ(container->O_backButton.lock()->titleForState(ControlStates::Normal), "Menu");
    EXPECT_TRUE(accessibilityElementsHidden(*title));
    // The button speaks the title in place of the label, which is hidden from accessibility so
    // that the same words are not offered twice.
    EXPECT_EQ(accessibilityLabel(*container->o_scrollToTopButton.lock()), "Games");
    container->setTitleString("Finished");
    EXPECT_EQ(title->text(), "Finished");
    container->setBackButtonTitle("Back");
    EXPECT_EQ(container->O_backButton.lock()->titleForState(ControlStates::Normal), "Back");
}

TEST_F(HeaderContainerTest, LongScreensGetTheTallerHeader) {
    struct Case {
        double height;
        bool statusBarHidden;
        double areaShift;
        bool overlay;
    };
    // The area starts at 64 on the 480-point screen and at 64 + 20 = 84 on the 568-point one,
    // where the status bar shows and the header gets its overlay image.
    const Case cases[] = {{480, true, 0, false}, {568, false, 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        useScreen(320, c.height);
        auto container = makeContainer(std::make_shared<ViewController>());
        EXPECT_EQ(container->prefersStatusBarHidden(), c.statusBarHidden);
        EXPECT_EQ(container->preferredStatusBarStyle(), StatusBarStyle::LightContent);
        EXPECT_EQ(container->supportedInterfaceOrientations(), InterfaceOrientationMasks::Portrait);
        EXPECT_EQ(container->O_containerView.lock()->frame().minY(), 64 + c.areaShift);
        EXPECT_EQ(container->o_headerViewOverlay.lock()->image() != nullptr, c.overlay);
    }
}

TEST_F(HeaderContainerTest, TheBackButtonSoundsAndCloses) {
    auto window = Window::create();
    window->makeKeyAndVisible();
    auto root = std::make_shared<ViewController>();
    ViewController::setRootViewController(*window, root);
    auto container = makeContainer(std::make_shared<ViewController>());
    root->presentViewController(container, false);
    advance(1);
    // Without this the last check, that nothing is presented, would also pass if the container had
    // never come up.
    ASSERT_EQ(root->presentedViewController(), container);
    container->O_backButton.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    advance(1);
    EXPECT_EQ(sounds, std::vector<std::string>{"Back Button"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
