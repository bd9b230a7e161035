// View controllers: view loading, appearance calls, modal presentation chains
// with their completions on the virtual clock, containment, status bar, and
// the navigation controller.
#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;
using widgettest::CallLog;

namespace {

// Writes its loading, appearance and containment calls to a log, as in "A willAppear animated".
// Several recorders share one log, so a test can check the order of calls across controllers and
// not just within one.
class Recorder : public ViewController {
public:
    // The title is set from the member because the parameter has been moved from by then. The
    // navigation test finds this title again in the back button.
    Recorder(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {
        setTitle(name_);
    }
    const char* className() const override { return "Recorder"; }
    void viewDidLoad() override { log_->add(name_ + " didLoad"); }
    void viewWillAppear(bool animated) override { log_->add(name_ + " willAppear" + (animated ? " animated" : "")); }
    void viewDidAppear(bool) override { log_->add(name_ + " didAppear"); }
    void viewWillDisappear(bool animated) override {
        log_->add(name_ + " willDisappear" + (animated ? " animated" : ""));
    }
    void viewDidDisappear(bool) override { log_->add(name_ + " didDisappear"); }
    // A null parent is how leaving a container is reported, hence the separate log text.
    void didMoveToParentViewController(ViewController* parent) override {
        log_->add(name_ + (parent ? " didMoveToParent" : " didLeaveParent"));
    }
    StatusBarStyle preferredStatusBarStyle() const override { return style; }
    bool prefersStatusBarHidden() const override { return hidden; }

    // Plain fields, so changing them does not touch the screen. The status bar test sees the new
    // values after a transition has ended or after setNeedsStatusBarAppearanceUpdate.
    StatusBarStyle style = StatusBarStyle::Default;
    bool hidden = false;

private:
    std::string name_;
    std::shared_ptr<CallLog> log_;
};

class ViewControllerTest : public widgettest::WidgetTest {
protected:
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, log); }
    // Clears the log after installing, so the root's own didLoad, willAppear and didAppear stay
    // out of what a test compares.
    std::shared_ptr<Recorder> installRoot(const std::string& name) {
        auto root = make(name);
        ViewController::setRootViewController(*window, root);
        log->clear();
        return root;
    }
    // Completions go into the same log as the appearance calls, which puts their order under test
    // too. The closure holds the fixture's this pointer, so it must not run after the fixture is
    // gone.
    std::function<void()> completion(const std::string& what) {
        return [this, what] { log->add(what); };
    }
    // isViewLoaded comes first because view() loads a missing view, which would add a didLoad
    // entry to the log and change the state being checked.
    bool inWindow(const std::shared_ptr<ViewController>& c) { return c->isViewLoaded() && c->view()->window() == window; }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

TEST_F(ViewControllerTest, TheViewLoadsOnFirstUseOnce) {
    auto controller = make("A");
    EXPECT_FALSE(controller->isViewLoaded());
    // This first call creates the view; the second one below must return the same object without
    // another didLoad.
    const ViewRef view = controller->view();
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(log->calls, std::vector<std::string>{"A didLoad"});
    EXPECT_EQ(view->frame(), Screen::mainScreen().bounds());
    EXPECT_EQ(view->nextResponder(), controller.get()) << "the controller stands in the responder chain";
}

TEST_F(ViewControllerTest, TheRootControllerFillsTheWindowAndAppears) {
    auto root = make("Root");
    // Loading and both appearance calls are complete when this returns, so the log is read with no
    // settle or advance.
    ViewController::setRootViewController(*window, root);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"Root didLoad", "Root willAppear", "Root didAppear"}));
    EXPECT_TRUE(inWindow(root));
    EXPECT_EQ(ViewController::rootViewController(*window), root);
    EXPECT_EQ(ViewController::topViewController(), root);
}

