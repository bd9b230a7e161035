// Swipes: a quick straight stroke in one of the allowed directions. Recognised
// on the move at which the stroke has gone 30 points in an allowed direction
// while staying within half of that sideways, within 0.5 s of going down. It
// fails when the touch lifts first, takes longer, or goes another way (more than
// 15 points along a direction that is not allowed, and further than along any
// allowed one).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

using SwipeDirection = uint32_t;
namespace SwipeDirections {
inline constexpr SwipeDirection Right = 1u << 0;
inline constexpr SwipeDirection Left = 1u << 1;
inline constexpr SwipeDirection Up = 1u << 2;
inline constexpr SwipeDirection Down = 1u << 3;
}  // namespace SwipeDirections

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    SwipeGestureRecognizer() = default;
    static std::shared_ptr<SwipeGestureRecognizer> create(const void* target, Action action,
                                                          SwipeDirection direction);
    const char* className() const override { return "SwipeGestureRecognizer"; }

    // Right by default.
    SwipeDirection direction() const { return direction_; }
    void setDirection(SwipeDirection d) { direction_ = d; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    static constexpr double kMinimumDistance = 30;
    static constexpr double kMaximumDuration = 0.5;
    static constexpr double kWrongWayTolerance = 15;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    SwipeDirection direction_ = SwipeDirections::Right;
    int touchesRequired_ = 1;
    Point start_;
    double startTime_ = 0;
};

}  // namespace platform::ui
