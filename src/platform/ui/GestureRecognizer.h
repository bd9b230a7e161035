// Gesture recognisers: objects attached to a view that turn the touches of that
// view and its subviews into gestures (taps, pans, swipes) and report them to
// target-actions.
//
// States: a recogniser starts Possible. A discrete gesture (tap, swipe) goes to
// Recognized (= Ended) or Failed; a continuous one (pan) goes Began, Changed...,
// then Ended or Cancelled, or Failed before it began. Actions are sent for every
// state but Possible and Failed. After the touch has ended and the recogniser
// reached a final state it returns to Possible (reset()).
//
// Rules between recognisers of one touch (the deepest view's first, then its
// ancestors', each view's in the order they were added):
//   - the delegate's gestureRecognizerShouldReceiveTouch decides whether a
//     recogniser sees the touch at all; a single-tap recogniser of an ancestor
//     does not see touches that begin in an enabled Control (the control's own
//     action wins);
//   - before it begins (or is recognised) the view's gestureRecognizerShouldBegin
//     and the delegate's gestureRecognizerShouldBegin may make it fail;
//   - a recogniser that waits for another's failure (requireGestureRecognizerToFail)
//     begins only when that one has failed, and fails when it is recognised;
//   - when one begins or is recognised, every other still Possible fails, unless
//     either delegate allows both (gestureRecognizerShouldRecognizeSimultaneously)
//     or canPrevent/canBePrevented say no;
//   - a recogniser that cancels touches in view (the default) cancels the touch
//     for the hit-test view when it begins or is recognised.
// Disabling a recogniser that has begun cancels it (the Cancelled action is sent
// after the current action returns); a disabled recogniser receives no touches,
// and one disabled and enabled again during a touch waits for the next touch.
// Touches reach the hit-test view at once (there is no delaying of touches).
//
// Main thread only. The view owns its recognisers; recognisers know their view
// and their delegate weakly; actions are std::function (capture weak_ptr).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

namespace platform::ui {

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

const char* toString(GestureRecognizerState state);

// The delegate hooks; every method is optional.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
        (void)recognizer, (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                                GestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
    // recognizer waits for other to fail.
    virtual bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer& recognizer, GestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
    // other waits for recognizer to fail.
    virtual bool gestureRecognizerShouldBeRequiredToFailBy(GestureRecognizer& recognizer,
                                                           GestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    virtual const char* className() const { return "GestureRecognizer"; }

    // Target-action: target is an identity for removeTarget (may be null).
    void addTarget(const void* target, Action action);
    // Every action of the target; a null target removes all actions.
    void removeTarget(const void* target);

    GestureRecognizerState state() const { return state_; }
    ViewRef view() const { return view_.lock(); }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }

    // This recogniser begins only after other has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the recogniser's touches (the last known location once the
    // touch has ended), in a view's coordinates (null: the window's).
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const;
    Point locationOfTouch(size_t index, const View* view) const;

    // Whether this recogniser's recognising makes other fail, and the reverse.
    virtual bool canPreventGestureRecognizer(const GestureRecognizer& other) const;
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const;

    // Whether this kind reports Began/Changed (pan) or one Recognized (tap, swipe).
    virtual bool isContinuous() const { return false; }

protected:
    GestureRecognizer() = default;

    // --- For subclasses ---
    // Moves the state machine; the dispatcher applies the rules above and sends
    // the actions.
    void setState(GestureRecognizerState state);
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to the start of a gesture; subclasses clear their own state and call this.
    virtual void reset();
    // The touches currently tracked.
    const TouchSet& trackedTouches() const { return touches_; }

private:
    friend class View;
    friend class TouchDispatcher;
    void sendActions();

    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::pair<const void*, Action>> targets_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    TouchSet touches_;
    Point lastLocationInWindow_;
    std::weak_ptr<Window> lastWindow_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    // Dispatcher bookkeeping.
    GestureRecognizerState pendingState_ = GestureRecognizerState::Possible;
    bool waitingForFailure_ = false;
    bool inSequence_ = false;
};

}  // namespace platform::ui
