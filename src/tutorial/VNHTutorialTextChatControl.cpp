/*
 * Runs a hint item through its texts: the current item and text index say what is due, and
 * transitionToNextOrEnd() turns them into a bubble, the next item or an idle chat. Showing an
 * item, a tap, the timer and an early finish all lead there; animateTransition() then swaps the
 * bubbles and restarts the timer. Bubbles circulate from the pool into view and, once slid out,
 * back into the pool. The delegate is called in the middle of a transition and may start another
 * item there, which the generation counter detects.
 */
#include "tutorial/VNHTutorialTextChatControl.h"

#include <algorithm>
#include <utility>

#include "platform/base/RunLoop.h"
#include "sound/VNHSoundManager.h"

using namespace platform::ui;
using platform::RunLoop;

namespace {
constexpr const char* kAutoContinue = "autoContinue";
constexpr const char* kFinishItem = "finishItem";
constexpr double kBubbleStandingTime = 5.0;
constexpr double kFirstTurnBubbleStandingTime = 2.6;
constexpr double kLongEnough = 1.2;
}  // namespace

std::shared_ptr<VNHTutorialTextChatControl> VNHTutorialTextChatControl::create() {
    // The private constructor rules out make_shared. Shared ownership is required, as delegates
    // and timers rely on weak_from_this().
    return std::shared_ptr<VNHTutorialTextChatControl>(new VNHTutorialTextChatControl());
}

VNHTutorialTextChatControl::~VNHTutorialTextChatControl() {
    // Delayed calls are registered under this address, so they must go before it does. Bubbles
    // still sliding out need nothing here: their completion removes them without the control.
    RunLoop::main().cancelPreviousPerformRequests(this);
    if (currentlyShowingBubbleView_) currentlyShowingBubbleView_->removeFromSuperview();
}

void VNHTutorialTextChatControl::showTutorialItem(const VNHTutorialItemRef& item) {
    ++itemGeneration_;
    currentTutorialItem_ = item;
    currentTutorialItemTextIndex_ = 0;
    transitionToNextOrEnd();
}

void VNHTutorialTextChatControl::advanceTutorialItem() {
    ++currentTutorialItemTextIndex_;
    transitionToNextOrEnd();
}

void VNHTutorialTextChatControl::transitionToNextOrEnd() {
    // An idle chat has nothing to advance.
    if (!currentTutorialItem_) return;
    const std::optional<std::string> text = currentTutorialItem_->textAtIndex(currentTutorialItemTextIndex_);
    VNHTutorialItemRef next;
    if (!text) {
        // The item is done: run on into the next queued one, if any. Without
        // one the chat is idle, so that the delegate can start a follow-up
        // hint (or the same hint again) as soon as it hears of the end.
        auto d = delegate();
        if (d) next = d->nextTutorialItemToShowInTextChatControl(*this);
        auto finished = currentTutorialItem_;
        currentTutorialItem_ = next;
        currentTutorialItemTextIndex_ = 0;
        // Taken before the call: if the delegate shows another item inside it, the counter moves
        // on, say from 5 to 6, and the rest of this transition is dropped instead of sliding the
        // new bubble out.
        const uint64_t generation = ++itemGeneration_;
        if (d) d->tutorialTextChatControlWillFinishShowingTutorialItem(*this, finished, next);
        // The delegate showed another item meanwhile: that one is in view now.
        if (generation != itemGeneration_) return;
    }
    std::shared_ptr<VNHTutorialTextChatBubbleView> bubble;
    if (text || next) {
        bubble = reusableBubbleView();
        // A refused bubble returns to the pool unused, while the one in view still slides out.
        // After a change of item the index is already 0, so the next item's first text is taken.
        if (!configureBubble(*bubble)) {
            reusableBubbles_.insert(bubble);
            bubble.reset();
        }
    }
    animateTransition(currentlyShowingBubbleView_, bubble);
}

bool VNHTutorialTextChatControl::configureBubble(VNHTutorialTextChatBubbleView& bubble) {
    if (!currentTutorialItem_) return false;
    auto text = currentTutorialItem_->textAtIndex(currentTutorialItemTextIndex_);
    if (!text) return false;
    auto d = delegate();
    if (!d) return false;
    ViewRef inView, aboveView;
    Point anchor;
    if (!d->tutorialTextChatControlShouldShowBubble(*this, inView, aboveView, anchor) || !inView) return false;
    if (auto label = bubble.textLabel()) label->setText(*text);
    bubble.setBubbleAnchorPoint(anchor);
    // The dots also announce a queued item after the last text. The delegate is asked again when
    // this item ends, so answering must not take the item off its queue.
    bool more = currentTutorialItem_->textAtIndex(currentTutorialItemTextIndex_ + 1).has_value() ||
                d->nextTutorialItemToShowInTextChatControl(*this) != nullptr;
    bubble.setPointsVisible(more);
    auto self = std::static_pointer_cast<VNHTutorialTextChatBubbleView>(bubble.shared_from_this());
    // The jump to the start position on the right must not be animated, only the slide from there.
    View::performWithoutAnimation([&] {
        bubble.configureForViewPosition(0);
        // The view to stand above counts only as a direct subview of the target; otherwise the
        // bubble goes on top.
        if (aboveView && aboveView->superview().get() == inView.get()) inView->insertSubviewAbove(self, aboveView.get());
        else inView->addSubview(self);
    });
    return true;
}

std::shared_ptr<VNHTutorialTextChatBubbleView> VNHTutorialTextChatControl::reusableBubbleView() {
    std::shared_ptr<VNHTutorialTextChatBubbleView> bubble;
    if (!reusableBubbles_.empty()) {
        bubble = *reusableBubbles_.begin();
        reusableBubbles_.erase(reusableBubbles_.begin());
    } else {
        bubble = VNHTutorialTextChatBubbleView::create();
    }
    // Set on every use, since animateTransition() clears the delegate of a leaving bubble.
    bubble->setDelegate(weak_from_this());
    return bubble;
}

