/*
 * Presents modal panels, each in an alert-level window of its own with a dimmed backdrop behind
 * the panel view. A shared stack holds the shown panels, bottom to top, and keeps them alive;
 * presenting hides the window of the panel below, and dismissing shows the window of whichever
 * panel is then last. The visible_ flag drops as soon as a dismissal starts, while the stack entry
 * and window stay until its animation completes.
 */
#include "platform/ui/ModalPanel.h"

#include <algorithm>

#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

std::vector<std::shared_ptr<ModalPanel>>& stack() {
    // Allocated once and never deleted, so no panel is destroyed during static destruction at
    // exit.
    static auto* panels = new std::vector<std::shared_ptr<ModalPanel>>();
    return *panels;
}

// The dimmed backdrop: takes every touch and reports taps outside the panel.
class Backdrop : public Control {
public:
    Backdrop(const Rect& frame, std::function<void()> tapped) : Control(frame), tapped_(std::move(tapped)) {
        // Opaque black; the dimming comes from the view's alpha, which the animations change.
        setBackgroundColor(Color::rgba(0, 0, 0, 1));
        setAccessibilityElementsHidden(*this, true);
    }
    const char* className() const override { return "ModalBackdrop"; }
    void endTrackingWithTouch(const Touch* touch, const Event*) override {
        // A touch that is released outside the backdrop, or a null touch, does not count as a tap.
        if (touch && isTouchInside() && tapped_) tapped_();
    }

private:
    std::function<void()> tapped_;
};

}  // namespace

ModalPanel::~ModalPanel() = default;

std::vector<std::shared_ptr<ModalPanel>> ModalPanel::shownPanels() { return stack(); }

void ModalPanel::removeAllAtOnce() {
    // The copy keeps the panels alive while the stack is emptied. No dismissal callback or
    // notification runs here.
    auto panels = stack();
    stack().clear();
    for (auto& p : panels) {
        p->visible_ = false;
        p->window_.reset();
    }
}

void ModalPanel::presentPanel(bool animated, std::function<void()> didPresent) {
    // A panel already shown ignores the call, and didPresent is not called.
    if (visible_) return;
    auto self = shared_from_this();
    // The panel below waits hidden.
    if (!stack().empty())
        if (auto& below = stack().back()->window_) below->setHidden(true);
    stack().push_back(self);
    visible_ = true;

    window_ = Window::create();
    window_->setWindowLevel(kWindowLevelAlert);
    const Rect bounds = window_->bounds();
    // Weak, because the panel owns the window and backdrop that hold this closure; a strong
    // pointer would form a cycle.
    std::weak_ptr<ModalPanel> weak = self;
    backdrop_ = std::make_shared<Backdrop>(bounds, [weak] {
        if (auto p = weak.lock()) p->backdropTapped();
    });
    window_->addSubview(backdrop_);
    panel_ = makePanel(bounds);
    setAccessibilityViewIsModal(*panel_, true);
    window_->addSubview(panel_);
    window_->setHidden(false);

    auto done = [weak, didPresent] {
        auto p = weak.lock();
        // A panel dismissed before its appearance ends announces nothing and skips didPresent.
        if (!p || !p->visible_) return;
        postAccessibilityNotification(AccessibilityNotification::ScreenChanged);
        if (didPresent) didPresent();
    };
    if (!animated) {
        backdrop_->setAlpha(kBackdropAlpha);
        RunLoop::main().post(done);
        return;
    }
    const ViewRef backdrop = backdrop_, panel = panel_;
    // Read before prepareAppearance() can move the panel; the animation ends at this frame.
    const Rect target = panel_->frame();
    View::performWithoutAnimation([&] {
        backdrop_->setAlpha(0);
        prepareAppearance(*panel_, bounds);
    });
    View::animateWithDuration(
        kAnimationDuration, 0, ViewAnimationOption::CurveEaseOut,
        [backdrop, panel, target] {
            backdrop->setAlpha(kBackdropAlpha);
            panel->setAlpha(1);
            panel->setTransform(AffineTransform::identity());
            panel->setFrame(target);
        },
        [done](bool) { done(); });
}

void ModalPanel::rebuildPanel() {
    // Swaps the panel view in place, without animation; added last, it lies above the backdrop
    // again.
    if (!visible_ || !window_) return;
    if (panel_) panel_->removeFromSuperview();
    panel_ = makePanel(window_->bounds());
    setAccessibilityViewIsModal(*panel_, true);
    window_->addSubview(panel_);
}

void ModalPanel::dismissPanel(bool animated, std::function<void()> didDismiss) {
    if (!visible_) return;
    visible_ = false;
    // Keeps the object alive after the stack drops its reference, until the completion has run.
    auto self = shared_from_this();
    auto finish = [self, didDismiss] {
        self->window_.reset();
        self->backdrop_.reset();
        auto& s = stack();
        // Removes by identity, not position: with A below B, dismissing B reveals A, while
        // dismissing A leaves B showing.
        s.erase(std::remove(s.begin(), s.end(), self), s.end());
        if (!s.empty())
            if (auto& below = s.back()->window_) below->setHidden(false);
        postAccessibilityNotification(AccessibilityNotification::ScreenChanged);
        if (didDismiss) didDismiss();
    };
    if (!animated || !window_) {
        if (window_) window_->setHidden(true);
        finish();
        return;
    }
    const ViewRef backdrop = backdrop_, panel = panel_;
    const Rect bounds = window_->bounds();
    View::animateWithDuration(
        kAnimationDuration, 0, ViewAnimationOption::CurveEaseIn,
        [this, backdrop, panel, bounds] {
            backdrop->setAlpha(0);
            animateDisappearance(*panel, bounds);
        },
        [self, finish](bool) {
            // removeAllAtOnce() may have released the window while the animation ran.
            if (self->window_) self->window_->setHidden(true);
            finish();
        });
}

}  // namespace platform::ui