TEST_F(ViewControllerTest, AnAnimatedPresentationEndsOnTheClock) {
    auto root = installRoot("A");
    auto presented = make("B");
    root->presentViewController(presented, true, completion("done"));
    // Just the will calls have come so far; the did calls and the completion wait for the end of
    // the animation.
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{"B didLoad", "A willDisappear animated", "B willAppear animated"}));
    EXPECT_EQ(root->presentedViewController(), presented);
    EXPECT_EQ(presented->presentingViewController(), root);
    EXPECT_TRUE(presented->isBeingPresented());
    EXPECT_TRUE(inWindow(root)) << "the covered view stays until the new one is in place";
    EXPECT_TRUE(inWindow(presented));
    // Halfway, the new view is on its way up from the bottom.
    advance(ViewController::kTransitionDuration / 2);
    // The presentation state gives the position seen on screen at this moment. It must lie
    // strictly between 0, where the view ends up, and the screen height, where it is just below
    // the edge.
    const double y = presented->view()->layer()->presentationState().frame().minY();
    EXPECT_GT(y, 0);
    EXPECT_LT(y, Screen::mainScreen().bounds().height());
    EXPECT_EQ(log->calls.back(), "B willAppear animated");

    // The extra 0.01 carries the clock past the end, so rounding in the two halves cannot leave
    // the transition a hair short.
    advance(ViewController::kTransitionDuration / 2 + 0.01);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"B didLoad", "A willDisappear animated", "B willAppear animated",
                                                   "A didDisappear", "B didAppear", "done"}));
    EXPECT_FALSE(presented->isBeingPresented());
    EXPECT_FALSE(inWindow(root)) << "a covered screen leaves the window";
    EXPECT_EQ(ViewController::topViewController(), presented);
}

TEST_F(ViewControllerTest, AnUnanimatedPresentationCompletesOnTheNextPass) {
    auto root = installRoot("A");
    auto presented = make("B");
    root->presentViewController(presented, false, completion("done"));
    // Both did calls happen inside the call above, and the completion alone waits for the next
    // pass. The presenting code therefore gets control back before its completion runs.
    EXPECT_EQ(log->calls.back(), "B didAppear");
    EXPECT_TRUE(presented->isViewVisible());
    settle();
    EXPECT_EQ(log->calls.back(), "done");
}

TEST_F(ViewControllerTest, PresentingTwiceOrWhilePresentingIsRefused) {
    auto root = installRoot("A");
    platform::LogCapture capture;
    // B's animated presentation is still running when C is tried. Once it has finished, D meets
    // the other refusal, because A is presenting B by then.
    root->presentViewController(make("B"), true, completion("first"));
    root->presentViewController(make("C"), true, completion("during"));
    EXPECT_TRUE(capture.contains("while a presentation is in progress"));
    finishAnimations();
    root->presentViewController(make("D"), false, completion("after"));
    EXPECT_TRUE(capture.contains("which is already presenting"));
    finishAnimations();
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "first"), 1);
    // A refused call drops its completion altogether; it is not kept and run after the transition.
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "during"), 0);
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "after"), 0);

    // E was neither installed as a root nor presented, so it has no window to present from.
    auto detached = make("E");
    detached->presentViewController(make("F"), false, completion("detached"));
    EXPECT_TRUE(capture.contains("not in the window hierarchy"));
}

TEST_F(ViewControllerTest, DismissingAChainTakesEverythingAboveAndShowsThePresenterAgain) {
    auto a = installRoot("A");
    auto b = make("B");
    auto c = make("C");
    // An unanimated presentation is complete on return, so B is on screen and can present C right
    // away.
    a->presentViewController(b, false);
    b->presentViewController(c, false);
    settle();
    log->clear();

    // A presents B and B presents C. C is the one on screen, so the appearance calls go to C and
    // A; B is covered and leaves without any.
    a->dismissViewControllerAnimated(true, completion("done"));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"C willDisappear animated", "A willAppear animated"}));
    EXPECT_TRUE(c->isBeingDismissed());
    EXPECT_TRUE(inWindow(a)) << "the presenter is back under the leaving view";
    EXPECT_EQ(a->presentedViewController(), b) << "until the dismissal has ended";
    finishAnimations();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"C willDisappear animated", "A willAppear animated",
                                                   "C didDisappear", "A didAppear", "done"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    EXPECT_FALSE(inWindow(b));
    EXPECT_FALSE(inWindow(c));
    EXPECT_EQ(ViewController::topViewController(), a);
}

