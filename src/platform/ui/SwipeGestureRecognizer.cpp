/*
 * Judges a swipe by comparing the finger's present point and time with those stored in
 * touchesBegan. Each move measures the straight displacement since the start, not the path taken,
 * and either recognises, fails or leaves the decision to a later move. A touch that ends or is
 * cancelled while still undecided counts as a failure.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::create(const void* target, Action action,
                                                                       SwipeDirection direction) {
    auto r = std::make_shared<SwipeGestureRecognizer>();
    r->addTarget(target, std::move(action));
    r->setDirection(direction);
    return r;
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    if (touchesRequired_ != 1 || touches.empty()) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // Window coordinates keep the measurement steady when the view itself moves under the finger.
    start_ = touches.front()->locationInWindow();
    startTime_ = touches.front()->timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    if (touches.front()->timestamp() - startTime_ > kMaximumDuration) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    Point p = touches.front()->locationInWindow();
    double dx = p.x - start_.x, dy = p.y - start_.y;
    struct Way {
        SwipeDirection direction;
        double along;
        double side;
    };
    // Window y grows downwards, so Up takes the negative dy.
    const Way ways[4] = {{SwipeDirections::Right, dx, std::fabs(dy)},
                         {SwipeDirections::Left, -dx, std::fabs(dy)},
                         {SwipeDirections::Up, -dy, std::fabs(dx)},
                         {SwipeDirections::Down, dy, std::fabs(dx)}};
    double bestAllowed = 0, bestSide = 0, worstOther = 0;
    for (const Way& w : ways) {
        if (direction_ & w.direction) {
            if (w.along > bestAllowed) {
                bestAllowed = w.along;
                bestSide = w.side;
            }
        } else {
            worstOther = std::max(worstOther, w.along);
        }
    }
    // With only Right allowed, dx 10 and dy 20 fail, as 20 is over 15 and over 10. With dx 32 and
    // dy 20 the stroke goes on undecided: 20 is less than 32, but more than half of it. At dx 40
    // and dy 20 it is recognised.
    if (worstOther > kWrongWayTolerance && worstOther > bestAllowed) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (bestAllowed >= kMinimumDistance && bestSide <= bestAllowed / 2)
        setState(GestureRecognizerState::Recognized);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::reset() { GestureRecognizer::reset(); }

}  // namespace platform::ui
