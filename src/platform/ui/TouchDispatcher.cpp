/*
 * Carries one touch from the hit test to its end and settles which gesture recognisers may act on
 * it. Each phase goes to the recognisers first and then to the hit view, unless a recogniser has
 * taken the touch from it. Recognisers report through requestState(), which changes states at once
 * but only queues the actions. Work is bracketed by enter() and leave(), and the outermost leave()
 * flushes: it sends actions, retries waiting recognisers and resets finished ones. active_ can
 * outlast the touch, so a recogniser may wait between taps.
 */
#include "platform/ui/TouchDispatcher.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 10;

// A recogniser in one of these states ignores further requests until flush() or reset() puts it
// back to Possible.
bool isFinal(GestureRecognizerState s) {
    return s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled ||
           s == GestureRecognizerState::Failed;
}

// Ended counts both as final and as recognised: it defeats recognisers that needed this one to
// fail, while Failed and Cancelled let them go on.
bool isRecognized(GestureRecognizerState s) {
    return s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
           s == GestureRecognizerState::Ended;
}

// The single-tap recogniser of an ancestor yields to an enabled control that the
// touch began in: the control's own action wins.
bool yieldsToControl(const GestureRecognizer& r, const View& hit) {
    auto tap = dynamic_cast<const TapGestureRecognizer*>(&r);
    if (!tap || tap->numberOfTapsRequired() != 1 || tap->numberOfTouchesRequired() != 1) return false;
    auto owner = r.view();
    // The walk stops below the recogniser's own view, so a tap recogniser attached to the control
    // itself does not yield. The nearest control decides; if it is disabled, controls further out
    // are not looked at.
    for (const View* v = &hit; v && v != owner.get();) {
        if (auto control = dynamic_cast<const Control*>(v)) return control->isEnabled();
        auto parent = v->superview();
        v = parent.get();
    }
    return false;
}

}  // namespace

TouchDispatcher& TouchDispatcher::shared() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* dispatcher = new TouchDispatcher();
    return *dispatcher;
}

// --- Entry points ---

void TouchDispatcher::sendTouch(TouchPhase phase, Point screenLocation, double timestamp) {
    if (phase == TouchPhase::Began) {
        auto windows = Window::windows();
        // Windows are tried from the last in the list to the first, and one whose hit test finds
        // nothing lets the touch through to the next.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            Window& w = **it;
            if (w.isHidden()) continue;
            Point origin = w.frame().origin;
            Point local{screenLocation.x - origin.x, screenLocation.y - origin.y};
            LayerTree tree = w.usesPresentationHitTesting() ? LayerTree::Presentation : LayerTree::Model;
            if (w.hitTest(local, nullptr, tree)) {
                sendTouchToWindow(w, phase, local, timestamp);
                return;
            }
        }
        // Nothing under the touch: a touch still down ends here.
        if (touch_) {
            enter();
            ended(touch_->location_, timestamp, true);
            leave();
        }
        return;
    }
    auto window = window_.lock();
    // Later phases go to the window where the touch began, wherever the pointer is now. window_
    // stays set after a touch ends, so touch_ has to be checked as well.
    if (!window || !touch_) return;
    Point origin = window->frame().origin;
    sendTouchToWindow(*window, phase, Point{screenLocation.x - origin.x, screenLocation.y - origin.y}, timestamp);
}

void TouchDispatcher::sendTouchToWindow(Window& window, TouchPhase phase, Point location, double timestamp) {
    // Holds back the actions until the recognisers and the view have all seen this event.
    enter();
    switch (phase) {
        case TouchPhase::Began: began(window, location, timestamp); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            if (touch_) moved(location, timestamp);
            break;
        case TouchPhase::Ended:
            if (touch_) ended(location, timestamp, false);
            break;
        case TouchPhase::Cancelled:
            if (touch_) ended(location, timestamp, true);
            break;
    }
    leave();
}

// Drops everything at once: no view or recogniser is told of a cancellation, and queued actions
// are discarded.
void TouchDispatcher::reset() {
    touch_.reset();
    event_ = Event();
    hitView_.reset();
    window_.reset();
    viewCancelled_ = false;
    for (auto& r : active_) {
        r->state_ = GestureRecognizerState::Possible;
        r->waitingForFailure_ = false;
        r->inSequence_ = false;
        r->touches_.clear();
        r->reset();
    }
    active_.clear();
    actions_.clear();
    depth_ = 0;
    flushing_ = false;
    // A time this far back makes the next touch count as a first tap.
    lastEndTime_ = -1e300;
    lastTapCount_ = 0;
}

// --- The touch ---

