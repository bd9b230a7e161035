// Pans (drags): Began once the touch has moved 10 points from where it went down,
// Changed on every further move, Ended when it lifts, Cancelled when the touch
// is cancelled. A touch that lifts before moving far enough makes it fail.
//
// translationInView is measured from where the touch went down (or from the last
// setTranslation); velocityInView is in points per second, from the movement of
// the last 0.1 s (or, when the touch rested longer, from the last movement before
// that, which gives a small velocity).
//
// Main thread only.
#pragma once

#include <deque>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    PanGestureRecognizer() = default;
    static std::shared_ptr<PanGestureRecognizer> create(const void* target, Action action);
    const char* className() const override { return "PanGestureRecognizer"; }
    bool isContinuous() const override { return true; }

    size_t minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(size_t n) { minimumTouches_ = n; }
    size_t maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(size_t n) { maximumTouches_ = n; }

    // In the coordinates of a view (null: the window), ignoring the view's
    // translation part: a vector, not a location.
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    static constexpr double kHysteresis = 10;
    static constexpr double kVelocityWindow = 0.1;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    struct Sample {
        double time;
        Point location;  // window coordinates
    };
    void addSample(double time, Point location);
    Point windowVelocity() const;
    Point vectorToView(Point windowVector, const View* view) const;

    size_t minimumTouches_ = 1;
    size_t maximumTouches_ = static_cast<size_t>(-1);
    Point origin_;  // window coordinates
    std::deque<Sample> samples_;
};

}  // namespace platform::ui
