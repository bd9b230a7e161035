/*
 * Builds a speech bubble from a picture and a label, pops it up with a sound and a bounce, and
 * fades it out again. Popping up queues a delayed dismissal on the main run loop; a tap leads to
 * the same dismissal sooner, which cancels the queued one. The delayed, tap and completion
 * closures hold the bubble weakly, so none of them prolongs its life.
 */
#include "tutorial/VNHTextHintBubbleView.h"

#include "platform/base/RunLoop.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHTableArt.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"

using namespace platform::ui;
using platform::RunLoop;

namespace {
constexpr const char* kDismiss = "dismiss";
}

VNHTextHintBubbleView::VNHTextHintBubbleView() : View(Rect{{0, 0}, {195, 82}}) {}

// The delayed request is filed under this raw pointer, so it has to be withdrawn before the
// address goes stale.
VNHTextHintBubbleView::~VNHTextHintBubbleView() { RunLoop::main().cancelPreviousPerformRequests(this); }

std::shared_ptr<VNHTextHintBubbleView> VNHTextHintBubbleView::create() {
    auto bubble = std::make_shared<VNHTextHintBubbleView>();
    auto background = std::make_shared<ImageView>(VNHTableImage("HintTextBubble.png"));
    Rect frame = background->frame();
    frame.origin.y -= 16;
    background->setFrame(frame);
    background->setAlpha(0.9);
    bubble->addSubview(background);
    bubble->bubbleBackgroundImage_ = background;

    auto label = VNHTutorialBubbleLabel(Rect{{16, 12}, {195 - 32, 82 - 24}}, 20);
    bubble->addSubview(label);
    bubble->textLabel_ = label;

    // The tip of the bubble is the point it pops up at.
    bubble->layer()->setAnchorPoint({131.0 / 195.0, 0});
    // The bubble owns the recognizer and the recognizer owns the closure; a strong pointer here
    // would close a cycle.
    std::weak_ptr<VNHTextHintBubbleView> weak = bubble;
    bubble->tap_ = TapGestureRecognizer::create(bubble.get(), [weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->handleTap();
    });
    bubble->addGestureRecognizer(bubble->tap_);
    return bubble;
}

void VNHTextHintBubbleView::ploppInView(const ViewRef& view, Point point) {
    if (!view) return;
    // Needs a bubble owned by a shared_ptr, as create() returns it.
    auto self = std::static_pointer_cast<VNHTextHintBubbleView>(shared_from_this());
    View::performWithoutAnimation([&] {
        setAlpha(0);
        view->addSubview(self);
        // The position places the anchor, which lies 131 of 195 points across on the top edge. For
        // the point (100, 50) the anchor goes to (98, 50) and the unscaled left edge to 98 - 131 =
        // -33.
        layer()->setPosition({point.x - 2, point.y});
    });
    std::weak_ptr<VNHTextHintBubbleView> weak = self;
    RunLoop::main().performAfterDelay(this, kDismiss, platform::Value(), 5.0, [weak] {
        if (auto bubble = weak.lock()) bubble->dismiss();
    });
    VNHSoundManager::playEffectForEventOnSharedManager("Receive Emoticon");
    // The bounce has two halves of 0.4 s: up to 1.2 times the size while fading in, then back to
    // normal from the completion.
    View::animateWithDuration(
        0.4, 0, ViewAnimationOption::AllowUserInteraction,
        [self] {
            self->setAlpha(1);
            self->setTransform(AffineTransform::makeScale(1.2, 1.2));
        },
        [weak](bool) {
            auto bubble = weak.lock();
            if (!bubble) return;
            View::animateWithDuration(0.4, 0, ViewAnimationOption::AllowUserInteraction,
                                      [bubble] { bubble->setTransform(AffineTransform::identity()); });
        });
}

void VNHTextHintBubbleView::dismiss() {
    // Target, name and argument must match those used in ploppInView, or the queued request would
    // stay and dismiss a tapped bubble a second time.
    RunLoop::main().cancelPreviousPerformRequests(this, kDismiss, platform::Value());
    auto self = std::static_pointer_cast<VNHTextHintBubbleView>(shared_from_this());
    View::animateWithDuration(
        0.3, [self] { self->setAlpha(0); },
        [weak = std::weak_ptr(self)](bool) {
            // Kept by this view's own layer, so held weakly.
            if (auto self = weak.lock()) self->removeFromSuperview();
        });
}

void VNHTextHintBubbleView::handleTap() {
    // Without its recognizer the bubble ignores further taps, so they can't restart the 0.3 s
    // fade.
    if (tap_) {
        removeGestureRecognizer(tap_.get());
        tap_.reset();
    }
    dismiss();
}