std::vector<TouchDispatcher::RecognizerRef> TouchDispatcher::participants() const {
    std::vector<RecognizerRef> result;
    if (!touch_) return result;
    for (auto& weak : touch_->recognizers_)
        if (auto r = weak.lock())
            if (r->inSequence_ && r->enabled_ && r->view() && !isFinal(r->state_)) result.push_back(r);
    return result;
}

void TouchDispatcher::began(Window& window, Point location, double timestamp) {
    // Only one touch is tracked, so one that is still down is cancelled before the new one
    // replaces it.
    if (touch_) ended(touch_->location_, timestamp, true);
    LayerTree tree = window.usesPresentationHitTesting() ? LayerTree::Presentation : LayerTree::Model;
    ViewRef hit = window.hitTest(location, nullptr, tree);
    if (!hit) return;

    auto touch = std::make_shared<Touch>();
    touch->phase_ = TouchPhase::Began;
    touch->timestamp_ = timestamp;
    touch->view_ = hit;
    touch->window_ = std::static_pointer_cast<Window>(window.shared_from_this());
    touch->location_ = touch->previousLocation_ = location;
    // Time and distance both count from the end of the last touch. After a tap ended at 5.0 s at
    // (100, 100), a touch at 5.3 s at (106, 108) is 10 away and becomes tap 2; at 5.4 s it would
    // be tap 1.
    bool repeat = timestamp - lastEndTime_ <= kMultiTapInterval &&
                  std::hypot(location.x - lastEndLocation_.x, location.y - lastEndLocation_.y) <= kMultiTapDistance;
    touch->tapCount_ = repeat ? lastTapCount_ + 1 : 1;
    touch_ = touch;
    event_ = Event();
    event_.timestamp_ = timestamp;
    event_.touches_ = {touch};
    hitView_ = hit;
    window_ = touch->window_;
    viewCancelled_ = false;

    // The deepest view's recognisers first, then its ancestors'.
    std::vector<RecognizerRef> chosen;
    for (ViewRef v = hit; v; v = v->superview()) {
        auto recognizers = v->gestureRecognizers();
        for (auto& r : recognizers) {
            // Recognisers still waiting or finished from an earlier touch sit this one out. The
            // delegate is asked last, about those that passed the other tests.
            if (!r->enabled_ || r->waitingForFailure_ || isFinal(r->state_)) continue;
            if (yieldsToControl(*r, *hit)) continue;
            if (auto d = r->delegate())
                if (!d->gestureRecognizerShouldReceiveTouch(*r, *touch)) continue;
            chosen.push_back(r);
        }
    }
    for (auto& r : chosen) {
        r->touches_ = {touch};
        r->inSequence_ = true;
        r->lastLocationInWindow_ = location;
        r->lastWindow_ = touch->window_;
        touch->recognizers_.push_back(r);
        // A recogniser still Possible after an earlier tap is already in active_; a second entry
        // would have it handled twice.
        if (std::find(active_.begin(), active_.end(), r) == active_.end()) active_.push_back(r);
    }
    TouchSet set{touch};
    for (auto& r : participants()) r->touchesBegan(set, event_);
    // The flag is read after the recognisers have run, because one that recognises at once takes
    // the touch from the view.
    if (!viewCancelled_) hit->touchesBegan(set, event_);
}

void TouchDispatcher::moved(Point location, double timestamp) {
    // The local reference keeps the touch alive even if a handler leads to touch_ being cleared.
    auto touch = touch_;
    touch->previousLocation_ = touch->location_;
    touch->location_ = location;
    touch->timestamp_ = timestamp;
    touch->phase_ = TouchPhase::Moved;
    event_.timestamp_ = timestamp;
    TouchSet set{touch};
    for (auto& r : participants()) {
        r->lastLocationInWindow_ = location;
        r->touchesMoved(set, event_);
    }
    if (!viewCancelled_)
        if (auto v = hitView_.lock()) v->touchesMoved(set, event_);
}

