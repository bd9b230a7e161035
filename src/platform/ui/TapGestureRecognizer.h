// Taps: recognised when the finger comes up, after numberOfTapsRequired taps,
// each no more than 10 points from where the first one went down; with more than
// one tap required, the next tap must begin within 0.35 s of the last lift.
// Movement beyond 10 points, or a cancelled touch, makes it fail.
//
// Main thread only.
#pragma once

#include "platform/base/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    TapGestureRecognizer() = default;
    // A recogniser with one action (target may be null).
    static std::shared_ptr<TapGestureRecognizer> create(const void* target, Action action);
    const char* className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    static constexpr double kAllowableMovement = 10;
    static constexpr double kMaximumTapInterval = 0.35;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    void fail();
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsSoFar_ = 0;
    Point start_;
    platform::TimerRef nextTapTimer_;
};

}  // namespace platform::ui