TEST_F(ViewControllerTest, APresentedControllerDismissesItself) {
    auto a = installRoot("A");
    auto b = make("B");
    a->presentViewController(b, false);
    settle();
    log->clear();
    // B presents nothing itself, so the call takes B away. In the test above, the same call on A
    // removed what A was presenting.
    b->dismissViewControllerAnimated(false, completion("done"));
    // As with presenting, the four appearance calls are made inside the call and the completion
    // follows on the next pass.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
    settle();
    EXPECT_EQ(log->calls.back(), "done");
    EXPECT_TRUE(inWindow(a));
}

TEST_F(ViewControllerTest, DismissingWhatIsNotThereStillCompletesButNotDuringATransition) {
    auto a = installRoot("A");
    // With nothing presented there are no appearance calls, yet the completion runs, so code that
    // waits for it still goes on.
    a->dismissViewControllerAnimated(true, completion("nothing"));
    settle();
    EXPECT_EQ(log->calls, std::vector<std::string>{"nothing"});

    platform::LogCapture capture;
    a->presentViewController(make("B"), true);
    a->dismissViewControllerAnimated(true, completion("too early"));
    EXPECT_TRUE(capture.contains("while a presentation or dismiss is in progress"));
    finishAnimations();
    // The refused dismissal loses its completion and leaves the running presentation alone, so B
    // is still presented at the end.
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "too early"), 0);
    EXPECT_TRUE(a->presentedViewController());
}

TEST_F(ViewControllerTest, OverFullScreenKeepsThePresenterShowing) {
    auto a = installRoot("A");
    auto b = make("B");
    // Both styles are set before presenting. OverFullScreen keeps A in the window, so A gets no
    // disappear calls; CrossDissolve shows as an opacity between 0 and 1 halfway through.
    b->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    b->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    a->presentViewController(b, true);
    advance(ViewController::kTransitionDuration / 2);
    const double opacity = b->view()->layer()->presentationState().opacity;
    EXPECT_GT(opacity, 0);
    EXPECT_LT(opacity, 1);
    finishAnimations();
    EXPECT_TRUE(inWindow(a));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"B didLoad", "B willAppear animated", "B didAppear"}));
}

// A container that takes in its child while its own view loads. The child has to be set before
// anything asks for the view; with a null child it behaves like a plain Recorder.
class Parent : public Recorder {
public:
    using Recorder::Recorder;
    std::shared_ptr<Recorder> child;
    void viewDidLoad() override {
        Recorder::viewDidLoad();
        if (!child) return;
        // The order matters for the expected log: the parent link first, then the child's view,
        // which loads at this point, then the closing didMove call. That puts "C didLoad" before
        // "C didMoveToParent".
        addChildViewController(child);
        view()->addSubview(child->view());
        child->didMoveToParentViewController(this);
    }
};

TEST_F(ViewControllerTest, ChildrenAppearWithTheirParentAndPresentThroughIt) {
    auto parent = std::make_shared<Parent>("P", log);
    parent->child = make("C");
    ViewController::setRootViewController(*window, parent);
    // Parent comes before child in each phase, and both will calls come before the first did call.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"P didLoad", "C didLoad", "C didMoveToParent", "P willAppear",
                                                   "C willAppear", "P didAppear", "C didAppear"}));
    auto presented = make("M");
    parent->child->presentViewController(presented, false);
    EXPECT_EQ(parent->presentedViewController(), presented) << "a child presents through the top of its containment";
    EXPECT_EQ(parent->child->presentedViewController(), presented);
    EXPECT_EQ(presented->presentingViewController(), parent);
}

