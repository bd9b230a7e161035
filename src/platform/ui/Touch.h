// Touches and touch events. The kit handles one touch at a time: the mouse with
// its left button held (or the first finger on a touch screen) is that touch.
// The window makes a Touch when the button goes down, moves it, ends it when the
// button goes up and cancels it when the window loses focus (Window::sendTouch).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase() const { return phase_; }
    // Seconds on the main run loop's clock.
    double timestamp() const { return timestamp_; }
    // Taps in quick succession at about the same place: 1, 2, ...
    int tapCount() const { return tapCount_; }
    // The view the touch began in (the hit-test view), and its window.
    ViewRef view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    // Location in a view's coordinates; null means the window's.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    // Where the touch is in its window's coordinates.
    Point locationInWindow() const { return location_; }
    Point previousLocationInWindow() const { return previousLocation_; }
    // The recognisers this touch is delivered to.
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

private:
    friend class Window;
    friend class Event;
    friend class TouchDispatcher;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0;
    int tapCount_ = 1;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    Point location_;
    Point previousLocation_;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
};

using TouchRef = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchRef>;

enum class EventType { Touches };

class Event {
public:
    EventType type() const { return EventType::Touches; }
    double timestamp() const { return timestamp_; }
    const TouchSet& allTouches() const { return touches_; }
    // The touches whose hit-test view is the given view.
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

private:
    friend class Window;
    friend class TouchDispatcher;
    double timestamp_ = 0;
    TouchSet touches_;
};

}  // namespace platform::ui
