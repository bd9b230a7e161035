// ViewController: owns one screen's view tree and takes it through its life.
//
// The view is made on first access: loadView() builds the scene named by
// nibName() (by default the class name, when such a scene is registered; see
// Scene.h) with the controller as owner, or else a plain view filling the
// screen; viewDidLoad() follows. Appearance calls come in pairs around every
// change on screen: viewWillAppear / viewDidAppear, viewWillDisappear /
// viewDidDisappear, each with the animated flag, and are passed on to child
// controllers whose views are inside this one's. viewWillLayoutSubviews /
// viewDidLayoutSubviews frame the layout of a view of class ViewControllerView
// (what loadView makes; scenes make their root view one too when they want the
// calls).
//
// Presentation (modal): presentViewController shows another controller over
// the whole window, sliding it up from the bottom (cover vertical) or fading
// it in (cross dissolve) in kTransitionDuration, or at once when not animated.
// A contained controller presents through the top of its containment (its
// parent's parent ...), as on the phone. Once a full-screen presentation has
// ended, the covered controller's view leaves the window (its animations stop)
// and comes back when the presented one is dismissed; the over-full-screen
// style keeps it. dismissViewControllerAnimated on a presenting controller
// dismisses what it presents together with everything that one presents in
// turn (only the top one is seen leaving); on a presented controller that
// presents nothing it dismisses that controller itself.
// Completions run on the main run loop once the transition has ended: after
// kTransitionDuration when animated, on the next pass when not. Dismissing
// when nothing is presented still runs the completion. As on the phone,
// presenting from a controller that already presents, whose view is not in a
// window, or while a transition of its chain runs, is refused with a log line
// ("Warning: Attempt to present ..."), and so is dismissing during a
// transition; their completions never run.
//
// Status bar: after every transition, and on setNeedsStatusBarAppearanceUpdate,
// the screen's status bar takes the style and hidden flag of the top
// controller (the last one presented over the window's root, or the child it
// names for these questions).
//
// Main thread only. Controllers live in shared_ptr; a controller owns its
// view, its children and what it presents, and knows its parent and its
// presenter weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Responder.h"
#include "platform/ui/Scene.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;
class NavigationItem;
class Storyboard;
class StoryboardSegue;
class ViewController;

// Values as the phone platform numbers them.
enum class ModalPresentationStyle {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6
};
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
using InterfaceOrientationMask = uint32_t;
namespace InterfaceOrientationMasks {
inline constexpr InterfaceOrientationMask Portrait = 1u << 1;
inline constexpr InterfaceOrientationMask PortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask LandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask LandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask Landscape = LandscapeLeft | LandscapeRight;
inline constexpr InterfaceOrientationMask All = Portrait | PortraitUpsideDown | Landscape;
inline constexpr InterfaceOrientationMask AllButUpsideDown = Portrait | Landscape;
}  // namespace InterfaceOrientationMasks

// The root view a controller makes for itself: it tells its controller when it
// lays out.
class ViewControllerView : public View {
public:
    explicit ViewControllerView(const Rect& frame = Rect()) : View(frame) {}
    const char* className() const override { return "ViewControllerView"; }
    void layoutSubviews() override;

private:
    friend class ViewController;
    ViewController* controller_ = nullptr;
};

class ViewController : public Responder, public SceneOwner, public std::enable_shared_from_this<ViewController> {
public:
    static constexpr double kTransitionDuration = 0.4;

    ViewController();
    // A controller whose view is the scene of that name.
    explicit ViewController(std::string nibName);
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The class name (for nib lookup and logs); subclasses override.
    virtual const char* className() const { return "ViewController"; }
    std::string description() const;
    // Controllers that exist now: what the app's quit checks it let go of.
    static long liveCount();

    // --- The view ---
    const ViewRef& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(ViewRef view);
    void loadViewIfNeeded() { (void)view(); }
    // The scene of nibName(), else a plain ViewControllerView of the screen's size.
    virtual void loadView();
    // The scene name: as given, else the class name when a scene of that name
    // exists, else empty.
    std::string nibName() const;

    virtual void viewDidLoad() {}
    // Kept for screens that release things there; the kit never unloads views.
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);

    // Whether the view is on screen now (between did appear and will disappear).
    bool isViewVisible() const { return appearance_ == Appearance::Appeared; }
    // Drives the appearance calls of this controller and its children (for
    // containers that show children themselves).
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // --- Presentation ---
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = nullptr);
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    // Of this controller or of the top of its containment.
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

    // --- Containment ---
    // Calls willMoveToParentViewController(this) on the child; the caller adds
    // the child's view and then calls didMoveToParentViewController(this).
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Calls didMoveToParentViewController(nullptr); the caller has called
    // willMoveToParentViewController(nullptr) and removed the view.
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // --- Navigation ---
    // The nearest navigation controller among this controller and its parents.
    std::shared_ptr<NavigationController> navigationController() const;
    const std::shared_ptr<NavigationItem>& navigationItem();

    // --- Storyboards (Storyboard.h) ---
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    // Runs the segue of this controller's storyboard scene: makes its
    // destination, asks prepareForSegue, then presents (modal) or pushes it.
    // Unknown identifiers are logged and ignored.
    void performSegueWithIdentifier(const std::string& identifier, const void* sender);
    virtual bool shouldPerformSegueWithIdentifier(const std::string& identifier, const void* sender) {
        (void)identifier, (void)sender;
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& segue, const void* sender) { (void)segue, (void)sender; }

    // --- Status bar and orientation ---
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
    void setNeedsStatusBarAppearanceUpdate();
    // All but upside down on a phone, all on a pad.
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const { return true; }
    // The older question, per orientation.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    // The desktop screen stands upright.
    InterfaceOrientation interfaceOrientation() const { return InterfaceOrientation::Portrait; }

    // --- Windows ---
    // The window's root controller: its view fills the window and appears
    // when the window is visible.
    static void setRootViewController(Window& window, std::shared_ptr<ViewController> controller);
    static std::shared_ptr<ViewController> rootViewController(const Window& window);
    // The app's quit: every window loses its root controller, and each root's
    // chain of presented controllers is cut and let go from the top down. No
    // appearance calls are made (the app is going, not the screens leaving).
    static void releaseAllRootViewControllers();
    // The controller whose view is on top of the key window's (the root's last
    // presented one); null without a root.
    static std::shared_ptr<ViewController> topViewController();
    // Applies the top controller's status bar answers to the screen.
    static void updateStatusBarAppearance();

    // --- Responder: the view's superview comes next ---
    Responder* nextResponder() const override;

protected:
    // The storyboard and scene that made the controller.
    friend class Storyboard;
    void setStoryboard(std::shared_ptr<Storyboard> storyboard, std::string sceneIdentifier);
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }

private:
    friend class ViewControllerView;
    friend class NavigationController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    // The top of this controller's containment.
    ViewController* containmentRoot();
    const ViewController* containmentRoot() const;
    bool chainIsTransitioning() const;
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool covers, bool animated,
                            std::function<void()> completion);
    void finishDismissal(const std::vector<std::shared_ptr<ViewController>>& chain, bool animated,
                         std::function<void()> completion);
    void forwardAppearanceToNewChild(const std::shared_ptr<ViewController>& child);

    std::string nibName_;
    ViewRef view_;
    std::string title_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;

    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool transitioning_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    // Whether this (presenting) controller's view was taken out of the window.
    bool coveredViewRemoved_ = false;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;

    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;

    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<Storyboard> storyboard_;
    std::string storyboardIdentifier_;
};

}  // namespace platform::ui