TEST_F(ViewControllerTest, AChildAddedToAVisibleParentAppearsOnceItsViewIsIn) {
    auto parent = installRoot("P");
    auto child = make("C");
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    // The log is compared after a pass of the loop, so the test does not fix whether the
    // appearance calls come during addSubview or on that pass.
    settle();
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{"C didLoad", "C didMoveToParent", "C willAppear", "C didAppear"}));
    log->clear();
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    // This call reports the null parent itself, so the test does not call
    // didMoveToParentViewController here as it had to when adding.
    child->removeFromParentViewController();
    EXPECT_EQ(log->calls, std::vector<std::string>{"C didLeaveParent"});
    EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(ViewControllerTest, TheStatusBarFollowsTheTopController) {
    auto a = installRoot("A");
    auto b = make("B");
    b->style = StatusBarStyle::LightContent;
    b->hidden = true;
    a->presentViewController(b, true);
    EXPECT_EQ(Screen::mainScreen().statusBarStyle(), StatusBarStyle::Default) << "it changes when the transition ends";
    finishAnimations();
    EXPECT_EQ(Screen::mainScreen().statusBarStyle(), StatusBarStyle::LightContent);
    EXPECT_TRUE(Screen::mainScreen().isStatusBarHidden());
    b->hidden = false;
    // Asks for the controller's preferences to be read again, since the change of the field above
    // goes unnoticed.
    b->setNeedsStatusBarAppearanceUpdate();
    EXPECT_FALSE(Screen::mainScreen().isStatusBarHidden());
    // An unanimated dismissal gives the bar back to A before it returns, with no settle in
    // between.
    b->dismissViewControllerAnimated(false);
    EXPECT_EQ(Screen::mainScreen().statusBarStyle(), StatusBarStyle::Default);
}

TEST_F(ViewControllerTest, APhoneControllerAllowsAllButUpsideDown) {
    auto a = make("A");
    // The mask is compared as a bare number, so renumbering the orientation bits breaks this line
    // even if the allowed set stays the same.
    EXPECT_EQ(a->supportedInterfaceOrientations(), 26u);
    EXPECT_TRUE(a->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(a->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
}

TEST_F(ViewControllerTest, NavigationPushesAndPopsWithTheBackButton) {
    auto root = make("R");
    auto nav = std::make_shared<NavigationController>(root);
    ViewController::setRootViewController(*window, nav);
    EXPECT_EQ(root->navigationController(), nav);
    log->clear();

    auto pushed = make("P");
    nav->pushViewController(pushed, true);
    // P already has its parent while the animation runs, but the did calls of the appearance are
    // still to come.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"P didLoad", "R willDisappear animated", "P willAppear animated",
                                                   "P didMoveToParent"}));
    finishAnimations();
    EXPECT_EQ(log->calls.back(), "P didAppear");
    EXPECT_EQ(nav->topViewController(), pushed);
    EXPECT_FALSE(inWindow(root));
    EXPECT_GE(pushed->view()->frame().minY(), NavigationBar::kHeight) << "the content starts below the bar";

    // The cast gives null if the left view is missing or is not a button, and the assert then
    // stops the test before back is dereferenced.
    auto back = std::dynamic_pointer_cast<Button>(nav->navigationBar()->leftView());
    ASSERT_TRUE(back);
    EXPECT_NE(back->currentTitle()->find("R"), std::string::npos) << "the back button names the screen below";
    log->clear();
    // Fires the button's action directly, so the test needs no touch coordinates. The pop it
    // starts is animated and has to be run to its end.
    back->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    finishAnimations();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"P willDisappear animated", "R willAppear animated",
                                                   "P didLeaveParent", "P didDisappear", "R didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr) << "the root stays";
}

}  // namespace
