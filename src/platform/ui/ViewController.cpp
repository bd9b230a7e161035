/*
 * Drives the life of view controllers: views loaded on first use, appearance callbacks, modal
 * presentation, containment and one root per window. Presenting and dismissing work on the topmost
 * parent of the controller they are called on, so a whole containment tree shares one set of modal
 * links. Both begin the appearance transitions and arrange the views, then leave the rest to a
 * finish method, called at once or from the animation's completion, which clears the transition
 * flags and ends the appearance transitions. A process-wide table maps windows to roots; the
 * status bar follows the controller found by walking from a root up its presented controllers.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// The table owns the controller but not the window. Since the key is a bare address that a new
// window could reuse, the weak pointer decides whether an entry still belongs to a living window.
struct RootEntry {
    std::weak_ptr<Window> window;
    std::shared_ptr<ViewController> controller;
};

// Never destroyed: a window still holding its root when the process ends
// would otherwise free the whole controller tree among the exit handlers,
// after statics its views and layers still use are gone (a crash on quitting).
std::map<const Window*, RootEntry>& roots() {
    static auto* entries = new std::map<const Window*, RootEntry>;
    return *entries;
}

// Releases the controllers of windows that are gone. It runs only when some window's root is set,
// so such a controller can outlive its window until then. erase() gives the next iterator, which
// keeps the loop off the erased one.
void pruneRoots() {
    auto& entries = roots();
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.window.expired() ? entries.erase(it) : std::next(it);
}

// An animated transition ends in an animation completion, which already runs on the run loop, so
// the callback is called directly. Otherwise it is posted, so that a caller of present or dismiss
// never has its completion run inside that call.
void runCompletion(const std::function<void()>& completion, bool alreadyOnRunLoop) {
    if (!completion) return;
    if (alreadyOnRunLoop) {
        completion();
    } else {
        RunLoop::main().post(completion);
    }
}

// With the two "over" styles the presenter stays visible beneath: it keeps its view in the window
// and gets no disappearance callbacks. Any other style counts as covering.
bool coversPresenter(ModalPresentationStyle style) {
    return style != ModalPresentationStyle::OverFullScreen && style != ModalPresentationStyle::OverCurrentContext;
}

// FlipHorizontal is shown as a fade too; the remaining styles slide vertically.
bool fades(ModalTransitionStyle style) {
    return style == ModalTransitionStyle::CrossDissolve || style == ModalTransitionStyle::FlipHorizontal;
}

}  // namespace

void ViewControllerView::layoutSubviews() {
    ViewController* controller = controller_;
    if (controller) controller->viewWillLayoutSubviews();
    View::layoutSubviews();
    // The callback or the layout may have detached or destroyed the controller, which clears or
    // changes controller_. Comparing it with the saved pointer keeps the second callback from
    // reaching a controller that no longer owns this view.
    if (controller_ == controller && controller) controller->viewDidLayoutSubviews();
}

ViewController::ViewController() = default;
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

// The view can outlive its controller, for instance while a superview still holds it. Both links
// from the view back to the controller are plain pointers, so they must be cleared here or they
// would dangle.
ViewController::~ViewController() {
    if (view_) {
        view_->setNextResponderOverride(nullptr);
        if (auto* own = dynamic_cast<ViewControllerView*>(view_.get()); own && own->controller_ == this)
            own->controller_ = nullptr;
    }
}

std::string ViewController::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<") + className() + ": " + address + ">";
}

// --- The view ---

std::string ViewController::nibName() const {
    // An explicit name wins, then a scene named after the class. An empty result means there is no
    // scene to load, and view() then makes a plain view.
    if (!nibName_.empty()) return nibName_;
    if (Scenes::contains(className())) return className();
    return "";
}

// Loads the view on first use and calls viewDidLoad() once view_ is set, so view() may be used
// inside that callback. During loadView() view_ is still null: calling view() there before
// setView() would start loading again.
const ViewRef& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<ViewControllerView>(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

// Unlinks the old view before linking the new one, so only the current view leads to this
// controller. Does not call viewDidLoad(); that belongs to the lazy load in view().
void ViewController::setView(ViewRef view) {
    if (view_ == view) return;
    if (view_) {
        view_->setNextResponderOverride(nullptr);
        if (auto* own = dynamic_cast<ViewControllerView*>(view_.get()); own && own->controller_ == this)
            own->controller_ = nullptr;
    }
    view_ = std::move(view);
    if (view_) {
        view_->setNextResponderOverride(this);
        if (auto* own = dynamic_cast<ViewControllerView*>(view_.get())) own->controller_ = this;
    }
}

void ViewController::loadView() {
    const std::string name = nibName();
    if (name.empty()) return;
    auto nib = Nib::nibWithName(name);
    if (!nib) return;
    auto top = nib->instantiateWithOwner(this);
    // Creating the scene with this controller as owner may already have set view_. Only if it did
    // not does the first top-level view stand in; with no top-level view either, view() supplies a
    // plain one.
    if (!view_ && !top.empty()) {
        platform::logf("%s scene %@ did not set the view outlet; taking its first view", "-[UIViewController loadView]",
                       name);
        setView(top.front());
    }
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // A navigation item that already has a title keeps it; only an empty one takes the new title.
    // An item created later starts with title_.
    if (navigationItem_ && navigationItem_->title().empty()) navigationItem_->setTitle(title_);
}

// --- Appearance ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Moves between four states. A repeated call in the same direction returns early, so the
    // will-callbacks are not sent twice. A call in the other direction is accepted in
    // mid-transition: Appearing goes straight to Disappearing, and viewDidAppear() is then not
    // sent for the broken-off appearance.
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        appearance_ = Appearance::Appearing;
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
    }
    // Kept for endAppearanceTransition(), which takes no argument but passes the same flag to the
    // did-callback.
    appearanceAnimated_ = animated;
    loadViewIfNeeded();
    if (appearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // A copy, because the callbacks may add or remove children during the loop. Children whose
    // view is not in this view's tree are not on screen with it and are left out.
    auto children = children_;
    for (auto& child : children)
        if (child->isViewLoaded() && child->view_->isDescendantOfView(view_.get()))
            child->beginAppearanceTransition(appearing, animated);
}

// Completes whichever transition was begun and does nothing when none is pending. That is why it
// can be called on every child, including those that beginAppearanceTransition() left out.
void ViewController::endAppearanceTransition() {
    const bool animated = appearanceAnimated_;
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(animated);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    auto children = children_;
    for (auto& child : children) child->endAppearanceTransition();
}

// --- Presentation ---

ViewController* ViewController::containmentRoot() {
    // Modal links and flags are kept on the topmost parent, so a child and its containers give the
    // same answers. The returned pointer does not own; callers that go on to run callbacks take a
    // shared_ptr first.
    ViewController* c = this;
    while (auto p = c->parent_.lock()) c = p.get();
    return c;
}

const ViewController* ViewController::containmentRoot() const {
    const ViewController* c = this;
    while (auto p = c->parent_.lock()) c = p.get();
    return c;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    return containmentRoot()->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    return containmentRoot()->presenting_.lock();
}

// Looks only from this controller towards those presented above it. A transition between this
// controller and its own presenter shows in its own flag.
bool ViewController::chainIsTransitioning() const {
    for (const ViewController* c = this; c; c = c->presented_.get())
        if (c->transitioning_) return true;
    return false;
}

// A refused request changes nothing and its completion is not called. The transition check comes
// before the "already presenting" one because presented_ is set from the very start of a
// presentation, and the log should name the real reason.
void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    VNH_ASSERT_MAIN_THREAD();
    if (!controller) return;
    ViewController* p = containmentRoot();
    std::shared_ptr<ViewController> presenter = p->shared_from_this();
    if (p->chainIsTransitioning() || (p->presenting_.lock() && p->presenting_.lock()->transitioning_)) {
        platform::logf("Warning: Attempt to present %@ on %@ while a presentation is in progress!",
                       controller->description(), p->description());
        return;
    }
    if (p->presented_) {
        platform::logf("Warning: Attempt to present %@ on %@ which is already presenting %@",
                       controller->description(), p->description(), p->presented_->description());
        return;
    }
    // A controller has one place at a time: it cannot be presented on itself, while already
    // presented, or while it is a child of another controller.
    if (controller == presenter || controller->presenting_.lock() || controller->parent_.lock()) {
        platform::logf("Application tried to present modally an active controller %@.", controller->description());
        return;
    }
    auto window = p->isViewLoaded() ? p->view_->window() : nullptr;
    if (!window) {
        platform::logf("Warning: Attempt to present %@ on %@ whose view is not in the window hierarchy!",
                       controller->description(), p->description());
        return;
    }
    // Decided once and handed to finishPresentation(), so the presenter's disappearance is ended
    // exactly when it was begun, even if the style is changed meanwhile.
    const bool covers = coversPresenter(controller->presentationStyle_);
    // Linked before the view loads and before any callback, so viewDidLoad() and viewWillAppear()
    // can already see the presenter. The link up owns and the link back is weak, which avoids a
    // cycle.
    p->presented_ = controller;
    controller->presenting_ = presenter;
    const ViewRef& v = controller->view();
    // Puts the view in its final state without animating, even when the caller is inside an
    // animation block. The unanimated path needs nothing more.
    View::performWithoutAnimation([&] {
        v->setFrame(window->bounds());
        v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        v->setAlpha(1);
    });
    if (covers) p->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    window->addSubview(v);
    if (!animated) {
        p->finishPresentation(controller, covers, false, std::move(completion));
        return;
    }
    // Both ends are flagged, so a present or dismiss from either is refused until
    // finishPresentation() clears them.
    p->transitioning_ = controller->transitioning_ = true;
    controller->beingPresented_ = true;
    const Rect end = window->bounds();
    const bool fade = fades(controller->transitionStyle_);
    // The starting state must be set outside the animation so that the block below has something
    // to animate from. In a window 480 high a sliding view starts at y = 480, just below the
    // bottom edge, and moves to 0.
    View::performWithoutAnimation([&] {
        if (fade) {
            v->setAlpha(0);
        } else {
            v->setFrame(end.offsetBy(0, end.height()));
        }
    });
    std::weak_ptr<ViewController> weakPresenter = presenter, weakPresented = controller;
    View::animateWithDuration(
        kTransitionDuration, 0, ViewAnimationOption::CurveEaseInOut,
        [&] {
            if (fade) {
                v->setAlpha(1);
            } else {
                v->setFrame(end);
            }
        },
        [weakPresenter, weakPresented, covers, completion](bool) {
            // The finished flag is ignored on purpose: an interrupted animation must still finish
            // the presentation, or the transition flags would stay set and block later requests.
            // The weak pointers keep the animation from prolonging either controller's life.
            auto presenting = weakPresenter.lock();
            auto presented = weakPresented.lock();
            if (presenting && presented) presenting->finishPresentation(presented, covers, true, completion);
        });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented, bool covers, bool animated,
                                        std::function<void()> completion) {
    // The flags are cleared before any callback, so that callbacks and the completion may start
    // another transition.
    transitioning_ = false;
    presented->transitioning_ = false;
    presented->beingPresented_ = false;
    if (covers && view_ && view_->window()) {
        // The covered screen leaves the window until it shows again.
        view_->removeFromSuperview();
        // Tells the later dismissal that it has to put the presenter's view back and make it
        // appear again.
        coveredViewRemoved_ = true;
    }
    if (covers) endAppearanceTransition();
    presented->endAppearanceTransition();
    updateStatusBarAppearance();
    runCompletion(completion, animated);
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    VNH_ASSERT_MAIN_THREAD();
    ViewController* self = containmentRoot();
    // A controller that presents something dismisses all that is above it; one that presents
    // nothing is dismissed itself by its presenter. If A presents B and B presents C, then A
    // removes B and C, while B and C both remove just C. With nothing to dismiss, the completion
    // is still posted.
    std::shared_ptr<ViewController> presenter =
        self->presented_ ? self->shared_from_this() : self->presenting_.lock();
    if (!presenter) {
        runCompletion(completion, false);
        return;
    }
    if (presenter->chainIsTransitioning()) {
        platform::logf("Warning: Attempt to dismiss from view controller %@ while a presentation or dismiss is in progress!",
                       presenter->description());
        return;
    }
    // Ordered from the presenter outwards, and never empty here. It owns the controllers, so they
    // survive until their last callbacks although finishDismissal() drops the links between them.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = presenter->presented_; c; c = c->presented_) chain.push_back(c);
    const std::shared_ptr<ViewController>& top = chain.back();
    auto window = top->isViewLoaded() ? top->view_->window() : nullptr;
    const bool restore = presenter->coveredViewRemoved_;
    if (restore && window && presenter->isViewLoaded()) {
        // The window may have changed size while the view was out of it. The view goes directly
        // below the topmost one, so it is uncovered as that one leaves.
        View::performWithoutAnimation([&] { presenter->view_->setFrame(window->bounds()); });
        window->insertSubviewBelow(presenter->view_, top->view_.get());
    }
    // Outermost first, the presenter last. Controllers in the middle that were already covered
    // have disappeared before, and the state check gives them no second callback.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (restore) presenter->beginAppearanceTransition(true, animated);
    if (!animated || !window) {
        presenter->finishDismissal(chain, false, std::move(completion));
        return;
    }
    presenter->transitioning_ = true;
    for (auto& c : chain) c->transitioning_ = true;
    top->beingDismissed_ = true;
    const ViewRef v = top->view_;
    const Rect start = v->frame();
    const bool fade = fades(top->transitionStyle_);
    std::weak_ptr<ViewController> weakPresenter = presenter;
    View::animateWithDuration(
        kTransitionDuration, 0, ViewAnimationOption::CurveEaseInOut,
        [&] {
            if (fade) {
                v->setAlpha(0);
            } else {
                v->setFrame(start.offsetBy(0, window->bounds().height()));
            }
        },
        [weakPresenter, chain, completion](bool) {
            // The chain is captured by value, so the dismissed controllers stay alive for the
            // whole animation. The presenter is held weakly, and if it is gone the finishing step
            // is skipped.
            if (auto presenting = weakPresenter.lock()) presenting->finishDismissal(chain, true, completion);
        });
}

void ViewController::finishDismissal(const std::vector<std::shared_ptr<ViewController>>& chain, bool animated,
                                     std::function<void()> completion) {
    transitioning_ = false;
    for (auto& c : chain) {
        c->transitioning_ = false;
        c->beingDismissed_ = false;
        c->coveredViewRemoved_ = false;
        if (c->view_ && c->view_->superview()) c->view_->removeFromSuperview();
        // A fade leaves the view at alpha 0; resetting it lets the controller be shown again.
        if (c->view_) View::performWithoutAnimation([&] { c->view_->setAlpha(1); });
    }
    // All links go before the did-callbacks below, so a dismissed controller no longer reports a
    // presenter and may be presented again from there.
    for (auto& c : chain) {
        c->presenting_.reset();
        c->presented_.reset();
    }
    presented_.reset();
    // Read and cleared before the callbacks, since one of them may present again and set the flag
    // anew.
    const bool restored = coveredViewRemoved_;
    coveredViewRemoved_ = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
    if (restored) endAppearanceTransition();
    updateStatusBarAppearance();
    runCompletion(completion, animated);
}

// --- Containment ---

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    if (child->parent_.lock().get() == this) return;
    // Moving from another parent sends the child both leaving callbacks first; adding it to its
    // present parent again has no effect. For the new parent only the will-move callback is sent
    // here, while removeFromParentViewController() sends only the did-move one.
    if (child->parent_.lock()) {
        child->willMoveToParentViewController(nullptr);
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = weak_from_this();
    if (appearance_ == Appearance::Appeared) forwardAppearanceToNewChild(child);
}

void ViewController::forwardAppearanceToNewChild(const std::shared_ptr<ViewController>& child) {
    // The caller adds the child's view right after this call; once it is in
    // this view's tree the child appears too.
    std::weak_ptr<ViewController> weakParent = weak_from_this(), weakChild = child;
    RunLoop::main().post([weakParent, weakChild] {
        auto parent = weakParent.lock();
        auto c = weakChild.lock();
        // Everything is checked again because the child may meanwhile have been removed, or its
        // appearance begun by other code, such as a container running its own transition. Only a
        // child still in the Disappeared state gets the callbacks.
        if (!parent || !c || c->parent_.lock() != parent || parent->appearance_ != Appearance::Appeared) return;
        if (c->appearance_ != Appearance::Disappeared || !c->isViewLoaded() || !parent->isViewLoaded()) return;
        if (!c->view_->isDescendantOfView(parent->view_.get())) return;
        c->beginAppearanceTransition(true, false);
        c->endAppearanceTransition();
    });
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference to this controller; without this one it could
    // be destroyed before the lines below use it.
    auto self = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// --- Navigation ---

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The search begins with this controller, so a navigation controller finds itself. Locking the
    // weak pointer gives null, and so no result, when no shared_ptr owns the controller yet, where
    // shared_from_this() would throw.
    for (auto c = std::const_pointer_cast<ViewController>(weak_from_this().lock()); c; c = c->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) return nav;
    return nullptr;
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

// --- Storyboards ---

void ViewController::setStoryboard(std::shared_ptr<Storyboard> storyboard, std::string sceneIdentifier) {
    storyboard_ = std::move(storyboard);
    storyboardIdentifier_ = std::move(sceneIdentifier);
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, const void* sender) {
    // A controller without a storyboard is treated like one whose scene lacks the segue: it logs
    // and does nothing.
    auto definition = storyboard_ ? storyboard_->segue(storyboardIdentifier_, identifier) : std::nullopt;
    if (!definition) {
        platform::logf("%s %@ has no segue with identifier '%@'", "-[UIViewController performSegueWithIdentifier:sender:]",
                       description(), identifier);
        return;
    }
    auto destination = storyboard_->instantiateViewControllerWithIdentifier(definition->destination);
    if (!destination) return;
    StoryboardSegue segue(identifier, shared_from_this(), destination, definition->kind, definition->animated);
    // Called when the destination exists but before it is shown, which is the moment to hand data
    // to it.
    prepareForSegue(segue, sender);
    segue.perform();
}

// --- Status bar and orientation ---

void ViewController::setNeedsStatusBarAppearanceUpdate() { updateStatusBarAppearance(); }

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
    return Screen::mainScreen().idiom() == UserInterfaceIdiom::Pad ? InterfaceOrientationMasks::All
                                                                   : InterfaceOrientationMasks::AllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
    return orientation == InterfaceOrientation::Portrait;
}

// --- Windows ---

void ViewController::setRootViewController(Window& window, std::shared_ptr<ViewController> controller) {
    pruneRoots();
    // Creates an empty entry on first use. Its window pointer counts as expired, so the early
    // return below cannot mistake a new entry for one already set up. std::map keeps this
    // reference valid when callbacks add roots for other windows.
    auto& entry = roots()[&window];
    auto old = entry.controller;
    if (old == controller && !entry.window.expired()) return;
    entry.window = std::static_pointer_cast<Window>(window.shared_from_this());
    if (old && old->isViewLoaded() && old->view_->superview().get() == &window) {
        old->beginAppearanceTransition(false, false);
        old->view_->removeFromSuperview();
        old->endAppearanceTransition();
    }
    // Stored before the view is loaded, so rootViewController() already gives the new controller
    // inside viewDidLoad().
    entry.controller = controller;
    if (!controller) return;
    const ViewRef& v = controller->view();
    View::performWithoutAnimation([&] {
        v->setFrame(window.bounds());
        v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    });
    // Index 0 puts the root's view behind any views added to the window directly.
    window.insertSubview(v, 0);
    auto appear = [](const std::shared_ptr<ViewController>& c) {
        c->beginAppearanceTransition(true, false);
        c->endAppearanceTransition();
    };
    if (!window.isHidden()) {
        appear(controller);
    } else {
        // Usually made visible right after; the root appears then.
        std::weak_ptr<View> weakWindow = window.weak_from_this();
        std::weak_ptr<ViewController> weakController = controller;
        RunLoop::main().post([weakWindow, weakController, appear] {
            auto w = weakWindow.lock();
            auto c = weakController.lock();
            // By this pass the window may be gone, still hidden or given another root; the
            // callbacks are sent only if this controller is still the root of a visible window.
            if (!w || !c || w->isHidden() || rootViewController(static_cast<Window&>(*w)) != c) return;
            appear(c);
        });
    }
    updateStatusBarAppearance();
}

std::shared_ptr<ViewController> ViewController::rootViewController(const Window& window) {
    auto it = roots().find(&window);
    // The address alone is not enough: an entry left by a destroyed window could match a new one
    // at the same place.
    if (it == roots().end() || it->second.window.lock().get() != &window) return nullptr;
    return it->second.controller;
}

// Prefers the key window's root, then the first window that has one, and follows the presented
// controllers to the last. Child controllers are not searched.
std::shared_ptr<ViewController> ViewController::topViewController() {
    std::shared_ptr<ViewController> root;
    if (auto key = Window::keyWindow()) root = rootViewController(*key);
    if (!root)
        for (auto& w : Window::windows())
            if ((root = rootViewController(*w))) break;
    if (!root) return nullptr;
    auto top = root;
    while (top->presented_) top = top->presented_;
    return top;
}

void ViewController::updateStatusBarAppearance() {
    auto top = topViewController();
    if (!top) return;
    // Style and visibility are delegated separately, each down its own line of children until one
    // names no further child, so the two can come from different controllers.
    auto styleSource = top;
    while (auto child = styleSource->childViewControllerForStatusBarStyle()) styleSource = child;
    auto hiddenSource = top;
    while (auto child = hiddenSource->childViewControllerForStatusBarHidden()) hiddenSource = child;
    Screen::mainScreen().setStatusBarStyle(styleSource->preferredStatusBarStyle());
    Screen::mainScreen().setStatusBarHidden(hiddenSource->prefersStatusBarHidden());
}

// Touches and actions pass from the view to its controller and on to the view's superview. Reads
// view_ rather than view(), so walking the chain does not load a view.
Responder* ViewController::nextResponder() const {
    if (!view_) return nullptr;
    return view_->superview().get();
}

}  // namespace platform::ui
