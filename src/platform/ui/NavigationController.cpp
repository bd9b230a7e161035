/*
 * Keeps a stack of child controllers and shows the view of the top one below a bar. After
 * construction, a change of the stack takes one road: the new stack is stored, the bar gets its
 * items, and transition() swaps the views, with a slide if that is asked for and the controller is
 * visible. transitions_ counts the running slides, and layoutContent() leaves the top view's frame
 * alone until it is back at zero. The controller must be owned by a shared_ptr before its bar,
 * view or stack is used, as callbacks refer back to it.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController) {
    // Made a child on first use: a controller cannot hand out weak references
    // to itself while it is being constructed.
    if (rootViewController) stack_.push_back(std::move(rootViewController));
}

// Makes the constructor's root a proper child once the controller has an owner. Controllers that
// already have this parent are skipped, so calling it again changes nothing.
void NavigationController::adoptStack() {
    if (weak_from_this().expired()) return;
    for (auto& c : stack_) {
        if (c->parentViewController().get() == this) continue;
        addChildViewController(c);
        c->didMoveToParentViewController(this);
    }
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    adoptStack();
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>(Rect(0, 0, Screen::mainScreen().bounds().width(), NavigationBar::kHeight));
        // Weak, since the controller owns the bar and the bar owns this action: a strong reference
        // would keep both alive for good.
        std::weak_ptr<ViewController> weak = weak_from_this();
        bar_->setBackAction([weak] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->popViewControllerAnimated(true);
        });
        // Has an effect only once bar_ is set; changes made to the stack before that reach the bar
        // here.
        syncBarItems();
    }
    return bar_;
}

void NavigationController::loadView() {
    adoptStack();
    auto root = std::make_shared<ViewControllerView>(Screen::mainScreen().bounds());
    root->setBackgroundColor(Color::white());
    // Set before the layout at the end, which does nothing while no view is loaded.
    // navigationBar() has to come before that layout too, as layoutContent() uses bar_ without a
    // check.
    setView(root);
    barBackground_ = std::make_shared<View>();
    barBackground_->setUserInteractionEnabled(false);
    root->addSubview(barBackground_);
    root->addSubview(navigationBar());
    if (auto top = topViewController()) {
        const ViewRef& v = top->view();
        root->insertSubview(v, 0);
    }
    layoutContent();
}

void NavigationController::viewDidLayoutSubviews() { layoutContent(); }

// The area for the top view. With a status bar of 20 and a view of 320 by 480, top is 20 + 44 =
// 64, which leaves 320 by 416 at y 64. With the bar hidden it is the whole bounds, the status
// bar's strip included.
Rect NavigationController::contentFrame() const {
    if (!isViewLoaded()) return Screen::mainScreen().bounds();
    // view() is not const; the check above makes sure a view is already there.
    const Rect b = const_cast<NavigationController*>(this)->view()->bounds();
    if (barHidden_) return b;
    const double top = Screen::mainScreen().statusBarFrame().height() + NavigationBar::kHeight;
    return Rect(b.minX(), b.minY() + top, b.width(), std::max(0.0, b.height() - top));
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    const Rect b = view()->bounds();
    const double status = Screen::mainScreen().statusBarFrame().height();
    bar_->setFrame(Rect(b.minX(), b.minY() + status, b.width(), NavigationBar::kHeight));
    // Starts at the top edge, so the status bar's strip gets the bar's colour as well.
    barBackground_->setFrame(Rect(b.minX(), b.minY(), b.width(), status + NavigationBar::kHeight));
    barBackground_->setBackgroundColor(bar_->backgroundColor());
    bar_->setHidden(barHidden_);
    barBackground_->setHidden(barHidden_);
    // During a slide the frames belong to the animation, whose completion calls this method again.
    // A top view that is not loaded yet is left for later.
    if (transitions_ == 0)
        if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

// Before the view is loaded only the flag is kept; loadView() applies it through layoutContent().
void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
    if (animated) {
        auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
        View::animateWithDuration(kTransitionDuration, [self] { self->layoutContent(); });
    } else {
        layoutContent();
    }
}

// The order stays bottom to top, because the bar shows the last item and titles its back button
// after the one before it.
void NavigationController::syncBarItems() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    bar_->setItems(std::move(items));
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

InterfaceOrientationMask NavigationController::supportedInterfaceOrientations() const {
    if (auto top = topViewController()) return top->supportedInterfaceOrientations();
    return ViewController::supportedInterfaceOrientations();
}

// Callers change stack_ first, because finish asks for the current top. Either controller may be
// null: from on the first push, to when the stack was emptied. Without a loaded view there is
// nothing to swap, as loadView() puts in whatever is on top by then.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool forward, bool animated) {
    if (!isViewLoaded() || from == to) return;
    const ViewRef& root = view();
    const bool visible = isViewVisible();
    if (to) {
        const ViewRef& v = to->view();
        View::performWithoutAnimation([&] { v->setFrame(contentFrame()); });
        if (from && from->isViewLoaded() && from->view()->superview() == root) {
            root->insertSubviewAbove(v, from->view().get());
        } else {
            root->insertSubview(v, 0);
        }
    }
    // In this order, so that the bar ends up above its background and both above the content.
    root->bringSubviewToFront(barBackground_.get());
    root->bringSubviewToFront(bar_.get());
    if (visible) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
        if (auto d = delegate(); d && to) d->navigationControllerWillShowViewController(*this, *to, animated);
    }
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto finish = [self, from, to, animated, visible] {
        // The outgoing controller may be on top again when a slide ends, say popped and pushed
        // back meanwhile; its view must then stay.
        if (from && from->isViewLoaded() && from != self->topViewController()) from->view()->removeFromSuperview();
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
        if (visible)
            if (auto d = self->delegate(); d && to) d->navigationControllerDidShowViewController(*self, *to, animated);
        ViewController::updateStatusBarAppearance();
    };
    if (!animated || !visible) {
        finish();
        return;
    }
    const Rect frame = contentFrame();
    const double w = frame.width();
    View::performWithoutAnimation([&] {
        // With a width of 320, a push starts the new view 320 to the right while the old one
        // leaves to about -107; a pop starts the new view at about -107 while the old one leaves
        // to 320.
        if (to) to->view()->setFrame(frame.offsetBy(forward ? w : -w / 3, 0));
    });
    ++transitions_;
    // The animation block captures locals by reference, so it has to run before this method
    // returns. The completion holds copies, and its self keeps the controller alive until the
    // slide is over.
    View::animateWithDuration(
        kTransitionDuration, 0, ViewAnimationOption::CurveEaseInOut,
        [&] {
            if (to) to->view()->setFrame(frame);
            if (from && from->isViewLoaded()) from->view()->setFrame(frame.offsetBy(forward ? -w / 3 : w, 0));
        },
        [self, finish](bool) {
            // Lowered first, or layoutContent() below would still skip the top view. When slides
            // overlap, the last one to end sets the frame.
            --self->transitions_;
            finish();
            self->layoutContent();
        });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    VNH_ASSERT_MAIN_THREAD();
    adoptStack();
    if (!controller) return;
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        platform::logf("%s pushing %@ a second time is not supported", "-[UINavigationController pushViewController:animated:]",
                       controller->description());
        return;
    }
    auto from = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    syncBarItems();
    transition(from, controller, true, animated);
    // Called once the slide has been started, not when it has ended.
    controller->didMoveToParentViewController(this);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    adoptStack();
    // The root is never popped here: with fewer than two controllers the result is null.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    syncBarItems();
    popped->willMoveToParentViewController(nullptr);
    transition(popped, topViewController(), false, animated);
    popped->removeFromParentViewController();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    adoptStack();
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Copied before the erase. With A, B, C, D and B as the target, this holds C and D; D is from
    // and the only one to slide out, while C's view is taken down in the loop below.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    // controller may refer to an element of stack_ itself, as it does for
    // popToRootViewControllerAnimated(). It stays valid because only elements behind it are
    // erased.
    stack_.erase(it + 1, stack_.end());
    syncBarItems();
    for (auto& c : popped) c->willMoveToParentViewController(nullptr);
    transition(from, controller, false, animated);
    for (auto& c : popped) {
        if (c != from && c->isViewLoaded()) c->view()->removeFromSuperview();
        c->removeFromParentViewController();
    }
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    adoptStack();
    auto from = topViewController();
    // Walks a copy, so a change of stack_ during the calls to the controllers cannot upset the
    // loop.
    for (auto& old : std::vector<std::shared_ptr<ViewController>>(stack_)) {
        if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
        old->willMoveToParentViewController(nullptr);
        // The old top keeps its view for now, because transition() still has to move it out.
        if (old != from && old->isViewLoaded()) old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    // Worked out while stack_ is still the old one. A top that was not in it comes in like a push,
    // one that was comes back like a pop: from A, B, C to A, D goes forward, to A, B goes back.
    const bool forward = controllers.empty() || std::find(stack_.begin(), stack_.end(), controllers.back()) == stack_.end();
    for (auto& c : controllers) {
        if (c->parentViewController().get() == this) continue;
        addChildViewController(c);
        c->didMoveToParentViewController(this);
    }
    stack_ = std::move(controllers);
    syncBarItems();
    transition(from, topViewController(), forward, animated);
}

}  // namespace platform::ui