void VNHTutorialTextChatControl::animateTransition(std::shared_ptr<VNHTutorialTextChatBubbleView> current,
                                                   std::shared_ptr<VNHTutorialTextChatBubbleView> next) {
    if (current) {
        current->setDelegate({});
        std::erase_if(leavingBubbles_, [](const auto& weak) { return weak.expired(); });
        leavingBubbles_.push_back(current);
    }
    currentlyShowingBubbleView_ = next;
    reScheduleAutoContinue();
    lastShowDate_ = RunLoop::main().now();
    // The 5.0 s call set above stays pending, but the 2.6 s one fires first and autoContinue()
    // cancels the other before advancing, so the hint moves on only once.
    if (currentTutorialItem_ && currentTutorialItem_->identifier() == kVNHHintMyFirstTurn1)
        performAutoContinueAfter(kFirstTurnBubbleStandingTime);
    std::weak_ptr<VNHTutorialTextChatControl> weak = weak_from_this();
    View::animateWithDuration(
        0.3, 0, ViewAnimationOption::AllowUserInteraction,
        [current, next] {
            if (current) current->configureForViewPosition(2);
            if (next) next->configureForViewPosition(1);
        },
        // The leaving bubble's layer keeps this completion: it holds the bubble weakly.
        [weak, weakCurrent = std::weak_ptr(current)](bool) {
            // The removal must not depend on the control, which may be gone by now; only the
            // return to the pool does.
            auto current = weakCurrent.lock();
            if (!current) return;
            current->removeFromSuperview();
            if (auto self = weak.lock()) self->reusableBubbles_.insert(current);
        });
}

void VNHTutorialTextChatControl::performAutoContinueAfter(double delay) {
    std::weak_ptr<VNHTutorialTextChatControl> weak = weak_from_this();
    RunLoop::main().performAfterDelay(this, kAutoContinue, platform::Value(), delay, [weak] {
        if (auto self = weak.lock()) self->autoContinue();
    });
}

void VNHTutorialTextChatControl::ensureRemovalOfScheduledAutoContinueCalls() {
    RunLoop::main().cancelPreviousPerformRequests(this, kAutoContinue, platform::Value());
}

// Cancels first, so that a bubble brought in by a tap stands its full 5.0 s, not the rest of its
// predecessor's.
void VNHTutorialTextChatControl::reScheduleAutoContinue() {
    ensureRemovalOfScheduledAutoContinueCalls();
    if (currentlyShowingBubbleView_) performAutoContinueAfter(kBubbleStandingTime);
}

void VNHTutorialTextChatControl::autoContinue() {
    ensureRemovalOfScheduledAutoContinueCalls();
    advanceTutorialItem();
}

void VNHTutorialTextChatControl::advanceIfShownLongEnough() {
    if (RunLoop::main().now() - lastShowDate_ > kLongEnough) advanceTutorialItem();
}

void VNHTutorialTextChatControl::finishItemOnceShownLongEnough() {
    if (!currentTutorialItem_) return;
    auto& loop = RunLoop::main();
    // A bubble up for 0.5 s gets another 0.7 s; one up for 1.1 s gets 0.2 s, not 0.1 s.
    const double delay = std::max(0.2, kLongEnough - (loop.now() - lastShowDate_));
    std::weak_ptr<VNHTutorialTextChatControl> weak = weak_from_this();
    loop.cancelPreviousPerformRequests(this, kFinishItem, platform::Value());
    loop.performAfterDelay(this, kFinishItem, platform::Value(), delay, [weak, generation = itemGeneration_] {
        auto self = weak.lock();
        if (!self || !self->currentTutorialItem_ || self->itemGeneration_ != generation) return;
        // An index past the last text sends the transition into its end branch, so the delegate
        // hears of the finish and a queued item can follow.
        self->currentTutorialItemTextIndex_ = self->currentTutorialItem_->texts().size();
        self->transitionToNextOrEnd();
    });
}

void VNHTutorialTextChatControl::pauseAutoContinue() {
    ensureRemovalOfScheduledAutoContinueCalls();
    isAutoContinuePaused_ = true;
}

void VNHTutorialTextChatControl::continueAutoContinue() { reScheduleAutoContinue(); }

void VNHTutorialTextChatControl::handleTapOnBubbleView(VNHTutorialTextChatBubbleView&) {
    VNHSoundManager::playEffectForEventOnSharedManager("Back Button");
    advanceTutorialItem();
}

// The delegate is not told of an item dropped here. Moving the counter lets a transition that is
// just calling the delegate notice the removal and stop.
void VNHTutorialTextChatControl::removeAnimated(bool) {
    ++itemGeneration_;
    currentTutorialItem_.reset();
    currentTutorialItemTextIndex_ = 0;
    animateTransition(currentlyShowingBubbleView_, nullptr);
}

void VNHTutorialTextChatControl::removeAtOnce() {
    currentTutorialItem_.reset();
    currentTutorialItemTextIndex_ = 0;
    ensureRemovalOfScheduledAutoContinueCalls();
    auto leaving = std::exchange(leavingBubbles_, {});
    if (auto current = std::exchange(currentlyShowingBubbleView_, nullptr)) leaving.push_back(current);
    for (const auto& weak : leaving) {
        auto bubble = weak.lock();
        if (!bubble) continue;
        bubble->setDelegate({});
        bubble->removeFromSuperview();
        // The pool is a set, so a slide's completion that still arrives adds no second entry for
        // the same bubble.
        reusableBubbles_.insert(bubble);
    }
}
