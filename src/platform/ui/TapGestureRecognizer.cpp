/*
 * Counts lifts of a single finger until the required number is reached, then reports Recognized.
 * Between taps a timer runs that fails the gesture unless touchesBegan cancels it first. The
 * count, the first touch point and the timer carry over from one tap to the next, and reset clears
 * the count and the timer for a new attempt.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(const void* target, Action action) {
    auto r = std::make_shared<TapGestureRecognizer>();
    r->addTarget(target, std::move(action));
    return r;
}

void TapGestureRecognizer::fail() {
    if (nextTapTimer_) nextTapTimer_->invalidate();
    nextTapTimer_.reset();
    setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    if (touchesRequired_ != 1 || touches.empty()) {
        fail();
        return;
    }
    Point p = touches.front()->locationInWindow();
    if (nextTapTimer_) nextTapTimer_->invalidate();
    nextTapTimer_.reset();
    // Later taps are measured from the first one: with that at (100, 100), a tap at (106, 108) is
    // exactly 10 away and passes, while (107, 108) fails.
    if (tapsSoFar_ == 0) {
        start_ = p;
    } else if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) {
        fail();
    }
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    Point p = touches.front()->locationInWindow();
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) fail();
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    if (!touches.empty()) {
        Point p = touches.front()->locationInWindow();
        if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) {
            fail();
            return;
        }
    }
    ++tapsSoFar_;
    if (tapsSoFar_ >= tapsRequired_) {
        setState(GestureRecognizerState::Recognized);
        return;
    }
    // Wait for the next tap; without one in time the gesture fails.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The callback holds a weak pointer, so a pending wait does not keep the recogniser alive;
    // once it is gone, the callback does nothing.
    nextTapTimer_ = platform::RunLoop::main().scheduleTimer(kMaximumTapInterval, false, [weak](platform::Timer&) {
        if (auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock())) self->fail();
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { fail(); }

void TapGestureRecognizer::reset() {
    tapsSoFar_ = 0;
    if (nextTapTimer_) nextTapTimer_->invalidate();
    nextTapTimer_.reset();
    GestureRecognizer::reset();
}

}  // namespace platform::ui
