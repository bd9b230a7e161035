// Internal to the kit: delivers the single touch to gesture recognisers and
// views, and runs the rules between recognisers (see GestureRecognizer.h).
// Actions are queued and delivered one after another, so an action that changes
// a recogniser (disabling it, say) never runs inside another action.
//
// Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace platform::ui {

class TouchDispatcher {
public:
    static TouchDispatcher& shared();

    void sendTouch(TouchPhase phase, Point screenLocation, double timestamp);
    void sendTouchToWindow(Window& window, TouchPhase phase, Point location, double timestamp);
    bool isTouchDown() const { return touch_ != nullptr; }

    // From recognisers.
    void requestState(GestureRecognizer& recognizer, GestureRecognizerState state);
    void recognizerDisabled(GestureRecognizer& recognizer);

    // Drops all state without delivering anything (tests).
    void reset();

private:
    using RecognizerRef = std::shared_ptr<GestureRecognizer>;

    void enter() { ++depth_; }
    void leave();
    void flush();

    void began(Window& window, Point location, double timestamp);
    void moved(Point location, double timestamp);
    void ended(Point location, double timestamp, bool cancelled);
    std::vector<RecognizerRef> participants() const;

    void beginOrRecognize(const RecognizerRef& r, GestureRecognizerState state);
    void fail(const RecognizerRef& r);
    void queueAction(const RecognizerRef& r);
    void cancelTouchInView();
    bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
    // Whether r must wait (some recogniser it waits for is still possible) and
    // whether one of those has already recognised.
    void requirements(GestureRecognizer& r, bool& pending, bool& recognized) const;
    void recheckWaiting();

    TouchRef touch_;
    Event event_;
    std::weak_ptr<View> hitView_;
    std::weak_ptr<Window> window_;
    bool viewCancelled_ = false;
    // Recognisers that took part in a touch and have not been reset yet.
    std::vector<RecognizerRef> active_;
    std::deque<RecognizerRef> actions_;
    int depth_ = 0;
    bool flushing_ = false;
    double lastEndTime_ = -1e300;
    Point lastEndLocation_;
    int lastTapCount_ = 0;
};

}  // namespace platform::ui
