/*
 * Turns the first touch of each set into a drag. The began, moved and ended callbacks record
 * samples in window coordinates, and the translation and velocity queries convert them to a view
 * on request, so a view that follows the finger does not disturb the measurement. touchesBegan
 * sets the origin that touchesMoved measures against.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"

namespace platform::ui {

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(const void* target, Action action) {
    auto r = std::make_shared<PanGestureRecognizer>();
    r->addTarget(target, std::move(action));
    return r;
}

// Samples more than a second older than the newest are dropped, but two are kept so that
// windowVelocity still has a pair after a long rest.
void PanGestureRecognizer::addSample(double time, Point location) {
    samples_.push_back({time, location});
    while (samples_.size() > 2 && samples_.back().time - samples_.front().time > 1.0) samples_.pop_front();
}

// With samples at 0, 0.05 and 0.15 s and x at 0, 10 and 30, the walk back stops at 0.05 s, giving
// (30 - 10) / 0.1 = 200 points per second. The 1e-9 keeps rounding from excluding a sample exactly
// on the edge.
Point PanGestureRecognizer::windowVelocity() const {
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    // The oldest sample of the last window; when the touch rested longer than
    // that, the newest sample before it.
    size_t i = samples_.size() - 1;
    while (i > 0 && last.time - samples_[i - 1].time <= kVelocityWindow + 1e-9) --i;
    if (i == samples_.size() - 1) --i;
    const Sample& first = samples_[i];
    double dt = last.time - first.time;
    // Samples with equal timestamps would divide by zero.
    if (dt <= 0) return {};
    return {(last.location.x - first.location.x) / dt, (last.location.y - first.location.y) / dt};
}

// Converting both the zero point and the vector and subtracting cancels the view's offset, leaving
// its scale and rotation.
Point PanGestureRecognizer::vectorToView(Point v, const View* view) const {
    if (!view) return v;
    Point a = view->convertPointFromView(Point{0, 0}, nullptr);
    Point b = view->convertPointFromView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    Point current = locationInView(nullptr);
    return vectorToView(Point{current.x - origin_.x, current.y - origin_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point current = locationInView(nullptr);
    Point inWindow = translation;
    if (view) {
        Point a = view->convertPoint(Point{0, 0}, nullptr);
        Point b = view->convertPoint(translation, nullptr);
        inWindow = {b.x - a.x, b.y - a.y};
    }
    // Moves the origin instead of storing an offset: at x 100 a translation of 30 puts the origin
    // at 70. The samples stay, so the velocity is unaffected.
    origin_ = {current.x - inWindow.x, current.y - inWindow.y};
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return vectorToView(windowVelocity(), view); }

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    if (touches.size() < minimumTouches_ || touches.size() > maximumTouches_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    origin_ = touches.front()->locationInWindow();
    samples_.clear();
    addSample(touches.front()->timestamp(), origin_);
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    Point p = touches.front()->locationInWindow();
    addSample(touches.front()->timestamp(), p);
    if (state() == GestureRecognizerState::Possible) {
        // Straight-line distance: 6 across and 8 down is exactly 10 and begins the pan. The origin
        // is not moved, so the translation already includes that distance.
        if (std::hypot(p.x - origin_.x, p.y - origin_.y) >= kHysteresis) setState(GestureRecognizerState::Began);
    } else {
        setState(GestureRecognizerState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    if (!touches.empty()) addSample(touches.front()->timestamp(), touches.front()->locationInWindow());
    if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
    else
        setState(GestureRecognizerState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
    else
        setState(GestureRecognizerState::Cancelled);
}

void PanGestureRecognizer::reset() {
    samples_.clear();
    GestureRecognizer::reset();
}

}  // namespace platform::ui