void TouchDispatcher::ended(Point location, double timestamp, bool cancelled) {
    auto touch = touch_;
    touch->previousLocation_ = touch->location_;
    touch->location_ = location;
    touch->timestamp_ = timestamp;
    touch->phase_ = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
    event_.timestamp_ = timestamp;
    TouchSet set{touch};
    for (auto& r : participants()) {
        r->lastLocationInWindow_ = location;
        if (cancelled)
            r->touchesCancelled(set, event_);
        else
            r->touchesEnded(set, event_);
    }
    // A recogniser that recognises on this very event has by now cancelled the view's touch, so
    // the view does not also get an ending.
    if (!viewCancelled_) {
        if (auto v = hitView_.lock()) {
            if (cancelled)
                v->touchesCancelled(set, event_);
            else
                v->touchesEnded(set, event_);
        }
    }
    // Walks the touch's full list, not participants(), so that failed recognisers are released
    // too. Clearing inSequence_ is what allows flush() to reset them.
    for (auto& weak : touch->recognizers_)
        if (auto r = weak.lock()) {
            r->inSequence_ = false;
            r->touches_.clear();
        }
    if (!cancelled) {
        lastEndTime_ = timestamp;
        lastEndLocation_ = location;
        lastTapCount_ = touch->tapCount_;
    } else {
        // A cancelled touch breaks a series of taps: the next one counts from 1.
        lastTapCount_ = 0;
        lastEndTime_ = -1e300;
    }
    touch_.reset();
    hitView_.reset();
    viewCancelled_ = false;
}

// Runs at most once per touch; the flag is set before the call so that a nested request returns at
// once. The phase reads Cancelled only while the view is told, then goes back for the recognisers
// still following the touch.
void TouchDispatcher::cancelTouchInView() {
    if (!touch_ || viewCancelled_) return;
    viewCancelled_ = true;
    if (auto v = hitView_.lock()) {
        TouchSet set{touch_};
        TouchPhase phase = touch_->phase_;
        touch_->phase_ = TouchPhase::Cancelled;
        v->touchesCancelled(set, event_);
        touch_->phase_ = phase;
    }
}

// --- Recogniser states ---

void TouchDispatcher::requestState(GestureRecognizer& recognizer, GestureRecognizerState state) {
    auto r = recognizer.shared_from_this();
    enter();
    GestureRecognizerState current = r->state_;
    if (!isFinal(current)) {
        switch (state) {
            case GestureRecognizerState::Possible: break;
            case GestureRecognizerState::Began:
                if (current == GestureRecognizerState::Possible) beginOrRecognize(r, state);
                break;
            case GestureRecognizerState::Ended:
                if (current == GestureRecognizerState::Possible) {
                    beginOrRecognize(r, state);
                } else {
                    r->state_ = GestureRecognizerState::Ended;
                    queueAction(r);
                }
                break;
            case GestureRecognizerState::Changed:
                if (current != GestureRecognizerState::Possible) {
                    r->state_ = GestureRecognizerState::Changed;
                    queueAction(r);
                }
                break;
            case GestureRecognizerState::Cancelled:
                if (current == GestureRecognizerState::Possible) {
                    fail(r);
                } else {
                    r->state_ = GestureRecognizerState::Cancelled;
                    queueAction(r);
                }
                break;
            case GestureRecognizerState::Failed: fail(r); break;
        }
    }
    leave();
}

// A gesture under way is cancelled with an action; one that has not begun fails silently. An idle
// recogniser outside active_ keeps its state, because flush() resets only members of active_ and a
// Failed one would be passed over by later touches.
void TouchDispatcher::recognizerDisabled(GestureRecognizer& recognizer) {
    auto r = recognizer.shared_from_this();
    enter();
    if (r->state_ == GestureRecognizerState::Began || r->state_ == GestureRecognizerState::Changed) {
        r->state_ = GestureRecognizerState::Cancelled;
        queueAction(r);
    } else if (r->state_ == GestureRecognizerState::Possible &&
               (r->inSequence_ || r->waitingForFailure_ ||
                std::find(active_.begin(), active_.end(), r) != active_.end())) {
        fail(r);
    }
    r->inSequence_ = false;
    r->touches_.clear();
    leave();
}

// Consent from either delegate is enough; each is asked with its own recogniser first.
bool TouchDispatcher::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
    if (auto d = a.delegate())
        if (d->gestureRecognizerShouldRecognizeSimultaneously(a, b)) return true;
    if (auto d = b.delegate())
        if (d->gestureRecognizerShouldRecognizeSimultaneously(b, a)) return true;
    return false;
}

// Reports whether a recogniser that r depends on is undecided or has already recognised. Both can
// be true, and callers test `recognized` first. For a single tap that needs a double tap to fail,
// the double tap is pending while Possible; once Failed it sets neither flag and the single tap
// may go on.
void TouchDispatcher::requirements(GestureRecognizer& r, bool& pending, bool& recognized) const {
    pending = recognized = false;
    auto consider = [&](GestureRecognizer& other) {
        if (std::find_if(active_.begin(), active_.end(), [&](auto& a) { return a.get() == &other; }) ==
            active_.end())
            return;  // not part of this touch: cannot hold anything up
        if (other.state_ == GestureRecognizerState::Possible)
            pending = true;
        else if (isRecognized(other.state_))
            recognized = true;
    };
    for (auto& weak : r.requiredToFail_)
        if (auto other = weak.lock()) consider(*other);
    for (auto& other : active_) {
        if (other.get() == &r) continue;
        bool needed = false;
        if (auto d = r.delegate()) needed = d->gestureRecognizerShouldRequireFailureOf(r, *other);
        if (!needed)
            if (auto d = other->delegate()) needed = d->gestureRecognizerShouldBeRequiredToFailBy(*other, r);
        if (needed) consider(*other);
    }
}

