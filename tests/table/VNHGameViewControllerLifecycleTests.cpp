// The screen presented in a window: the back button's title by where the
// table was opened from, and no rebuild when it is revealed again.
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "table/TableTestSupport.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

// A view controller that reports a chosen string as its class name, so a test can stand one in for
// a real screen. It keeps the bare pointer without copying the text, so the string must outlive
// it; the tests pass literals.
class Named : public ViewController {
public:
    explicit Named(const char* name) : name_(name) {}
    const char* className() const override { return name_; }

private:
    const char* name_;
};

class LifecycleTest : public TableTest {
protected:
    // Lets go of the window before the shared animation engine is reset, and leaves the base
    // fixture's own clean-up for last.
    void TearDown() override {
        window.reset();
        AnimationEngine::shared().reset();
        TableTest::TearDown();
    }
    // Puts root into a fresh window before presenting the table on it, then runs one second so the
    // presentation settles. A second call replaces both window and flow, so a test holds on to the
    // returned screen.
    std::shared_ptr<VNHGameViewController> presentFrom(const std::shared_ptr<ViewController>& root) {
        window = Window::create();
        window->makeKeyAndVisible();
        ViewController::setRootViewController(*window, root);
        flow = std::make_shared<VNHGameFlowController>();
        flow->setGameState(playedGame(3, 10));
        auto screen = VNHGameViewController::gameViewController();
        screen->setGameFlowController(flow);
        root->presentViewController(screen, false);
        advance(1);
        return screen;
    }
    std::shared_ptr<Window> window;
};

TEST_F(LifecycleTest, BackButtonLeadsToTheGameListOnlyFromTheGameList) {
    auto container = std::make_shared<Named>("VNHHeaderContainerViewController");
    // The list is a child of the container, so the presenting controller itself does not carry the
    // list's name.
    container->addChildViewController(std::make_shared<Named>("VNHResumeGameTableViewController"));
    auto fromList = presentFrom(container);
    EXPECT_EQ(fromList->o_backButton.lock()->titleForState(ControlStates::Normal), "Games");
    EXPECT_FALSE(fromList->backJumpsBackToMain());

    auto fromMenu = presentFrom(std::make_shared<Named>("VNHMainViewController"));
    EXPECT_EQ(fromMenu->o_backButton.lock()->titleForState(ControlStates::Normal), "Menu");
    EXPECT_TRUE(fromMenu->backJumpsBackToMain());
}

TEST_F(LifecycleTest, RevealedAgainAfterAPresentedSheetNeitherRebuildsNorRestarts) {
    auto screen = presentFrom(std::make_shared<Named>("VNHMainViewController"));
    EXPECT_FALSE(screen->wasRevealedByDismissingPresentedViewController());
    // Copied by value, so the later comparison is against the old view pointers. The check for
    // empty matters because two empty hands would compare equal.
    const auto firstHand = screen->handcardViews();
    ASSERT_FALSE(firstHand.empty());
    screen->presentViewController(std::make_shared<Named>("Sheet"), false);
    advance(1);
    screen->dismissViewControllerAnimated(false);
    advance(1);
    EXPECT_TRUE(screen->wasRevealedByDismissingPresentedViewController());
    EXPECT_EQ(screen->handcardViews(), firstHand);  // the same views: no rebuild
}

}  // namespace