void TouchDispatcher::beginOrRecognize(const RecognizerRef& r, GestureRecognizerState state) {
    // The view and the delegate are asked once, on the first attempt, and not again when a waiting
    // recogniser is retried.
    if (!r->waitingForFailure_) {
        bool ok = true;
        if (auto view = r->view()) ok = view->gestureRecognizerShouldBegin(*r);
        if (ok)
            if (auto d = r->delegate()) ok = d->gestureRecognizerShouldBegin(*r);
        if (!ok) {
            fail(r);
            return;
        }
    }
    bool pending = false, recognized = false;
    requirements(*r, pending, recognized);
    if (recognized) {
        fail(r);
        return;
    }
    if (pending) {
        // state_ stays Possible while waiting, so another recogniser can still make this one fail;
        // the wanted state is kept for recheckWaiting().
        r->waitingForFailure_ = true;
        r->pendingState_ = state;
        return;
    }
    r->waitingForFailure_ = false;
    r->state_ = state;
    // Works on a copy, so delegates and subclasses called in the loop cannot disturb it by
    // changing active_. Recognisers that have already begun are left alone; only Possible ones can
    // be prevented, and both sides must agree to it.
    auto others = active_;
    for (auto& o : others) {
        if (o == r || o->state_ != GestureRecognizerState::Possible) continue;
        if (simultaneous(*r, *o)) continue;
        if (!r->canPreventGestureRecognizer(*o) || !o->canBePreventedByGestureRecognizer(*r)) continue;
        fail(o);
    }
    // A recogniser released after its own touch has ended must not cancel a newer touch.
    if (r->cancelsTouchesInView_ && r->inSequence_) cancelTouchInView();
    queueAction(r);
}

// Queues no action, so a failure is silent; recognisers waiting on this one notice it at the next
// recheckWaiting().
void TouchDispatcher::fail(const RecognizerRef& r) {
    if (isFinal(r->state_)) return;
    r->state_ = GestureRecognizerState::Failed;
    r->waitingForFailure_ = false;
}

// Only the recogniser is queued, not its state: if it goes from Began to Changed before the flush,
// both entries are sent while it is at Changed.
void TouchDispatcher::queueAction(const RecognizerRef& r) { actions_.push_back(r); }

void TouchDispatcher::recheckWaiting() {
    auto waiting = active_;
    for (auto& w : waiting) {
        if (!w->waitingForFailure_) continue;
        bool pending = false, recognized = false;
        requirements(*w, pending, recognized);
        if (recognized)
            fail(w);
        else if (!pending)
            beginOrRecognize(w, w->pendingState_);
    }
}

void TouchDispatcher::leave() {
    // Nested calls, and calls made by actions during a flush, return here; the loop already
    // running picks up what they queued.
    if (--depth_ > 0 || flushing_) return;
    flush();
}

// Delivers queued actions, lets recognisers that waited for others go on, and
// resets recognisers that are done with a finished touch, until nothing moves.
void TouchDispatcher::flush() {
    flushing_ = true;
    for (;;) {
        while (!actions_.empty()) {
            auto r = actions_.front();
            // Removed before sending, since the action may queue more work.
            actions_.pop_front();
            r->sendActions();
        }
        // Must come before the resets below: a waiting recogniser has to see that the one it
        // depends on ended, which a return to Possible and removal from active_ would hide.
        recheckWaiting();
        if (!actions_.empty()) continue;
        bool didReset = false;
        auto active = active_;
        for (auto& r : active) {
            // A finished recogniser keeps its final state until the touch ends, so it cannot start
            // again midway. One still Possible stays in active_, as a double tap does between its
            // taps.
            if (r->inSequence_ || !isFinal(r->state_)) continue;
            r->state_ = GestureRecognizerState::Possible;
            r->waitingForFailure_ = false;
            r->touches_.clear();
            r->reset();
            active_.erase(std::find(active_.begin(), active_.end(), r));
            didReset = true;
        }
        if (!didReset) break;
        // Recognisers just removed no longer hold anything up, so those waiting are tried again;
        // any action that results starts another round.
        recheckWaiting();
        if (actions_.empty()) break;
    }
    flushing_ = false;
}

}  // namespace platform::ui
